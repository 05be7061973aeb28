#include "library.h"

#include <dlfcn.h>

namespace wendle_tool {
namespace {

// The names a host built against WendleBusiness.h imports.
constexpr char kGetConfig[] = "_Z20GetConfigFromAdapterPKc";
constexpr char kGetMsgList[] = "_Z23GetMsgListFromMsgServerPc";
constexpr char kGetContent[] = "_Z26GetMsgContentFromCacheFileRP9_MsgList_";
constexpr char kRelease[] = "_Z23ReleaseMsgContentMemoryP9_MsgList_";
constexpr char kDelete[] = "_Z22DeleteMsgFromCacheFilePKc";

template <typename Function>
bool Resolve(void* handle, const char* name, Function* function, std::string* error) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *error = std::string("missing export ") + name;
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

Library::Library(const std::string& path) : path_(path) {
  // The library stays loaded until the process ends, as in most hosts: its
  // dependencies' destructors then run at exit, after the leak check of a
  // sanitizer build. Unloaded earlier, a dependency whose thread-local data
  // its destructor first touches (the TLS stack's) leaves a dynamic TLS
  // block that GCC 12's leak checker measures from the heap around it, and
  // walks a bogus range wherever that block starts a heap page.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : "cannot load " + path;
    return;
  }
  if (Resolve(handle_, kGetConfig, &GetConfigFromAdapter, &error_) &&
      Resolve(handle_, kGetMsgList, &GetMsgListFromMsgServer, &error_) &&
      Resolve(handle_, kGetContent, &GetMsgContentFromCacheFile, &error_) &&
      Resolve(handle_, kRelease, &ReleaseMsgContentMemory, &error_) &&
      Resolve(handle_, kDelete, &DeleteMsgFromCacheFile, &error_)) {
    LogFlushA = reinterpret_cast<void (*)()>(dlsym(handle_, "LogFlushA"));
  }
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace wendle_tool
