#include "exports/cache_damage_record.h"

#include "cache/cache_document.h"
#include "platform/log.h"
#include "state/day_throttle.h"

namespace wendle {

bool HeadFileDamageRecord::ReportDamage(const XmlFileDocument& file, bool rewrites,
                                        const char* operation) {
  const std::string& path = file.path();
  if (!RecordCacheDamage(env_, dir_, /*unless_recorded=*/!rewrites, operation)) {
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
