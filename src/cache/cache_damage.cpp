#include "cache/cache_damage.h"

#include <tinyxml.h>

#include <string>
#include <vector>

#include "notice/name_constants.h"
#include "platform/log.h"

namespace wendle {
namespace {

// The first "id" child element of |element|, or null.
const TiXmlElement* IdElement(const TiXmlElement& element) {
  for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (child->ValueStr() == kNameId) return child;
  }
  return nullptr;
}

}  // namespace

bool IsDamagedCache(const XmlFileDocument& file) { return file.damaged() && !file.unreadable(); }

void LogCacheDamage(const XmlFileDocument& file, const char* operation) {
  const XmlFileDocument::ReadStop stop = file.read_stop();
  // (The log's format is the C runtime's of both systems: no "%zu".)
  auto number = [](size_t n) { return static_cast<unsigned long>(n); };
  WENDLE_LOG(3, "[%s]cache file %s is damaged: its read stopped at byte %lu of %lu (line %lu, "
                "column %lu), %s.",
             operation, file.path().c_str(), number(stop.offset), number(stop.size),
             number(stop.line), number(stop.column), stop.reason.c_str());
}

bool DropUnfinishedNotice(XmlFileDocument* file, const char* operation) {
  std::vector<TiXmlElement*> unfinished = file->UnfinishedElements();
  for (auto it = unfinished.rbegin(); it != unfinished.rend(); ++it) {
    TiXmlElement* element = *it;
    const TiXmlElement* id = IdElement(*element);
    if (element->ValueStr() != kNameMsg && id == nullptr) continue;
    const TiXmlNode* text = id != nullptr ? id->FirstChild() : nullptr;
    if (text != nullptr && text->ToText() != nullptr) {
      WENDLE_LOG(2, "[%s]notice (id %s) cut short by the damage, not written back.", operation,
                 text->Value());
    } else {
      WENDLE_LOG(2, "[%s]notice cut short by the damage before its id, not written back.",
                 operation);
    }
    file->RemoveUnfinished(element);
    return true;
  }
  return false;
}

}  // namespace wendle
