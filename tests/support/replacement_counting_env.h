// The platform's Env with its file replacements counted and, on demand,
// refused as a full disk refuses them. POSIX only.
#ifndef WENDLE_TESTS_SUPPORT_REPLACEMENT_COUNTING_ENV_H_
#define WENDLE_TESTS_SUPPORT_REPLACEMENT_COUNTING_ENV_H_

#include <string>
#include <string_view>

#include "platform/posix/posix_env.h"

namespace wendle::test {

class ReplacementCountingEnv : public PosixEnv {
 public:
  bool ReplaceFile(const std::string& path, std::string_view contents,
                   std::string* error) override {
    ++replacements;
    if (refuse) {
      if (error != nullptr) *error = "No space left on device";
      return false;
    }
    return PosixEnv::ReplaceFile(path, contents, error);
  }
  int replacements = 0;
  bool refuse = false;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_REPLACEMENT_COUNTING_ENV_H_
