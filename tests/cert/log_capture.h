// The log capture these tests use: the library's lines are read from a
// fresh folder per test.
#ifndef WENDLE_TESTS_CERT_LOG_CAPTURE_H_
#define WENDLE_TESTS_CERT_LOG_CAPTURE_H_

#include "platform/log.h"
#include "test_env.h"
#include "zandor_log.h"

namespace wendle::test {

// LogCapture points the log setting at a new folder; the log library reads
// its settings again only at LogInitializeA, which the exported functions
// call and these tests, calling the subsystem directly, must call themselves.
class CertLogCapture : public LogCapture {
 public:
  CertLogCapture() { LogInitializeA(kLogModule); }
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_CERT_LOG_CAPTURE_H_
