// A host program built against the installed package: runs both flows and
// the read, and prints each result and the ids of the notices listed.
//
//   host KEYID
#include <cstdio>

#include "WendleBusiness.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host KEYID\n");
    return 2;
  }
  int config = GetConfigFromAdapter(argv[1]);
  std::printf("config %d\n", config);
  char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE] = {};
  int fetch = GetMsgListFromMsgServer(server_time);
  std::printf("fetch %d\n", fetch);
  _MsgList_* list = nullptr;
  int read = GetMsgContentFromCacheFile(list);
  std::printf("list %d\n", read);
  for (_MsgList_* node = list; node != nullptr; node = node->next) {
    std::printf("notice %s\n", node->id != nullptr ? node->id : "");
  }
  ReleaseMsgContentMemory(list);
  return config == 0 && fetch == 0 && read == 0 ? 0 : 1;
}
