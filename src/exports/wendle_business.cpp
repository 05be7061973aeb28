// The five exported functions. Each starts the log, runs its flow on this
// system's Env, writes the log to disk and returns the flow's code. Nothing is kept between calls,
// and no exception leaves the library: exhausted memory ends the call with -1.
#include <new>
#include <utility>

#include "WendleBusiness.h"
#include "cache/msg_list.h"
#include "exports/flows.h"
#include "platform/log.h"

namespace wendle {
namespace {

template <typename Flow>
int RunFlow(const char* function, Flow&& flow) noexcept {
  try {
    std::unique_ptr<Env> env = Env::NewPlatformEnv();
    return flow(env.get());
  } catch (...) {
    // Only exhausted memory gets here; the log may still work.
    LogOutputA(kLogModule, kLogSourceExports, __LINE__, 3, "[%s]out of memory.", function);
    return -1;
  }
}

// Runs |flow| as RunFlow does, then writes the log's buffered lines to disk:
// when the call returns, its log is in the file, even if the host crashes
// next.
template <typename Flow>
int RunGuarded(const char* function, Flow&& flow) noexcept {
  int result = RunFlow(function, std::forward<Flow>(flow));
  LogFlushA();
  return result;
}

}  // namespace
}  // namespace wendle

using wendle::kLogModule;
using wendle::RunGuarded;

WENDLE_API int GetConfigFromAdapter(const char* szKeyID) {
  LogInitializeA(kLogModule);
  return RunGuarded("GetConfigFromAdapter", [&](wendle::Env* env) {
    return wendle::RunGetConfigFromAdapter(env, szKeyID);
  });
}

WENDLE_API int GetMsgListFromMsgServer(char* szServerTime) {
  LogInitializeA(kLogModule);
  return RunGuarded("GetMsgListFromMsgServer", [&](wendle::Env* env) {
    return wendle::RunGetMsgListFromMsgServer(env, szServerTime);
  });
}

WENDLE_API int GetMsgContentFromCacheFile(_MsgList_*& pMsgList) {
  LogInitializeA(kLogModule);
  _MsgList_* built = nullptr;
  int result = RunGuarded("GetMsgContentFromCacheFile", [&](wendle::Env* env) {
    if (pMsgList != nullptr) return wendle::RunGetMsgContentFromCacheFile(env, pMsgList);
    return wendle::RunGetMsgContentFromCacheFile(env, built);
  });
  if (pMsgList != nullptr) return result;
  if (result == 0) {
    pMsgList = built;
  } else {
    // A list left half-built by exhausted memory is not handed over.
    wendle::FreeMsgList(built);
  }
  return result;
}

WENDLE_API void ReleaseMsgContentMemory(_MsgList_* pMsgList) {
  wendle::FreeMsgList(pMsgList);
  LogFlushA();
}

WENDLE_API int DeleteMsgFromCacheFile(const char* strMsgId) {
  LogInitializeA(kLogModule);
  return RunGuarded("DeleteMsgFromCacheFile", [&](wendle::Env* env) {
    return wendle::RunDeleteMsgFromCacheFile(env, strMsgId);
  });
}
