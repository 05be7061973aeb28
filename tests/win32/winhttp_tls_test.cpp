// libulvar_dremm.dll over HTTPS under Wine: WinHTTP verifies the server's
// certificate against the system's root store, which holds the test CA
// while these tests run (the program itself puts it there and takes it out,
// see main()). The servers are OpenSSL's on the build machine (see
// fixtures/with_tls_servers.sh): one certified by the test CA, one by a CA
// that no store trusts.
#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_pki_files.h"
#include "ulvar.h"
#include "../../certclient/http/ulvar_test_util.h"

namespace {

using ulvar_test::Outcome;
using ulvar_test::RunExchange;

std::string ReplyUrl(const char* port_variable) {
  const char* port = std::getenv(port_variable);
  return std::string("https://127.0.0.1:") + (port != nullptr ? port : "0") + "/reply.xml";
}

// Puts the test CA into the machine's root store, or takes it out again.
// Run as a program of its own before and after the tests: the system's
// chain engine reads the root store once per process, when the process
// first opens it.
bool ChangeTestRoot(bool add) {
  std::string der = wendle::test::PkiFileText("ca.der");
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return false;
  PCCERT_CONTEXT cert = nullptr;
  bool ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                               reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, &cert) != 0;
  if (ok && !add) {
    ok = ::CertDeleteCertificateFromStore(cert) != 0;  // frees the context
    cert = nullptr;
  }
  if (cert != nullptr) ::CertFreeCertificateContext(cert);
  ::CertCloseStore(store, 0);
  return ok;
}

TEST(UlvarWinHttpTlsTest, ServerIsTrustedThroughTheSystemsRootStore) {
  ASSERT_NE(std::getenv("WENDLE_TLS_TRUSTED_PORT"), nullptr) << "run through with_tls_servers.sh";
  const std::string trusted = ReplyUrl("WENDLE_TLS_TRUSTED_PORT");
  const std::string untrusted = ReplyUrl("WENDLE_TLS_UNTRUSTED_PORT");

  Outcome outcome = RunExchange({{"ServerHost", trusted}, {"ServerTimeout", "20"}});
  EXPECT_EQ(outcome.code, ULVAR_OK);
  EXPECT_EQ(outcome.body, "<res>over TLS</res>\n");

  // The same server software with a certificate no store vouches for.
  Outcome refused = RunExchange({{"ServerHost", untrusted}, {"ServerTimeout", "20"}});
  EXPECT_EQ(refused.code, ULVAR_E_TLS);
  EXPECT_EQ(refused.body, "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--add-test-root" ||
                    std::string(argv[1]) == "--remove-test-root")) {
    return ChangeTestRoot(std::string(argv[1]) == "--add-test-root") ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
