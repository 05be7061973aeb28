// The verifiers over a scripted component: what reaches the component, and
// that a failure anywhere never reads as a good signature or certificate.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cert/gbk_messages.h"
#include "cert/verification.h"
#include "scripted_component.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::Gbk;
using test::LogCapture;
using test::ScriptedComponent;
using Args = ScriptedComponent::Args;

// Runs the three verifiers against a scripted component and checks what they return, what they
// log, and what reached the component. A test first scripts the component's answers, then calls a
// verifier with the shared Env, then reads the recorded calls and the captured log. The adapter
// verifier builds on the other two: the signature is checked first, then, for a renewed
// certificate, its entity, then the certificate's validity, and a failure stops the later steps.
// That is why many tests also assert which calls were not made. The parameterised tests at the end
// reuse the same fixture for the entity comparison.
class VerificationTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the log capture and the scripted
  // component are in place before env_ is created and outlast it.
  LogCapture log_;
  ScriptedComponent component_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();

  // Scripts success for the signature, the configuration and the validity call. SOF_GetCertEntity
  // is left out on purpose of this helper's callers, so a test that passes a renewed certificate
  // has to script it. A test wanting one failure calls this first and then overrides that single
  // method, which shows the failure comes from there.
  void AllGood() {
    component_.OnBool("SOF_VerifySignedData", true);
    component_.OnInt("SetUserConfig", 0);
    component_.OnInt("SOF_ValidateCert", 0);
  }
  // The check on created() keeps the second one meaningful: alive() would also be 0 if no
  // component had ever been made.
  void ExpectReleased() {
    EXPECT_GT(component_.created(), 0);
    EXPECT_EQ(component_.alive(), 0);
  }
};

// VerifyMsgDataSignResult

TEST_F(VerificationTest, GoodSignatureGivesZeroWithArgumentsInOrder) {
  AllGood();
  // The verifier takes plain data, signature, certificate, but the component expects certificate,
  // plain data, signature. The three texts differ, so two swapped arguments cannot go unnoticed.
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "plain", "SIG==", "CERT=="), 0);
  auto calls = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text(0), "CERT==");
  EXPECT_EQ(calls[0].Text(1), "plain");
  EXPECT_EQ(calls[0].Text(2), "SIG==");
  ExpectReleased();
}

// The UTF-8 plain data reaches the component as the text the system code
// page holds, which for a text the code page keeps is the text itself.
TEST_F(VerificationTest, PlainDataGoesThroughTheSystemCodePage) {
  AllGood();
  const std::string plain = "通知内容：升级 \xE2\x82\xAC \xEE\x80\x80 ?";  // euro, user-defined area
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, "SIG", "CERT"), 0);
  auto calls = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.at(1).text, test::Utf8ToUtf16(plain));
}

// A character the code page writes by best fit, or lacks (written as its
// default "?"), would make the component verify another text than the one
// that is stored: "N\xC2\xB2" would verify as "N2". Such plain data is
// refused before anything is created, naming the first such character and
// its byte offset; so is U+0000, where the code page's text ends.
TEST_F(VerificationTest, PlainDataTheCodePageDoesNotKeepIsRefusedBeforeTheComponent) {
  AllGood();
  const struct {
    const char* name;
    std::string plain;
    const char* line;
  } refused[] = {
      {"superscript two for 2", "<id>N\xC2\xB2</id>", "U+00B2 at byte 5 "},
      {"feminine ordinal for a", "\xC2\xAA", "U+00AA at byte 0 "},
      {"a with circumflex for a", "b\xC3\xA2nk", "U+00E2 at byte 1 "},
      {"soft hyphen for -", "2026\xC2\xAD" "12", "U+00AD at byte 4 "},
      {"Thai, which GBK lacks", "通知\xE0\xB8\x81", "U+0E01 at byte 6 "},
      {"emoji, two units without a code", "x\xF0\x9F\x98\x80", "U+1F600 at byte 1 "},
      {"the first of two", "\xC2\xB2\xC2\xAA", "U+00B2 at byte 0 "},
      {"zero byte", std::string("a\0b", 3), "U+0000 at byte 1 "},
  };
  for (const auto& c : refused) {
    LogCapture log;
    EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), c.plain, "SIG", "CERT"), -1) << c.name;
    EXPECT_TRUE(log.Has(3, std::string("[VerifyMsgDataSignResult]plain data character ") + c.line +
                               "does not convert exactly to the system code page, not verified."))
        << c.name << "\n" << log.Text();
  }
  EXPECT_EQ(component_.created(), 0);
}

// Certificates and signatures are widened from the system code page byte
// for byte, not read as UTF-8.
TEST_F(VerificationTest, CertAndSignatureAreWidenedFromTheSystemCodePage) {
  AllGood();
  // Gbk() supplies the bytes as the code page holds them. Read as UTF-8 they would not give back
  // the same characters, so the two comparisons below tell the conversions apart.
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "p", Gbk("签名"), Gbk("证书")), 0);
  auto calls = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Text(0), "证书");
  EXPECT_EQ(calls[0].Text(2), "签名");
}

// A result of the wrong type or value must read as a bad signature even though the call itself
// succeeded.
TEST_F(VerificationTest, OnlyTheBooleanTrueIsAGoodSignature) {
  // Integer 1 would pass a plain test for non-zero, and the text "-1" would pass if it were
  // converted to a number. Both have to be refused, as does a result that was left empty.
  const std::pair<const char*, ComValue> results[] = {
      {"false", ComValue::Bool(false)}, {"int 1", ComValue::Int(1)},
      {"int 0", ComValue::Int(0)},      {"text", ComValue::Text(u"-1")},
      {"empty", ComValue()},
  };
  for (const auto& [name, value] : results) {
    // Scripting the method again replaces the answer of the previous round. The value is captured
    // by copy, so the handler does not depend on the loop variable.
    component_.On("SOF_VerifySignedData", [value](const Args&, ComValue* r) {
      *r = value;
      // Returning true reports a successful call, which leaves the value in r as the sole reason
      // for the -1 expected below.
      return true;
    });
    EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "p", "s", "c"), -1) << name;
  }
  // The integer -1 is accepted. It is the number that stands for true in a COM boolean, which is
  // why it passes where 1 does not.
  component_.OnInt("SOF_VerifySignedData", -1);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "p", "s", "c"), 0);
  ExpectReleased();
}

// Here the call fails outright, in contrast to a call that succeeds with a bad result. The error
// must be logged and the component released on this path too.
TEST_F(VerificationTest, FailedVerifyCallGivesMinusOne) {
  component_.Fail("SOF_VerifySignedData");
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "p", "s", "c"), -1);
  EXPECT_TRUE(log_.Has(3, kMsgVerifySignedDataFailed));
  ExpectReleased();
}

TEST_F(VerificationTest, NoComponentIsNeverGood) {
  // Good answers are scripted although no component can be created, so a verifier that somehow
  // reached them would return 0 and fail the test.
  AllGood();
  component_.FailCreation(true);
  EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "p", "s", "c"), -1);
  EXPECT_EQ(VerifyCertValid(env_.get(), "c"), -1);
  // The adapter verifier has no component either, so it gets -1 from its signature step and logs
  // that code under its own name.
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "u", "", "n", "s", "a"), -1);
  EXPECT_TRUE(log_.Has(3, kMsgLoadComponentFailed));
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed -1"));
  EXPECT_TRUE(component_.calls().empty());
}

// The plain data must be well-formed UTF-8 before anything is created: the
// conversion would turn each faulty sequence into the same "?" that a
// genuine question mark gives, so bytes nobody signed would verify.
TEST_F(VerificationTest, PlainDataThatIsNotWellFormedUtf8IsRefusedBeforeTheComponent) {
  AllGood();
  const std::pair<const char*, std::string> refused[] = {
      {"lone byte 0xFF", "a\xFF" "b"},
      {"stray continuation", "a\x80"},
      {"lead byte at the end", "a\xC3"},
      {"lead byte before ASCII", "a\xC3<b"},
      {"sequence cut short", "\xE4\xB8"},
      {"overlong two bytes", "\xC0\xBF"},
      {"overlong three bytes", "\xE0\x80\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte 0xF5", "\xF5\x80\x80\x80"},
  };
  for (const auto& [name, plain] : refused) {
    LogCapture log;
    EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), plain, "SIG", "CERT"), -1) << name;
    EXPECT_TRUE(log.Has(3, "[VerifyMsgDataSignResult]plain data is not well-formed UTF-8, not "
                           "verified."))
        << name;
  }
  EXPECT_EQ(component_.created(), 0);

  // The limits themselves are well formed: they go on to the code page's
  // check, which keeps the first few and not the others.
  const std::pair<std::string, bool> limits[] = {
      {"", true},
      {"?", true},
      {"\x7F", true},
      {"\xEE\x80\x80", true},
      {"\xC2\x80", false},
      {"\xDF\xBF", false},
      {"\xE0\xA0\x80", false},
      {"\xED\x9F\xBF", false},
      {"\xEF\xBF\xBF", false},
      {"\xF0\x90\x80\x80", false},
      {"\xF4\x8F\xBF\xBF", false},
  };
  size_t kept = 0;
  for (const auto& [plain, keeps] : limits) {
    LogCapture log;
    EXPECT_EQ(VerifyMsgDataSignResult(env_.get(), "x" + plain, "SIG", "CERT"), keeps ? 0 : -1)
        << testing::PrintToString(plain);
    EXPECT_FALSE(log.Has("not well-formed UTF-8")) << testing::PrintToString(plain);
    kept += keeps ? 1 : 0;
  }
  EXPECT_EQ(component_.CallsOf("SOF_VerifySignedData").size(), kept);
}

// The adapter reply's plain data passes the same checks: a URL whose "a"
// is a look-alike the code page writes as "a" verifies as nothing.
TEST_F(VerificationTest, AdapterPlainDataTheCodePageDoesNotKeepIsRefused) {
  AllGood();
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "http://b\xC3\xA2nk.example/", "", "n", "s", "a"),
            -1);
  EXPECT_TRUE(log_.Has(3, "[VerifyMsgDataSignResult]plain data character U+00E2 at byte 8 does "
                          "not convert exactly to the system code page, not verified."));
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed -1"));
  EXPECT_EQ(component_.created(), 0);
}

// The adapter reply's plain data passes the same check.
TEST_F(VerificationTest, AdapterPlainDataThatIsNotWellFormedUtf8IsRefused) {
  AllGood();
  // The faulty byte arrives in the first argument, which becomes the start of the joined plain
  // data. Two messages are expected: the reason from the inner verifier and the failure from the
  // outer one.
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "http://a\xFF", "", "n", "s", "a"), -1);
  EXPECT_TRUE(log_.Has(3, "[VerifyMsgDataSignResult]plain data is not well-formed UTF-8, not "
                          "verified."));
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed -1"));
  EXPECT_EQ(component_.created(), 0);
}

// VerifyCertValid

TEST_F(VerificationTest, CertValidAsksSetUserConfigFirst) {
  AllGood();
  EXPECT_EQ(VerifyCertValid(env_.get(), "CERT=="), 0);
  // Asserted rather than expected, because the lines below index both entries. It also rules out
  // any further call to the component.
  ASSERT_EQ(component_.calls().size(), 2u);
  const auto& config = component_.calls()[0];
  EXPECT_EQ(config.method, "SetUserConfig");
  ASSERT_EQ(config.args.size(), 2u);
  // Type and number are checked separately, so a text argument holding the same digits would not
  // be accepted.
  EXPECT_EQ(config.args[0].type, ComValue::Type::kInt);
  EXPECT_EQ(config.args[0].number, 11);
  EXPECT_EQ(config.args[1].type, ComValue::Type::kInt);
  EXPECT_EQ(config.args[1].number, -1);
  EXPECT_EQ(component_.calls()[1].method, "SOF_ValidateCert");
  EXPECT_EQ(component_.calls()[1].Text(0), "CERT==");
  ExpectReleased();
}

// Separates the three outcomes that are not success: an integer code is passed on unchanged, while
// a result of the wrong type and a failed call both become -1.
TEST_F(VerificationTest, CertValidFailures) {
  AllGood();
  component_.OnInt("SOF_ValidateCert", 5);
  EXPECT_EQ(VerifyCertValid(env_.get(), "c"), 5);

  // The text "0" must not be converted to the integer 0, since 0 is the code for a valid
  // certificate.
  component_.OnText("SOF_ValidateCert", "0");  // no integer: never valid
  EXPECT_EQ(VerifyCertValid(env_.get(), "c"), -1);

  component_.Fail("SOF_ValidateCert");
  EXPECT_EQ(VerifyCertValid(env_.get(), "c"), -1);
  EXPECT_TRUE(log_.Has(3, kMsgValidateCertFailed));
  ExpectReleased();
}

// SOF_ValidateCert is scripted to succeed, so going on after the failed configuration call would
// give 0. The empty call list shows that the certificate was not asked about at all.
TEST_F(VerificationTest, SetUserConfigFailureStopsBeforeTheCertificate) {
  AllGood();
  component_.Fail("SetUserConfig");
  EXPECT_EQ(VerifyCertValid(env_.get(), "c"), -1);
  EXPECT_TRUE(log_.Has(3, kMsgSetUserConfigFailed));
  EXPECT_TRUE(component_.CallsOf("SOF_ValidateCert").empty());
  ExpectReleased();
}

// VerifyAdapterSignResult

TEST_F(VerificationTest, AdapterReplyWithoutRenewalIsVerifiedBySettingsCert) {
  AllGood();
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "https://n/", "", "NCERT", "SIG", "ACERT"), 0);
  auto verify = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].Text(0), "ACERT");
  EXPECT_EQ(verify[0].Text(1), "https://n/NCERT");
  EXPECT_EQ(verify[0].Text(2), "SIG");
  auto validate = component_.CallsOf("SOF_ValidateCert");
  ASSERT_EQ(validate.size(), 1u);
  EXPECT_EQ(validate[0].Text(0), "ACERT");
  // With no renewed certificate there is nothing to compare, so the entity lookup is skipped.
  EXPECT_TRUE(component_.CallsOf("SOF_GetCertEntity").empty());
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] strPubkeyCert ACERT"));
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] plaindata https://n/NCERT"));
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] signvalue SIG"));
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] VerifyMsgDataSignResult ok"));
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] VerifyCertValid ok"));
  ExpectReleased();
}

TEST_F(VerificationTest, RenewedAdapterCertVerifiesTheReply) {
  AllGood();
  // The same answer serves both lookups, so the entities of the new and the old certificate match
  // and the verification can go on.
  component_.OnText("SOF_GetCertEntity", "Adapter");
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "https://n/", "NEWCERT", "NCERT", "SIG", "ACERT"), 0);
  auto verify = component_.CallsOf("SOF_VerifySignedData");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0].Text(0), "NEWCERT");
  EXPECT_EQ(verify[0].Text(1), "https://n/NCERTNEWCERT");
  auto validate = component_.CallsOf("SOF_ValidateCert");
  ASSERT_EQ(validate.size(), 1u);
  // Validity is asked of the certificate that verified the signature, not of the one from the
  // settings.
  EXPECT_EQ(validate[0].Text(0), "NEWCERT");
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] strPubkeyCert NEWCERT"));
  ExpectReleased();
}

TEST_F(VerificationTest, AdapterReplyWithBadSignatureStopsThere) {
  AllGood();
  component_.OnBool("SOF_VerifySignedData", false);
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "u", "", "n", "s", "a"), -1);
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyMsgDataSignResult failed -1"));
  EXPECT_FALSE(log_.Has("VerifyMsgDataSignResult ok"));
  // A valid certificate must not make up for a bad signature, so the validity step is not reached.
  EXPECT_TRUE(component_.CallsOf("SOF_ValidateCert").empty());
}

// The component's own code, here 5, comes out of the outer verifier and its log line instead of
// being folded into -1.
TEST_F(VerificationTest, AdapterCertValidityCodeIsPassedOn) {
  AllGood();
  component_.OnInt("SOF_ValidateCert", 5);
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "u", "", "n", "s", "a"), 5);
  EXPECT_TRUE(log_.Has(1, "[VerifyAdapterSignResult] VerifyMsgDataSignResult ok"));
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyCertValid failed 5"));
  EXPECT_FALSE(log_.Has("VerifyCertValid ok"));
}

// The signature is good here, so the failure arises in the validity step and has to travel through
// two verifiers. Each of them logs it.
TEST_F(VerificationTest, AdapterSetUserConfigFailureFailsTheReply) {
  AllGood();
  component_.Fail("SetUserConfig");
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "u", "", "n", "s", "a"), -1);
  EXPECT_TRUE(log_.Has(3, kMsgSetUserConfigFailed));
  EXPECT_TRUE(log_.Has(3, "[VerifyAdapterSignResult]call VerifyCertValid failed -1"));
}

// A renewed adapter certificate is accepted only when it names the entity
// of the adapter certificate already in the settings file.
struct EntityCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and it must be unique in the table.
  const char* name;
  std::optional<std::string> new_entity;  // nullopt: the call fails
  std::optional<std::string> old_entity;
  int expected;
  const char* logged;  // at level 3, or at level 1 when expected is 0
};

// Two empty entities are equal as strings and still must not match: a certificate that names
// nobody proves nothing. The last two rows tell apart which of the two lookups failed.
const EntityCase kEntityCases[] = {
    {"SameEntityPasses", "Wendle Adapter", "Wendle Adapter", 0,
     "[VerifyAdapterSignResult] new adapter cert entity ok,Wendle Adapter"},
    {"StrangerIsRefused", "Stranger", "Wendle Adapter", -1,
     "[VerifyAdapterSignResult]new adapter cert entity differs from adapter cert entity"},
    {"EntityComparedWithCase", "wendle adapter", "Wendle Adapter", -1,
     "[VerifyAdapterSignResult]new adapter cert entity differs from adapter cert entity"},
    {"EmptyEntitiesDoNotMatch", "", "", -1,
     "[VerifyAdapterSignResult]new adapter cert entity differs from adapter cert entity"},
    {"NewEntityLookupFails", std::nullopt, "Wendle Adapter", -1,
     "[VerifyAdapterSignResult]get new adapter cert entity failed"},
    {"OldEntityLookupFails", "Wendle Adapter", std::nullopt, -1,
     "[VerifyAdapterSignResult]get adapter cert entity failed"},
};

// Lets GoogleTest print a case by its name. It must stay in the namespace of EntityCase, since it
// is found by argument-dependent lookup.
void PrintTo(const EntityCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the same fixture, so AllGood() and ExpectReleased() are at hand in the
// table-driven test.
class RenewedEntityTest : public VerificationTest,
                          public ::testing::WithParamInterface<EntityCase> {};

TEST_P(RenewedEntityTest, RenewedCertMustNameTheSettingsCertsEntity) {
  const EntityCase& c = GetParam();
  AllGood();
  // One handler answers both lookups and tells them apart by the certificate it is given:
  // "NEWCERT" gets the new entity, any other text the old one. The case is captured by copy.
  component_.On("SOF_GetCertEntity", [c](const Args& args, ComValue* r) {
    const std::optional<std::string>& entity =
        test::Utf16ToUtf8(args.at(0).text) == "NEWCERT" ? c.new_entity : c.old_entity;
    // An absent entity makes the call itself fail, which differs from a successful call that
    // returns an empty text.
    if (!entity) return false;
    *r = ComValue::Text(test::Utf8ToUtf16(*entity));
    return true;
  });
  EXPECT_EQ(VerifyAdapterSignResult(env_.get(), "u", "NEWCERT", "n", "s", "ACERT"), c.expected);
  EXPECT_TRUE(log_.Has(c.expected == 0 ? 1 : 3, c.logged)) << log_.Text();
  // The entity check comes after the signature and before the validity.
  EXPECT_EQ(component_.CallsOf("SOF_VerifySignedData").size(), 1u);
  // Validity is queried once when the entity passes and not at all when it is refused, so a
  // refused certificate ends the verification.
  EXPECT_EQ(component_.CallsOf("SOF_ValidateCert").size(), c.expected == 0 ? 1u : 0u);
  ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, RenewedEntityTest, ::testing::ValuesIn(kEntityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle
