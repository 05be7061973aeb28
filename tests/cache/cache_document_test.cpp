// XmlFileDocument loads as TiXmlDocument::LoadFile and saves as SaveFile,
// replaces files atomically and keeps a damaged file aside.
#include "cache/cache_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>
#if !defined(_WIN32)
#include <chrono>
#include <random>
#include <thread>

#include "child_process.h"
#endif

#include "notice/xml_nesting.h"
#include "cache_test_util.h"
#include "test_env.h"
#include "xml_read_back.h"

namespace wendle {
namespace {

using test::ReadFileOrEmpty;
using test::WriteFile;

// What TinyXML itself makes of the file at |path|.
struct TinyXmlView {
  bool error;
  std::string saved;  // SaveFile's bytes
};

TinyXmlView LoadAndSaveWithTinyXml(const std::string& path, const std::string& save_path) {
  TiXmlDocument doc(path);
  doc.LoadFile();
  doc.SaveFile(save_path);
  return {doc.Error(), ReadFileOrEmpty(save_path)};
}

using CacheDocumentTest = test::CacheFileTest;

// Over random texts (line ends, byte-order marks, zero bytes and malformed
// content among them) the document loaded through Env prints to the bytes
// that SaveFile writes after LoadFile, and reports the same error state;
// where SaveFile's print would not load back as printed, the print differs
// just so far that it does (EveryRewriteLoadsBackAsPrinted).
TEST_F(CacheDocumentTest, LoadsAndSavesAsTinyXml) {
  int differing = 0;
  std::vector<std::string> texts = test::RandomXmlTexts(7, 1500, 25);
  texts.push_back("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<res>\r\n<msglist>a\rb</msglist></res>");
  texts.push_back("<res><msglist>" + std::string(1, '\0') + "<msg/></msglist></res>");
  texts.push_back("<r a=\"x&quot;y\" b='1'>x<!--c--><![CDATA[ d ]]>tail<x/> <?xml v?></r><!DOCTYPE z>");
  texts.push_back(" \n\t");
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string text = texts[i];
    // Three spaces at the end keep TinyXML's own reading of a trailing UTF-8
    // lead byte inside its buffer.
    text += "   ";
    WriteFile(path_, text);
    TinyXmlView expected = LoadAndSaveWithTinyXml(path_, dir_.Sub("saved.xml"));
    XmlFileDocument file(&env_, path_);
    bool complete = file.Load();
    ASSERT_EQ(file.doc().Error(), expected.error) << text;
    if (expected.error) {
      EXPECT_FALSE(complete);
    }
    PrintChanges changes;
    const std::string printed =
        XmlDocumentBytes(file.doc(), text.rfind("\xEF\xBB\xBF", 0) == 0, 0, &changes);
    if (changes.dropped > 0 || changes.as_cdata > 0) {
      ++differing;
      ASSERT_TRUE(test::ReadsBackAsPrinted(printed, file.doc())) << text;
      continue;
    }
    ASSERT_EQ(printed, expected.saved) << text;
    if (i % 20 == 0 && !file.damaged()) {
      ASSERT_TRUE(file.Save());
      EXPECT_EQ(ReadFileOrEmpty(path_), expected.saved) << text;
    }
  }
  // Most texts print as SaveFile prints them.
  EXPECT_LT(differing, static_cast<int>(texts.size()) / 5);
}

TEST_F(CacheDocumentTest, ByteOrderMarkIsWrittenOnlyWhenOneWasRead) {
  for (bool mark : {true, false}) {
    std::string text = std::string(mark ? "\xEF\xBB\xBF" : "") + "<res><msglist/></res>";
    WriteFile(path_, text);
    XmlFileDocument file(&env_, path_);
    ASSERT_TRUE(file.Load());
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(ReadFileOrEmpty(path_).rfind("\xEF\xBB\xBF", 0) == 0, mark);
  }
  XmlFileDocument fresh(&env_, dir_.Sub("new.xml"));
  EXPECT_FALSE(fresh.Load());
  EXPECT_FALSE(fresh.damaged());
  fresh.doc().LinkEndChild(new TiXmlElement("res"));
  ASSERT_TRUE(fresh.Save());
  EXPECT_EQ(ReadFileOrEmpty(dir_.Sub("new.xml")), "<res />\n");
}

TEST_F(CacheDocumentTest, FailedSaveLeavesTheFileByteForByte) {
  const std::string old = "<res>\r\n  <msglist><msg><id>a</id></msg></msglist>\r\n</res>";
  WriteFile(path_, old);
  XmlFileDocument file(&env_, path_);
  ASSERT_TRUE(file.Load());
  file.doc().RootElement()->LinkEndChild(new TiXmlElement("more"));
  env_.failing_replace.insert(path_);
  EXPECT_FALSE(file.Save());
  EXPECT_EQ(ReadFileOrEmpty(path_), old);
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}

TEST_F(CacheDocumentTest, DamagedFileIsKeptAsideOnceBeforeItIsReplaced) {
  const std::string damaged = "<res><msglist><msg><id>a</id></msg><msg><id>b</i";
  WriteFile(path_, damaged);
  XmlFileDocument file(&env_, path_);
  EXPECT_FALSE(file.Load());
  EXPECT_TRUE(file.damaged());
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged);
  // Reloaded and saved by the same object: the copy stays the original.
  WriteFile(path_, "<res>cut");
  EXPECT_FALSE(file.Load());
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), damaged);
  // The next damaged file replaces the copy.
  XmlFileDocument next(&env_, path_);
  WriteFile(path_, "<res>cut again");
  EXPECT_FALSE(next.Load());
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(ReadFileOrEmpty(path_ + kDamagedCopySuffix), "<res>cut again");
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(path_, 1)), damaged);
}

// Damaged copies rotate newest first: after each of four different damages
// the kept copies are the latest damaged files, the newest at age 0, none
// lost or doubled; the fourth drops only the oldest.
TEST_F(CacheDocumentTest, DamagedCopiesRotateNewestFirst) {
  const std::vector<std::string> damages = {"<res>first", "<res>second", "<res>third",
                                            "<res>fourth"};
  for (size_t n = 0; n < damages.size(); ++n) {
    SCOPED_TRACE(damages[n]);
    WriteFile(path_, damages[n]);
    XmlFileDocument file(&env_, path_);
    EXPECT_FALSE(file.Load());
    ASSERT_TRUE(file.Save());
    std::vector<std::string> names = {"WendleCacheData.xml"};
    for (size_t age = 0; age < static_cast<size_t>(kDamagedCopiesKept); ++age) {
      const std::string copy = DamagedCopyPath(path_, static_cast<int>(age));
      if (age > n) {
        EXPECT_FALSE(test::FileExists(copy)) << age;
        continue;
      }
      EXPECT_EQ(ReadFileOrEmpty(copy), damages[n - age]) << age;
      names.push_back(copy.substr(dir_.path().size() + 1));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::FileNames(dir_.path()), names);
  }
}

// A damaged file that a failed rewrite left in place is met again by the
// next call: its bytes are kept once, the older copies stay where they are.
TEST_F(CacheDocumentTest, DamagedFileMetAgainIsNotKeptTwice) {
  WriteFile(path_, "<res>older");
  {
    XmlFileDocument file(&env_, path_);
    file.Load();
    ASSERT_TRUE(file.Save());
  }
  const std::string damaged = "<res><msglist><msg><id>a</id></msg>";
  WriteFile(path_, damaged);
  env_.failing_replace.insert(path_);
  for (int call = 0; call < 3; ++call) {
    XmlFileDocument file(&env_, path_);
    EXPECT_FALSE(file.Load());
    std::string error;
    EXPECT_FALSE(file.Save(&error));
    EXPECT_EQ(error, "No space left on device");
  }
  EXPECT_EQ(ReadFileOrEmpty(path_), damaged);
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(path_, 0)), damaged);
  EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(path_, 1)), "<res>older");
  EXPECT_FALSE(test::FileExists(DamagedCopyPath(path_, 2)));
}

// Regression: TinyXML reads a declaration such as <?xmlencoding='"><t' ?>
// and prints it as <?xml encoding=""><t" ?>, which it cannot read back; in
// a file that loaded completely (the frozen cache: every rewrite of such a
// file was refused, so that nothing new was ever stored) or one that did
// not. The rewrite leaves the declaration out, keeps the file as a damaged
// copy, says so at level 2, and loads back with every notice the file held.
// The gate that once singled out such files by their "<?xml" (in any case)
// is gone: every rewrite is checked.
TEST_F(CacheDocumentTest, DeclarationThatDoesNotPrintBackIsLeftOutOfTheRewrite) {
  struct Case {
    const char* name;
    std::string text;
    bool damaged;
  };
  const std::vector<Case> cases = {
      {"in the list", "<res><msglist><msg><id>7</id></msg><?xmlencoding='\"'></msglist></res>",
       false},
      {"first, taking the rest", "<?xmlencoding='\"><t", false},
      {"upper case", "<res><msglist><msg><id>7</id></msg><?XML encoding='\"'?></msglist></res>",
       false},
      {"mixed case", "<?Xml version='1\"'?><res><msglist><msg><id>7</id></msg></msglist></res>",
       false},
      {"damaged file", "<?xmlencoding='\"><t' ?><res><msglist><msg><id>7</id></msg>", true},
      {"damaged, after text", "<?xml version='1' encoding='\"><t'?>\n<res><msglist/></res> stray",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, c.text);
    std::remove(DamagedCopyPath(path_, 0).c_str());
    test::LogCapture log;
    XmlFileDocument file(&env_, path_);
    EXPECT_EQ(file.Load(), !c.damaged);
    const std::vector<std::string> ids = CachedIds();
    PrintChanges changes;
    XmlDocumentBytes(file.doc(), false, 0, &changes);
    EXPECT_EQ(changes.dropped, 1);
    EXPECT_EQ(changes.first_dropped, "a declaration");
    std::string error;
    ASSERT_TRUE(file.Save(&error)) << error;
    XmlFileDocument reread(&env_, path_);
    EXPECT_TRUE(reread.Load() || ReadFileOrEmpty(path_).empty()) << ReadFileOrEmpty(path_);
    EXPECT_EQ(CachedIds(), ids);
    EXPECT_EQ(ReadFileOrEmpty(DamagedCopyPath(path_, 0)), c.text);
    EXPECT_TRUE(log.Has(2, "[XmlFileDocument]damaged file kept as " + DamagedCopyPath(path_, 0)));
    EXPECT_TRUE(log.Has(2, "[XmlFileDocument]" + path_ +
                               " holds a declaration that would not load back as written: "
                               "rewritten without 1 such node."));
  }
}

// Each kind of node whose print would not load back as printed, in a
// document made in memory (a file loads none of some of them): the print
// leaves it out, says so, and loads back as the rest of the document.
TEST_F(CacheDocumentTest, NodesThatWouldNotLoadBackAsPrintedAreLeftOut) {
  struct Case {
    const char* name;
    TiXmlNode* (*make)();
    const char* dropped;  // nullptr: printed, as a CDATA section
  };
  const Case cases[] = {
      {"comment holding its end", [] { return static_cast<TiXmlNode*>(new TiXmlComment("a-->b")); },
       "a comment"},
      {"comment holding a CR", [] { return static_cast<TiXmlNode*>(new TiXmlComment("a\rb")); },
       "a comment"},
      {"unknown node read as a declaration",
       [] {
         auto* node = new TiXmlUnknown();
         node->SetValue("?XML v");
         return static_cast<TiXmlNode*>(node);
       },
       "an unknown node"},
      {"unknown node read as an element",
       [] {
         auto* node = new TiXmlUnknown();
         node->SetValue("msg");
         return static_cast<TiXmlNode*>(node);
       },
       "an unknown node"},
      {"unknown node holding its end",
       [] {
         auto* node = new TiXmlUnknown();
         node->SetValue("!a>b");
         return static_cast<TiXmlNode*>(node);
       },
       "an unknown node"},
      {"element with an invalid name",
       [] { return static_cast<TiXmlNode*>(new TiXmlElement("1a")); }, "an element"},
      {"attribute value that is not UTF-8",
       [] {
         auto* element = new TiXmlElement("e");
         element->SetAttribute("a", "\xF0");
         return static_cast<TiXmlNode*>(element);
       },
       "an attribute"},
      {"declaration with a CR",
       [] { return static_cast<TiXmlNode*>(new TiXmlDeclaration("1.0", "a\rb", "")); },
       "a declaration"},
      {"declaration with a zero byte",
       [] {
         return static_cast<TiXmlNode*>(
             new TiXmlDeclaration(std::string("1\0x", 3), "utf-8", ""));
       },
       "a declaration"},
      {"text that is not UTF-8 and holds a CDATA end",
       [] { return static_cast<TiXmlNode*>(new TiXmlText("\xF0]]>")); }, "a text"},
      {"text that is not UTF-8", [] { return static_cast<TiXmlNode*>(new TiXmlText("a\xF0")); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* res = new TiXmlElement("res");
    doc.LinkEndChild(res);
    auto* msg = new TiXmlElement("msg");
    res->LinkEndChild(msg);
    auto* id = new TiXmlElement("id");
    id->LinkEndChild(new TiXmlText("7"));
    msg->LinkEndChild(id);
    msg->LinkEndChild(c.make());
    PrintChanges changes;
    const std::string printed = XmlDocumentBytes(doc, false, 0, &changes);
    int left_out = 0;
    EXPECT_TRUE(test::ReadsBackAsPrinted(printed, doc, &left_out)) << printed;
    EXPECT_EQ(changes.dropped, c.dropped != nullptr ? 1 : 0) << printed;
    EXPECT_EQ(changes.first_dropped, c.dropped != nullptr ? c.dropped : "");
    EXPECT_EQ(changes.as_cdata, c.dropped != nullptr ? 0 : 1);
    EXPECT_EQ(printed.find("<id>7</id>") != std::string::npos, true) << printed;
  }
}

// Regression: a declaration value in single quotes may hold markup that
// TinyXML reads as part of the value; printed between double quotes, the
// value ends at its first double quote and the markup after it reads back
// as nodes: here a notice that the file as read did not hold. Such a
// declaration is left out: the rewrite loads back, and no notice appears.
// A text that is not UTF-8 (whose lead byte would take the "&" of the next
// character reference, or the "<" of the end tag) comes back whole as a
// CDATA section; no copy is kept for it, as nothing is left out.
TEST_F(CacheDocumentTest, RewriteNeverLoadsBackAsOtherNodes) {
  struct Case {
    std::string text;
    bool damaged;
    bool dropped;
  };
  const std::vector<Case> cases = {
      // The value takes the rest of the file: it loads completely.
      {"<?xmlencoding='\"><\"notice\"><msg><id>1</id></msg></msglist\n", false, true},
      {"<?xml encoding='\"><msg><id>1</id></msg></u' ?><res><msglist>", true, true},
      {"<?xml version='1.0\"?><msg><id>1</id></msg></u'?><res><msglist/></res>", false, true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" ?><res a=\"\xC3\x01\"><msglist><msg><id>1</id>"
       "<title>a\xC3\x01</title></msg>",
       true, true},
      {"<?xml version='1.0' encoding='UTF-8'?><res><msglist><msg><id>1</id><title>a\xC3\x01"
       "</title></msg></msglist></res>",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(path_, c.text);
    std::remove(DamagedCopyPath(path_, 0).c_str());
    const std::vector<std::string> ids = CachedIds();
    XmlFileDocument file(&env_, path_);
    EXPECT_EQ(file.Load(), !c.damaged);
    ASSERT_EQ(file.damaged(), c.damaged);
    ASSERT_TRUE(file.Save());
    XmlFileDocument reread(&env_, path_);
    EXPECT_TRUE(reread.Load() || ReadFileOrEmpty(path_).empty());
    EXPECT_EQ(CachedIds(), ids);
    EXPECT_EQ(test::FileExists(DamagedCopyPath(path_, 0)), c.damaged || c.dropped);
  }
  // The text that is not UTF-8 comes back with its bytes.
  EXPECT_EQ(CachedMsgs().at(0).title, "a\xC3\x01");
}

// The print's own check is exact: over random texts, damaged or not, half
// of them after a declaration that does not print back and some with texts
// and attribute values that are not UTF-8, every rewrite is written and
// loads back completely as the document it printed, no node added or
// changed, only the nodes the print said it left out missing.
TEST_F(CacheDocumentTest, EveryRewriteLoadsBackAsPrinted) {
  int damaged = 0;
  int dropped = 0;
  int n = 0;
  for (std::string text : test::RandomXmlTexts(11, 3000, 20)) {
    if (++n % 2 == 0) text = "<?xml encoding='\"><' ?>" + text;
    WriteFile(path_, text);
    XmlFileDocument file(&env_, path_);
    file.Load();
    damaged += file.damaged();
    PrintChanges changes;
    const std::string printed =
        XmlDocumentBytes(file.doc(), text.rfind("\xEF\xBB\xBF", 0) == 0, 0, &changes);
    dropped += changes.dropped > 0;
    int left_out = 0;
    ASSERT_TRUE(test::ReadsBackAsPrinted(printed, file.doc(), &left_out)) << text;
    EXPECT_LE(left_out, changes.dropped) << text;
    if (changes.dropped == 0) {
      EXPECT_EQ(left_out, 0) << text;
    }
    ASSERT_TRUE(file.Save()) << text;
    EXPECT_EQ(ReadFileOrEmpty(path_), printed);
    XmlFileDocument reread(&env_, path_);
    EXPECT_TRUE(reread.Load() || printed.empty()) << text;
  }
  EXPECT_GT(damaged, 300);
  EXPECT_GT(dropped, 300);
}

// Staging stands for a save followed by a load by the same object: over
// random texts (damaged ones among them) a staged document is the one that
// the save and load give, the staged bytes are the saved bytes, and the kept
// copy of a damaged file is the same.
TEST_F(CacheDocumentTest, StageIsASaveAndALoadWithoutTheWrite) {
  const std::string staged_path = dir_.Sub("staged.xml");
  int damaged = 0;
  int n = 0;
  for (std::string text : test::RandomXmlTexts(19, 200, 20)) {
    // A declaration that prints unreadably makes some nodes left out.
    if (++n % 2 == 0) text = "<?xml encoding='\"><' ?>" + text;
    for (const std::string& path : {path_, staged_path}) {
      WriteFile(path, text);
      std::remove((path + kDamagedCopySuffix).c_str());
    }
    XmlFileDocument saved(&env_, path_);
    XmlFileDocument staged(&env_, staged_path);
    saved.Load();
    staged.Load();
    damaged += saved.damaged();
    ASSERT_TRUE(saved.Save()) << text;
    ASSERT_TRUE(staged.Stage()) << text;
    EXPECT_EQ(ReadFileOrEmpty(staged_path), text) << "Stage writes no file";
    EXPECT_EQ(ReadFileOrEmpty(staged_path + kDamagedCopySuffix),
              ReadFileOrEmpty(path_ + kDamagedCopySuffix));
    saved.Load();
    EXPECT_EQ(staged.damaged(), saved.damaged()) << text;
    EXPECT_EQ(XmlDocumentBytes(staged.doc(), true), XmlDocumentBytes(saved.doc(), true)) << text;
    ASSERT_TRUE(staged.SaveStaged());
    EXPECT_EQ(ReadFileOrEmpty(staged_path), ReadFileOrEmpty(path_)) << text;
  }
  EXPECT_GT(damaged, 0);
}

TEST_F(CacheDocumentTest, DamagedFileIsNotReplacedWhenNoCopyCanBeKept) {
  const std::string damaged = "<res><msglist><msg><id>a</id></msg>";
  WriteFile(path_, damaged);
  env_.failing_replace.insert(path_ + kDamagedCopySuffix);
  XmlFileDocument file(&env_, path_);
  file.Load();
  std::string error;
  EXPECT_FALSE(file.Save(&error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(ReadFileOrEmpty(path_), damaged);
  EXPECT_FALSE(test::FileExists(path_ + kDamagedCopySuffix));
}

TEST_F(CacheDocumentTest, TextAfterTheLastNodeMakesTheFileDamaged) {
  // TinyXML stops there without an error; the rest would be lost.
  WriteFile(path_, "<res><msglist/></res> stray <msg><id>a</id></msg>");
  XmlFileDocument file(&env_, path_);
  EXPECT_FALSE(file.Load());
  EXPECT_FALSE(file.doc().Error());
  EXPECT_TRUE(file.damaged());
}

TEST_F(CacheDocumentTest, DeeplyNestedFileLoadsAsNothing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  WriteFile(path_, "<?xml version=\"1.0\"?><res><msglist>" + deep);
  XmlFileDocument file(&env_, path_);
  EXPECT_FALSE(file.Load());
  EXPECT_TRUE(file.doc().Error());
  EXPECT_EQ(file.doc().FirstChild(), nullptr);
  EXPECT_TRUE(file.damaged());
}

TEST(ParseXmlTextTest, ParsesFromMemoryWithoutLineEndChanges) {
  TiXmlDocument doc;
  EXPECT_TRUE(ParseXmlText("<r a='x\ry'>t</r>", &doc));
  EXPECT_STREQ(doc.RootElement()->Attribute("a"), "x\ry");
  TiXmlDocument cut;
  EXPECT_FALSE(ParseXmlText("<r><s>", &cut));
  ASSERT_NE(cut.RootElement(), nullptr);
  EXPECT_NE(cut.RootElement()->FirstChildElement("s"), nullptr);
}

TEST(NormalizeLineEndsTest, AsLoadFile) {
  EXPECT_EQ(NormalizeLineEnds("a\r\nb\rc\n\r\r\nd"), "a\nb\nc\n\n\nd");
  EXPECT_EQ(NormalizeLineEnds(std::string("a\r\0b", 4)), "a\n");
}

#if !defined(_WIN32)
// What Save writes for a cache of |count| notices titled |title|.
std::string SavedCache(int count, const std::string& title) {
  std::vector<MsgItem> items;
  for (int i = 0; i < count; ++i) items.push_back(test::Item("N" + std::to_string(i), title));
  TiXmlDocument doc;
  EXPECT_TRUE(ParseXmlText(test::CacheXml(items), &doc));
  return XmlDocumentBytes(doc, false);
}

// Sets the title of every notice of |file| to |title|.
void Retitle(XmlFileDocument* file, const std::string& title) {
  TiXmlNode* msglist = file->doc().FirstChild("res")->FirstChild("msglist");
  for (TiXmlNode* msg = msglist->FirstChild("msg"); msg != nullptr; msg = msg->NextSibling("msg")) {
    msg->FirstChild("title")->FirstChild()->SetValue(title.c_str());
  }
}

size_t Temporaries(const std::string& dir) {
  std::vector<std::string> names = test::FileNames(dir);
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
    return n.find(".tmp.") != std::string::npos;
  }));
}

// A child rewrites a cache of a few MB over and over, each time loading it,
// changing every title and saving it, and is killed at a random moment:
// every other kill anywhere in a rewrite, the others while the file is being
// replaced. After every kill the file loads whole and holds the one text or
// the other, and at most one temporary (the killed writer's) is left; the
// next rewrite removes it. scripts/crash-test.sh repeats this thousands of
// times.
TEST_F(CacheDocumentTest, KilledRewriteLeavesTheOldOrTheNewFileWhole) {
  constexpr int kNotices = 20000;
  constexpr int kKills = 30;
  const std::string old_text = SavedCache(kNotices, "old");
  const std::string new_text = SavedCache(kNotices, "new");
  WriteFile(path_, old_text);
  auto rewrite = [this](Env* env) {
    XmlFileDocument file(env, path_);
    if (!file.Load()) return false;
    bool was_old = std::string(file.doc().FirstChild("res")->FirstChild("msglist")->FirstChild("msg")
                                   ->FirstChild("title")->FirstChild()->Value()) == "old";
    Retitle(&file, was_old ? "new" : "old");
    return file.Save();
  };
  // The kill moments are spread over the duration of a rewrite, or of the
  // replacement alone.
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  ASSERT_TRUE(rewrite(&env_));
  ASSERT_TRUE(rewrite(&env_));
  auto middle = Clock::now();
  ASSERT_TRUE(env_.ReplaceFile(dir_.Sub("sample.xml"), new_text));
  ASSERT_TRUE(env_.ReplaceFile(dir_.Sub("sample.xml"), old_text));
  auto end = Clock::now();
  std::remove(dir_.Sub("sample.xml").c_str());
  auto micros = [](Clock::duration d) {
    return std::max<long>(1, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  std::uniform_int_distribution<long> in_rewrite(0, micros(middle - start));
  std::uniform_int_distribution<long> in_replacement(0, micros(end - middle));
  // Each repetition of the test in one run (--gtest_repeat) kills at other
  // moments.
  static unsigned round = 0;
  std::mt19937 random(20261223 + round++);
  for (int kill = 0; kill < kKills; ++kill) {
    const bool while_replacing = kill % 2 == 1;
    test::Signal started;
    test::Signal replacing;
    test::ChildProcess writer([&] {
      // Tells the waiting parent when a replacement begins.
      test::FaultEnv env(&env_);
      env.before_replace = [&replacing](const std::string&) { replacing.Notify(); };
      started.Notify();
      while (rewrite(&env)) {
      }
      return 1;
    });
    ASSERT_TRUE(writer.started());
    started.CloseWriter();
    replacing.CloseWriter();
    ASSERT_TRUE(while_replacing ? replacing.Await() : started.Await());
    auto& moment = while_replacing ? in_replacement : in_rewrite;
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    writer.Kill();
    ASSERT_EQ(writer.Wait(), 128 + SIGKILL) << "the writer stopped by itself";
    std::string bytes = ReadFileOrEmpty(path_);
    ASSERT_TRUE(bytes == old_text || bytes == new_text) << "kill " << kill << ": " << bytes.size();
    ASSERT_LE(Temporaries(dir_.path()), 1u) << "kill " << kill;
  }
  ASSERT_TRUE(rewrite(&env_));
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"WendleCacheData.xml"});
}
#endif  // !_WIN32

}  // namespace
}  // namespace wendle
