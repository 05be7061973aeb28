// Shared pieces of the fuzz targets: the log pointed at a throwaway folder,
// inputs split into parts, the cache file read back, and property checks
// that stop the run with a message naming what failed.
#ifndef WENDLE_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define WENDLE_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notice/msg_item.h"
#include "memory_env.h"

namespace wendle::fuzz {

// Between the parts of an input that holds several texts.
inline constexpr std::string_view kPartSeparator = "\n@@\n";

// Sends the library's log (level 3 only) to a fresh temporary folder,
// removed at exit. Call once, from LLVMFuzzerInitialize.
void InitFuzzLog();

// |input| cut at each kPartSeparator into exactly |count| parts: missing
// parts are empty, the last part keeps any further separators.
std::vector<std::string> SplitParts(std::string_view input, size_t count);

// Stops the run (abort, so the fuzzer keeps the input) unless |holds|,
// after printing |property| and |detail| to standard error.
void Check(bool holds, const char* property, const std::string& detail = {});

// Every message of the cache file at |path| with all its texts, read as the
// merge reads the file (test::ReadCachedNotices).
MsgList ReadMerge(Env* env, const std::string& path);

// Whether the file at |path| exists and loads completely.
bool LoadsCompletely(Env* env, const std::string& path);

// Whether the file at |path| loads completely and has the cache file's own
// shape: one top-level "res" of "msglist" elements of "msg" elements whose
// children hold no elements; then every notice is one "msg".
bool IsPlainCache(Env* env, const std::string& path);

// The bytes of every kept copy of a damaged |path| (path + ".damaged",
// ".damaged.1", ...), by name.
std::map<std::string, std::string> KeptCopies(const test::MemoryEnv& env, const std::string& path);
bool IsKept(const std::map<std::string, std::string>& copies, const std::string& bytes);

// The damage rules every rewrite of a cache file obeys, given the file
// before one operation (|before|, absent when there was none), the kept
// copies before it, how often the file had been replaced, and the Env after
// it: a damaged file that was replaced
// is kept byte for byte, no earlier kept copy is lost, and a replaced file
// loads completely.
void CheckRewriteRules(test::MemoryEnv* env, const std::string& path, int replacements_before,
                       const std::string& before, bool before_damaged,
                       const std::map<std::string, std::string>& copies_before);

// Whether the cache file promises to give |text| back unchanged: every text
// that a plain text node gives back, and every other one that a CDATA
// section can hold (no "]]>", CR or zero byte). The others (say " a\r") come
// back trimmed or condensed: a limit of the file's format, kept out of the
// round-trip properties.
bool CacheKeepsText(const std::string& text);
bool CacheKeepsTexts(const MsgItem& item);

// Whether a notice read from a cache file keeps its texts through a rewrite:
// texts that are well-formed UTF-8 and that the file keeps. A text that is
// not UTF-8 comes only from a file this library did not write (its writer
// stores verified UTF-8 alone); it is printed again as a CDATA section,
// which keeps it, but where no CDATA section can hold it (it holds "]]>")
// the rewrite leaves it out: a limit of such files, kept out of the
// properties.
bool RewriteKeeps(const MsgItem& item);

// The values (up to a zero byte, as the reads give them) of the plain text
// nodes, not CDATA sections, of the file at |path| as Load reads it (a
// damaged file as far as it was read) that do not come back when printed
// as plain texts and read again (PlainTextRoundTrips). A rewrite prints a
// cached text in the form it was read, so these come back changed. Only a
// file this library did not write holds them (its writer chooses for each
// text a form that gives it back): TinyXML's read keeps a blank that a
// character reference gives ("a&#x20;" reads as "a ", which comes back as
// "a"), and where it drops a lone "&" it keeps the blank before it ("a & b"
// reads as "a  b", which comes back as "a b"); or bytes that are not UTF-8.
std::set<std::string> PlainTextsNotKept(Env* env, const std::string& path);

// |item| as a rewrite gives it back when its texts that are |not_kept|
// (PlainTextsNotKept) are printed as plain texts and read again.
MsgItem AsRewritten(const MsgItem& item, const std::set<std::string>& not_kept);

// Whether |after| is |before| unchanged or as a rewrite gives it back.
bool KeptThroughRewrite(const MsgItem& before, const MsgItem& after,
                        const std::set<std::string>& not_kept);

// Whether |text| is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A message, for the messages of a failed check.
std::string Describe(const MsgItem& item);
std::string Describe(const MsgList& list);
bool SameTexts(const MsgItem& a, const MsgItem& b);
// |text| in double quotes, bytes outside printable ASCII as \xHH.
std::string Quote(std::string_view text);

}  // namespace wendle::fuzz

#endif  // WENDLE_TESTS_FUZZ_FUZZ_SUPPORT_H_
