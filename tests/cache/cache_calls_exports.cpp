// The exported functions of libWendleBusiness.so.
#include "cache_calls.h"

namespace wendle::test {

const CacheCalls& TestedCacheCalls() {
  static const CacheCalls calls{GetMsgContentFromCacheFile, ReleaseMsgContentMemory,
                                DeleteMsgFromCacheFile};
  return calls;
}

}  // namespace wendle::test
