// The flows behind GetMsgContentFromCacheFile, ReleaseMsgContentMemory and
// DeleteMsgFromCacheFile, each on a fresh platform Env as the exported
// functions run them.
#include <memory>

#include "cache_calls.h"
#include "exports/flows.h"
#include "cache/msg_list.h"

namespace wendle::test {

const CacheCalls& TestedCacheCalls() {
  static const CacheCalls calls{
      [](_MsgList_*& head) {
        std::unique_ptr<Env> env = Env::NewPlatformEnv();
        return RunGetMsgContentFromCacheFile(env.get(), head);
      },
      [](_MsgList_* head) { FreeMsgList(head); },
      [](const char* id) {
        std::unique_ptr<Env> env = Env::NewPlatformEnv();
        return RunDeleteMsgFromCacheFile(env.get(), id);
      }};
  return calls;
}

}  // namespace wendle::test
