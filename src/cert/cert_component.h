// The certificate component: one created instance, called by method name.
//
// Each operation that needs the component creates its own instance and
// drops it before it returns; dropping it releases the instance and frees
// the component libraries no longer in use.
#ifndef WENDLE_CERT_CERT_COMPONENT_H_
#define WENDLE_CERT_CERT_COMPONENT_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_object.h"
#include "platform/env.h"

namespace wendle {

class CertComponent {
 public:
  // Creates an instance. On failure logs "[加载Zandor控件失败]" at level 3
  // and returns null.
  static std::unique_ptr<CertComponent> Create(Env* env);

  // Calls |method| with |args| in their natural order (they are handed to the
  // instance last first). The name is widened by the system code page into at
  // most 130 UTF-16 units. Returns false when the name lookup or the call
  // failed; |result| then holds nothing. |args| is taken over: a caller with
  // a long text moves it in.
  bool Call(const char* method, std::vector<ComValue> args, ComValue* result);

  // A text argument widened from |code_page|.
  ComValue Text(CodePage code_page, std::string_view text) const;

  // A text result narrowed by the system code page. Returns false when the
  // result holds no text at all (a null string or another type).
  bool ResultText(const ComValue& result, std::string* text) const;

  // The boolean member of a result: true only for VARIANT_TRUE (-1).
  static bool ResultIsTrue(const ComValue& result);

  // The integer member of a result; a result without one gives -1, so that
  // it never reads as success.
  static int ResultInt(const ComValue& result);

 private:
  CertComponent(Env* env, std::unique_ptr<ComObject> object)
      : env_(env), object_(std::move(object)) {}

  Env* const env_;
  std::unique_ptr<ComObject> object_;
};

}  // namespace wendle

#endif  // WENDLE_CERT_CERT_COMPONENT_H_
