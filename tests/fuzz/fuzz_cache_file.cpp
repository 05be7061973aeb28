// The cache file from outside: its bytes as WendleCacheData.xml through the
// host read, the merge read and the delete of one cached id.
//
// Two kinds of input:
//   "S\n" then texts separated by "\n@@\n", six per notice (id, title,
//       content, url, startDate, endDate), then the index of the notice
//       whose id is deleted: the notices are written by the library's own
//       writer into a new cache file, which is then well-formed. Texts are
//       what a verified reply can carry: UTF-8 without zero bytes; a notice
//       with an empty id or other texts is left out, and so is one with a
//       text the file cannot keep (CacheKeepsText).
//   anything else: the bytes of the cache file as they stand, beside the
//       kept copy of an earlier damage.
//
// Properties:
//   - the reads change no file but the cache head file, where the host read
//     of a damaged file records the damage (and nothing else);
//   - every print of the loaded file (the one check every rewrite makes)
//     loads back completely as the document printed, none of its nodes
//     changed or added, only those it said it left out missing;
//   - a damaged file is kept byte for byte before its rewrite, the kept
//     copy of the earlier damage is never lost, a rewritten file loads
//     completely;
//   - on a file of the cache file's own shape (one "res", "msglist"s of
//     "msg"s of fields), after the delete every notice of another id reads
//     back with the same six texts in the same order (or a text read from a
//     plain text that does not come back as a rewrite gives it back:
//     PlainTextsNotKept), and none is added;
//   - on a file of the library's writer: every notice reads back as it was
//     written, and the delete removes exactly the notices with that id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "WendleBusiness.h"
#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
#include "cache/cache_merge.h"
#include "cache/msg_list.h"
#include "exports/flows.h"
#include "fuzz_support.h"
#include "memory_env.h"
#include "state/cache_head_file.h"
#include "xml_read_back.h"

namespace wendle::fuzz {
namespace {

constexpr std::string_view kStructured = "S\n";
constexpr size_t kMaxNotices = 64;
constexpr char kEarlierDamage[] = "<res><msglist><msg><id>earlier damage</id>";

MsgList Without(const MsgList& list, const std::string& id) {
  MsgList out;
  for (const MsgItem& item : list) {
    if (item.id != id) out.push_back(item);
  }
  return out;
}

bool SameList(const MsgList& a, const MsgList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameTexts(a[i], b[i])) return false;
  }
  return true;
}

// Whether |after| is |before| with some of the notices of id |id| removed.
bool RemovedOnlyOf(const MsgList& before, const MsgList& after, const std::string& id,
                   const std::set<std::string>& not_kept) {
  size_t j = 0;
  for (const MsgItem& item : before) {
    if (j < after.size() && KeptThroughRewrite(item, after[j], not_kept)) {
      ++j;
    } else if (item.id != id) {
      return false;
    }
  }
  return j == after.size();
}

// The host read and the merge read; neither may change a file, but for the
// damage that the host read of a damaged file records in the head file. The
// merge reads the ids of the notices the file holds.
MsgList ReadBoth(test::MemoryEnv* env, const std::string& path) {
  const std::string head = CacheHeadFilePath(env->CacheDir());
  auto files = env->Files();
  files.erase(head);
  const std::optional<std::string> head_before = env->File(head);
  _MsgList_* head_list = nullptr;
  RunGetMsgContentFromCacheFile(env, head_list);
  FreeMsgList(head_list);
  MsgIdList ids;
  const std::unique_ptr<CacheMerge> merge = CacheMerge::Open(env, path);
  Check(merge != nullptr && merge->ReadIds(&ids), "the merge reads a file it can load");
  MsgList list = ReadMerge(env, path);
  MsgIdList read_ids;
  for (const MsgItem& item : list) read_ids.push_back(item.id);
  Check(ids == read_ids, "the merge reads the ids of the notices the file holds");
  auto after = env->Files();
  after.erase(head);
  Check(after == files, "the reads change no file but the cache head file");
  XmlFileDocument file(env, path);
  file.Load();
  const bool damaged = IsDamagedCache(file);
  if (!damaged || head_before.has_value()) {
    Check(env->File(head) == head_before, "a read of a file that is not damaged records nothing");
  } else {
    Check(ReadNoticeHeadKey(env, env->CacheDir(), "CacheDamageCount") == "1",
          "the host read of a damaged file records its damage");
  }
  return list;
}

// The check every rewrite makes, against the whole one: the print of the
// file as loaded reads back as the document printed.
void CheckPrint(test::MemoryEnv* env, const std::string& path) {
  XmlFileDocument file(env, path);
  file.Load();
  const std::string bytes = env->File(path).value_or("");
  PrintChanges changes;
  const std::string printed =
      XmlDocumentBytes(file.doc(), bytes.rfind("\xEF\xBB\xBF", 0) == 0, 0, &changes);
  int left_out = 0;
  Check(test::ReadsBackAsPrinted(printed, file.doc(), &left_out) &&
            left_out <= changes.dropped && (changes.dropped > 0 || left_out == 0),
        "a print loads back as the document printed, less only what it left out",
        "printed: " + Quote(printed) + "\nleft out " + std::to_string(left_out) + " of " +
            std::to_string(changes.dropped));
}

// Deletes |id| through the host's call and checks the rewrite rules.
void DeleteChecked(test::MemoryEnv* env, const std::string& path, const std::string& id) {
  const std::string before = env->File(path).value_or("");
  const bool damaged = !LoadsCompletely(env, path);
  const auto copies = KeptCopies(*env, path);
  const int replacements = env->Replacements(path);
  RunDeleteMsgFromCacheFile(env, id.c_str());
  CheckRewriteRules(env, path, replacements, before, damaged, copies);
}

void RunRaw(std::string_view bytes) {
  test::MemoryEnv env;
  const std::string path = CacheDataFilePath(env.CacheDir());
  env.SetFile(path, bytes);
  env.SetFile(path + kDamagedCopySuffix, kEarlierDamage);

  CheckPrint(&env, path);
  const MsgList before = ReadBoth(&env, path);
  // The id of one cached notice (chosen by the input's last byte), or one
  // that no notice has.
  std::string id = "absent";
  if (!before.empty() && !bytes.empty()) {
    id = before[static_cast<unsigned char>(bytes.back()) % before.size()].id;
  }
  const bool plain = IsPlainCache(&env, path);
  const std::set<std::string> not_kept = PlainTextsNotKept(&env, path);
  DeleteChecked(&env, path, id);
  if (!plain) return;
  const MsgList after = ReadMerge(&env, path);
  // Notices that a rewrite need not keep (RewriteKeeps) are left out.
  MsgList before_kept;
  MsgList after_kept;
  for (const MsgItem& item : before) {
    if (RewriteKeeps(item)) before_kept.push_back(item);
  }
  for (const MsgItem& item : after) {
    if (RewriteKeeps(item)) after_kept.push_back(item);
  }
  Check(after.size() <= before.size() && RemovedOnlyOf(before_kept, after_kept, id, not_kept),
        "a delete changes no notice of another id and adds none",
        "deleted id " + Quote(id) + "\nbefore: " + Describe(before) + "\nafter: " +
            Describe(after));
}

void RunStructured(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    size_t at = input.find(kPartSeparator);
    parts.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + kPartSeparator.size());
  }
  MsgList written;
  for (size_t i = 0; i + 6 <= parts.size() && written.size() < kMaxNotices; i += 6) {
    MsgItem item{parts[i], parts[i + 1], parts[i + 2], parts[i + 3], parts[i + 4], parts[i + 5]};
    bool carried = !item.id.empty();
    for (size_t k = i; k < i + 6; ++k) {
      carried = carried && IsValidUtf8(parts[k]) && parts[k].find('\0') == std::string::npos;
    }
    if (carried && CacheKeepsTexts(item)) written.push_back(std::move(item));
  }
  const std::string choice = parts.size() % 6 == 1 ? parts.back() : std::string();
  if (written.empty()) return;

  test::MemoryEnv env;
  const std::string path = CacheDataFilePath(env.CacheDir());
  {
    const std::unique_ptr<CacheMerge> merge = CacheMerge::Open(&env, path);
    Check(merge != nullptr && merge->Append(written) && merge->Commit(),
          "the writer writes a new cache file");
  }
  Check(LoadsCompletely(&env, path), "a file of the library's writer loads completely",
        Quote(env.File(path).value_or("")));
  const MsgList read = ReadBoth(&env, path);
  Check(SameList(read, written), "every notice written reads back with the texts it was written with",
        "written: " + Describe(written) + "\nread: " + Describe(read) + "\nfile: " +
            Quote(env.File(path).value_or("")));

  size_t index = 0;
  for (unsigned char c : choice) index = index * 10 + c % 10;
  const std::string id = index < written.size() ? written[index].id : "absent";
  DeleteChecked(&env, path, id);
  const MsgList after = ReadMerge(&env, path);
  Check(SameList(after, Without(written, id)),
        "a delete removes exactly the notices with that id, the others read back the same",
        "deleted id " + Quote(id) + "\nwritten: " + Describe(written) + "\nafter: " +
            Describe(after));
}

}  // namespace
}  // namespace wendle::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wendle::fuzz::InitFuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.substr(0, wendle::fuzz::kStructured.size()) == wendle::fuzz::kStructured) {
    wendle::fuzz::RunStructured(input.substr(wendle::fuzz::kStructured.size()));
  } else {
    wendle::fuzz::RunRaw(input);
  }
  return 0;
}
