// The merge of a notice-server reply loads the cache file once and writes it
// once. The merge below takes the steps one by one instead, each loading and
// saving the file itself, as the public step functions do; on random caches
// and replies both give the same result, the same log lines, the same cache
// file and the same kept copies of a damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "cache/cache_damage.h"
#include "cache/cache_delete.h"
#include "cache/cache_document.h"
#include "cache/cache_file.h"
#include "cache/cache_reader.h"
#include "cache/cache_writer.h"
#include "cache/msg_list_checks.h"
#include "exports/msg_server_merge.h"
#include "end_to_end.h"
#include "cache/cache_directory.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/rewrite_lock.h"
#include "server/msg_server_reply.h"
#include "zandor_log.h"

namespace wendle::test {
namespace {

// Whether the cache file holds an element although reading the old list
// found none (the read failed on the way).
bool OldListMissedStepwise(Env* env, const std::string& path) {
  if (!env->FileExists(path)) return false;
  std::string bytes;
  if (!env->ReadFile(path, &bytes)) return true;
  TiXmlDocument doc;
  ParseXmlText(NormalizeLineEnds(bytes), &doc);
  return doc.FirstChildElement() != nullptr;
}

bool ReadOldListStepwise(Env* env, MsgList* list, const std::string& path) {
  if (GetOldMsgListCacheData(env, list, path, MergeFields::kIdsOnly) == 0 ||
      !OldListMissedStepwise(env, path)) {
    return true;
  }
  WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]%s cache file cannot be read.", path.c_str());
  return false;
}

using MaybeBytes = std::optional<std::string>;

MaybeBytes Bytes(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  return ReadFileOrEmpty(path);
}

void SetBytes(const std::string& path, const MaybeBytes& bytes) {
  std::error_code ec;
  if (bytes) {
    WriteFile(path, *bytes);
  } else {
    std::filesystem::remove(path, ec);
  }
}

// Whether the file at |path| exists, can be read, and does not load
// completely.
bool DamagedStepwise(Env* env, const std::string& path) {
  XmlFileDocument file(env, path);
  file.Load();
  return IsDamagedCache(file);
}

// The merge step by step: the file is read, the invalid messages are
// deleted from the file, the file is read again, and the new messages are
// appended to the file, each step loading (and saving) it on its own; a
// damaged file with a "res" that no step rewrote is rewritten at the end,
// without the notice its damage cut short.
int CopeWithMsgContentFromMsgServerStepwise(Env* env, const std::string& reply,
                                            std::string* server_time) {
  std::string failure;
  std::string dir = GetMsgCacheFileDirectory(env, &failure);
  if (dir.empty()) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]GetMsgCacheFileDirectory failed.");
    WENDLE_LOG(3, "[GetMsgCacheFileDirectory]%s.", failure.c_str());
    return -1;
  }
  dir = WithTrailingSeparator(dir);
  const std::string path = CacheDataFilePath(dir);
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]CacheXMLFile %s.", path.c_str());
  std::unique_ptr<FileLock> lock = LockForRewrite(env, path, "CopeWithMsgContentFromMsgServer");
  if (lock == nullptr) return -1;

  const bool damaged = DamagedStepwise(env, path);
  const MaybeBytes found = Bytes(path);
  MsgList old_msgs;
  if (!ReadOldListStepwise(env, &old_msgs, path)) return -1;

  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]Decrypt data returned from msg server .");
  MsgList new_msgs;
  MsgIdList invalid_ids;
  if (DecryptRetMsgData(env, &new_msgs, &invalid_ids, dir, reply, server_time) != 0) {
    WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned failed");
    return -1;
  }
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]decrypt msg content returned ok.");
  WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgidlist ....");
  for (const std::string& id : invalid_ids) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]invalid msgid, %s.", id.c_str());
  }

  MsgIdList delete_ids;
  if (CheckInvalidMsgListInOldMsgListData(old_msgs, invalid_ids, &delete_ids)) {
    WENDLE_LOG(2, "[CopeWithMsgContentFromMsgServer]exist invalid msg in old msglist data.");
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]need delete msgidlist.");
    for (const std::string& id : delete_ids) {
      WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]delete msgid, %s.", id.c_str());
    }
    if (DeleteInvaldInMsgCacheDataFile(env, delete_ids, path) != 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.");
      return -1;
    }
    if (!ReadOldListStepwise(env, &old_msgs, path)) return -1;
  }

  MsgList add_msgs;
  bool any_new = CheckNewMsgListInOldMsgListData(old_msgs, new_msgs, &add_msgs);
  if (any_new) {
    WENDLE_LOG(1, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data.");
    if (AddNewMsgListToCacheDataFile(env, path, add_msgs) != 0) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed.");
      return -1;
    }
  }
  if (damaged && Bytes(path) == found) {
    XmlFileDocument file(env, path);
    file.Load();
    if (file.doc().FirstChildElement("res") == nullptr) return 0;
    DropUnfinishedNotice(&file, "CopeWithMsgContentFromMsgServer");
    std::string error;
    if (!file.Save(&error)) {
      WENDLE_LOG(3, "[CopeWithMsgContentFromMsgServer]damaged cache file %s not rewritten, %s.",
                 path.c_str(), error.c_str());
      return -1;
    }
  }
  return 0;
}

// The merge production runs, for a reply to a request made with "lastTime".
int SingleLoadMerge(Env* env, const std::string& reply, std::string* server_time) {
  return CopeWithMsgContentFromMsgServer(env, reply, server_time);
}

// Refuses every rewrite of one file, as a full disk would.
class RefusingEnv : public EnvWrapper {
 public:
  explicit RefusingEnv(std::string path) : RefusingEnv(Env::NewPlatformEnv(), std::move(path)) {}
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error = nullptr) override {
    if (path == path_) {
      if (error != nullptr) *error = "No space left on device";
      return false;
    }
    return target()->ReplaceFile(path, contents, error);
  }

 private:
  RefusingEnv(std::unique_ptr<Env> platform, std::string path)
      : EnvWrapper(platform.get()), platform_(std::move(platform)), path_(std::move(path)) {}
  std::unique_ptr<Env> platform_;
  std::string path_;
};

// What one merge leaves behind.
struct Outcome {
  int result = 0;
  std::string server_time;
  std::vector<std::string> lines;         // from the level tag on
  std::vector<std::string> damage_lines;  // of a damaged file's handling
  MaybeBytes cache;
  std::vector<MaybeBytes> damaged_copies;
};

// A random cache file, a random reply, and which run shows them.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Ids repeat across the cache and the reply; one holds an entity.
  std::string Id() {
    static const char* const kIds[] = {"N0", "N1", "N2", "N3", "N4", "N5",
                                       "N6", "N7", "N8", "N9", "E&amp;1"};
    return kIds[Pick(11)];
  }

  // Titles as the file holds them, some that print differently than read.
  std::string CachedTitle() {
    static const char* const kTitles[] = {"cached", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98",
                                          "a &amp; b", "&amp;#x41;", "<![CDATA[ x < y ]]>",
                                          "  two   blanks  ", "&#x41;&lt;"};
    return kTitles[Pick(7)];
  }

  std::string Msg(const std::string& id, const std::string& title) {
    return "<msg><id>" + id + "</id><title>" + title + "</title><content>about " + id +
           "</content><url>http://notice.example/" + id +
           "</url><startDate>2000-01-01</startDate><endDate>2999-12-31</endDate></msg>";
  }

  std::string Msgs(int max) {
    std::string out;
    for (int n = Pick(max + 1); n > 0; --n) {
      out += Msg(Id(), CachedTitle());
      if (Chance(10)) out += "<!-- between -->";
      if (Chance(8)) out += "text" + std::to_string(Pick(3));
      if (Chance(5)) out += "\n  ";
    }
    return out;
  }

  MaybeBytes CacheFile() {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    std::string file;
    switch (Pick(9)) {
      case 0:
        return std::nullopt;
      case 1:
      case 2:
        file = declaration + "<res>\n<msglist>" + Msgs(8) + "</msglist>\n</res>\n";
        break;
      case 3: {  // damaged: cut short or with garbage after it
        std::string whole = declaration + "<res>\n<msglist>" + Msgs(8) + "</msglist>\n</res>\n";
        if (Chance(50)) {
          file = whole.substr(0, 1 + Pick(static_cast<int>(whole.size()) - 1));
        } else {
          file = whole + "<res><msglist><msg><id>";
        }
        break;
      }
      case 4: {  // no "res"
        static const char* const kShapes[] = {"", "<!-- only a comment -->", "plain text",
                                              "<other>%</other>", "<msglist>%</msglist>"};
        std::string shape = kShapes[Pick(5)];
        size_t at = shape.find('%');
        file = at == std::string::npos ? shape : shape.replace(at, 1, Msgs(4));
        if (Chance(50)) file = declaration + file;
        break;
      }
      case 5:  // "res" without "msglist"
        file = declaration + "<res>" + Msgs(4) + "<other>" + Msgs(2) + "</other></res>\n";
        break;
      case 6:  // messages in and out of "msglist", two lists, text between
        file = declaration + "<res>" + Msgs(2) + "<msglist>lead" + Msgs(5) + "</msglist><msglist>" +
               Msgs(3) + "</msglist></res>" + (Chance(50) ? "<res><msglist>" + Msgs(2) + "</msglist></res>" : "");
        break;
      case 7:  // line ends and marks as other writers leave them
        file = (Chance(50) ? "\xEF\xBB\xBF" : "") + declaration + "<res>\r\n<msglist>" + Msgs(6) +
               "</msglist>\r\n</res>\r\n";
        break;
      default:  // printed by the library already
        file = declaration + "<res>\n    <msglist>" + Msgs(6) + "\n    </msglist>\n</res>\n";
        break;
    }
    return file;
  }

  // A copy kept by an earlier call, sometimes.
  MaybeBytes DamagedCopy(const MaybeBytes& cache) {
    switch (Pick(4)) {
      case 0:
        return cache;
      case 1:
        return std::string("<res><older");
      default:
        return std::nullopt;
    }
  }

  std::vector<Notice> ReplyNotices() {
    static const char* const kTitles[] = {"new", "\xE6\x96\xB0\xE9\x80\x9A\xE7\x9F\xA5",
                                          "x &amp; y"};
    std::vector<Notice> notices;
    for (int n = Pick(6); n > 0; --n) notices.push_back({Id(), kTitles[Pick(3)]});
    return notices;
  }

  std::string InvalidIds() {
    std::string ids;
    for (int n = Pick(5); n > 0; --n) ids += Id() + ";";
    return ids;
  }

 private:
  std::mt19937 rng_;
};

class MergeSingleLoadTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    Configure();
  }

  std::vector<std::string> DamagedPaths() const {
    std::vector<std::string> paths;
    for (int age = 0; age < kDamagedCopiesKept; ++age) {
      paths.push_back(DamagedCopyPath(CachePath(), age));
    }
    return paths;
  }

  void Restore(const MaybeBytes& cache, const MaybeBytes& damaged) const {
    SetBytes(CachePath(), cache);
    std::vector<std::string> paths = DamagedPaths();
    SetBytes(paths[0], damaged);
    for (size_t i = 1; i < paths.size(); ++i) SetBytes(paths[i], std::nullopt);
  }

  // The lines of a damaged file's handling, which the steps taken one by
  // one log once per load, under their own names; the single merge logs
  // them once (GivesWhatTheStepByStepMergeGives counts them apart).
  static bool DamageLine(const std::string& line) {
    for (const char* part : {" is damaged: its read stopped at byte ", "cut short by the damage",
                             "the next request to the notice server asks for every notice"}) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  template <typename Merge>
  Outcome Run(const LogCapture& log, Merge merge, Env* env, const std::string& reply) {
    const size_t before = log.Text().size();
    Outcome out;
    out.result = merge(env, reply, &out.server_time);
    std::istringstream lines(log.Text().substr(before));
    std::string line;
    while (std::getline(lines, line)) {
      // The time and the process of a line differ from run to run.
      size_t tag = line.find(" L");
      line = tag == std::string::npos ? line : line.substr(tag);
      if (DamageLine(line)) {
        out.damage_lines.push_back(line);
      } else {
        out.lines.push_back(line);
      }
    }
    out.cache = Bytes(CachePath());
    for (const std::string& path : DamagedPaths()) out.damaged_copies.push_back(Bytes(path));
    return out;
  }
};

// A log of its own for one case; the log goes back to the test's folder
// after it.
struct CaseLog {
  std::optional<LogCapture> capture{std::in_place};
  ~CaseLog() {
    capture.reset();
    LogFlushA();
    LogInitializeA("WendleBusiness");
  }
};

std::string Show(const MaybeBytes& bytes) { return bytes ? "\"" + *bytes + "\"" : "(none)"; }

TEST_F(MergeSingleLoadTest, GivesWhatTheStepByStepMergeGives) {
  std::unique_ptr<Env> env = Env::NewPlatformEnv();
  int rewrites = 0;
  int kept_copies = 0;
  int deletions = 0;
  int damaged_cases = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator gen(seed);
    const MaybeBytes cache = gen.CacheFile();
    const MaybeBytes damaged = gen.DamagedCopy(cache);
    const std::string invalid = gen.InvalidIds();
    const std::string reply =
        NoticeReply(gen.ReplyNotices(), invalid, gen.Chance(80) ? "T" + std::to_string(seed) : "",
                    pki_.notice());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cache " + Show(cache) + ", reply " + reply);

    // Each case logs into a folder of its own, which its lines alone fill.
    CaseLog case_log;
    const LogCapture& log = *case_log.capture;
    Restore(cache, damaged);
    const Outcome stepwise = Run(log,CopeWithMsgContentFromMsgServerStepwise, env.get(), reply);
    Restore(cache, damaged);
    const Outcome single = Run(log, SingleLoadMerge, env.get(), reply);

    EXPECT_EQ(single.result, stepwise.result);
    EXPECT_EQ(single.server_time, stepwise.server_time);
    EXPECT_EQ(single.lines, stepwise.lines);
    // The single merge logs a damaged file's damage once, as its own.
    if (!stepwise.damage_lines.empty()) {
      ASSERT_FALSE(single.damage_lines.empty());
      EXPECT_EQ(single.damage_lines[0].rfind(" L3 [CopeWithMsgContentFromMsgServer]cache file " +
                                                 CachePath() + " is damaged: ",
                                             0),
                0u)
          << single.damage_lines[0];
      damaged_cases += 1;
    }
    EXPECT_EQ(Show(single.cache), Show(stepwise.cache));
    for (size_t i = 0; i < single.damaged_copies.size(); ++i) {
      EXPECT_EQ(Show(single.damaged_copies[i]), Show(stepwise.damaged_copies[i])) << "copy " << i;
    }
    rewrites += single.cache != cache;
    kept_copies += single.damaged_copies[0] != damaged;
    deletions += !invalid.empty() && single.cache != cache;
    if (HasFailure()) return;

    // With every rewrite of the cache file refused, both fail with the same
    // level-3 lines, and the single write leaves the file as it was.
    RefusingEnv refusing(CachePath());
    Restore(cache, damaged);
    const Outcome stepwise_refused = Run(log, CopeWithMsgContentFromMsgServerStepwise, &refusing, reply);
    Restore(cache, damaged);
    const Outcome single_refused = Run(log, SingleLoadMerge, &refusing, reply);
    EXPECT_EQ(single_refused.result, stepwise_refused.result);
    auto level3 = [](const Outcome& o) {
      std::vector<std::string> out;
      for (const std::string& line : o.lines) {
        if (line.rfind(" L3 ", 0) == 0) out.push_back(line);
      }
      return out;
    };
    EXPECT_EQ(level3(single_refused), level3(stepwise_refused));
    EXPECT_EQ(Show(single_refused.cache), Show(cache));
    if (HasFailure()) return;
  }
  // The cases reached what they are there for.
  EXPECT_GT(rewrites, 100);
  EXPECT_GT(kept_copies, 5);
  EXPECT_GT(deletions, 20);
  EXPECT_GT(damaged_cases, 20);
}

}  // namespace
}  // namespace wendle::test
