// The merge of a notice-server reply on 300 seeded random caches and replies
// (files of the library's own shape and of others, damaged ones, kept
// copies of an earlier damage), each checked against what the merge
// promises: every cached notice whose id the reply declares invalid and
// that stands in the file's list is gone, every other one is kept with its
// texts, each notice of the reply whose id is not cached after that is
// added once, in reply order; the file is loaded once and written at most
// once, when something changed or the file was found damaged, and then
// loads completely; a damaged file is kept aside before its rewrite, its
// damage logged once and recorded in the cache head file. With every
// rewrite refused, the merge fails where it had to write, naming the
// failing step, and leaves the file as it was.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "cache_read_back.h"
#include "end_to_end.h"
#include "exports/msg_server_merge.h"
#include "fault_env.h"
#include "notice/msg_item.h"
#include "platform/env.h"
#include "zandor_log.h"

namespace wendle::test {
namespace {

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

std::string Show(const MaybeBytes& bytes) { return bytes ? "\"" + *bytes + "\"" : "(none)"; }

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

// A notice's six texts, to compare lists of notices by.
std::string Key(const MsgItem& item) {
  return item.id + "|" + item.title + "|" + item.content + "|" + item.url + "|" + item.startDate +
         "|" + item.endDate;
}

std::vector<std::string> Keys(const MsgList& list, bool sorted) {
  std::vector<std::string> keys;
  for (const MsgItem& item : list) keys.push_back(Key(item));
  if (sorted) std::sort(keys.begin(), keys.end());
  return keys;
}

// A text of the reply as its parse gives it: the one entity it holds.
std::string Parsed(std::string text) {
  for (size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1)) {
    text.replace(at, 5, "&");
  }
  return text;
}

MsgItem FromReply(const Notice& n) {
  return MsgItem{Parsed(n.id), Parsed(n.title), "about " + Parsed(n.id),
                 "http://notice.example/" + Parsed(n.id), "2000-01-01", "2999-12-31"};
}

// The cache file as the merge finds it: loaded, a damaged one without the
// notice its damage cut short.
struct Found {
  bool damaged = false;
  bool has_element = false;
  bool has_res = false;
  bool has_list = false;  // "res" holds a "msglist"
  MsgList notices;        // every notice, in file order
  MsgList listed;         // those of the "msg" elements of that "msglist"
};

Found Find(Env* env, const std::string& path) {
  Found found;
  found.notices = ReadCachedNotices(env, path);
  XmlFileDocument file(env, path);
  file.Load();
  found.damaged = IsDamagedCache(file);
  if (found.damaged) DropUnfinishedNotice(&file, "Find");
  found.has_element = file.doc().FirstChildElement() != nullptr;
  const TiXmlElement* res = file.doc().FirstChildElement("res");
  found.has_res = res != nullptr;
  const TiXmlElement* list = res != nullptr ? res->FirstChildElement("msglist") : nullptr;
  found.has_list = list != nullptr;
  for (const TiXmlNode* msg = list != nullptr ? list->FirstChild("msg") : nullptr; msg != nullptr;
       msg = msg->NextSibling("msg")) {
    MsgItem item;
    for (const TiXmlElement* field = msg->FirstChildElement(); field != nullptr;
         field = field->NextSiblingElement()) {
      const TiXmlNode* text = field->FirstChild();
      std::string* slot = MsgField(&item, field->ValueStr());
      if (slot != nullptr && text != nullptr && text->ToText() != nullptr) *slot = text->Value();
    }
    if (!item.id.empty()) found.listed.push_back(item);
  }
  return found;
}

// What the merge of a reply with |notices| and |invalid| makes of |found|.
struct Expected {
  bool deletes = false;  // a cached notice carries an invalid id
  MsgList kept;          // the cached notices after the deletion
  MsgList added;
  bool writes = false;
  // The level-3 line of the step whose write fails first.
  std::string failed_step;
};

Expected Expect(const Found& found, const std::vector<Notice>& notices, const std::string& invalid) {
  std::vector<std::string> invalid_ids;
  // The list's text is read first, then cut at every ";".
  std::istringstream parts(Parsed(invalid) + ";");
  for (std::string id; std::getline(parts, id, ';');) invalid_ids.push_back(id);
  auto listed_as = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<std::string> cached;
  for (const MsgItem& item : found.notices) cached.push_back(item.id);

  Expected e;
  for (const std::string& id : invalid_ids) e.deletes = e.deletes || listed_as(cached, id);
  // The notices of the list that carry an invalid id go, every other stays.
  std::vector<std::string> removed;
  if (e.deletes) {
    for (const MsgItem& item : found.listed) {
      if (listed_as(invalid_ids, item.id)) removed.push_back(Key(item));
    }
  }
  for (const MsgItem& item : found.notices) {
    auto at = std::find(removed.begin(), removed.end(), Key(item));
    if (at != removed.end()) {
      removed.erase(at);
    } else {
      e.kept.push_back(item);
    }
  }
  std::vector<std::string> kept_ids;
  for (const MsgItem& item : e.kept) kept_ids.push_back(item.id);
  for (const Notice& n : notices) {
    if (!listed_as(kept_ids, Parsed(n.id))) e.added.push_back(FromReply(n));
  }
  const bool deletion_written = e.deletes && found.has_list;
  e.writes = deletion_written || !e.added.empty() || (found.damaged && found.has_res);
  if (deletion_written) {
    e.failed_step = "[CopeWithMsgContentFromMsgServer]delete invalid msg from cache data failed.";
  } else if (!e.added.empty()) {
    e.failed_step = "[CopeWithMsgContentFromMsgServer]add new msglist to cache data failed.";
  } else if (found.damaged && found.has_res) {
    e.failed_step = "[CopeWithMsgContentFromMsgServer]damaged cache file ";
  }
  return e;
}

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

class MergeSingleLoadTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    Configure();
    head_ = ReadFileOrEmpty(HeadPath());
  }

  std::vector<std::string> DamagedPaths() const {
    std::vector<std::string> paths;
    for (int age = 0; age < kDamagedCopiesKept; ++age) {
      paths.push_back(DamagedCopyPath(CachePath(), age));
    }
    return paths;
  }

  // The cache file, its kept copies and the cache head file of one case.
  void Restore(const MaybeBytes& cache, const MaybeBytes& damaged) const {
    SetBytes(CachePath(), cache);
    std::vector<std::string> paths = DamagedPaths();
    SetBytes(paths[0], damaged);
    for (size_t i = 1; i < paths.size(); ++i) SetBytes(paths[i], std::nullopt);
    WriteFile(HeadPath(), head_);
  }

  std::vector<MaybeBytes> Copies() const {
    std::vector<MaybeBytes> copies;
    for (const std::string& path : DamagedPaths()) copies.push_back(Bytes(path));
    return copies;
  }

  // Merges |reply| with |env|; its log lines from the level tag on.
  int Merge(const LogCapture& log, Env* env, const std::string& reply, std::string* server_time,
            std::vector<std::string>* lines) {
    const size_t before = log.Text().size();
    const int result =
        CopeWithMsgContentFromMsgServer(env, CacheDir(), reply, server_time);
    std::istringstream text(log.Text().substr(before));
    for (std::string line; std::getline(text, line);) {
      // The time and the process of a line differ from run to run.
      const size_t tag = line.find(" L");
      lines->push_back(tag == std::string::npos ? line : line.substr(tag));
    }
    return result;
  }

  std::string head_;
};

size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

bool Kept(const std::vector<MaybeBytes>& copies, const MaybeBytes& bytes) {
  return std::find(copies.begin(), copies.end(), bytes) != copies.end();
}

TEST_F(MergeSingleLoadTest, SeededCasesKeepTheMergesPromises) {
  int rewrites = 0;
  int kept_copies = 0;
  int deletions = 0;
  int damaged_cases = 0;
  int plain_cases = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator gen(seed);
    const MaybeBytes cache = gen.CacheFile();
    const MaybeBytes damaged = gen.DamagedCopy(cache);
    const std::string invalid = gen.InvalidIds();
    const std::vector<Notice> notices = gen.ReplyNotices();
    const std::string time = gen.Chance(80) ? "T" + std::to_string(seed) : "";
    const std::string reply = NoticeReply(notices, invalid, time, pki().notice());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cache " + Show(cache) + ", reply " + reply);

    // Each case logs into a folder of its own, which its lines alone fill.
    CaseLog case_log;
    const LogCapture& log = *case_log.capture;
    Restore(cache, damaged);
    FaultEnv env;
    const Found found = Find(&env, CachePath());
    const Expected expected = Expect(found, notices, invalid);
    const std::vector<MaybeBytes> copies_before = Copies();

    std::string server_time;
    std::vector<std::string> lines;
    EXPECT_EQ(Merge(log, &env, reply, &server_time, &lines), 0);
    EXPECT_EQ(server_time, time);

    // The notices: the kept ones with their texts, the added ones once.
    const MsgList after = ReadCachedNotices(&env, CachePath());
    MsgList expected_after = expected.kept;
    expected_after.insert(expected_after.end(), expected.added.begin(), expected.added.end());
    EXPECT_EQ(Keys(after, true), Keys(expected_after, true));
    // In a file of the library's shape the added ones follow the kept ones.
    const bool plain = found.listed.size() == found.notices.size();
    if (plain) {
      EXPECT_EQ(Keys(after, false), Keys(expected_after, false));
    }
    plain_cases += plain;

    // One write at most, when there was something to write; then the file
    // loads completely.
    EXPECT_EQ(env.replacements[CachePath()], expected.writes ? 1 : 0);
    const MaybeBytes cache_after = Bytes(CachePath());
    if (expected.writes) {
      XmlFileDocument file(&env, CachePath());
      EXPECT_TRUE(file.Load()) << Show(cache_after);
    } else {
      EXPECT_EQ(Show(cache_after), Show(cache));
    }
    // The decisions, as the log has them.
    EXPECT_EQ(CountWith(lines, "exist invalid msg in old msglist data."),
              expected.deletes ? 1u : 0u);
    EXPECT_EQ(CountWith(lines, "[CopeWithMsgContentFromMsgServer]add new msglist to cache data."),
              expected.added.empty() ? 0u : 1u);
    // The old list is read once, and again after a deletion.
    std::vector<std::string> reads;
    for (const std::string& line : lines) {
      if (line.find("[GetOldMsgListCacheData]") != std::string::npos &&
          line.find("begin.") == std::string::npos) {
        reads.push_back(line);
      }
    }
    auto count_line = [](size_t n) {
      return " L1 [GetOldMsgListCacheData]old msglist count, " + std::to_string(n) + ".";
    };
    std::vector<std::string> expected_reads{
        found.has_element
            ? count_line(found.notices.size())
            : " L3 [GetOldMsgListCacheData]call ParseMsgCacheDataFile failed, error -1."};
    if (expected.deletes) expected_reads.push_back(count_line(expected.kept.size()));
    EXPECT_EQ(reads, expected_reads);

    // A damaged file: logged once, recorded for the next request, kept
    // before its rewrite; no kept copy is lost.
    EXPECT_EQ(CountWith(lines, " L3 [CopeWithMsgContentFromMsgServer]cache file " + CachePath() +
                                   " is damaged: "),
              found.damaged ? 1u : 0u);
    EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), found.damaged ? "1" : "");
    const std::vector<MaybeBytes> copies_after = Copies();
    if (found.damaged && expected.writes) {
      EXPECT_TRUE(Kept(copies_after, cache));
    }
    for (const MaybeBytes& copy : copies_before) {
      if (copy) {
        EXPECT_TRUE(Kept(copies_after, copy)) << Show(copy);
      }
    }
    rewrites += expected.writes;
    kept_copies += copies_after[0] != copies_before[0];
    deletions += expected.deletes && cache_after != cache;
    damaged_cases += found.damaged;
    if (HasFailure()) return;

    // With every rewrite of the cache file refused, the merge fails where it
    // had to write, naming the first step that changed the file, and leaves
    // the file as it was.
    Restore(cache, damaged);
    FaultEnv refusing;  // the cache file's rewrites refused as a full disk refuses them
    refusing.failing_replace.insert(CachePath());
    std::vector<std::string> refused_lines;
    std::string refused_time;
    EXPECT_EQ(Merge(log, &refusing, reply, &refused_time, &refused_lines),
              expected.writes ? -1 : 0);
    EXPECT_EQ(refusing.replacements[CachePath()], expected.writes ? 1 : 0);
    EXPECT_EQ(Show(Bytes(CachePath())), Show(cache));
    if (expected.writes) {
      EXPECT_EQ(CountWith(refused_lines, " L3 " + expected.failed_step), 1u);
    }
    if (HasFailure()) return;
  }
  // The cases reached what they are there for.
  EXPECT_GT(rewrites, 100);
  EXPECT_GT(kept_copies, 5);
  EXPECT_GT(deletions, 20);
  EXPECT_GT(damaged_cases, 20);
  EXPECT_GT(plain_cases, 100);
}

}  // namespace
}  // namespace wendle::test
