// A host program of the message-notice library: the README's snippet as a
// whole program. It fetches the notice server's configuration for the key
// KEY-0001, fetches new notices, prints the notices valid today and deletes
// the notice N2, printing each result (0 is success).
//
// Build it against an installed tree with CMake (CMakeLists.txt beside it)
// or pkg-config, as the README's "Installing and linking" says; run it
// beside its quillane.ini. Exits 0 when every call gave 0.
#include <cstdio>

#include "WendleBusiness.h"

namespace {

const char* Or(const char* text, const char* fallback) { return text != nullptr ? text : fallback; }

// One notice: id, dates, title, then its url and content indented.
void show(const char* id, const char* title, const char* content, const char* url,
          const char* start, const char* end) {
  std::printf("notice %s (%s to %s): %s\n", Or(id, "?"), Or(start, "?"), Or(end, "?"), Or(title, ""));
  if (url != nullptr) std::printf("  %s\n", url);
  if (content != nullptr) std::printf("  %s\n", content);
}

}  // namespace

int main() {
  int failures = 0;

  int rc = GetConfigFromAdapter("KEY-0001");     // once a day per certificate is enough
  std::printf("GetConfigFromAdapter: %d\n", rc);
  failures += rc != 0;
  char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE] = {};  // 64 bytes, zero included
  rc = GetMsgListFromMsgServer(server_time);      // may be called with nullptr
  std::printf("GetMsgListFromMsgServer: %d, server time '%s'\n", rc, server_time);
  failures += rc != 0;

  _MsgList_* list = nullptr;                      // must be null on entry
  if (GetMsgContentFromCacheFile(list) == 0) {
    for (_MsgList_* n = list; n != nullptr; n = n->next) {
      show(n->id, n->title, n->content, n->url, n->startDate, n->endDate);  // any may be null
    }
    ReleaseMsgContentMemory(list);                // the list is yours until you hand it back
  } else {
    std::printf("GetMsgContentFromCacheFile failed\n");
    ++failures;
  }
  rc = DeleteMsgFromCacheFile("N2");
  std::printf("DeleteMsgFromCacheFile: %d\n", rc);
  failures += rc != 0;
  return failures == 0 ? 0 : 1;
}
