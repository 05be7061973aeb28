// The certificate services against the software certificate component, as
// the runtime loads it by default, over a key store written by the test PKI:
// real signatures, real certificate validation, real hashes.
#include <gtest/gtest.h>

#include <string>

#include "cert/cert_hash.h"
#include "cert/cert_unique_id.h"
#include "cert/gbk_messages.h"
#include "cert/verification.h"
#include "tarvel_softkey.h"
#include "test_env.h"
#include "test_pki.h"

namespace wendle {
namespace {

using test::KeyKind;
using test::PkiCert;
using test::SoftKeyStore;
using test::TestPki;

class SoftKeyCertTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // No module named: the runtime loads the software component beside itself.
  test::ScopedEnvVar component_{"WENDLE_CERT_COMPONENT", std::nullopt};
  test::ScopedEnvVar store_dir_{"WENDLE_SOFTKEY_DIR", dir_.Sub("softkey")};
  test::LogCapture log_;
  TestPki& pki_ = TestPki::Get();
  SoftKeyStore store_{dir_.Sub("softkey")};
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();

  void SetUp() override { store_.AddStandardUser(pki_); }
};

// Signatures

class SoftKeySignatureTest : public SoftKeyCertTest,
                             public ::testing::WithParamInterface<KeyKind> {
 protected:
  void SetUp() override {
    if (GetParam() == KeyKind::kSm2 && !test::Sm2Available()) {
      GTEST_SKIP() << "OpenSSL offers no SM2";
    }
    SoftKeyCertTest::SetUp();
  }
};

TEST_P(SoftKeySignatureTest, OnlyTheSignersSignatureOverTheseBytesVerifies) {
  const PkiCert& signer = pki_.notice(GetParam());
  const PkiCert& other = pki_.adapter(GetParam());
  const std::string plain = "<msglist><msg><id>1</id></msg></msglist>";
  const std::string cert = signer.Base64();

  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, signer.Sign(plain), cert), 0);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, signer.Sign(plain + " "), cert), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain + " ", signer.Sign(plain), cert), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, other.Sign(plain), cert), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, "bm90IGEgc2lnbmF0dXJl", cert), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, signer.Sign(plain), "bm90IGEgY2VydA=="), -1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoftKeySignatureTest,
                         ::testing::Values(KeyKind::kRsa, KeyKind::kEc, KeyKind::kSm2),
                         [](const auto& info) { return std::string(test::KeyKindName(info.param)); });

// The plain data travels UTF-8 -> GBK -> UTF-16 -> UTF-8: a Chinese text
// arrives as the server signed it. A character GBK lacks would arrive as
// "?", and one it writes by best fit as its stand-in ("²" as "2"), so a
// signature over the stand-in would verify the other text: such a text is
// not verified at all, whatever it was signed as.
TEST_F(SoftKeyCertTest, PlainTextVerifiesOnlyWhenTheCodePageKeepsIt) {
  const PkiCert& signer = pki_.notice();
  const std::string chinese = "<title>系统升级通知</title><content>今晚维护，请保存工作。</content>";
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), chinese, signer.Sign(chinese), signer.Base64()), 0);

  const std::string thai = "通知\xE0\xB8\x81";
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), thai, signer.Sign(thai), signer.Base64()), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), thai, signer.Sign("通知?"), signer.Base64()), -1);
  const std::string best_fit = "N\xC2\xB2";
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), best_fit, signer.Sign("N2"), signer.Base64()), -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "N2", signer.Sign("N2"), signer.Base64()), 0);
}

// Certificate validity

TEST_F(SoftKeyCertTest, CertificatesAreValidatedWithTheirCodes) {
  store_.AddCrl(pki_.crl_pem());
  const struct {
    const char* name;
    std::string cert;
    int expected;
  } cases[] = {
      {"adapter", pki_.adapter().Base64(), TARVEL_SOFTKEY_CERT_OK},
      {"expired", pki_.expired().Base64(), TARVEL_SOFTKEY_CERT_EXPIRED},
      {"untrusted", pki_.untrusted().Base64(), TARVEL_SOFTKEY_CERT_UNTRUSTED},
      {"not yet valid", pki_.not_yet_valid().Base64(), TARVEL_SOFTKEY_CERT_NOT_YET_VALID},
      {"revoked", pki_.revoked().Base64(), TARVEL_SOFTKEY_CERT_REVOKED},
      {"malformed", "bm90IGEgY2VydA==", TARVEL_SOFTKEY_CERT_MALFORMED},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyCertValid(env_.get(), c.cert), c.expected) << c.name;
}

// Adapter replies

class SoftKeyAdapterTest : public SoftKeyCertTest {
 protected:
  const std::string url_ = "https://notice.example/wendle";
  const std::string notice_cert_ = pki_.notice().Base64();
  const PkiCert& adapter_ = pki_.adapter();

  // A reply's signature over url + notice cert + renewed cert by |signer|.
  int Verify(const PkiCert& signer, const std::string& new_cert, const std::string& settings_cert) {
    std::string sign = signer.Sign(url_ + notice_cert_ + new_cert);
    return VerifyAdapterSignResult(env_.get(), url_, new_cert, notice_cert_, sign, settings_cert);
  }
};

TEST_F(SoftKeyAdapterTest, ReplySignedByTheSettingsCertVerifies) {
  EXPECT_EQ(Verify(adapter_, "", adapter_.Base64()), 0);
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] VerifyCertValid ok"));
  EXPECT_EQ(Verify(pki_.notice(), "", adapter_.Base64()), -1);
}

TEST_F(SoftKeyAdapterTest, ExpiredOrUntrustedSignerIsRefusedWithItsCode) {
  EXPECT_EQ(Verify(pki_.expired(), "", pki_.expired().Base64()), TARVEL_SOFTKEY_CERT_EXPIRED);
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyCertValid failed 3"));
  EXPECT_EQ(Verify(pki_.untrusted(), "", pki_.untrusted().Base64()), TARVEL_SOFTKEY_CERT_UNTRUSTED);
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyCertValid failed 2"));
}

// A renewal by the same server (same entity, new key) passes; a stranger's
// certificate, valid and signing its own reply, is refused.
TEST_F(SoftKeyAdapterTest, RenewedCertMustNameTheSameEntity) {
  test::CertOptions renewal;
  renewal.common_name = adapter_.CommonName();
  renewal.key = test::PkiKey::Shared(KeyKind::kRsa, 7);
  const PkiCert renewed = pki_.ca().Issue(renewal);
  EXPECT_EQ(Verify(renewed, renewed.Base64(), adapter_.Base64()), 0);
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] new adapter cert entity ok,Wendle Test Adapter"));

  test::CertOptions stranger_options;
  stranger_options.common_name = "Wendle Stranger";
  stranger_options.key = test::PkiKey::Shared(KeyKind::kRsa, 8);
  const PkiCert stranger = pki_.ca().Issue(stranger_options);
  ASSERT_EQ(VerifyCertValid(env_.get(), stranger.Base64()), 0);
  EXPECT_EQ(Verify(stranger, stranger.Base64(), adapter_.Base64()), -1);
  EXPECT_TRUE(log_.Has(
      3, "[VerifyAdapterSignResult]new adapter cert entity differs from adapter cert entity"));

  // The renewal must also be signed by the renewed certificate itself.
  EXPECT_EQ(Verify(adapter_, renewed.Base64(), adapter_.Base64()), -1);
}

// Hash

TEST_F(SoftKeyCertTest, HashIsStableAndPassedOnUnchanged) {
  const PkiCert& adapter = pki_.adapter();
  std::string first;
  std::string second;
  ASSERT_EQ(Base64DecodeAndHashServerCert(env_.get(), adapter.Base64(), &first), 0);
  ASSERT_EQ(Base64DecodeAndHashServerCert(env_.get(), adapter.Base64(), &second), 0);
  EXPECT_EQ(first, test::Sha256Hex(adapter.Der()));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(log_.Has(1, "[Base64DecodeAndHashServerCert]hashvalue," + first));

  std::string other;
  ASSERT_EQ(Base64DecodeAndHashServerCert(env_.get(), pki_.notice().Base64(), &other), 0);
  EXPECT_NE(other, first);

  std::string bad;
  EXPECT_EQ(Base64DecodeAndHashServerCert(env_.get(), "not base64!", &bad), -1);
  EXPECT_TRUE(log_.Has(3, "[SOF_HashFile]"));
}

// Certificate unique identifier

TEST_F(SoftKeyCertTest, UniqueIdOfTheStandardKeysCertificate) {
  std::string id;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env_.get(), test::kStandardKeyId, &id), 0);
  EXPECT_EQ(id, test::kStandardUniqueId);

  std::string none;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env_.get(), "KEY-0009", &none), 0);
  EXPECT_EQ(none, "");
}

TEST_F(SoftKeyCertTest, CertificateWithoutTheExtensionIsNamedByItsEntity) {
  test::TempDir other;
  test::ScopedEnvVar store_dir("WENDLE_SOFTKEY_DIR", other.path());
  SoftKeyStore store(other.path());
  store.AddDevice(test::kStandardDevice, test::kStandardKeyId)
      .AddUserCert(test::kStandardDevice, "noext", pki_.user_without_id())
      .AddDevice("UKEY02", "KEY-0002")
      .AddUserCert("UKEY02", "user", pki_.user())
      .Trust(pki_.ca().cert());

  std::string id;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env_.get(), test::kStandardKeyId, &id), 0);
  EXPECT_EQ(id, test::kStandardUserName);
  EXPECT_TRUE(log_.Has(2, kMsgGetCertInfoByOidFailed));

  std::string second;
  EXPECT_EQ(GetCertUniqueIDFromUsbKey(env_.get(), "KEY-0002", &second), 0);
  EXPECT_EQ(second, test::kStandardUniqueId);
}

}  // namespace
}  // namespace wendle
