// The methods of the software certificate component, by name, over one key
// store: one table for both platforms, which each platform's dispatch object
// (module.cpp, component_object.cpp) calls. Arguments arrive as the caller
// wrote them (first argument first), already checked against the method's
// argument kinds.
#ifndef TARVEL_SOFTKEY_METHODS_H_
#define TARVEL_SOFTKEY_METHODS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "key_store.h"
#include "tarvel_com.h"

namespace tarvel::softkey {

// A method's value: nothing, a UTF-8 text, a boolean or an integer.
struct NoValue {};
struct BoolValue {
  bool value;
};
using MethodValue = std::variant<NoValue, std::string, BoolValue, int32_t>;

// One argument: a text (converted to UTF-8) or an integer.
struct MethodArg {
  std::string text;
  int32_t number = 0;
};

enum class ArgKind { kText, kInt };

inline constexpr uint32_t kMaxArgs = 3;

struct MethodInfo {
  const char* name;
  uint32_t argc;
  ArgKind args[kMaxArgs];
  // Gives TC_S_OK with |value| set, or a failure code.
  TcResult (*call)(const KeyStore& store, const std::vector<MethodArg>& args, MethodValue* value);
};

// The method table; a method's dispatch number is its index plus one.
std::span<const MethodInfo> Methods();

}  // namespace tarvel::softkey

#endif  // TARVEL_SOFTKEY_METHODS_H_
