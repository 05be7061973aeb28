#include "wendle_dll.h"

namespace wendle::test {

namespace {

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

WendleDll::WendleDll() {
  module_ = ::LoadLibraryA("WendleBusiness.dll");
  if (module_ == nullptr) load_error_ = ::GetLastError();
  GetConfigFromAdapter = Find<GetConfigFromAdapterFn>(module_, "?GetConfigFromAdapter@@YAHPBD@Z");
  GetMsgListFromMsgServer =
      Find<GetMsgListFromMsgServerFn>(module_, "?GetMsgListFromMsgServer@@YAHPAD@Z");
  GetMsgContentFromCacheFile = Find<GetMsgContentFromCacheFileFn>(
      module_, "?GetMsgContentFromCacheFile@@YAHAAPAU_MsgList_@@@Z");
  ReleaseMsgContentMemory =
      Find<ReleaseMsgContentMemoryFn>(module_, "?ReleaseMsgContentMemory@@YAXPAU_MsgList_@@@Z");
  DeleteMsgFromCacheFile =
      Find<DeleteMsgFromCacheFileFn>(module_, "?DeleteMsgFromCacheFile@@YAHPBD@Z");
}

WendleDll::~WendleDll() {
  if (module_ != nullptr) ::FreeLibrary(module_);
}

bool WendleDll::loaded() const {
  return GetConfigFromAdapter != nullptr && GetMsgListFromMsgServer != nullptr &&
         GetMsgContentFromCacheFile != nullptr && ReleaseMsgContentMemory != nullptr &&
         DeleteMsgFromCacheFile != nullptr;
}

}  // namespace wendle::test
