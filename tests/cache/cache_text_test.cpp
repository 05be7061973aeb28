// PlainTextRoundTrips against the real thing: a plain text node saved into a
// cache file and loaded again, over texts made of the pieces that TinyXML's
// printer or reader change (blanks, U+FEFF, "&", cut UTF-8, markup).
#include "cache/cache_text.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

#include "cache/cache_document.h"
#include "cache_test_util.h"

namespace wendle {
namespace {

using CacheTextTest = test::CacheFileTest;

// The text that |value| comes back as from a cache file that holds it as a
// plain text node of "title".
std::string BackFromFile(Env* env, const std::string& path, const std::string& value) {
  {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* title = new TiXmlElement("title");
    title->LinkEndChild(new TiXmlText(value));
    doc.LinkEndChild(title);
    // The bytes of a plain text node as TinyXML prints it, without Save's
    // atomic replacement (too slow for a sample this size) and without the
    // check that prints a text that is not UTF-8 as a CDATA section.
    doc.SaveFile(path);
  }
  XmlFileDocument file(env, path);
  file.Load();
  const TiXmlElement* title = file.doc().FirstChildElement("title");
  const TiXmlNode* child = title != nullptr ? title->FirstChild() : nullptr;
  return child != nullptr && child->ToText() != nullptr ? child->Value() : "";
}

TEST_F(CacheTextTest, PlainRoundTripIsJudgedAsTheFileGivesItBack) {
  const std::string pieces[] = {" ",  "  ", "a",  "\xE4\xB8\xAD", "\xEF\xBB\xBF", "\xEF\xBF\xBE",
                                "\xC3", "\xA9", "&", "&#x41;", "<b>", "\t", "\n", "\r", "\xC2\xA0", ";", "x"};
  std::mt19937 random(20261223);
  int plain = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string value;
    const int count = static_cast<int>(random() % 5);
    for (int j = 0; j < count; ++j) value += pieces[random() % std::size(pieces)];
    const bool round_trips = BackFromFile(&env_, path_, value) == value;
    ASSERT_EQ(PlainTextRoundTrips(value), round_trips) << "[" << value << "]";
    plain += round_trips ? 1 : 0;
  }
  // Both answers occur often in the sample.
  EXPECT_GT(plain, 200);
  EXPECT_LT(plain, 1300);
}

TEST(CacheText, OnlyTextsThatNeedItBecomeCdata) {
  EXPECT_FALSE(NewCacheText("Notice 1")->CDATA());
  EXPECT_FALSE(NewCacheText("\xE7\xB3\xBB\xE7\xBB\x9F \xE9\x80\x9A\xE7\x9F\xA5")->CDATA());
  EXPECT_TRUE(NewCacheText(" N1 ")->CDATA());
  EXPECT_TRUE(NewCacheText("\xEF\xBB\xBFN1")->CDATA());
  EXPECT_FALSE(NewCacheText(" N1]]>")->CDATA());  // a CDATA section cannot hold it
  EXPECT_EQ(NewCacheText(" N1 ")->ValueStr(), " N1 ");
}

}  // namespace
}  // namespace wendle
