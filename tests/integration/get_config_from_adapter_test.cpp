// GetConfigFromAdapter from end to end: the software certificate component
// over a real key store, replies signed with the test PKI, a real server.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "end_to_end.h"

namespace wendle::test {
namespace {

// "[调用SOF_GetCertInfoByOid失败]" in GBK.
constexpr char kGetCertInfoByOidFailedGbk[] =
    "[\xB5\xF7\xD3\xC3" "SOF_GetCertInfoByOid\xCA\xA7\xB0\xDC]";

class GetConfigFromAdapterTest : public EndToEndTest {};

TEST_F(GetConfigFromAdapterTest, ValidReplyStoresTheConfiguration) {
  const std::string quillane = ReadFileOrEmpty(QuillanePath());
  AnswerAdapter(200, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();

  auto requests = RequestsTo("/adapter");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("CertHash"), pki().adapter().Sha256Hex());
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerCert"), pki().notice().Base64());
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"), kStandardUniqueId);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CurrentDayConnectOK"), "true");
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "Date"), Today());
  EXPECT_EQ(ReadFileOrEmpty(QuillanePath()), quillane);
}

TEST_F(GetConfigFromAdapterTest, RenewedCertificateReplacesTheOneInTheSettingsFile) {
  const auto& renewed = pki().renewed_adapter();
  AnswerAdapter(200, AdapterReply(NoticeUrl(), pki().notice().Base64(), renewed.Base64(), renewed));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();

  EXPECT_EQ(IniValue(QuillanePath(), "WLAN", "AdapterServerCert"), renewed.Base64());
  EXPECT_EQ(IniValue(QuillanePath(), "WLAN", "AdapterAdress"), ServerUrl("/adapter"));
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());

  // The next request tells the adapter that the renewed certificate is the
  // trusted one (another certificate on the key makes the flow ask again).
  AddUserCert(kStandardDevice, kStandardCertName, pki().second_user());
  AnswerAdapter(200, AdapterReply(NoticeUrl(), pki().notice().Base64(), "", renewed));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  auto requests = RequestsTo("/adapter");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("CertHash"), renewed.Sha256Hex());
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"), "WENDLE-UID-0002");
}

// The renewal is written before, and apart from, the configuration: a
// verified reply without a notice-server URL still renews the certificate.
TEST_F(GetConfigFromAdapterTest, RenewalIsWrittenEvenWhenNoConfigurationFollows) {
  const auto& renewed = pki().renewed_adapter();
  AnswerAdapter(200, AdapterReply("", pki().notice().Base64(), renewed.Base64(), renewed));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(IniValue(QuillanePath(), "WLAN", "AdapterServerCert"), renewed.Base64());
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), "");
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerCert"), "");
}

// A certificate without the unique-identifier extension is known by its
// subject's common name, after the level-2 message.
TEST_F(GetConfigFromAdapterTest, CertificateWithoutIdentifierIsKnownByItsEntity) {
  AddUserCert(kStandardDevice, kStandardCertName, pki().user_without_id());
  AnswerAdapter(200, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();
  EXPECT_TRUE(log_.Has(2, kGetCertInfoByOidFailedGbk)) << log_.Text();
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"), kStandardUserName);
}

TEST_F(GetConfigFromAdapterTest, SecondCallOfTheDayAsksOnlyForAnotherCertificate) {
  AnswerAdapter(200, GoodAdapterReply());
  ASSERT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(RequestsTo("/adapter").size(), 1u);
  EXPECT_TRUE(log_.Has(2, "[GetConfigFromAdapter]this day have connect ok, need not try again."));

  AddUserCert(kStandardDevice, kStandardCertName, pki().second_user());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(RequestsTo("/adapter").size(), 2u);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"), "WENDLE-UID-0002");
}

// A refusal with 401 is a failed contact; one with 403 is an answer without
// content: nothing is stored and no failure is counted.
TEST_F(GetConfigFromAdapterTest, RefusalsByStatus) {
  AnswerAdapter(401, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), -1);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "TryConnectCount"), "1");

  AnswerAdapter(403, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "TryConnectCount"), "1");
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), "");
  EXPECT_TRUE(log_.Has(3, "[CopeWithAdapterRetContent]parse returned content failed"));
  EXPECT_EQ(RequestsTo("/adapter").size(), 2u);
}

TEST_F(GetConfigFromAdapterTest, UnreachableAdapterIsAFailedContact) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  WriteFile(QuillanePath(), "[WLAN]\r\nAdapterAdress=" + refusing.Url("/adapter") +
                                "\r\nAdapterServerCert=" + pki().adapter().Base64() + "\r\n");
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), -1);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "TryConnectCount"), "1");
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), "");
}

// Replies that must store nothing; the call still returns 0, and since no
// contact failed, the next call asks again.
struct RejectedCase {
  const char* name;
  std::function<std::string(const EndToEndTest& t)> reply;
};

void PrintTo(const RejectedCase& tc, std::ostream* os) { *os << tc.name; }

class RejectedAdapterReply : public GetConfigFromAdapterTest,
                             public testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedAdapterReply, StoresNothing) {
  const std::string quillane = ReadFileOrEmpty(QuillanePath());
  AnswerAdapter(200, GetParam().reply(*this));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), "");
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerCert"), "");
  EXPECT_NE(IniValue(HeadPath(), "AdapterCacheData", "CurrentDayConnectOK"), "true");
  EXPECT_EQ(ReadFileOrEmpty(QuillanePath()), quillane);

  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0);
  EXPECT_EQ(RequestsTo("/adapter").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RejectedAdapterReply,
    testing::Values(
        RejectedCase{"BadSignature",
                     [](const EndToEndTest& t) {
                       std::string reply = t.GoodAdapterReply();
                       // The same signature over another notice server.
                       size_t at = reply.find("/notices");
                       return reply.replace(at, 8, "/elsewhere");
                     }},
        RejectedCase{"SignedByAnotherKey",
                     [](const EndToEndTest& t) {
                       return t.AdapterReply(t.NoticeUrl(), t.pki().notice().Base64(), "",
                                             t.pki().notice());
                     }},
        // A certificate with the adapter's name from an authority the key
        // store does not trust, renewing itself.
        RejectedCase{"UntrustedSigner",
                     [](const EndToEndTest& t) {
                       const auto& signer = t.pki().untrusted_adapter();
                       return t.AdapterReply(t.NoticeUrl(), t.pki().notice().Base64(),
                                             signer.Base64(), signer);
                     }},
        RejectedCase{"WrongType",
                     [](const EndToEndTest& t) {
                       return t.AdapterReply(t.NoticeUrl(), t.pki().notice().Base64(), "",
                                             t.pki().adapter(), " type=\"Notice\"");
                     }},
        RejectedCase{"MissingUrl",
                     [](const EndToEndTest& t) {
                       return t.AdapterReply("", t.pki().notice().Base64(), "", t.pki().adapter());
                     }}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle::test
