// softkey-tool builds key stores that the component reads: each command is
// run as a program, and its result checked through the component.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "softkey_test_util.h"
#include "tarvel_softkey.h"
#include "test_pki.h"

namespace {

using softkey_test::CallResult;
using softkey_test::Component;
using softkey_test::ScopedEnv;
using softkey_test::TempDir;
using wendle::test::TestPki;
using wendle::test::WriteFile;
using wendle::test::ReadFileOrEmpty;

// The status stays -1 when no pipe could be opened or the shell did not exit normally. None of the
// tests expects -1, so such a run cannot pass for a refusal with 1 or 2.
struct ToolRun {
  int status = -1;  // exit code
  std::string out;  // standard output
};

// Wraps one argument in single quotes for the shell, where bars, blanks and line breaks lose their
// meaning. A single quote inside closes the quoting, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. An empty argument becomes '' and so still counts as an argument.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs the tool; its standard error goes with its output when |with_errors|.
ToolRun RunTool(const std::vector<std::string>& args, bool with_errors = false) {
  std::string command = Quote(SOFTKEY_TOOL_PATH);
  for (const std::string& arg : args) command += " " + Quote(arg);
  // The redirection is added unquoted, after the arguments, so that the shell acts on it. Without
  // errors wanted, they are dropped, and out can be compared exactly with what the tool prints.
  command += with_errors ? " 2>&1" : " 2>/dev/null";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // Called only once the output has been read to its end; waiting for the tool earlier could hang
  // on a full pipe.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives each test an empty store of its own and points WENDLE_SOFTKEY_DIR at it, which is how a
// Component made in the test process finds what the tool wrote. The members depend on their order:
// store_ is a path below tmp_, and store_env_ takes its value from store_.
class SoftKeyToolTest : public ::testing::Test {
 protected:
  SoftKeyToolTest()
      : store_(tmp_.Sub("store")),
        store_env_("WENDLE_SOFTKEY_DIR", store_),
        component_env_("WENDLE_CERT_COMPONENT", std::nullopt) {}

  // Puts the store option before the command, so even an empty argument list reaches the tool as
  // "--store" and a path, with no command.
  ToolRun Tool(std::vector<std::string> args, bool with_errors = false) {
    args.insert(args.begin(), {"--store", store_});
    return RunTool(args, with_errors);
  }

  TempDir tmp_;
  std::string store_;
  ScopedEnv store_env_;
  ScopedEnv component_env_;
};

TEST_F(SoftKeyToolTest, BuildsAStoreTheComponentReads) {
  const std::string ca = tmp_.Sub("demo-ca");
  // With --trust the CA also becomes a trust entry of the store; the user certificate validates
  // below because of it.
  ASSERT_EQ(Tool({"make-ca", ca, "--cn", "Demo CA", "--trust"}).status, 0);
  ASSERT_EQ(Tool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  ToolRun issued = Tool({"issue", "UKEY01", "user", "--cn", "演示用户", "--uid", "UID-演示-1",
                         "--ca", ca + ".pem", "--ca-key", ca + ".key.pem"});
  ASSERT_EQ(issued.status, 0);
  EXPECT_EQ(issued.out, "SK/UKEY01/user\n");
  ASSERT_EQ(Tool({"add-device", "UKEY02", "KEY-0002"}).status, 0);
  // Issued without --ca and --uid, as the counterpart to the first certificate: it must come out
  // as untrusted and with no value for the uid's OID.
  ASSERT_EQ(Tool({"issue", "UKEY02", "self", "--cn", "Self Issued", "--key", "rsa"}).status, 0);

  struct stat key_file {};
  ASSERT_EQ(stat((store_ + "/devices/UKEY01/certs/user.key.pem").c_str(), &key_file), 0);
  // The mask drops the file type bits of st_mode. Private keys must be readable and writable by
  // their owner alone, in the store and beside the CA certificate.
  EXPECT_EQ(key_file.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((ca + ".key.pem").c_str(), &key_file), 0);
  EXPECT_EQ(key_file.st_mode & 0777, 0600u);

  Component component;
  // Each entry is the common name, "||" and the certificate id; "&&&" stands between entries. The
  // ids SK/device/name are the ones that the later calls and the tool's export take.
  EXPECT_EQ(component.Call("SOF_GetUserList").text,
            "演示用户||SK/UKEY01/user&&&Self Issued||SK/UKEY02/self");
  EXPECT_EQ(component.Call("GetDeviceInfo", {std::string("UKEY02"), 116}).text, "KEY-0002");
  std::string user = component.Call("SOF_ExportUserCert", {std::string("SK/UKEY01/user")}).text;
  std::string self = component.Call("SOF_ExportUserCert", {std::string("SK/UKEY02/self")}).text;
  EXPECT_EQ(component.Call("SOF_GetCertInfoByOid", {user, std::string("1.2.86.11.7.1.8")}).text,
            "UID-演示-1");
  EXPECT_EQ(component.Call("SOF_GetCertInfoByOid", {self, std::string("1.2.86.11.7.1.8")}).text,
            "");
  EXPECT_EQ(component.Call("SOF_ValidateCert", {user}).number, TARVEL_SOFTKEY_CERT_OK);
  EXPECT_EQ(component.Call("SOF_ValidateCert", {self}).number, TARVEL_SOFTKEY_CERT_UNTRUSTED);

  ToolRun exported = Tool({"export", "SK/UKEY01/user"});
  EXPECT_EQ(exported.status, 0);
  // The tool prints the same text that the component returns, plus a line end.
  EXPECT_EQ(exported.out, user + "\n");

  ToolRun list = Tool({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("device UKEY01  key id KEY-0001"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("SK/UKEY01/user  CN=演示用户  uid=UID-演示-1"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("trust CN=Demo CA"), std::string::npos) << list.out;
}

TEST_F(SoftKeyToolTest, ImportsCertificatesAndTrustWithCrl) {
  TestPki& pki = TestPki::Get();
  WriteFile(tmp_.Sub("user.pem"), pki.user().Pem());
  WriteFile(tmp_.Sub("user.key.pem"), pki.user().key().PrivateKeyPem());
  // A valid private key, but of another certificate, so the import below is refused for the
  // mismatch and not for an unreadable file.
  WriteFile(tmp_.Sub("other.key.pem"),
            pki.notice(wendle::test::KeyKind::kEc).key().PrivateKeyPem());
  WriteFile(tmp_.Sub("ca.pem"), pki.ca().cert().Pem());
  WriteFile(tmp_.Sub("ca.crl"), pki.crl_pem());

  ASSERT_EQ(Tool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  EXPECT_EQ(
      Tool({"import", "UKEY01", "user", tmp_.Sub("user.pem"), tmp_.Sub("other.key.pem")}).status,
      1);
  // Runs without --force after the refused import, so it also shows that the refusal left no
  // certificate behind under this name.
  ASSERT_EQ(
      Tool({"import", "UKEY01", "user", tmp_.Sub("user.pem"), tmp_.Sub("user.key.pem")}).status, 0);
  ASSERT_EQ(Tool({"trust", tmp_.Sub("ca.pem"), "--crl", tmp_.Sub("ca.crl")}).status, 0);

  Component component;
  EXPECT_EQ(component.Call("SOF_ExportUserCert", {std::string("SK/UKEY01/user")}).text,
            pki.user().Base64());
  EXPECT_EQ(component.Call("SOF_ValidateCert", {pki.user().Base64()}).number,
            TARVEL_SOFTKEY_CERT_OK);
  // The revoked certificate was never imported. It is passed as text, and the result comes from
  // the trusted CA and the CRL stored with it.
  EXPECT_EQ(component.Call("SOF_ValidateCert", {pki.revoked().Base64()}).number,
            TARVEL_SOFTKEY_CERT_REVOKED);
}

TEST_F(SoftKeyToolTest, IssuesSm2Certificates) {
  // SM2 depends on how OpenSSL was built, so the test is skipped where it is missing.
  if (!wendle::test::Sm2Available()) GTEST_SKIP() << "this OpenSSL offers no SM2";
  const std::string ca = tmp_.Sub("sm2-ca");
  ASSERT_EQ(Tool({"make-ca", ca, "--cn", "SM2 CA", "--key", "sm2", "--trust"}).status, 0);
  ASSERT_EQ(Tool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  ASSERT_EQ(Tool({"issue", "UKEY01", "user", "--cn", "SM2 User", "--key", "sm2", "--ca",
                  ca + ".pem", "--ca-key", ca + ".key.pem"})
                .status,
            0);
  Component component;
  std::string user = component.Call("SOF_ExportUserCert", {std::string("SK/UKEY01/user")}).text;
  EXPECT_EQ(component.Call("SOF_ValidateCert", {user}).number, TARVEL_SOFTKEY_CERT_OK);
}

// The status tells two kinds of refusal apart: 2 for a command line that is wrong in itself, such
// as a missing --cn or 0 days, and 1 for a well-formed one that cannot be carried out, such as an
// unknown device or a missing file.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  int status;
};

TEST_F(SoftKeyToolTest, RefusesWhatItCannotDo) {
  // The device must exist, or "x.key" would be refused with the same status 1 for want of a
  // device. That name is refused because keys are stored as name.key.pem, so it would collide with
  // the key of a certificate named x.
  ASSERT_EQ(Tool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  const std::vector<RefusedCase> cases = {
      {"no command", {}, 2},
      {"unknown command", {"frobnicate"}, 2},
      {"unknown option", {"list", "--frob"}, 2},
      {"option of another command", {"list", "--cn", "x"}, 2},
      {"device name climbing out", {"add-device", "../x", "KEY"}, 1},
      {"device name with a bar", {"add-device", "a|b", "KEY"}, 1},
      {"key id of two lines", {"add-device", "UKEY05", "A\nB"}, 1},
      {"issue on unknown device", {"issue", "UKEY09", "user", "--cn", "X"}, 1},
      {"issue without --cn", {"issue", "UKEY01", "user"}, 2},
      {"certificate name of a key file", {"issue", "UKEY01", "x.key", "--cn", "X"}, 1},
      {"--ca without --ca-key", {"issue", "UKEY01", "user", "--cn", "X", "--ca", "ca.pem"}, 2},
      {"unknown key type", {"issue", "UKEY01", "user", "--cn", "X", "--key", "dsa"}, 2},
      {"bad days", {"issue", "UKEY01", "user", "--cn", "X", "--days", "0"}, 2},
      {"import of a missing file", {"import", "UKEY01", "user", "/no/such.pem"}, 1},
      {"export of bad id", {"export", "UKEY01/user"}, 1},
      {"trust of a missing file", {"trust", "/no/such.pem"}, 1},
  };
  for (const RefusedCase& c : cases) {
    // Names the case in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tool(c.args).status, c.status);
  }
  for (const char* option : {"--help", "-h"}) {
    // Run without --store and with standard error dropped, so the usage must come on standard
    // output and need no store.
    ToolRun help = RunTool({option});
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_NE(help.out.find("Usage: softkey-tool"), std::string::npos) << option;
  }
}

// A wrong command line gives its error and where to look, not the whole usage.
TEST_F(SoftKeyToolTest, UsageErrorsNameOnlyTheError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"list", "--frob"}, "softkey-tool: unknown option --frob\n"},
      {{"list", "--trust=yes"}, "softkey-tool: option --trust takes no value\n"},
      {{"issue", "UKEY01", "user", "--cn"}, "softkey-tool: option --cn wants a value\n"},
      {{"frobnicate"}, "softkey-tool: unknown command frobnicate\n"},
  };
  for (const auto& [args, message] : cases) {
    // Both streams are captured and compared as a whole, so any further line on either of them
    // fails the test.
    ToolRun run = Tool(args, true);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.out, message + "see 'softkey-tool --help'\n");
  }
}

// issue, import and make-ca keep an existing certificate and key unless
// told --force.
TEST_F(SoftKeyToolTest, ReplacesCertificatesOnlyWithForce) {
  ASSERT_EQ(Tool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  ASSERT_EQ(Tool({"issue", "UKEY01", "user", "--cn", "First"}).status, 0);
  // The exported text serves as the fingerprint of the stored certificate: it must be the same
  // after the refusal and differ after --force.
  const std::string first = Tool({"export", "SK/UKEY01/user"}).out;
  ToolRun refused = Tool({"issue", "UKEY01", "user", "--cn", "Second"}, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("SK/UKEY01/user exists already: give --force"), std::string::npos)
      << refused.out;
  EXPECT_EQ(Tool({"export", "SK/UKEY01/user"}).out, first);
  EXPECT_EQ(Tool({"issue", "UKEY01", "user", "--cn", "Second", "--force"}).status, 0);
  EXPECT_NE(Tool({"export", "SK/UKEY01/user"}).out, first);

  const std::string ca = tmp_.Sub("ca");
  ASSERT_EQ(Tool({"make-ca", ca, "--cn", "CA"}).status, 0);
  const std::string ca_pem = ReadFileOrEmpty(ca + ".pem");
  EXPECT_EQ(Tool({"make-ca", ca, "--cn", "CA"}).status, 1);
  EXPECT_EQ(ReadFileOrEmpty(ca + ".pem"), ca_pem);
  // The name is the same as before, so the changed file shows that a new certificate was made and
  // not that another name was written.
  EXPECT_EQ(Tool({"make-ca", ca, "--cn", "CA", "--force"}).status, 0);
  EXPECT_NE(ReadFileOrEmpty(ca + ".pem"), ca_pem);
}

TEST_F(SoftKeyToolTest, StoreComesFromTheSettingWithoutOption) {
  // Calls RunTool directly, so no --store is given; the child process inherits WENDLE_SOFTKEY_DIR
  // from the fixture. The component then finds the device there, which shows that both take the
  // setting the same way.
  ASSERT_EQ(RunTool({"add-device", "UKEY01", "KEY-0001"}).status, 0);
  Component component;
  EXPECT_EQ(component.Call("GetDeviceInfo", {std::string("UKEY01"), 116}).text, "KEY-0001");
}

}  // namespace
