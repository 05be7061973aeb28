// What the calls that load the cache file do when its bytes did not load
// completely (cut short by a disk or a sync tool, say): the damage is logged
// with where the read stopped, a rewrite writes back no notice that the
// damage cut short, and the damage is reported (CacheDamageReporter) so that
// the notice server is asked for every notice at its next request and sends
// again what the damage took (the host read, the delete and a merge of a
// verified reply each report it). The damaged file itself is kept as a
// damaged copy at its next rewrite (XmlFileDocument::Save).
#ifndef WENDLE_CACHE_CACHE_DAMAGE_H_
#define WENDLE_CACHE_CACHE_DAMAGE_H_

#include "cache/cache_document.h"

namespace wendle {

// Whether the last Load of |file| found the cache file damaged: it exists,
// its bytes were read, and they did not load completely. (A file whose
// bytes cannot be read is not damaged in this sense: its notices are there
// once it can be read again.)
bool IsDamagedCache(const XmlFileDocument& file);

// Logs at level 3, under |operation|, that the cache file of |file| is
// damaged and where its read stopped (byte offset, line and column).
// REQUIRES: IsDamagedCache(file).
void LogCacheDamage(const XmlFileDocument& file, const char* operation);

// Removes from the document of |file|, just loaded and damaged, the notice
// whose element the damage cut short, so that no rewrite writes back a
// notice without the texts the damage took (the server sends it whole
// again): the innermost unfinished element that is a "msg" or holds an "id"
// element. Logged at level 2 with the notice's id. Returns whether one was
// removed.
bool DropUnfinishedNotice(XmlFileDocument* file, const char* operation);

// Where a call that finds the cache file damaged reports it: the flow that
// made the call records the find, so that the next request to the notice
// server asks for every notice. Where that request is recorded is the
// flow's business, not the cache's.
class CacheDamageReporter {
 public:
  CacheDamageReporter() = default;
  CacheDamageReporter(const CacheDamageReporter&) = delete;
  CacheDamageReporter& operator=(const CacheDamageReporter&) = delete;
  virtual ~CacheDamageReporter() = default;

  // Records under |operation| that |file| was found damaged (its damage is
  // logged already). |rewrites|: the caller rewrites the damaged file, which
  // hides the damage from later calls. Returns whether the find is
  // recorded; when it is not, a call that would rewrite the damaged file
  // must not, or what the damage took would be lost for good.
  virtual bool ReportDamage(const XmlFileDocument& file, bool rewrites,
                            const char* operation) = 0;
};

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DAMAGE_H_
