// Cache file texts for tests, laid out as the writer lays them out but
// without indentation. Header-only, so that the tests of the exported
// functions need nothing of the library's own code.
#ifndef WENDLE_TESTS_CACHE_CACHE_XML_TEXT_H_
#define WENDLE_TESTS_CACHE_CACHE_XML_TEXT_H_

#include <string>
#include <vector>

#include "notice/msg_item.h"

namespace wendle::test {

// "<msg>" with the six field elements in the writer's order.
inline std::string MsgXml(const MsgItem& item) {
  return "<msg><id>" + item.id + "</id><title>" + item.title + "</title><content>" + item.content +
         "</content><url>" + item.url + "</url><startDate>" + item.startDate +
         "</startDate><endDate>" + item.endDate + "</endDate></msg>";
}

// A cache file holding |msgs| (already XML).
inline std::string CacheXml(const std::string& msgs) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<res><msglist>" + msgs + "</msglist></res>\n";
}

inline std::string CacheXml(const std::vector<MsgItem>& items) {
  std::string msgs;
  for (const MsgItem& item : items) msgs += MsgXml(item);
  return CacheXml(msgs);
}

}  // namespace wendle::test

#endif  // WENDLE_TESTS_CACHE_CACHE_XML_TEXT_H_
