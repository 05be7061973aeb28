// SOF_ValidateCert on Windows: the chain is built here from the key store's
// trust anchors with crypt32's signature and time checks, so that the result
// depends only on the store, never on the system's own root store.
#include "crypto_win32.h"
#include "tarvel_softkey.h"

namespace tarvel::softkey {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Longer chains than this are not built.
constexpr size_t kMaxChain = 16;

bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded, b->pbCertEncoded);
}

bool SignedBy(PCCERT_CONTEXT subject, PCCERT_CONTEXT issuer) {
  return ::CertCompareCertificateName(kEncoding, &subject->pCertInfo->Issuer,
                                      &issuer->pCertInfo->Subject) &&
         ::CryptVerifyCertificateSignatureEx(
             0, kEncoding, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT, const_cast<CERT_CONTEXT*>(subject),
             CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(issuer), 0, nullptr);
}

// Whether |cert| may issue certificates: a keyUsage without certificate
// signing says no; then basicConstraints decides; without it a self-issued
// version 1 certificate, or one whose keyUsage allows signing certificates.
bool IsCa(PCCERT_CONTEXT cert) {
  const CERT_INFO* info = cert->pCertInfo;
  BYTE usage[2] = {0, 0};
  const bool has_usage =
      ::CertGetIntendedKeyUsage(kEncoding, const_cast<CERT_INFO*>(info), usage, sizeof usage);
  if (has_usage && (usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) == 0) return false;
  PCERT_EXTENSION constraints =
      ::CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
  if (constraints != nullptr) {
    CERT_BASIC_CONSTRAINTS2_INFO value{};
    DWORD size = sizeof value;
    if (!::CryptDecodeObjectEx(kEncoding, X509_BASIC_CONSTRAINTS2, constraints->Value.pbData,
                               constraints->Value.cbData, 0, nullptr, &value, &size)) {
      return false;
    }
    return value.fCA != FALSE;
  }
  if (info->dwVersion == CERT_V1 &&
      ::CertCompareCertificateName(kEncoding, const_cast<CERT_NAME_BLOB*>(&info->Issuer),
                                   const_cast<CERT_NAME_BLOB*>(&info->Subject))) {
    return true;
  }
  return has_usage;
}

bool IsRevoked(PCCERT_CONTEXT cert, PCCERT_CONTEXT issuer, const std::vector<Crl>& crls) {
  for (const Crl& listed : crls) {
    PCCRL_CONTEXT crl = listed.context.get();
    if (!::CertCompareCertificateName(kEncoding, &crl->pCrlInfo->Issuer, &cert->pCertInfo->Issuer)) {
      continue;
    }
    if (!::CryptVerifyCertificateSignatureEx(
            0, kEncoding, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CRL, const_cast<CRL_CONTEXT*>(crl),
            CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(issuer), 0, nullptr)) {
      continue;
    }
    PCRL_ENTRY entry = nullptr;
    if (::CertFindCertificateInCRL(cert, crl, 0, nullptr, &entry) && entry != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

int ValidateCertificate(PCCERT_CONTEXT cert, const std::vector<CertPtr>& anchors,
                        const std::vector<Crl>& crls) {
  // The chain up to the first certificate that is itself an anchor: every
  // certificate of the trust store is one, a self-signed root or not.
  std::vector<PCCERT_CONTEXT> chain{cert};
  for (;;) {
    PCCERT_CONTEXT current = chain.back();
    bool anchored = false;
    for (const CertPtr& anchor : anchors) anchored = anchored || SameCertificate(current, anchor.get());
    if (anchored) break;
    if (chain.size() == kMaxChain) return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
    PCCERT_CONTEXT issuer = nullptr;
    for (const CertPtr& anchor : anchors) {
      if (SignedBy(current, anchor.get())) {
        issuer = anchor.get();
        break;
      }
    }
    if (issuer == nullptr) return TARVEL_SOFTKEY_CERT_UNTRUSTED;
    chain.push_back(issuer);
  }
  for (size_t i = 1; i < chain.size(); ++i) {
    if (!IsCa(chain[i])) return TARVEL_SOFTKEY_CERT_VERIFY_ERROR;
  }
  // Validity periods from the top down, as the chain is walked.
  for (size_t i = chain.size(); i-- > 0;) {
    LONG when = ::CertVerifyTimeValidity(nullptr, chain[i]->pCertInfo);
    if (when < 0) return TARVEL_SOFTKEY_CERT_NOT_YET_VALID;
    if (when > 0) return TARVEL_SOFTKEY_CERT_EXPIRED;
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (IsRevoked(chain[i], chain[i + 1], crls)) return TARVEL_SOFTKEY_CERT_REVOKED;
  }
  return TARVEL_SOFTKEY_CERT_OK;
}

}  // namespace tarvel::softkey
