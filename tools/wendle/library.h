// libWendleBusiness.so, loaded at run time and called by its exported names.
#ifndef WENDLE_TOOLS_WENDLE_LIBRARY_H_
#define WENDLE_TOOLS_WENDLE_LIBRARY_H_

#include <string>

#include "WendleBusiness.h"

namespace wendle_tool {

class Library {
 public:
  // Loads |path|; check ok() and error().
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  int (*GetConfigFromAdapter)(const char*) = nullptr;
  int (*GetMsgListFromMsgServer)(char*) = nullptr;
  int (*GetMsgContentFromCacheFile)(_MsgList_*&) = nullptr;
  void (*ReleaseMsgContentMemory)(_MsgList_*) = nullptr;
  int (*DeleteMsgFromCacheFile)(const char*) = nullptr;
  // The log library's flush, reached through the library's own imports;
  // null when it offers none.
  void (*LogFlushA)() = nullptr;

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
};

}  // namespace wendle_tool

#endif  // WENDLE_TOOLS_WENDLE_LIBRARY_H_
