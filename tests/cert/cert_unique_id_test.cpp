// GetCertUniqueIDFromUsbKey over a scripted component: how the user list is
// cut, which entries belong to the key, and what each failure leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cert/cert_unique_id.h"
#include "cert/gbk_messages.h"
#include "scripted_component.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Gbk;
using test::LogCapture;
using test::ScriptedComponent;
using Args = ScriptedComponent::Args;

constexpr char kKeyId[] = "KEY-0001";

// A few keys with their certificates, answered by name.
struct KeyWorld {
  // device -> key identifier; nullopt: the call gives no text.
  std::map<std::string, std::optional<std::string>> devices = {
      {"dev1", "KEY-0001"}, {"dev2", "KEY-0002"}, {"dev3", "key-0001"}, {"devnull", std::nullopt}};
  // certificate identifier -> certificate; nullopt: the call gives no text.
  std::map<std::string, std::optional<std::string>> certs = {
      {"SK/dev1/a", "CERT-A"},      {"SK/dev2/b", "CERT-B"},      {"SK/dev1/c", "CERT-C"},
      {"SK/dev1/e", "CERT-E"},      {"SK/dev1/f", "CERT-F"},      {"SK/dev3/g", "CERT-G"},
      {"SK/dev1/notext", std::nullopt}, {"SK/devnull/h", "CERT-H"}, {"SK//dev1//a", "CERT-A"}};
  // certificate -> extension value; absent certificates give an empty text.
  std::map<std::string, std::string> extensions = {
      {"CERT-A", "UID-A"}, {"CERT-B", "UID-B"}, {"CERT-G", "UID-G"}, {"CERT-H", "UID-H"}};
  // certificate -> entity; absent certificates fail the call.
  std::map<std::string, std::string> entities = {
      {"CERT-A", "Entity A"}, {"CERT-C", "Entity C"}, {"CERT-F", ""}};

  void Install(ScriptedComponent* component) const {
    component->On("GetDeviceInfo", [this](const Args& args, ComValue* r) {
      auto it = devices.find(test::Utf16ToUtf8(args.at(0).text));
      if (it == devices.end() || args.at(1).number != 116) return false;
      *r = it->second ? ComValue::Text(test::Utf8ToUtf16(*it->second)) : ComValue();
      return true;
    });
    component->On("SOF_ExportUserCert", [this](const Args& args, ComValue* r) {
      auto it = certs.find(test::Utf16ToUtf8(args.at(0).text));
      if (it == certs.end()) return false;
      *r = it->second ? ComValue::Text(test::Utf8ToUtf16(*it->second)) : ComValue();
      return true;
    });
    component->On("SOF_GetCertInfoByOid", [this](const Args& args, ComValue* r) {
      if (test::Utf16ToUtf8(args.at(1).text) != "1.2.86.11.7.1.8") return false;
      auto it = extensions.find(test::Utf16ToUtf8(args.at(0).text));
      *r = ComValue::Text(it == extensions.end() ? u"" : test::Utf8ToUtf16(it->second));
      return true;
    });
    component->On("SOF_GetCertEntity", [this](const Args& args, ComValue* r) {
      auto it = entities.find(test::Utf16ToUtf8(args.at(0).text));
      if (it == entities.end()) return false;
      *r = ComValue::Text(test::Utf8ToUtf16(it->second));
      return true;
    });
  }
};

std::vector<std::string> TextsOf(const ScriptedComponent& component, const std::string& method) {
  std::vector<std::string> texts;
  for (const auto& call : component.CallsOf(method)) texts.push_back(call.Text(0));
  return texts;
}

struct UserListCase {
  const char* name;
  std::optional<std::string> user_list;  // nullopt: the list call gives no text
  std::string expected_id;
  std::vector<std::string> devices_asked;  // GetDeviceInfo's first argument, in order
  std::vector<std::pair<int, std::string>> logged;
  std::vector<std::string> not_logged = {};
};

const std::string kOidFailed = kMsgGetCertInfoByOidFailed;
const std::string kEntityFailed = kMsgGetCertEntityFailed;
const std::string kExportFailed = kMsgExportUserCertFailed;

const UserListCase kUserListCases[] = {
    {"SecondOfTwoEntriesBelongsToTheKey", "b||SK/dev2/b&&&a||SK/dev1/a", "UID-A", {"dev2", "dev1"},
     {{1, "[cert unique id,UID-A]"}}, {"[cert unique id,UID-B]"}},
    {"SingleFieldIsPassedOver", "SK/dev1/a", "", {}, {}, {"[cert unique id,"}},
    {"CertIdWithoutSlashIsPassedOver", "a||SKdev1a", "", {}, {}, {"[cert unique id,"}},
    {"SingleSeparatorsCutLikeDoubled", "b|SK/dev2/b&a|SK/dev1/a", "UID-A", {"dev2", "dev1"},
     {{1, "[cert unique id,UID-A]"}}},
    {"RunsOfSeparatorsGiveNoEmptyPieces", "&&&&&&a||||SK//dev1//a||more&&&&&&", "UID-A", {"dev1"},
     {{1, "[cert unique id,UID-A]"}}},
    {"TrailingEntrySeparatorAddsNoEntry", "a||SK/dev1/a&&&", "UID-A", {"dev1"},
     {{1, "[cert unique id,UID-A]"}}},
    {"NoExtensionFallsBackToEntity", "c||SK/dev1/c", "Entity C", {"dev1"},
     {{2, kOidFailed}, {1, "[cert unique id,Entity C]"}}},
    {"LaterOfTwoMatchingEntriesStands", "a||SK/dev1/a&&&c||SK/dev1/c", "Entity C", {"dev1", "dev1"},
     {{1, "[cert unique id,UID-A]"}, {1, "[cert unique id,Entity C]"}}},
    {"LaterOfTwoMatchingEntriesStandsReversed", "c||SK/dev1/c&&&a||SK/dev1/a", "UID-A",
     {"dev1", "dev1"}, {{1, "[cert unique id,UID-A]"}}},
    {"EmptyList", "", "", {}, {}, {"[cert unique id,"}},
    {"ListWithoutText", std::nullopt, "", {}, {}, {"[cert unique id,"}},
    {"FailedExportOfTheOnlyEntry", "x||SK/dev1/missing", "", {"dev1"}, {{3, kExportFailed}},
     {"[cert unique id,"}},
    {"ExportWithoutTextCountsAsFailed", "x||SK/dev1/notext", "", {"dev1"}, {{3, kExportFailed}}},
    {"FailedExportLeavesEarlierMatch", "a||SK/dev1/a&&&x||SK/dev1/missing", "UID-A",
     {"dev1", "dev1"}, {{3, kExportFailed}}},
    {"NeitherExtensionNorEntity", "e||SK/dev1/e", "", {"dev1"}, {{2, kOidFailed}, {2, kEntityFailed}},
     {"[cert unique id,"}},
    {"EmptyEntityIsTakenAndEmptiesTheId", "a||SK/dev1/a&&&f||SK/dev1/f", "", {"dev1", "dev1"},
     {{2, kOidFailed}, {1, "[cert unique id,]"}}},
    {"KeyIdComparedWithCase", "g||SK/dev3/g", "", {"dev3"}, {}, {"[cert unique id,"}},
    {"DeviceInfoFailsOrGivesNoText", "u||SK/nodev/u&&&h||SK/devnull/h", "", {"nodev", "devnull"},
     {}, {"[cert unique id,"}},
};

void PrintTo(const UserListCase& c, std::ostream* os) { *os << c.name; }

class UserListTest : public ::testing::TestWithParam<UserListCase> {};

TEST_P(UserListTest, FindsTheIdOfTheKeysLastCertificate) {
  const UserListCase& c = GetParam();
  LogCapture log;
  ScriptedComponent component;
  KeyWorld world;
  world.Install(&component);
  if (c.user_list) {
    component.OnText("SOF_GetUserList", *c.user_list);
  } else {
    component.OnNoText("SOF_GetUserList");
  }
  auto env = Env::NewPlatformEnv();

  std::string id;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env.get(), kKeyId, &id), 0);
  EXPECT_EQ(id, c.expected_id);
  EXPECT_EQ(TextsOf(component, "GetDeviceInfo"), c.devices_asked);
  for (const auto& [level, message] : c.logged) {
    EXPECT_TRUE(log.Has(level, message)) << level << " " << message << "\n" << log.Text();
  }
  for (const auto& message : c.not_logged) EXPECT_FALSE(log.Has(message)) << message;
  EXPECT_EQ(component.created(), 1);
  EXPECT_EQ(component.alive(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserListTest, ::testing::ValuesIn(kUserListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CertUniqueIdTest, OnlyTheKeysEntryIsExportedAndReadByExtensionThenEntity) {
  LogCapture log;
  ScriptedComponent component;
  KeyWorld world;
  world.Install(&component);
  component.OnText("SOF_GetUserList", "b||SK/dev2/b&&&c||SK/dev1/c");
  auto env = Env::NewPlatformEnv();
  std::string id;
  ASSERT_EQ(GetCertUniqueIDFromUsbKey(env.get(), kKeyId, &id), 0);

  EXPECT_EQ(TextsOf(component, "SOF_ExportUserCert"), std::vector<std::string>{"SK/dev1/c"});
  auto oid_calls = component.CallsOf("SOF_GetCertInfoByOid");
  ASSERT_EQ(oid_calls.size(), 1u);
  EXPECT_EQ(oid_calls[0].Text(0), "CERT-C");
  EXPECT_EQ(oid_calls[0].Text(1), "1.2.86.11.7.1.8");
  EXPECT_EQ(TextsOf(component, "SOF_GetCertEntity"), std::vector<std::string>{"CERT-C"});
  auto device_calls = component.CallsOf("GetDeviceInfo");
  ASSERT_EQ(device_calls.size(), 2u);
  EXPECT_EQ(device_calls[1].args.at(1).type, ComValue::Type::kInt);
  EXPECT_EQ(device_calls[1].args.at(1).number, 116);
}

// Texts come back narrowed to the system code page and go out widened again,
// so a Chinese device name and identifier survive the round trip, and the
// identifier reaches the caller in GBK.
TEST(CertUniqueIdTest, ChineseNamesRoundTripThroughTheCodePage) {
  LogCapture log;
  ScriptedComponent component;
  component.OnText("SOF_GetUserList", "用户||SK/设备甲/证书");
  component.OnText("GetDeviceInfo", "钥匙-1");
  component.OnText("SOF_ExportUserCert", "MIIB证书");
  component.OnText("SOF_GetCertInfoByOid", "唯一标识");
  auto env = Env::NewPlatformEnv();

  std::string id;
  ASSERT_EQ(GetCertUniqueIDFromUsbKey(env.get(), Gbk("钥匙-1"), &id), 0);
  EXPECT_EQ(id, Gbk("唯一标识"));
  EXPECT_EQ(TextsOf(component, "GetDeviceInfo"), std::vector<std::string>{"设备甲"});
  EXPECT_EQ(TextsOf(component, "SOF_ExportUserCert"), std::vector<std::string>{"SK/设备甲/证书"});
  EXPECT_EQ(TextsOf(component, "SOF_GetCertInfoByOid"), std::vector<std::string>{"MIIB证书"});
  EXPECT_TRUE(log.Has(1, "[cert unique id," + Gbk("唯一标识") + "]"));
}

TEST(CertUniqueIdTest, FailedUserListCallLeavesTheIdUntouched) {
  LogCapture log;
  ScriptedComponent component;
  component.Fail("SOF_GetUserList");
  auto env = Env::NewPlatformEnv();
  std::string id = "before";
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env.get(), kKeyId, &id), 0);
  EXPECT_EQ(id, "before");
  EXPECT_TRUE(log.Has(3, kMsgGetUserListFailed));
  EXPECT_EQ(component.CallsOf("GetDeviceInfo").size(), 0u);
  EXPECT_EQ(component.alive(), 0);
}

TEST(CertUniqueIdTest, ComponentThatCannotBeCreatedGivesMinusOne) {
  LogCapture log;
  ScriptedComponent component;
  component.FailCreation(true);
  auto env = Env::NewPlatformEnv();
  std::string id;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env.get(), kKeyId, &id), -1);
  EXPECT_EQ(id, "");
  EXPECT_TRUE(log.Has(3, kMsgLoadComponentFailed));
  EXPECT_TRUE(component.calls().empty());
}

}  // namespace
}  // namespace wendle
