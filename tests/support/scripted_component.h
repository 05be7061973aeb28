// A certificate component that answers each method as the test says,
// registered in this process under the component's class identifier, so
// that the library under test creates it like the real one.
//
//   ScriptedComponent component;
//   component.OnText("SOF_GetUserList", "user||SK/dev1/cert1");
//   component.On("SOF_ValidateCert", [](const Args&, ComValue* r) { *r = ComValue::Int(5); return true; });
//   component.Fail("SOF_ExportUserCert");
//
// Methods without an answer fail their name lookup. Every call is recorded
// with its arguments in their natural order.
#ifndef WENDLE_TESTS_SUPPORT_SCRIPTED_COMPONENT_H_
#define WENDLE_TESTS_SUPPORT_SCRIPTED_COMPONENT_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com_object.h"

namespace wendle::test {

class ScriptedComponent {
 public:
  using Args = std::vector<ComValue>;
  // Gives the result; returning false fails the call.
  using Handler = std::function<bool(const Args& args, ComValue* result)>;

  struct Call {
    std::string method;
    Args args;
    // Text arguments as UTF-8 (empty for other kinds).
    std::string Text(size_t index) const;
  };

  // Registers the class; only one ScriptedComponent may exist at a time.
  ScriptedComponent();
  ~ScriptedComponent();
  ScriptedComponent(const ScriptedComponent&) = delete;
  ScriptedComponent& operator=(const ScriptedComponent&) = delete;

  void On(const std::string& method, Handler handler);
  // Answers with a text given in UTF-8 (sent as UTF-16).
  void OnText(const std::string& method, const std::string& utf8);
  // The call succeeds but gives no text at all.
  void OnNoText(const std::string& method);
  void OnInt(const std::string& method, int32_t value);
  void OnBool(const std::string& method, bool value);
  // The method is found, but its call fails.
  void Fail(const std::string& method);
  // Creation fails (as a component that is not installed).
  void FailCreation(bool fail) { fail_creation_ = fail; }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> CallsOf(const std::string& method) const;
  int created() const { return created_; }
  int alive() const { return alive_; }

  struct Object;  // the registered class's instances

 private:
  static int Create(const char* clsid, void** out);

  std::map<std::string, Handler> handlers_;
  std::vector<Call> calls_;
  bool fail_creation_ = false;
  int created_ = 0;
  int alive_ = 0;
  uint32_t cookie_ = 0;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_SCRIPTED_COMPONENT_H_
