// libulvar_dremm.dll over HTTPS under Wine: WinHTTP verifies the server's
// certificate against the system's root store, which holds the test CA
// while these tests run (the program itself puts it there and takes it out,
// see main()). The servers are OpenSSL's on the build machine (see
// fixtures/with_tls_servers.sh): one certified by the test CA, one by a CA
// that no store trusts.
#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdio>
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

// Whether a chain built for |cert| by the system's engine ends in a root
// it trusts: what WinHTTP's verification sees.
bool ChainsToTrustedRoot(PCCERT_CONTEXT cert) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain)) {
    return false;
  }
  const bool trusted = (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT) == 0;
  ::CertFreeCertificateChain(chain);
  return trusted;
}

// Puts the test CA into the machine's root store, or takes it out again,
// and checks the outcome as trust sees it. Run as a program of its own
// before and after the tests: the system's chain engine reads the root
// store once per process, when the process first opens it.
//
// The CA's place is the registry store of the machine's "Root": the system
// store of that name is a collection over it (under Wine also over the
// build machine's own roots), and a deletion through the collection can
// leave the registry's copy, which stays trusted. So both steps work on the
// registry store itself.
bool ChangeTestRoot(bool add) {
  const std::string der = wendle::test::PkiFileText("ca.der");
  PCCERT_CONTEXT ca = ::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  if (ca == nullptr) {
    std::fprintf(stderr, "the test CA's ca.der does not decode\n");
    return false;
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  bool changed = store != nullptr;
  if (changed && add) {
    changed = ::CertAddCertificateContextToStore(store, ca, CERT_STORE_ADD_REPLACE_EXISTING,
                                                 nullptr) != 0;
  } else if (changed) {
    // Every copy: CertDeleteCertificateFromStore frees the context found.
    while (PCCERT_CONTEXT found = ::CertFindCertificateInStore(
               store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ca, nullptr)) {
      if (!::CertDeleteCertificateFromStore(found)) {
        changed = false;
        break;
      }
    }
  }
  if (store != nullptr) ::CertCloseStore(store, 0);  // writes the registry

  // Afterwards, from a fresh look at the registry store and from the chain
  // engine, which this process has not used before.
  bool in_registry = false;
  if (HCERTSTORE reopened = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                            CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG,
                                            L"Root")) {
    if (PCCERT_CONTEXT found = ::CertFindCertificateInStore(reopened, X509_ASN_ENCODING, 0,
                                                            CERT_FIND_EXISTING, ca, nullptr)) {
      in_registry = true;
      ::CertFreeCertificateContext(found);
    }
    ::CertCloseStore(reopened, 0);
  }
  const bool trusted = ChainsToTrustedRoot(ca);
  ::CertFreeCertificateContext(ca);
  if (!changed || in_registry != add || trusted != add) {
    std::fprintf(stderr, "%s the test CA: store changed %d, in the registry store %d, trusted %d\n",
                 add ? "adding" : "removing", changed, in_registry, trusted);
    return false;
  }
  return true;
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
