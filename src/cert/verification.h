// Signature and certificate verification through the certificate component.
// 0 means good; a component that cannot be created or a call that fails
// gives -1 and never counts as good.
#ifndef WENDLE_CERT_VERIFICATION_H_
#define WENDLE_CERT_VERIFICATION_H_

#include <string>

#include "platform/env.h"

namespace wendle {

// Verifies |sign_value| over |plain_data| (UTF-8, handed to the component as
// its text in the system code page) with |cert|. 0 for a good signature,
// otherwise -1. Plain data whose code-page form is not exactly its own text
// is refused with -1 and a level-3 line before the component is created:
// data that is not well-formed UTF-8 (a stray or cut sequence, an overlong
// form, a surrogate, a code point above U+10FFFF), and data holding a
// character the system code page writes by best fit or as its default, or
// U+0000 (the line names the first such character as U+XXXX and its byte
// offset). Either would verify as another text than the one it is.
int VerifyMsgDataSignResult(Env* env, const std::string& plain_data, const std::string& sign_value,
                            const std::string& cert);

// 0 for a valid certificate, -1 when the component failed, otherwise the
// component's own nonzero code.
int VerifyCertValid(Env* env, const std::string& cert);

// Verifies an adapter reply: the signature over url + notice cert + new
// adapter cert, by the new adapter certificate when there is one (else by
// |adapter_cert| from the settings file), and that certificate's validity.
// A renewed certificate must also name the same entity (SOF_GetCertEntity)
// as |adapter_cert|: a certificate cannot vouch for itself. Gives 0 when all
// holds, the first failing step's nonzero result otherwise (-1 for an entity
// that differs or cannot be read).
int VerifyAdapterSignResult(Env* env, const std::string& url, const std::string& new_adapter_cert,
                            const std::string& notice_server_cert, const std::string& sign_value,
                            const std::string& adapter_cert);

}  // namespace wendle

#endif  // WENDLE_CERT_VERIFICATION_H_
