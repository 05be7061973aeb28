#include "cache_count.h"

#include <tinyxml.h>

#include <vector>

namespace wendle_tool {

CacheCount CountCachedNotices(const std::string& path, const std::string& id) {
  CacheCount count;
  TiXmlDocument doc(path);
  if (path.empty() || !doc.LoadFile()) return count;
  count.loaded = true;
  // Depth first with a stack of its own: the depth is bounded by memory only.
  std::vector<const TiXmlElement*> pending;
  for (const TiXmlElement* e = doc.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    pending.push_back(e);
  }
  while (!pending.empty()) {
    const TiXmlElement* element = pending.back();
    pending.pop_back();
    bool notice = false, matched = false;
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
      pending.push_back(child);
      const TiXmlNode* text = child->FirstChild();
      if (child->ValueStr() == "id" && text != nullptr && text->ToText() != nullptr &&
          text->Value()[0] != '\0') {
        notice = true;
        matched = matched || (!id.empty() && id == text->Value());
      }
    }
    count.notices += notice;
    count.with_id += matched;
  }
  return count;
}

}  // namespace wendle_tool
