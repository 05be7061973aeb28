/* The certificate client's log library (libZandorLogLib.so / ZandorLogLib.dll).
 *
 * One log file per module, "<module>.log", in the folder named by the setting
 * ZANDOR_LOG_DIR (default: $XDG_STATE_HOME/Tarvel/logs, else
 * ~/.local/state/Tarvel/logs). A missing folder is created with its parents,
 * mode 0700. Each call of LogOutputA writes one line:
 *
 *   2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 message
 *
 * local time with milliseconds, process id, module, source file and line,
 * level, then the formatted message bytes exactly as given (no conversion,
 * no length limit; line breaks inside a message, as in a server reply, are
 * kept), then a line feed.
 *
 * Levels: 1 progress, 2 a skipped step, 3 a failure. Lines below the lowest
 * level named by ZANDOR_LOG_LEVEL (1, 2 or 3; default 1) are not written.
 *
 * Lines are buffered in memory and reach the file when the buffer fills, on
 * every level-3 line, on LogFlushA and when the process ends or the library
 * is unloaded. A file that would grow beyond ZANDOR_LOG_MAX_BYTES (a decimal
 * number of bytes; default 8 MiB) is rotated first: "<module>.log" becomes
 * "<module>.log.1", the older copies move up to ".3" at most. A single line
 * longer than that bound gets a file of its own rather than being cut.
 *
 * The settings are read at the first call of any function and again at every
 * LogInitializeA, which moves every module to a changed folder (a module's
 * buffered lines still go to the file they were logged for). A log file that
 * was removed or replaced meanwhile is opened afresh at LogInitializeA too.
 * Changes of the environment without a following LogInitializeA are not seen.
 *
 * No function here ever fails its caller: a log that cannot be written is
 * dropped silently. All functions are safe to call from several threads. A
 * forked child starts with no buffered lines; those are the parent's to write.
 */
#ifndef ZANDOR_LOG_H_
#define ZANDOR_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZANDOR_LOG_API __declspec(dllimport)
#if defined(ZANDOR_LOG_BUILDING)
#undef ZANDOR_LOG_API
#define ZANDOR_LOG_API __declspec(dllexport)
#endif
#else
#define ZANDOR_LOG_API __attribute__((visibility("default")))
#endif

/* Reads the settings again and opens the file of |module| (creating its
 * folder) unless it is open already; a file that could not be opened before
 * is tried again. |module| becomes a file name: it must be nonempty and hold
 * no "/"; up to 32 modules are kept. Returns 0, or a nonzero value when the
 * log cannot be written; callers may ignore it. */
ZANDOR_LOG_API int LogInitializeA(const char* module);

/* Writes one line. |file| is the logging source's name, |line| its line,
 * |level| 1 to 3, |format| a printf format for the values that follow.
 * A module not initialised yet is opened on its first line; the lines of a
 * module whose file could not be opened are dropped until the next
 * LogInitializeA. Returns 0 when
 * the line was buffered or written, or left out by ZANDOR_LOG_LEVEL; nonzero
 * when it was dropped (no writable file, a format that failed, a failed
 * write); callers may ignore it. */
ZANDOR_LOG_API int LogOutputA(const char* module, const char* file, int line,
                              int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;

/* Writes every buffered line of every module to its file. */
ZANDOR_LOG_API void LogFlushA(void);

#ifdef __cplusplus
}
#endif

#endif /* ZANDOR_LOG_H_ */
