// The record of a damaged cache file in the cache head file beside it: while
// it stands, the requests to the notice server ask for every notice, so that
// the server sends again what the damage took (RecordCacheDamage).
#ifndef WENDLE_EXPORTS_CACHE_DAMAGE_RECORD_H_
#define WENDLE_EXPORTS_CACHE_DAMAGE_RECORD_H_

#include <string>
#include <utility>

#include "cache/cache_damage.h"
#include "platform/env.h"

namespace wendle {

class HeadFileDamageRecord final : public CacheDamageReporter {
 public:
  // |dir| is the cache directory, ending with the path separator: the one
  // whose cache file the reported calls load. REQUIRES: |env| outlives the
  // object.
  HeadFileDamageRecord(Env* env, std::string dir) : env_(env), dir_(std::move(dir)) {}

  // Records the find in the cache head file (RecordCacheDamage, holding its
  // rewrite lock): a call that rewrites the damaged file counts its find; one
  // that leaves the file as it is writes nothing when a find is recorded
  // already. Logged at level 2 under |operation|, with the name the damaged
  // file is kept as at its next rewrite; a find that could not be recorded
  // at level 3.
  bool ReportDamage(const XmlFileDocument& file, bool rewrites, const char* operation) override;

 private:
  Env* const env_;
  const std::string dir_;
};

}  // namespace wendle

#endif  // WENDLE_EXPORTS_CACHE_DAMAGE_RECORD_H_
