// The notice-server request URL spelled from the stored configuration: the
// identifier and the last time travel as encoded query values, so the
// request stays one URL whatever they hold; after a damage of the cache file
// it asks for every notice.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "state/cache_head_file.h"
#include "state/day_throttle.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::TempDir;

struct SpellCase {
  const char* name;
  const char* url;        // "NoticeServerURL"; nullptr: key absent
  const char* unique_id;  // "CertUniqueID" of "AdapterCacheData"; nullptr: absent
  const char* last_time;  // "lastTime" of "WendleHead"; nullptr: absent
  const char* damage;     // "CacheDamageCount" of "WendleHead"; nullptr: absent
  const char* expected_url;
  const char* expected_unique_id;
};
void PrintTo(const SpellCase& c, std::ostream* os) { *os << c.name; }

class SpellMsgServerUrlTest : public ::testing::TestWithParam<SpellCase> {};

TEST_P(SpellMsgServerUrlTest, JoinsUrlIdentifierAndLastTime) {
  const SpellCase& c = GetParam();
  TempDir tmp;
  std::string dir = tmp.path() + kPathSeparator;
  auto env = Env::NewPlatformEnv();
  if (c.url != nullptr) {
    ASSERT_TRUE(WriteAdapterCacheKeys(env.get(), dir, {{"NoticeServerURL", c.url}}));
  }
  if (c.unique_id != nullptr) {
    ASSERT_TRUE(WriteAdapterCacheKeys(env.get(), dir, {{"CertUniqueID", c.unique_id}}));
  }
  if (c.last_time != nullptr) {
    ASSERT_TRUE(WriteNoticeHeadKeys(env.get(), dir, {{"lastTime", c.last_time}}));
  }
  if (c.damage != nullptr) {
    ASSERT_TRUE(WriteNoticeHeadKeys(env.get(), dir, {{"CacheDamageCount", c.damage}}));
  }
  // The notice server's own record of an identifier is not what is sent.
  ASSERT_TRUE(WriteNoticeHeadKeys(env.get(), dir, {{"CertUniqueID", "UID-OLD"}}));

  std::string unique_id = "stale";
  std::string damage = "stale";
  EXPECT_EQ(SpellMsgServerUrl(env.get(), dir, &unique_id, &damage), c.expected_url);
  EXPECT_EQ(unique_id, c.expected_unique_id);
  // The damage record the URL was spelled with, none without a URL.
  EXPECT_EQ(damage, c.expected_url[0] != '\0' && c.damage != nullptr ? c.damage : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpellMsgServerUrlTest,
    ::testing::Values(
        SpellCase{"AllThreeParts", "http://notice.example/msg?certId=", "UID-1", "20240301120000",
                  nullptr, "http://notice.example/msg?certId=UID-1&lastTime=20240301120000",
                  "UID-1"},
        SpellCase{"EmptyLastTime", "http://notice.example/msg?certId=", "UID-1", "", nullptr,
                  "http://notice.example/msg?certId=UID-1", "UID-1"},
        SpellCase{"NoLastTime", "http://notice.example/msg?certId=", "UID-1", nullptr, nullptr,
                  "http://notice.example/msg?certId=UID-1", "UID-1"},
        SpellCase{"EmptyUrl", "", "UID-1", "T1", nullptr, "", "UID-1"},
        SpellCase{"NoConfigurationStored", nullptr, nullptr, "T1", nullptr, "", ""},
        SpellCase{"EmptyIdentifier", "http://notice.example/msg?certId=", "", "T1", nullptr, "",
                  ""},
        // A server time with a blank and colons.
        SpellCase{"LastTimeEncoded", "http://n/m?certId=", "UID-1", "2024-03-01 12:00:00",
                  nullptr, "http://n/m?certId=UID-1&lastTime=2024-03-01%2012%3A00%3A00", "UID-1"},
        // "&", "#", "=", "+", "%" and "/" cannot split or end the query.
        SpellCase{"IdentifierEncoded", "http://n/m?certId=", "a&b#c=d+e%f/g", "T&lastTime=x",
                  nullptr, "http://n/m?certId=a%26b%23c%3Dd%2Be%25f%2Fg&lastTime=T%26lastTime%3Dx",
                  "a&b#c=d+e%f/g"},
        // Unreserved characters stay; bytes of the system code page are encoded.
        SpellCase{"UnreservedStayOtherBytesEncoded", "http://n/m?certId=", "Az09-._~",
                  "\xD6\xD0\xCE\xC4?", nullptr,
                  "http://n/m?certId=Az09-._~&lastTime=%D6%D0%CE%C4%3F", "Az09-._~"},
        // After a damage of the cache file the request asks for every notice.
        SpellCase{"DamageRecordedAsksForEveryNotice", "http://notice.example/msg?certId=",
                  "UID-1", "20240301120000", "2", "http://notice.example/msg?certId=UID-1",
                  "UID-1"},
        SpellCase{"EmptyDamageRecordIsNone", "http://notice.example/msg?certId=", "UID-1", "T1",
                  "", "http://notice.example/msg?certId=UID-1&lastTime=T1", "UID-1"},
        // The stored URL stays as it stands, its own escapes included.
        SpellCase{"StoredUrlAsItStands", "http://n/a%20b?x=1 2&certId=", "U", "", nullptr,
                  "http://n/a%20b?x=1 2&certId=U", "U"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle
