// Creating and calling the certificate component by name through the
// component runtime.
#include <gtest/gtest.h>

#include "cert/cert_component.h"
#include "cert/gbk_messages.h"
#include "scripted_component.h"
#include "tarvel_com.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;

// The scripted answer is built from the second argument, so the expected "1.2.86.11.7.1.8=" prefix
// shows that the arguments arrived in order. Text goes in as GBK bytes, reaches the component as
// wide text, and the wide answer comes back as GBK.
TEST(CertComponentTest, CallsByNameWithArgumentsInOrderAndNarrowsTexts) {
  ScriptedComponent component;
  component.On("SOF_GetCertInfoByOid", [](const ScriptedComponent::Args& args, ComValue* r) {
    *r = ComValue::Text(args[1].text + u"=证书");
    return true;
  });
  auto env = Env::NewPlatformEnv();
  {
    // The inner scope drops cert before the last check, so alive() is read once with the instance
    // held (1) and once after its release (0).
    auto cert = CertComponent::Create(env.get());
    ASSERT_TRUE(cert);
    ComValue result;
    ASSERT_TRUE(cert->Call("SOF_GetCertInfoByOid",
                           {cert->Text(CodePage::kSystem, test::Gbk("甲")),
                            cert->Text(CodePage::kSystem, "1.2.86.11.7.1.8")},
                           &result));
    std::string text;
    ASSERT_TRUE(cert->ResultText(result, &text));
    EXPECT_EQ(text, "1.2.86.11.7.1.8=" + test::Gbk("证书"));
    ASSERT_EQ(component.calls().size(), 1u);
    EXPECT_EQ(component.calls()[0].Text(0), "甲");
    EXPECT_EQ(component.alive(), 1);
  }
  EXPECT_EQ(component.alive(), 0);  // released when dropped
}

// Two ways to fail: a method scripted to fail, and a name the component was never given. Neither
// may leave a value in result.
TEST(CertComponentTest, FailedLookupOrCallIsAFailedCall) {
  ScriptedComponent component;
  component.Fail("SOF_ValidateCert");
  auto env = Env::NewPlatformEnv();
  auto cert = CertComponent::Create(env.get());
  ASSERT_TRUE(cert);
  ComValue result;
  EXPECT_FALSE(cert->Call("SOF_ValidateCert", {}, &result));
  EXPECT_FALSE(cert->Call("NoSuchMethod", {}, &result));
  EXPECT_EQ(result.type, ComValue::Type::kEmpty);
}

TEST(CertComponentTest, ResultMembersReadWhateverTheType) {
  EXPECT_TRUE(CertComponent::ResultIsTrue(ComValue::Bool(true)));
  EXPECT_FALSE(CertComponent::ResultIsTrue(ComValue::Bool(false)));
  // Truth follows the COM convention in which true is -1, so the integer 1 does not count as true,
  // nor does the text "true".
  EXPECT_TRUE(CertComponent::ResultIsTrue(ComValue::Int(-1)));
  EXPECT_FALSE(CertComponent::ResultIsTrue(ComValue::Int(1)));
  EXPECT_FALSE(CertComponent::ResultIsTrue(ComValue::Text(u"true")));
  EXPECT_EQ(CertComponent::ResultInt(ComValue::Int(5)), 5);
  // Text "0" is not parsed, and an empty result does not read as 0, so neither can pass for an
  // integer answer of 0.
  EXPECT_NE(CertComponent::ResultInt(ComValue::Text(u"0")), 0);
  EXPECT_NE(CertComponent::ResultInt(ComValue()), 0);
  auto env = Env::NewPlatformEnv();
  ScriptedComponent component;
  auto cert = CertComponent::Create(env.get());
  std::string text = "unchanged";
  // A result that is not text fails and leaves the output alone; the empty text below is a success
  // and does overwrite it.
  EXPECT_FALSE(cert->ResultText(ComValue(), &text));
  EXPECT_FALSE(cert->ResultText(ComValue::Int(3), &text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(cert->ResultText(ComValue::Text(u""), &text));
  EXPECT_EQ(text, "");
}

TEST(CertComponentTest, CreationFailureLogsInGbk) {
  LogCapture log;
  auto env = Env::NewPlatformEnv();
  {
    // Scoped so that the scripted class is gone before the second attempt, which then has to look
    // for a module.
    ScriptedComponent component;
    component.FailCreation(true);
    EXPECT_EQ(CertComponent::Create(env.get()), nullptr);
  }
  // No registered class and no module where the setting points.
  test::ScopedEnvVar module("WENDLE_CERT_COMPONENT", "/nonexistent/libNoSuch.so");
  EXPECT_EQ(CertComponent::Create(env.get()), nullptr);
  EXPECT_TRUE(log.Has(3, kMsgLoadComponentFailed));
  // Spells the message out, so a change to the constant's wording or encoding fails here.
  EXPECT_TRUE(log.Has(3, test::Gbk("[加载Zandor控件失败]")));
}

TEST(ComponentRuntimeTest, StringsAndVariants) {
  const TcChar text[] = {'a', 0x8BC1, 0};
  TcBstr s = TcSysAllocString(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(TcSysStringLen(s), 2u);
  EXPECT_EQ(TcSysStringLen(nullptr), 0u);
  TcVariant a, b;
  TcVariantInit(&a);
  TcVariantInit(&b);
  a.vt = TC_VT_BSTR;
  // The variant now owns the string, and clearing a releases it; freeing s as well would release
  // it twice.
  a.u.bstrVal = s;
  ASSERT_EQ(TcVariantCopy(&b, &a), TC_S_OK);
  // The copy must have a string of its own, since both variants are cleared below.
  EXPECT_NE(b.u.bstrVal, a.u.bstrVal);
  EXPECT_EQ(b.u.bstrVal[1], 0x8BC1);
  TcVariantClear(&a);
  TcVariantClear(&b);
  EXPECT_EQ(a.vt, TC_VT_EMPTY);
  test::ScopedEnvVar module("WENDLE_CERT_COMPONENT", "/nonexistent/libNoSuch.so");
  // Starts as a non-null dummy, so the null check proves that the failed call reset it.
  TcDispatch* out = reinterpret_cast<TcDispatch*>(1);
  EXPECT_TRUE(TC_FAILED(TcCoCreateInstance("{00000000-0000-0000-0000-000000000000}", nullptr,
                                           TC_CLSCTX_ALL, &out)));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace wendle
