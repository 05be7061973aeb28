#include "cache/cache_merge.h"

#include <tinyxml.h>

#include <utility>

#include "cache/cache_damage.h"
#include "cache/cache_delete.h"
#include "cache/cache_document.h"
#include "cache/cache_reader.h"
#include "cache/cache_writer.h"
#include "notice/name_constants.h"
#include "platform/log.h"

namespace wendle {
namespace {

// The merge the steps belong to, as the log names it.
constexpr char kMerge[] = "CopeWithMsgContentFromMsgServer";

}  // namespace

CacheMerge::CacheMerge(std::unique_ptr<XmlFileDocument> file) : file_(std::move(file)) {}

CacheMerge::~CacheMerge() = default;

std::unique_ptr<CacheMerge> CacheMerge::Open(Env* env, const std::string& path) {
  std::unique_ptr<XmlFileDocument> file = XmlFileDocument::Create(env, path);
  if (file == nullptr) {
    WENDLE_LOG(3, "[%s]%s cache file cannot be read.", kMerge, path.c_str());
    return nullptr;
  }
  std::unique_ptr<CacheMerge> cache(new CacheMerge(std::move(file)));
  // A missing file loads as an empty document, as one that holds nothing.
  if (!cache->file_->Load()) cache->unreadable_ = cache->file_->unreadable();
  // A damaged file is merged as far as it was read, without the notice the
  // damage cut short, which the server sends whole again.
  cache->damaged_ = IsDamagedCache(*cache->file_);
  if (cache->damaged_) {
    LogCacheDamage(*cache->file_, kMerge);
    DropUnfinishedNotice(cache->file_.get(), kMerge);
  }
  return cache;
}

bool CacheMerge::ReadIds(MsgIdList* ids) const {
  if (GetOldMsgListCacheData(file_->doc(), ids) != 0 && unreadable_) {
    WENDLE_LOG(3, "[%s]%s cache file cannot be read.", kMerge, file_->path().c_str());
    return false;
  }
  return true;
}

bool CacheMerge::StageDeletion(const MsgIdList& delete_ids) {
  const int staged = StageInvalidDeletion(file_.get(), delete_ids);
  if (staged < 0) {
    WENDLE_LOG(3, "[%s]delete invalid msg from cache data failed.", kMerge);
    return false;
  }
  deletion_staged_ = deletion_staged_ || staged > 0;
  return true;
}

bool CacheMerge::Append(const MsgList& list) {
  if (list.empty()) return true;
  if (AddNewMsgListToCacheDataFile(file_.get(), list) != 0) {
    WENDLE_LOG(3, "[%s]add new msglist to cache data failed.", kMerge);
    return false;
  }
  appended_ = true;
  return true;
}

bool CacheMerge::Commit() {
  if (deletion_staged_) {
    // The staged bytes hold the deletion alone; after an addition the
    // document as it now is holds both.
    if (!SaveStagedDeletion(file_.get(), /*with_later_changes=*/appended_)) {
      WENDLE_LOG(3, "[%s]delete invalid msg from cache data failed.", kMerge);
      return false;
    }
    return true;
  }
  if (appended_) {
    if (!SaveAppendedMsgList(file_.get())) {
      WENDLE_LOG(3, "[%s]add new msglist to cache data failed.", kMerge);
      return false;
    }
    return true;
  }
  // A damaged file is rewritten also when the reply changes nothing, so
  // that the damage is met once; one without "res" holds nothing to write
  // back (the first notice added gives it the skeleton).
  if (damaged_ && file_->doc().FirstChildElement(kNameRes.c_str()) != nullptr) {
    std::string error;
    if (!file_->Save(&error)) {
      WENDLE_LOG(3, "[%s]damaged cache file %s not rewritten, %s.", kMerge,
                 file_->path().c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace wendle
