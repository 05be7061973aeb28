/* The software certificate component (libTarvelSoftKey.so): a certificate
 * component over a key store folder on disk, driven through the component
 * runtime (tarvel_com.h). Its class identifier is the build setting
 * WENDLE_CERT_CLSID.
 *
 * Methods (arguments in order; all texts are UTF-16 TcBstr, a null TcBstr is
 * an empty text; a wrong number of arguments gives TC_E_BADPARAMCOUNT, a
 * wrong type TC_E_TYPEMISMATCH, an unknown name TC_E_UNKNOWNNAME):
 *
 *   SOF_GetUserList() -> text
 *       "<common name>||SK/<device>/<name>" per user certificate, joined by
 *       "&&&", ordered by device then name; "|" and "&" in a common name
 *       become "_". Empty text for an empty or missing store.
 *   GetDeviceInfo(text device, I4 info) -> text
 *       info TARVEL_SOFTKEY_INFO_KEY_ID (116): the device's key identifier.
 *       Other info numbers: TC_E_INVALIDARG. A name that is not a safe path
 *       component: TC_E_INVALIDARG. An unknown device (or one without a key
 *       identifier): TC_E_FAIL.
 *   SOF_ExportUserCert(text certificate identifier) -> text
 *       base64 of the certificate's DER, one line. An identifier that is not
 *       "SK/<device>/<name>": TC_E_INVALIDARG; no such certificate: TC_E_FAIL.
 *   SOF_GetCertInfoByOid(text certificate, text oid) -> text
 *       the extension's value as text (string types decoded to text; other
 *       contents as README.md describes), empty when absent. Malformed
 *       certificate or an oid that is not one: TC_E_INVALIDARG.
 *   SOF_GetCertEntity(text certificate) -> text
 *       the subject's common name, empty when it has none. Malformed
 *       certificate: TC_E_INVALIDARG.
 *   SOF_VerifySignedData(text certificate, text plain, text signature) -> BOOL
 *       TC_VARIANT_TRUE when the base64 |signature| is good over the UTF-8
 *       bytes of |plain|: RSA PKCS#1 v1.5 + SHA-256, ECDSA + SHA-256 (DER),
 *       SM2 + SM3 with distinguishing identifier "1234567812345678".
 *       Everything else, a malformed certificate or signature included, gives
 *       TC_VARIANT_FALSE with TC_S_OK.
 *   SetUserConfig(I4 option, I4 value) -> nothing
 *       accepted and ignored (TC_S_OK).
 *   SOF_ValidateCert(text certificate) -> I4
 *       one of the TARVEL_SOFTKEY_CERT_* codes below (TC_S_OK for the call).
 *   SOF_HashData(I4 algorithm, text base64) -> text
 *       algorithm TARVEL_SOFTKEY_HASH_SHA256 (2): SHA-256 of the decoded
 *       bytes as 64 lowercase hex digits (an empty text hashes zero bytes).
 *       Other algorithms or bad base64: TC_E_INVALIDARG.
 *
 * Settings: WENDLE_SOFTKEY_DIR names the key store folder; without it
 * $XDG_DATA_HOME/Tarvel/SoftKey, else $HOME/.local/share/Tarvel/SoftKey. The
 * folder is looked up when an object is created.
 */
#ifndef TARVEL_SOFTKEY_H_
#define TARVEL_SOFTKEY_H_

/* GetDeviceInfo: the device's key identifier. */
#define TARVEL_SOFTKEY_INFO_KEY_ID 116

/* SOF_HashData: SHA-256, lowercase hex. */
#define TARVEL_SOFTKEY_HASH_SHA256 2

/* Results of SOF_ValidateCert. */
/* The certificate chains to a trust store certificate, every certificate of
 * the chain is within its validity period now, and no CRL of the trust store
 * lists a certificate of the chain. */
#define TARVEL_SOFTKEY_CERT_OK 0
/* The text is not base64 (or PEM) of a certificate. */
#define TARVEL_SOFTKEY_CERT_MALFORMED 1
/* No trust store certificate vouches for it: no issuer found, a self-signed
 * certificate that is not in the trust store, or an issuer's signature that
 * does not verify. */
#define TARVEL_SOFTKEY_CERT_UNTRUSTED 2
/* The certificate, or a certificate of its chain, has expired. */
#define TARVEL_SOFTKEY_CERT_EXPIRED 3
/* The certificate, or a certificate of its chain, is not valid yet. */
#define TARVEL_SOFTKEY_CERT_NOT_YET_VALID 4
/* A CRL in the trust store, signed by the issuer, lists the certificate (or
 * a certificate of its chain). Checked only for an otherwise valid chain. */
#define TARVEL_SOFTKEY_CERT_REVOKED 5
/* Any other verification failure: an issuer that is not a CA, a malformed
 * time or extension, an unsupported algorithm, ... */
#define TARVEL_SOFTKEY_CERT_VERIFY_ERROR 6

#endif /* TARVEL_SOFTKEY_H_ */
