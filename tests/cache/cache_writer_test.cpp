// AddNewMsgListToCacheDataFile and InsertOneNewMsgNodeData on real files, as
// the merge runs them: the cache file loaded once, the list appended, the
// file written once (CacheMerge).
#include "cache/cache_writer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_delete.h"
#include "cache/cache_document.h"
#include "cache/cache_merge.h"
#include "cache_test_util.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Item;
using test::ReadFileOrEmpty;
using test::WriteFile;

// Appends |list| to the cache file at |path| as the merge does. Returns 0
// when the file was written (or needed no write), otherwise -1.
int Append(Env* env, const std::string& path, const MsgList& list) {
  std::unique_ptr<CacheMerge> cache = CacheMerge::Open(env, path);
  if (cache == nullptr) return -1;
  return cache->Append(list) && cache->Commit() ? 0 : -1;
}

#if !defined(_WIN32)
// In a death-test child: appends with files limited to |limit| bytes, then
// ends the process with 0 when the writer returned 0, 1 when it failed.
void AppendWithFileSizeLimit(const std::string& path, const MsgList& list, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
  rlimit size_limit{limit, limit};
  setrlimit(RLIMIT_FSIZE, &size_limit);
  std::unique_ptr<Env> platform = Env::NewPlatformEnv();
  std::_Exit(Append(platform.get(), path, list) == 0 ? 0 : 1);
}
#endif

using CacheWriterTest = test::CacheFileTest;

TEST_F(CacheWriterTest, EmptyListLeavesAMissingFileMissing) {
  EXPECT_EQ(Append(&env_, path_, {}), 0);
  EXPECT_FALSE(test::FileExists(path_));
  EXPECT_EQ(env_.replace_calls, 0);
}

TEST_F(CacheWriterTest, NewFileHasDeclarationSkeletonAndMessagesInOrder) {
  test::LogCapture log;
  MsgItem first{"a1", "T", "C", "", "2024-01-01", "2024-12-31"};
  MsgItem second{"b2", "", "", "u", "", ""};
  EXPECT_EQ(Append(&env_, path_, {first, second}), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<res>\n"
            "    <msglist>\n"
            "        <msg>\n"
            "            <id>a1</id>\n"
            "            <title>T</title>\n"
            "            <content>C</content>\n"
            "            <url></url>\n"
            "            <startDate>2024-01-01</startDate>\n"
            "            <endDate>2024-12-31</endDate>\n"
            "        </msg>\n"
            "        <msg>\n"
            "            <id>b2</id>\n"
            "            <title></title>\n"
            "            <content></content>\n"
            "            <url>u</url>\n"
            "            <startDate></startDate>\n"
            "            <endDate></endDate>\n"
            "        </msg>\n"
            "    </msglist>\n"
            "</res>\n");
  MsgList back = CachedMsgs();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].url, "");
  EXPECT_EQ(back[1].url, "u");
  EXPECT_TRUE(log.Has(2, "[AddNewMsgListToCacheDataFile]no find res node."));
  EXPECT_TRUE(log.Has(1, "[AddNewMsgListToCacheDataFile]add msg count 2."));
  EXPECT_TRUE(log.Has(1, "[InsertOneNewMsgNodeData]msg_id b2."));
}

TEST_F(CacheWriterTest, AppendsAfterTheMessagesInTheFile) {
  WriteFile(path_, test::CacheXml({Item("1"), Item("2"), Item("3")}));
  EXPECT_EQ(Append(&env_, path_, {Item("4"), Item("2"), Item("4")}), 0);
  // Ids are not compared: a known id and a repeated one are written again.
  EXPECT_EQ(CachedIds(), (std::vector<std::string>{"1", "2", "3", "4", "2", "4"}));
}

TEST_F(CacheWriterTest, ResWithoutMsglistGetsOne) {
  WriteFile(path_, "<res><other>x</other></res>");
  EXPECT_EQ(Append(&env_, path_, {Item("n")}), 0);
  TiXmlDocument doc(path_);
  ASSERT_TRUE(doc.LoadFile());
  TiXmlElement* res = doc.RootElement();
  EXPECT_STREQ(res->FirstChildElement()->Value(), "other");
  TiXmlElement* msglist = res->FirstChildElement()->NextSiblingElement();
  ASSERT_NE(msglist, nullptr);
  EXPECT_STREQ(msglist->Value(), "msglist");
  EXPECT_STREQ(msglist->FirstChildElement("msg")->FirstChildElement("id")->GetText(), "n");
}

TEST_F(CacheWriterTest, ContentBeforeAMissingResIsKept) {
  WriteFile(path_, "<other>x</other>");
  EXPECT_EQ(Append(&env_, path_, {Item("n")}), 0);
  std::string text = ReadFileOrEmpty(path_);
  EXPECT_EQ(text.rfind("<other>x</other>\n<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res>", 0), 0u)
      << text;
  // The reader walks from the first element, "other", through its siblings,
  // so the message in "res" is read.
  EXPECT_EQ(CachedIds(), std::vector<std::string>{"n"});
}

TEST_F(CacheWriterTest, ReservedCharactersAreEscapedAndReadBackAlike) {
  MsgItem item = Item("r", "a<b>&c \"q\" 'p'");
  item.content = "\xE4\xB8\xAD\xE6\x96\x87 &amp;";
  EXPECT_EQ(Append(&env_, path_, {item}), 0);
  EXPECT_NE(ReadFileOrEmpty(path_).find("<title>a&lt;b&gt;&amp;c &quot;q&quot; &apos;p&apos;</title>"),
            std::string::npos);
  MsgList back = CachedMsgs();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].title, item.title);
  EXPECT_EQ(back[0].content, item.content);
}

TEST_F(CacheWriterTest, FailedRewriteLeavesTheOldFileByteForByte) {
  const std::string old = test::CacheXml({Item("1")});
  WriteFile(path_, old);
  env_.failing_replace.insert(path_);
  // A failed save is reported, with the file and the system's reason.
  test::LogCapture log;
  EXPECT_EQ(Append(&env_, path_, {Item("2")}), -1);
  EXPECT_TRUE(log.Has(3, "[AddNewMsgListToCacheDataFile]cache file " + path_ +
                             " not written, No space left on device."));
  EXPECT_EQ(ReadFileOrEmpty(path_), old);
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}

TEST_F(CacheWriterTest, SkeletonThatCannotBeWrittenIsBuiltOnce) {
  env_.failing_replace.insert(path_);
  EXPECT_EQ(Append(&env_, path_, {Item("1")}), -1);
  EXPECT_EQ(env_.replace_calls, 1);
  EXPECT_TRUE(test::FileNames(dir_.path()).empty());
}

#if !defined(_WIN32)
// The real rewrite runs out of room half way (a file size limit stands in
// for a full disk) in a child process: the writer reports it, the old file
// stays as it was and no partial file is left in the folder.
TEST_F(CacheWriterTest, InterruptedRewriteLeavesTheOldFileByteForByte) {
  const std::string old = test::CacheXml({Item("1")});
  WriteFile(path_, old);
  MsgList many;
  for (int i = 0; i < 200; ++i) many.push_back(Item("m" + std::to_string(i)));
  EXPECT_EXIT(AppendWithFileSizeLimit(path_, many, 4096), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFileOrEmpty(path_), old);
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}
#endif

TEST_F(CacheWriterTest, DamagedFileIsCopiedAsideBeforeTheRewrite) {
  // Cut short inside the second message: the first loads, "res" is found.
  const std::string damaged =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res><msglist>" + test::MsgXml(Item("1")) +
      "<msg><id>2</id><title>cut";
  WriteFile(path_, damaged);
  EXPECT_EQ(Append(&env_, path_, {Item("3")}), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged);
  // What loaded is kept, but for the notice the damage cut short, and the
  // new message follows it. (That the damage is recorded before the
  // rewrite is the merge's: msg_server_merge_test.)
  EXPECT_EQ(CachedIds(), (std::vector<std::string>{"1", "3"}));
}

TEST_F(CacheWriterTest, DamagedFileWithoutResIsCopiedAsideOnce) {
  const std::string damaged = "<r><a>never closed";
  WriteFile(path_, damaged);
  EXPECT_EQ(Append(&env_, path_, {Item("3")}), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged);
  EXPECT_NE(ReadFileOrEmpty(path_).find("<id>3</id>"), std::string::npos);
}

TEST_F(CacheWriterTest, DeeplyNestedFileIsTreatedAsOneThatDidNotLoad) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  WriteFile(path_, deep);
  EXPECT_EQ(Append(&env_, path_, {Item("1")}), 0);
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), deep);
  EXPECT_EQ(CachedIds(), std::vector<std::string>{"1"});
}

// A comment (or text) whose whole content is "res" or "msglist" is found by
// a lookup by name; the notices appended under it were never printed, while
// the writer reported success. The writer appends under the elements.
TEST_F(CacheWriterTest, CommentNamedResOrMsglistDoesNotSwallowTheNotices) {
  const std::string msgs = test::MsgXml(Item("old"));
  const std::pair<const char*, std::string> files[] = {
      {"comment res before res", "<!--res-->\n<res><msglist>" + msgs + "</msglist></res>"},
      {"comment msglist before msglist", "<res><!--msglist--><msglist>" + msgs + "</msglist></res>"},
      {"text msglist before msglist", "<res>msglist<msglist>" + msgs + "</msglist></res>"},
      {"comment res only", "<!--res-->"},
      {"comment msglist only", "<res><!--msglist--></res>"},
  };
  for (const auto& [name, text] : files) {
    WriteFile(path_, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n" + text);
    const bool had_old = text.find("<id>old</id>") != std::string::npos;
    EXPECT_EQ(Append(&env_, path_, {Item("n1"), Item("n2")}), 0) << name;
    std::vector<std::string> expected{"n1", "n2"};
    if (had_old) expected.insert(expected.begin(), "old");
    EXPECT_EQ(CachedIds(), expected) << name << "\n" << ReadFileOrEmpty(path_);
  }
}

// Every text comes back from the file with the bytes it went in with. Those
// that a plain text node keeps are written as always; the others go into a
// CDATA section, and stay one when the file is rewritten.
TEST_F(CacheWriterTest, TextsComeBackAsTheyWentIn) {
  struct Case {
    const char* name;
    std::string text;
    bool cdata;
  } cases[] = {
      {"plain", "Notice 1", false},
      {"chinese", "\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5", false},
      {"single inner blanks", "a b c", false},
      {"control characters", "a\tb\nc", false},
      {"reserved characters", "a<b>&c \"q\"", false},
      {"U+FEFF inside", "a\xEF\xBB\xBF" "b", false},
      {"blank at the start", " id", true},
      {"blank at the end", "id ", true},
      {"blanks at both ends", "  id  ", true},
      {"only blanks", "   ", true},
      {"only a tab", "\t", true},
      {"doubled inner blank", "a  b", true},
      {"U+FEFF at the start", "\xEF\xBB\xBFid", true},
      {"blank then U+FEFF", " \xEF\xBB\xBFid", true},
      {"text of a character reference", "&#x41;", false},  // every "&" is escaped
      {"lone UTF-8 lead byte", "a\xC3", true},
      {"markup behind a blank", " <b>x</b> ", true},
  };
  MsgList items;
  for (const Case& c : cases) {
    items.push_back(MsgItem{c.text + "|id", c.text, c.text, "", "", ""});
    items.back().id = c.text;
  }
  EXPECT_EQ(Append(&env_, path_, items), 0);
  // A rewrite by the delete keeps them too.
  EXPECT_EQ(DeleteInvaldInMsgCacheDataFile(&env_, {"no such id"}, path_, &damage_), 0);

  const std::string file = ReadFileOrEmpty(path_);
  MsgList back = CachedMsgs();
  ASSERT_EQ(back.size(), std::size(cases)) << file;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(back[i].id, c.text) << c.name;
    EXPECT_EQ(back[i].title, c.text) << c.name;
    EXPECT_EQ(back[i].content, c.text) << c.name;
    std::string plain;
    TiXmlBase::EncodeString(c.text, &plain);
    const bool as_plain = file.find("<title>" + plain + "</title>") != std::string::npos;
    const bool as_cdata = file.find("<![CDATA[" + c.text + "]]>") != std::string::npos;
    EXPECT_EQ(as_plain, !c.cdata) << c.name;
    EXPECT_EQ(as_cdata, c.cdata) << c.name;
  }
}

// A CDATA section cannot hold "]]>" nor keep a CR: such a text is written
// as a plain text, as always.
TEST_F(CacheWriterTest, TextsACdataSectionCannotHoldStayPlain) {
  for (const std::string text : {" a]]>b ", " a\rb"}) {
    EXPECT_EQ(Append(&env_, path_, {Item("x", text)}), 0);
    std::string plain;
    TiXmlBase::EncodeString(text, &plain);
    EXPECT_NE(ReadFileOrEmpty(path_).find("<title>" + plain + "</title>"), std::string::npos);
    EXPECT_EQ(ReadFileOrEmpty(path_).find("CDATA"), std::string::npos);
  }
}

TEST(InsertOneNewMsgNodeDataTest, AppendsSixFieldsInOrder) {
  TiXmlElement msg("msg");
  EXPECT_EQ(InsertOneNewMsgNodeData(MsgItem{"i", "t", "c", "", "s", "e"}, &msg), 0);
  std::string seen;
  for (TiXmlElement* e = msg.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    ASSERT_NE(e->FirstChild(), nullptr) << e->Value();
    ASSERT_NE(e->FirstChild()->ToText(), nullptr);
    seen += std::string(e->Value()) + "=" + e->FirstChild()->Value() + ";";
  }
  EXPECT_EQ(seen, "id=i;title=t;content=c;url=;startDate=s;endDate=e;");
}

}  // namespace
}  // namespace wendle
