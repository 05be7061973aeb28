// The nesting bound counts what TinyXML's parser would build.
#include "notice/xml_nesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_document.h"
#include "cache_test_util.h"

namespace wendle {
namespace {

// The count of a text as the parsers' callers make it: on the text padded
// with zero bytes (PaddedXmlText), checked against the bound.
int Depth(std::string_view text, int limit) { return XmlNestingDepth(PaddedXmlText(text), limit); }
bool WithinBound(std::string_view text) { return Depth(text, kMaxXmlNesting) <= kMaxXmlNesting; }

std::string Nested(int levels, const std::string& open = "<a>", const std::string& close = "</a>") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(XmlNestingTest, BoundIsInclusive) {
  EXPECT_TRUE(WithinBound(Nested(kMaxXmlNesting)));
  EXPECT_FALSE(WithinBound(Nested(kMaxXmlNesting + 1)));
  EXPECT_FALSE(WithinBound(Nested(100000)));
  // Never closed, as in a file cut short.
  std::string unclosed;
  for (int i = 0; i < 100000; ++i) unclosed += "<a>";
  EXPECT_FALSE(WithinBound(unclosed));
}

TEST(XmlNestingTest, ACacheFileIsWithinBound) {
  std::string msgs;
  for (int i = 0; i < 1000; ++i) msgs += test::MsgXml(test::Item("id" + std::to_string(i)));
  EXPECT_EQ(Depth(test::CacheXml(msgs), kMaxXmlNesting), 4);
}

// Each text nests 300 levels as TinyXML reads it, although a reader that
// matched "<" and "</" naively would see far less.
TEST(XmlNestingTest, CountsAsTinyXmlReads) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      // In UTF-8 a lead byte takes the next two bytes along: "</" vanishes.
      {"lead byte before end tag", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                                       Nested(300, "<a>\xE4</a>", "")},
      // A hexadecimal entity runs to the next ";", over anything.
      {"entity over end tag", Nested(300, "<a>&#x</a>x1;", "")},
      // A quote after a lead byte does not end the attribute value.
      {"lead byte in attribute", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                                     Nested(300, "<a v=\"\xE4\"></a>\">", "")},
      // Comments, CDATA and quoted values hide their end tags.
      {"end tags hidden", Nested(300, "<a v='</a>'><!--</a>--><![CDATA[</a>]]>", "")},
  };
  for (const Case& c : cases) {
    TiXmlDocument doc;
    doc.Parse(PaddedXmlText(c.text).c_str());
    EXPECT_EQ(test::TreeDepth(doc), 300) << c.name;
    EXPECT_EQ(Depth(c.text, 1000), 300) << c.name;
    EXPECT_FALSE(WithinBound(c.text)) << c.name;
  }
}

// Over thousands of random texts, well formed or not, the count equals the
// depth of the tree TinyXML builds from the same text.
TEST(XmlNestingTest, EqualsTreeDepthOfRandomTexts) {
  for (const std::string& text : test::RandomXmlTexts(20240301, 20000, 40)) {
    PaddedXmlText padded(text);
    TiXmlDocument doc;
    doc.Parse(padded.c_str());
    ASSERT_EQ(XmlNestingDepth(padded, 1000), test::TreeDepth(doc)) << "text: " << text;
  }
}

// Read as UTF-8 whatever the text declares (as server replies are), a lead
// byte swallows an end tag under a declaration of another encoding too: the
// count follows the parse it stands for, over the same random texts behind
// each of those declarations.
TEST(XmlNestingTest, EqualsTreeDepthWhenReadAsUtf8) {
  const std::string legacy = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  const std::string swallowed = legacy + Nested(300, "<a>\xE4</a>", "");
  EXPECT_EQ(XmlNestingDepth(PaddedXmlText(swallowed), 1000, XmlReading::kUtf8), 300);
  EXPECT_EQ(XmlNestingDepth(PaddedXmlText(swallowed), 1000), 1);
  for (const std::string& random : test::RandomXmlTexts(20261223, 5000, 40)) {
    for (const std::string& text : {random, legacy + random}) {
      PaddedXmlText padded(text);
      TiXmlDocument doc;
      doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
      ASSERT_EQ(XmlNestingDepth(padded, 1000, XmlReading::kUtf8), test::TreeDepth(doc))
          << "text: " << text;
    }
  }
}

// A document cut short at every byte: the elements the cut leaves
// unfinished are those whose name it reached and whose end it did not, and
// TinyXML's tree holds them as its last element at each level from the top.
TEST(XmlNestingTest, CutShortLeavesTheElementsItReachedUnfinished) {
  const std::string whole =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res a='1'>\n  <msglist><!-- c -->"
      "<msg><id>N1</id><title><![CDATA[ a ]]></title><e/></msg>"
      "<msg><id>N2</id><title>\xE4\xB8\xAD &amp;</title></msg>\n  </msglist>\n</res>\n";
  // Where each element starts ("<") and ends (past its end tag or "/>"),
  // read from the well-formed whole.
  struct Span {
    size_t start;
    size_t end;
  };
  std::vector<Span> spans;
  std::vector<size_t> open;
  for (size_t at = whole.find('<'); at != std::string::npos; at = whole.find('<', at + 1)) {
    const char next = whole[at + 1];
    if (next == '?' || next == '!') continue;
    const size_t close = whole.find('>', at);
    if (next == '/') {
      spans.push_back({open.back(), close + 1});
      open.pop_back();
    } else if (whole[close - 1] == '/') {
      spans.push_back({at, close + 1});
    } else {
      open.push_back(at);
    }
  }
  ASSERT_TRUE(open.empty());
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string text = whole.substr(0, cut);
    int expected = 0;
    for (const Span& span : spans) expected += span.start + 2 <= cut && cut < span.end;
    PaddedXmlText padded(text);
    XmlReadStop stop;
    XmlNestingDepth(padded, kMaxXmlNesting, XmlReading::kDetectEncoding, &stop);
    TiXmlDocument doc;
    doc.SetTabSize(0);
    const bool complete = ParseXmlText(text, &doc);
    if (expected == 0) continue;
    ASSERT_FALSE(complete);
    ASSERT_EQ(stop.unfinished, expected);
    EXPECT_LE(stop.offset, cut);
    const TiXmlNode* node = doc.LastChild();
    for (int level = 0; level < expected; ++level) {
      ASSERT_NE(node, nullptr) << level;
      ASSERT_NE(node->ToElement(), nullptr) << level;
      node = node->LastChild();
    }
  }
}

TEST(XmlNestingTest, ReadsUpToTheFirstZeroByte) {
  std::string text = "<a>" + std::string(1, '\0') + Nested(300);
  EXPECT_EQ(Depth(text, 1000), 1);
  EXPECT_TRUE(WithinBound(text));
}

}  // namespace
}  // namespace wendle
