// What the scripted component answers, and what it recorded: the same on
// every system (the class registration lives beside the system's COM).
#include "scripted_component.h"
#include "test_env.h"

namespace wendle::test {

std::string ScriptedComponent::Call::Text(size_t index) const {
  if (index >= args.size() || args[index].type != ComValue::Type::kText) return {};
  return Utf16ToUtf8(args[index].text);
}

void ScriptedComponent::On(const std::string& method, Handler handler) {
  handlers_[method] = std::move(handler);
}

void ScriptedComponent::OnText(const std::string& method, const std::string& utf8) {
  std::u16string text = Utf8ToUtf16(utf8);
  On(method, [text](const Args&, ComValue* r) {
    *r = ComValue::Text(text);
    return true;
  });
}

void ScriptedComponent::OnNoText(const std::string& method) {
  On(method, [](const Args&, ComValue* r) {
    *r = ComValue();
    return true;
  });
}

void ScriptedComponent::OnInt(const std::string& method, int32_t value) {
  On(method, [value](const Args&, ComValue* r) {
    *r = ComValue::Int(value);
    return true;
  });
}

void ScriptedComponent::OnBool(const std::string& method, bool value) {
  On(method, [value](const Args&, ComValue* r) {
    *r = ComValue::Bool(value);
    return true;
  });
}

void ScriptedComponent::Fail(const std::string& method) {
  On(method, [](const Args&, ComValue*) { return false; });
}

std::vector<ScriptedComponent::Call> ScriptedComponent::CallsOf(const std::string& method) const {
  std::vector<Call> out;
  for (const Call& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

}  // namespace wendle::test
