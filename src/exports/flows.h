// The flows behind the exported functions, on a given Env so that tests can
// run them with a changed clock, folder or component. Each returns the
// exported function's result code; see WendleBusiness.h.
#ifndef WENDLE_EXPORTS_FLOWS_H_
#define WENDLE_EXPORTS_FLOWS_H_

#include "WendleBusiness.h"
#include "platform/env.h"

namespace wendle {

int RunGetConfigFromAdapter(Env* env, const char* key_id);
int RunGetMsgListFromMsgServer(Env* env, char* server_time);
int RunGetMsgContentFromCacheFile(Env* env, _MsgList_*& head);
int RunDeleteMsgFromCacheFile(Env* env, const char* msg_id);

}  // namespace wendle

#endif  // WENDLE_EXPORTS_FLOWS_H_
