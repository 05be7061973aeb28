// A damaged cache file loses nothing for good: the call that finds the damage
// logs it, a rewrite writes back no notice the damage cut short, and the next
// request to a notice server that sends only what is newer than "lastTime"
// asks for every notice, so that the server sends again what the damage
// took. A file whose rewrite would not load back is rewritten without the
// node that would not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache/cache_document.h"
#include "cache_read_back.h"
#include "end_to_end.h"

namespace wendle::test {
namespace {

class DamagedCacheTest : public EndToEndTest {
 protected:
  // One notice the server holds, and the time it was added.
  struct Held {
    Notice notice;
    std::string time;
  };

  DamagedCacheTest() {
    // A notice server that honours "lastTime": it sends the notices added
    // after it, or all of them without it, and its latest time.
    server_.server().Get("/since", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(held_mutex_);
      const std::string since = req.get_param_value("lastTime");
      std::vector<Notice> notices;
      for (const Held& h : held_) {
        if (since.empty() || h.time > since) notices.push_back(h.notice);
      }
      res.set_content(NoticeReply(notices, "", held_.back().time, pki_.notice()), "text/xml");
    });
  }

  void SetUp() override {
    EndToEndTest::SetUp();
    AnswerAdapter(200, AdapterReply(server_.Url("/since?uid="), pki_.notice().Base64(), "",
                                    pki_.adapter()));
    ASSERT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  }

  void Hold(const std::string& id, const std::string& time) {
    std::lock_guard<std::mutex> lock(held_mutex_);
    held_.push_back({{id, "title of " + id}, time});
  }
  void HoldFirstFive() {
    {
      std::lock_guard<std::mutex> lock(held_mutex_);
      held_.clear();
    }
    for (int i = 1; i <= 5; ++i) Hold("N" + std::to_string(i), "T0" + std::to_string(i));
  }

  // The next day: today's record is one of an earlier day.
  void NextDay() const {
    ASSERT_TRUE(Env::NewPlatformEnv()->WriteProfileString(HeadPath(), "WendleHead", "Date",
                                                          "2000-01-01"));
  }

  // Every notice of the cache file with all its texts, by id.
  static std::vector<MsgItem> CachedById(const std::string& path) {
    std::unique_ptr<Env> env = Env::NewPlatformEnv();
    MsgList list = ReadCachedNotices(env.get(), path);
    std::sort(list.begin(), list.end(),
              [](const MsgItem& a, const MsgItem& b) { return a.id < b.id; });
    return list;
  }

  // The server's notices as the cache file holds them whole, by id.
  std::vector<MsgItem> HeldById() {
    std::lock_guard<std::mutex> lock(held_mutex_);
    std::vector<MsgItem> items;
    for (const Held& h : held_) {
      const std::string& id = h.notice.id;
      items.push_back({id, h.notice.title, "about " + id, "http://notice.example/" + id,
                       "2000-01-01", "2999-12-31"});
    }
    std::sort(items.begin(), items.end(),
              [](const MsgItem& a, const MsgItem& b) { return a.id < b.id; });
    return items;
  }

  static bool LoadsCompletely(const std::string& path) {
    std::unique_ptr<Env> env = Env::NewPlatformEnv();
    XmlFileDocument file(env.get(), path);
    return file.Load();
  }

  void RemoveDamagedCopies() const {
    for (int age = 0; age < kDamagedCopiesKept; ++age) {
      std::remove(DamagedCopyPath(CachePath(), age).c_str());
    }
  }

  std::mutex held_mutex_;
  std::vector<Held> held_;
};

std::string Describe(const std::vector<MsgItem>& items) {
  std::string out;
  for (const MsgItem& m : items) {
    out += "[" + m.id + "|" + m.title + "|" + m.content + "|" + m.url + "|" + m.startDate + "|" +
           m.endDate + "]";
  }
  return out;
}

// A cache of five notices cut at every byte of the third and just after it:
// the host read logs the damage at level 3 and gets what was read; after
// the fetches of that day (whose contact was made already, or not yet) and
// of the next, every notice the server holds is in the file, whole and
// once, and the file loads completely.
TEST_F(DamagedCacheTest, CacheCutAnywhereInANoticeIsWholeAgainAfterTheNextDaysFetch) {
  HoldFirstFive();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  ASSERT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T05");
  const std::string whole = ReadFileOrEmpty(CachePath());
  const std::string head = ReadFileOrEmpty(HeadPath());
  const size_t id_at = whole.find("<id>N3</id>");
  ASSERT_NE(id_at, std::string::npos);
  const size_t begin = whole.rfind("<msg>", id_at);
  const size_t end = whole.find("</msg>", id_at) + std::string("</msg>").size();

  for (size_t cut = begin; cut <= end; ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + ": ..." +
                 whole.substr(cut - std::min<size_t>(cut, 20), std::min<size_t>(cut, 20)));
    WriteFile(CachePath(), whole.substr(0, cut));
    WriteFile(HeadPath(), head);
    RemoveDamagedCopies();
    HoldFirstFive();
    const bool contact_made = cut % 2 == 0;
    if (!contact_made) NextDay();
    const size_t log_start = log_.Text().size();
    const size_t requests = RequestsTo("/since").size();

    HostMessages();
    const std::string lines = log_.Text().substr(log_start);
    EXPECT_NE(lines.find(" L3 [ParseMsgCacheDataFileEx]cache file " + CachePath() +
                         " is damaged: its read stopped at byte "),
              std::string::npos)
        << lines;

    Hold("N6", "T06");
    EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);  // that day
    NextDay();
    Hold("N7", "T07");
    EXPECT_EQ(GetMsgListFromMsgServer(nullptr), 0);  // the next

    EXPECT_TRUE(LoadsCompletely(CachePath()));
    const std::vector<MsgItem> cached = CachedById(CachePath());
    const std::vector<MsgItem> held = HeldById();
    EXPECT_EQ(Describe(cached), Describe(held));
    // One request asked for every notice; the last one asks from its time
    // again.
    const std::vector<RecordedRequest> made = RequestsTo("/since");
    ASSERT_EQ(made.size(), requests + (contact_made ? 1 : 2));
    EXPECT_EQ(made[requests].params.count("lastTime"), 0u);
    EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T07");
    EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), "");
    if (HasFailure()) return;
  }
}

// Found by the merge itself (no read before it), the damage is asked for at
// the next day's request: the merge of that day writes back no notice the
// damage cut short, keeps the damaged file, and the next request, without
// "lastTime", brings back what the damage took.
TEST_F(DamagedCacheTest, DamageFoundByTheMergeIsAskedForAtTheNextRequest) {
  HoldFirstFive();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  const std::string whole = ReadFileOrEmpty(CachePath());
  const std::string cut = whole.substr(0, whole.find("</title>", whole.find("<id>N3</id>")));
  WriteFile(CachePath(), cut);
  NextDay();
  Hold("N6", "T06");
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_TRUE(log_.Has(3, "[CopeWithMsgContentFromMsgServer]cache file " + CachePath() +
                              " is damaged: its read stopped at byte "));
  EXPECT_TRUE(log_.Has(2, "[CopeWithMsgContentFromMsgServer]notice (id N3) cut short by the "
                          "damage, not written back."));
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(CachePath(), 0)), cut);
  EXPECT_EQ(Describe(CachedById(CachePath())).find("[N3|"), std::string::npos);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "lastTime"), "T06");
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), "1");

  NextDay();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  const std::vector<RecordedRequest> made = RequestsTo("/since");
  EXPECT_EQ(made.back().params.count("lastTime"), 0u);
  EXPECT_TRUE(log_.Has(2, "[GetMsgListFromMsgServer]the cache file was found damaged: this "
                          "request asks for every notice, without lastTime."));
  EXPECT_EQ(Describe(CachedById(CachePath())), Describe(HeldById()));
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), "");
}

// A damage that took no notice (the file cut inside its last end tag) is
// mended by the merge of a reply that changes nothing: the file is rewritten
// whole, its damaged copy kept, and the damage is not met again.
TEST_F(DamagedCacheTest, DamagedFileIsRewrittenByAMergeThatChangesNothing) {
  HoldFirstFive();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  const std::string whole = ReadFileOrEmpty(CachePath());
  const std::string cut = whole.substr(0, whole.rfind("</res>") + 3);
  WriteFile(CachePath(), cut);
  HostMessages();
  NextDay();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_EQ(RequestsTo("/since").back().params.count("lastTime"), 0u);
  EXPECT_TRUE(LoadsCompletely(CachePath()));
  EXPECT_EQ(ReadFileOrEmpty(CachePath()), whole);
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(CachePath(), 0)), cut);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), "");
  const size_t log_start = log_.Text().size();
  HostMessages();
  EXPECT_EQ(log_.Text().find(" is damaged: ", log_start), std::string::npos);
}

// Regression: a well-formed cache file holding a declaration whose values
// do not print back could not be rewritten; every merge and delete failed
// from then on and no notice was stored again. One merge now rewrites it
// without the declaration, keeping it as a damaged copy; nothing is asked
// for again, as nothing was lost.
TEST_F(DamagedCacheTest, FileThatDoesNotPrintBackIsRewrittenAtTheFirstMerge) {
  const std::string frozen =
      "<res><msglist><msg><id>7</id></msg><?xmlencoding='\"'></msglist></res>";
  WriteFile(CachePath(), frozen);
  HoldFirstFive();
  ASSERT_EQ(GetMsgListFromMsgServer(nullptr), 0);
  EXPECT_TRUE(LoadsCompletely(CachePath()));
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(CachePath(), 0)), frozen);
  const std::vector<MsgItem> cached = CachedById(CachePath());
  ASSERT_EQ(cached.size(), 6u);
  EXPECT_EQ(cached.front().id, "7");
  EXPECT_EQ(ReadFileOrEmpty(CachePath()).find("<?xml encoding"), std::string::npos);
  EXPECT_TRUE(log_.Has(2, "[XmlFileDocument]" + CachePath() +
                              " holds a declaration that would not load back as written: "
                              "rewritten without 1 such node."));
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CacheDamageCount"), "");
  EXPECT_EQ(DeleteMsgFromCacheFile("7"), 0);
  EXPECT_EQ(CachedById(CachePath()).size(), 5u);
}

}  // namespace
}  // namespace wendle::test
