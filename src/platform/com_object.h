// A created component instance, called by dispatch number (IDispatch).
#ifndef WENDLE_PLATFORM_COM_OBJECT_H_
#define WENDLE_PLATFORM_COM_OBJECT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace wendle {

// A method argument or result: a 32-bit integer, a boolean or a wide string.
struct ComValue {
  enum class Type { kEmpty, kInt, kBool, kText };

  static ComValue Int(int32_t value) { return ComValue{Type::kInt, value, {}}; }
  static ComValue Bool(bool value) { return ComValue{Type::kBool, value ? -1 : 0, {}}; }
  static ComValue Text(std::u16string value) { return ComValue{Type::kText, 0, std::move(value)}; }

  Type type = Type::kEmpty;
  int32_t number = 0;   // kInt, or kBool as -1 (true) / 0 (false)
  std::u16string text;  // kText; a null string arrives as kEmpty
};

class ComObject {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  // Releases the instance, then frees the component libraries no longer in
  // use (CoFreeUnusedLibraries).
  virtual ~ComObject() = default;

  // GetIDsOfNames for one name, locale 0x400. False on a failed result.
  virtual bool GetIDsOfNames(const std::u16string& name, int32_t* dispid) = 0;

  // Invoke with DISPATCH_METHOD, locale 0x400, no named arguments.
  // |reversed_args| holds the arguments last first, as IDispatch takes them.
  // False on a failed result; |result| then holds nothing.
  virtual bool Invoke(int32_t dispid, const std::vector<ComValue>& reversed_args,
                      ComValue* result) = 0;
};

}  // namespace wendle

#endif  // WENDLE_PLATFORM_COM_OBJECT_H_
