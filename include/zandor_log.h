/* The certificate client's log library (libZandorLogLib.so / ZandorLogLib.dll).
 *
 * One log file per module, "<module>.log", in the folder named by the setting
 * ZANDOR_LOG_DIR (default: $XDG_STATE_HOME/Tarvel/logs, else
 * ~/.local/state/Tarvel/logs). Each call of LogOutputA writes one line:
 *
 *   2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118 L1 message
 *
 * local time with milliseconds, process id, module, source file and line,
 * level, then the formatted message bytes exactly as given (no conversion).
 *
 * Levels: 1 progress, 2 a skipped step, 3 a failure. Lines below the lowest
 * level named by ZANDOR_LOG_LEVEL (1, 2 or 3; default 1) are not written.
 *
 * Lines are buffered in memory and reach the file when the buffer fills, on
 * every level-3 line, on LogFlushA and when the process ends. A file that
 * grows beyond ZANDOR_LOG_MAX_BYTES (default 8 MiB) is rotated: "<module>.log"
 * becomes "<module>.log.1", the older copies move up to ".3" at most.
 *
 * No function here ever fails its caller: a log that cannot be written is
 * dropped silently. All functions are safe to call from several threads.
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

/* Prepares logging for |module| (opens its file on first use). Returns 0, or
 * a nonzero value when the log cannot be written; callers may ignore it. */
ZANDOR_LOG_API int LogInitializeA(const char* module);

/* Writes one line. |file| is the logging source's name, |line| its line,
 * |level| 1 to 3, |format| a printf format for the values that follow.
 * Returns 0, or nonzero when the line was dropped; callers may ignore it. */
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
