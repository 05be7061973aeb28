// Base64DecodeAndHashServerCert over a scripted component.
#include <gtest/gtest.h>

#include <string>

#include "cert/cert_hash.h"
#include "cert/gbk_messages.h"
#include "scripted_component.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;

class CertHashTest : public ::testing::Test {
 protected:
  LogCapture log_;
  ScriptedComponent component_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
};

TEST_F(CertHashTest, HashIsPassedOnUnchanged) {
  component_.OnText("SOF_HashData", "aB3+/xYz==");
  std::string hash;
  EXPECT_EQ(Base64DecodeAndHashServerCert(env_.get(), "MIIC cert\r\n", &hash), 0);
  EXPECT_EQ(hash, "aB3+/xYz==");
  auto calls = component_.CallsOf("SOF_HashData");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[0].type, ComValue::Type::kInt);
  EXPECT_EQ(calls[0].args[0].number, 2);
  EXPECT_EQ(calls[0].Text(1), "MIIC cert\r\n");
  EXPECT_TRUE(log_.Has(1, "[Base64DecodeAndHashServerCert]adapter server cert,MIIC cert"));
  EXPECT_TRUE(log_.Has(1, "[Base64DecodeAndHashServerCert]hashvalue,aB3+/xYz=="));
  EXPECT_EQ(component_.alive(), 0);
}

TEST_F(CertHashTest, EmptyHashTextIsAnEmptyHash) {
  component_.OnText("SOF_HashData", "");
  std::string hash;
  EXPECT_EQ(Base64DecodeAndHashServerCert(env_.get(), "c", &hash), 0);
  EXPECT_EQ(hash, "");
  EXPECT_TRUE(log_.Has(1, "[Base64DecodeAndHashServerCert]hashvalue,"));
}

TEST_F(CertHashTest, FailedOrTextlessHashGivesMinusOne) {
  for (bool fail : {true, false}) {
    if (fail) {
      component_.Fail("SOF_HashData");
    } else {
      component_.OnNoText("SOF_HashData");
    }
    std::string hash;
    EXPECT_EQ(Base64DecodeAndHashServerCert(env_.get(), "c", &hash), -1) << fail;
    EXPECT_EQ(hash, "");
  }
  EXPECT_TRUE(log_.Has(3, "[SOF_HashFile]"));
  EXPECT_FALSE(log_.Has("hashvalue"));
  EXPECT_EQ(component_.alive(), 0);
}

TEST_F(CertHashTest, ComponentThatCannotBeCreatedGivesMinusOne) {
  component_.FailCreation(true);
  std::string hash;
  EXPECT_EQ(Base64DecodeAndHashServerCert(env_.get(), "c", &hash), -1);
  EXPECT_EQ(hash, "");
  EXPECT_TRUE(log_.Has(3, kMsgLoadComponentFailed));
}

}  // namespace
}  // namespace wendle
