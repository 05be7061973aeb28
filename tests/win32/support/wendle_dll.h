// WendleBusiness.dll as a host built with the platform's compiler uses it:
// loaded by file name from the host's folder, its five functions found by
// their MSVC-decorated names.
#ifndef WENDLE_TESTS_WIN32_SUPPORT_WENDLE_DLL_H_
#define WENDLE_TESTS_WIN32_SUPPORT_WENDLE_DLL_H_

// The system headers without the macros that rename Env methods (the
// fixture of the end-to-end tests brings both).
#include "platform/win32/windows_headers.h"

#include "WendleBusiness.h"

namespace wendle::test {

class WendleDll {
 public:
  using GetConfigFromAdapterFn = int(__cdecl*)(const char*);
  using GetMsgListFromMsgServerFn = int(__cdecl*)(char*);
  using GetMsgContentFromCacheFileFn = int(__cdecl*)(_MsgList_*&);
  using ReleaseMsgContentMemoryFn = void(__cdecl*)(_MsgList_*);
  using DeleteMsgFromCacheFileFn = int(__cdecl*)(const char*);

  WendleDll();  // loads the DLL; loaded() says whether all went well
  ~WendleDll();
  WendleDll(const WendleDll&) = delete;
  WendleDll& operator=(const WendleDll&) = delete;

  // False when the DLL or one of its five exports is missing.
  bool loaded() const;
  DWORD load_error() const { return load_error_; }

  GetConfigFromAdapterFn GetConfigFromAdapter = nullptr;
  GetMsgListFromMsgServerFn GetMsgListFromMsgServer = nullptr;
  GetMsgContentFromCacheFileFn GetMsgContentFromCacheFile = nullptr;
  ReleaseMsgContentMemoryFn ReleaseMsgContentMemory = nullptr;
  DeleteMsgFromCacheFileFn DeleteMsgFromCacheFile = nullptr;

 private:
  HMODULE module_ = nullptr;
  DWORD load_error_ = 0;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_WIN32_SUPPORT_WENDLE_DLL_H_
