// The calls the end-to-end cache tests drive: the exported functions in
// cache_export_tests, the same flows on the platform Env in cache_tests.
#ifndef WENDLE_TESTS_CACHE_CACHE_CALLS_H_
#define WENDLE_TESTS_CACHE_CACHE_CALLS_H_

#include "WendleBusiness.h"

namespace wendle::test {

struct CacheCalls {
  int (*get_msg_content)(_MsgList_*& head);
  void (*release_msg_content)(_MsgList_* head);
  int (*delete_msg)(const char* id);
};

const CacheCalls& TestedCacheCalls();

}  // namespace wendle::test

#endif  // WENDLE_TESTS_CACHE_CACHE_CALLS_H_
