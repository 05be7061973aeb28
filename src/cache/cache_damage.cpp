#include "cache/cache_damage.h"

#include <tinyxml.h>

#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_file.h"
#include "notice/name_constants.h"
#include "platform/log.h"
#include "state/day_throttle.h"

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

bool AskAgainForEveryNotice(Env* env, const XmlFileDocument& file, bool rewrites,
                            const char* operation) {
  // The cache head file lies in the cache file's folder: its path is the
  // cache file's without the file's name.
  const std::string& path = file.path();
  const std::string_view name = kCacheDataFileName;
  const std::string dir = path.ends_with(name) ? path.substr(0, path.size() - name.size())
                                               : path.substr(0, path.rfind(kPathSeparator) + 1);
  if (!RecordCacheDamage(env, dir, /*unless_recorded=*/!rewrites, operation)) {
    WENDLE_LOG(3, "[%s]the request for what the damage of %s took could not be recorded.",
               operation, path.c_str());
    return false;
  }
  WENDLE_LOG(2, "[%s]the next request to the notice server asks for every notice, to have again "
                "what the damage took; the damaged file is kept as %s when the cache file is "
                "rewritten.",
             operation, DamagedCopyPath(path, 0).c_str());
  return true;
}

}  // namespace wendle
