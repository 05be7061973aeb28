// What the calls that load the cache file do when its bytes did not load
// completely (cut short by a disk or a sync tool, say): the damage is logged
// with where the read stopped, a rewrite writes back no notice that the
// damage cut short, and the notice server is asked for every notice at its
// next request, so that it sends again what the damage took (the host read,
// the delete and a merge of a verified reply each ask for that). The damaged
// file itself is kept as a damaged copy at its next rewrite
// (XmlFileDocument::Save).
#ifndef WENDLE_CACHE_CACHE_DAMAGE_H_
#define WENDLE_CACHE_CACHE_DAMAGE_H_

#include "cache/cache_document.h"
#include "platform/env.h"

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

// Makes the next request to the notice server ask for every notice
// (RecordCacheDamage on the cache head file beside the cache file), logged
// at level 2 under |operation|. |rewrites|: the caller rewrites the damaged
// file, which hides the damage from later calls. Returns false, logged at
// level 3, when that could not be recorded: a call that would rewrite the
// damaged file must not, or what the damage took would be lost for good.
bool AskAgainForEveryNotice(Env* env, const XmlFileDocument& file, bool rewrites,
                            const char* operation);

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DAMAGE_H_
