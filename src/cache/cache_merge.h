// The cache file as one merge of a notice-server reply changes it: loaded
// once, changed in memory by the merge's steps, and written at most once, by
// Commit. Where one step would have
// saved the file and the next loaded it again, the document is staged
// (XmlFileDocument::Stage): replaced by what that load would read, so that
// each step sees the file as it would be on disk.
//
//   std::unique_ptr<CacheMerge> cache = CacheMerge::Open(env, path);
//   cache->ReadIds(&old_ids);          // GetOldMsgListCacheData
//   cache->StageDeletion(delete_ids);  // DeleteInvaldInMsgCacheDataFile
//   cache->ReadIds(&old_ids);          // the file after the deletion
//   cache->Append(add_list);           // AddNewMsgListToCacheDataFile
//   cache->Commit();                   // the one write
//
// Failures are logged at level 3 under "[CopeWithMsgContentFromMsgServer]",
// the merge they belong to, after the line of the step that failed.
#ifndef WENDLE_CACHE_CACHE_MERGE_H_
#define WENDLE_CACHE_CACHE_MERGE_H_

#include <memory>
#include <string>

#include "notice/msg_item.h"
#include "platform/env.h"

namespace wendle {

class XmlFileDocument;

class CacheMerge {
 public:
  // Loads the cache file at |path|; a missing file loads as an empty
  // document. A damaged file (cache_damage.h) has its damage logged and the
  // notice the damage cut short removed from the document, so that no
  // rewrite writes it back. Returns null, logged ("cache file cannot be
  // read"), when no document can be created. REQUIRES: |env| outlives the
  // object; the caller holds the file's rewrite lock from Open to Commit
  // when other callers may change the file (platform/rewrite_lock.h), so
  // that neither a deletion nor an addition of another call is lost.
  static std::unique_ptr<CacheMerge> Open(Env* env, const std::string& path);

  ~CacheMerge();
  CacheMerge(const CacheMerge&) = delete;
  CacheMerge& operator=(const CacheMerge&) = delete;

  // Whether Open found the file damaged: read, but not loaded completely.
  bool damaged() const { return damaged_; }
  // The loaded file, for the report of its damage.
  const XmlFileDocument& file() const { return *file_; }

  // The ids of the cached messages in file order, as the document now is
  // (GetOldMsgListCacheData, with its lines); empty without a cache file or
  // with one that holds no element. Returns false, logged, when the file
  // exists but its bytes could not be read: merging against an empty list
  // would leave invalid messages in it and add cached ones again.
  bool ReadIds(MsgIdList* ids) const;

  // Removes the messages that carry an id of |delete_ids| as
  // DeleteInvaldInMsgCacheDataFile removes them, with its lines, the
  // rewrite staged. Returns false, logged, when the stage failed; the file
  // is then as Open found it.
  bool StageDeletion(const MsgIdList& delete_ids);

  // Appends |list| to the document as AddNewMsgListToCacheDataFile appends
  // it, with its lines. Returns false, logged, when it fails. An empty list
  // changes nothing.
  bool Append(const MsgList& list);

  // The one write: the document as the steps left it replaces the file
  // (atomically, a damaged file kept aside first, see XmlFileDocument::Save)
  // when a step changed it, or when the file was found damaged and holds a
  // "res" (so that the damage is met once; a file without "res" holds
  // nothing to write back). Returns false when the write failed, logged as
  // the failure of the first step that changed the document (the deletion,
  // else the addition, else the damaged file's rewrite); the file is then
  // as Open found it.
  bool Commit();

 private:
  explicit CacheMerge(std::unique_ptr<XmlFileDocument> file);

  const std::unique_ptr<XmlFileDocument> file_;
  bool unreadable_ = false;
  bool damaged_ = false;
  bool deletion_staged_ = false;
  bool appended_ = false;
};

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_MERGE_H_
