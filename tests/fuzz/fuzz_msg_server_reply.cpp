// The notice server's reply behind its signature: the reply's parse and the
// merge it drives into a cache file, with the signature check passed by a
// scripted component that accepts whatever signed bytes it is given.
//
// Input: the cache file's bytes, "\n@@\n", the reply; optionally "\n@@\n"
// and "refuse" (the component then rejects the signature).
//
// Properties:
//   - the component verifies exactly the signed bytes (from the first
//     "<msglist" to the end of the last "</msglist>"), so that what it
//     verifies is what is stored, and nothing unverified is handed back;
//   - a server time handed back is one the cache head file can record;
//   - a reply that is refused changes no file, and nor does one that carries
//     no notice and no invalid id, unless the cache file was damaged (it is
//     then rewritten, by the rules below, and its damage recorded in the
//     cache head file);
//   - the cache's rewrites keep damaged files, keep earlier kept copies and
//     load completely;
//   - in a cache of the cache file's own shape, no cached notice that was
//     not declared invalid is lost or changed (each reads back with the
//     same texts, or with a text read from a plain text that does not come
//     back as a rewrite gives it back: PlainTextsNotKept), and in any cache
//     none is changed;
//   - every reply notice whose id was not cached reads back with the texts
//     it arrived with (unless a text is one the file cannot keep, see
//     CacheKeepsText), and every other notice is one of the reply's.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
#include "exports/msg_server_merge.h"
#include "fuzz_support.h"
#include "memory_env.h"
#include "scripted_component.h"
#include "server/msg_server_reply.h"
#include "state/cache_head_file.h"

namespace wendle::fuzz {
namespace {

constexpr char kEarlierDamage[] = "<res><msglist><msg><id>earlier damage</id>";
constexpr char kNoticeCert[] = "MIIBnoticeServerCert";

// The bytes the server signed: from the first "<msglist" to the end of the
// last "</msglist>"; empty when the reply has none.
std::string SignedBytes(const std::string& reply) {
  const size_t open = reply.find("<msglist");
  const size_t close = reply.rfind("</msglist>");
  if (open == std::string::npos || close == std::string::npos || close + 10 <= open) return "";
  return reply.substr(open, close + 10 - open);
}

void Run(std::string_view input) {
  const std::vector<std::string> parts = SplitParts(input, 3);
  const std::string& cache = parts[0];
  const std::string& reply = parts[1];
  const bool accept = parts[2] != "refuse";

  test::ScriptedComponent component;
  component.OnBool("SOF_VerifySignedData", accept);

  test::MemoryEnv env;
  const std::string dir = env.CacheDir();
  const std::string path = CacheDataFilePath(dir);
  if (!cache.empty()) env.SetFile(path, cache);
  env.SetFile(path + kDamagedCopySuffix, kEarlierDamage);
  WriteAdapterCacheKeys(&env, dir, {{"NoticeServerCert", kNoticeCert}});

  const MsgList old_msgs = ReadMerge(&env, path);
  const std::set<std::string> not_kept = PlainTextsNotKept(&env, path);
  const auto files_before = env.Files();
  const bool damaged = env.File(path) && !LoadsCompletely(&env, path);
  // Damaged as the library finds it: read, and not loaded completely.
  XmlFileDocument loaded(&env, path);
  loaded.Load();
  const bool found_damaged = IsDamagedCache(loaded);
  const bool plain = IsPlainCache(&env, path);
  const auto copies_before = KeptCopies(env, path);

  // What the reply delivers once its signature passes.
  MsgList new_msgs;
  MsgIdList invalid_ids;
  std::string parse_time;
  const int parsed = DecryptRetMsgData(&env, &new_msgs, &invalid_ids, dir, reply, &parse_time);
  // The component verified exactly the signed bytes, character for
  // character, or nothing was handed back.
  const auto verifications = component.CallsOf("SOF_VerifySignedData");
  Check(verifications.size() <= 1, "the reply is verified at most once");
  if (!verifications.empty()) {
    Check(verifications[0].Text(1) == SignedBytes(reply),
          "the component verifies exactly the signed bytes",
          Quote(verifications[0].Text(1)) + "\n" + Quote(SignedBytes(reply)));
  }
  Check(parsed != 0 || (new_msgs.empty() && invalid_ids.empty()) || !verifications.empty(),
        "what is handed back was verified");
  // A server time that is handed back is one the cache head file records.
  Check(parsed != 0 || IsStorableNoticeHeadValue(&env, "lastTime", parse_time, nullptr),
        "a server time handed back can be recorded", Quote(parse_time));

  std::string server_time;
  const int merged = CopeWithMsgContentFromMsgServer(&env, dir, reply, &server_time);
  Check(merged == 0 || merged == -1, "the merge returns 0 or -1", std::to_string(merged));

  // A reply that carries nothing (with a refusing component: nothing to
  // verify) still mends a damaged cache file.
  const bool carries_nothing = !accept || (new_msgs.empty() && invalid_ids.empty());
  if (parsed != 0 || (carries_nothing && !found_damaged)) {
    Check(env.Files() == files_before, "a refused or empty reply changes no file",
          "accept " + std::to_string(accept) + ", parse result " + std::to_string(parsed));
    return;
  }
  // Also a merge that failed part way obeys the rules in what it rewrote.
  CheckRewriteRules(&env, path, 0, cache, damaged, copies_before);
  if (merged != 0) return;

  const std::set<std::string> invalid(invalid_ids.begin(), invalid_ids.end());
  std::set<std::string> old_ids;
  MsgList kept;
  for (const MsgItem& item : old_msgs) {
    old_ids.insert(item.id);
    if (invalid.count(item.id) == 0) kept.push_back(item);
  }
  const MsgList after = ReadMerge(&env, path);
  const std::string detail = "cached: " + Describe(old_msgs) + "\nreply: " + Describe(new_msgs) +
                             "\nafter: " + Describe(after) + "\nfile: " +
                             Quote(env.File(path).value_or(""));

  // The notices of ids not declared invalid: each kept one once (its texts
  // as read, or as a rewrite gives back a plain text that does not come
  // back: PlainTextsNotKept), every other one a notice of the reply. (Their order is the file's: a damaged
  // file may hold a cached notice's fields around the list it gets added to.)
  // A cached notice that a rewrite need not keep (RewriteKeeps) may come
  // back changed, each as one notice at most.
  size_t changeable = 0;
  for (const MsgItem& item : old_msgs) changeable += RewriteKeeps(item) ? 0 : 1;
  std::vector<bool> matched(kept.size(), false);
  for (const MsgItem& item : after) {
    if (invalid.count(item.id) != 0) continue;
    bool found = false;
    for (size_t k = 0; k < kept.size() && !found; ++k) {
      if (!matched[k] && KeptThroughRewrite(kept[k], item, not_kept)) matched[k] = found = true;
    }
    if (found) continue;
    for (const MsgItem& n : new_msgs) {
      // A notice with a text the file cannot keep comes back changed.
      found = found || SameTexts(item, n) ||
              (!CacheKeepsTexts(n) && (item.id == n.id || !CacheKeepsText(n.id)));
    }
    if (!found && changeable > 0) {
      --changeable;
      found = true;
    }
    Check(found, "every notice after a merge is a cached one unchanged or one of the reply's", detail);
  }
  // In a file of another shape a notice may sit inside the "msg" of one
  // that the reply declares invalid, and goes with it.
  for (size_t k = 0; k < kept.size() && plain; ++k) {
    Check(matched[k] || !RewriteKeeps(kept[k]),
          "no cached notice that was not declared invalid is lost or changed", detail);
  }
  for (const MsgItem& n : new_msgs) {
    if (old_ids.count(n.id) != 0 || !CacheKeepsTexts(n)) continue;
    bool found = false;
    for (const MsgItem& item : after) found = found || SameTexts(item, n);
    Check(found, "every accepted reply notice reads back with the texts it arrived with",
          "missing " + Describe(n) + "\n" + detail);
  }
}

}  // namespace
}  // namespace wendle::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wendle::fuzz::InitFuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wendle::fuzz::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
