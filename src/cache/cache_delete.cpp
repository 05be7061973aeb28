#include "cache/cache_delete.h"

#include <tinyxml.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cache/cache_damage.h"
#include "cache/cache_document.h"
#include "notice/name_constants.h"
#include "platform/log.h"

namespace wendle {
namespace {

// Calls |visit| with the text of each "id" element among |first| and its
// following sibling elements whose first child is a text node, until
// |visit| returns true. Returns whether it did. The text is the node's
// Value(), up to its first zero byte.
template <typename Visit>
bool AnyIdText(const TiXmlElement* first, Visit&& visit) {
  for (const TiXmlElement* element = first; element != nullptr;
       element = element->NextSiblingElement()) {
    const TiXmlNode* child = element->FirstChild();
    if (child != nullptr && child->ToText() != nullptr && element->ValueStr() == kNameId &&
        visit(std::string_view(child->Value()))) {
      return true;
    }
  }
  return false;
}

// Removes from the loaded document of |file| what DeleteInvaldInMsgCacheDataFile
// removes, with its lines. Returns false when there is no "res" or "msglist",
// and so nothing to rewrite.
bool RemoveListedMsgs(XmlFileDocument* file, const MsgIdList& ids) {
  TiXmlNode* res = file->doc().FirstChildElement(kNameRes.c_str());
  if (res == nullptr) {
    WENDLE_LOG(2, "[DeleteInvaldInMsgCacheDataFile]no find res node.");
    return false;
  }
  TiXmlNode* msglist = res->FirstChildElement(kNameMsgList.c_str());
  if (msglist == nullptr) return false;

  // Taking the ids one after another, each over every "msg", removes a
  // "msg" while the first listed id it carries is taken; later ids, and a
  // repeated id, find it gone. One pass over the "msg" elements finds that
  // id for each of them; sorting by it gives the same order of removal.
  std::unordered_map<std::string_view, size_t> first_position;
  first_position.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) first_position.emplace(ids[i], i);

  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<std::pair<size_t, TiXmlNode*>> removals;
  for (TiXmlNode* msg = msglist->FirstChild(kNameMsg.c_str()); msg != nullptr;
       msg = msg->NextSibling(kNameMsg.c_str())) {
    size_t position = kNone;
    AnyIdText(msg->FirstChildElement(), [&](std::string_view text) {
      auto found = first_position.find(text);
      if (found != first_position.end()) position = std::min(position, found->second);
      return position == 0;
    });
    if (position != kNone) removals.emplace_back(position, msg);
  }
  std::stable_sort(removals.begin(), removals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [position, msg] : removals) {
    WENDLE_LOG(1, "[DeleteInvaldInMsgCacheDataFile]exist invalid msgid, len %s.",
               ids[position].c_str());
    msglist->RemoveChild(msg);  // releases the whole "msg"
  }
  return true;
}

void LogNotWritten(const XmlFileDocument& file, const std::string& error) {
  WENDLE_LOG(3, "[DeleteInvaldInMsgCacheDataFile]cache file %s not written, %s.",
             file.path().c_str(), error.c_str());
}

}  // namespace

int DeleteInvaldInMsgCacheDataFile(Env* env, const MsgIdList& ids, const std::string& path,
                                   CacheDamageReporter* damage) {
  if (ids.empty()) return 0;
  if (!env->FileExists(path)) {
    WENDLE_LOG(3, "[DeleteInvaldInMsgCacheDataFile]%s cache file not exist.", path.c_str());
    return -1;
  }
  std::unique_ptr<XmlFileDocument> file = XmlFileDocument::Create(env, path);
  if (file == nullptr) return -1;
  if (!file->Load() && file->unreadable()) {
    // The file is there but could not be read: nothing can be removed.
    WENDLE_LOG(3, "[DeleteInvaldInMsgCacheDataFile]%s cache file cannot be read.", path.c_str());
    return -1;
  }
  // Otherwise whatever was loaded is searched, but for a notice the damage
  // cut short; the damage is reported, so that the server is asked for what
  // it took, before the rewrite hides it.
  if (IsDamagedCache(*file)) {
    LogCacheDamage(*file, "DeleteInvaldInMsgCacheDataFile");
    DropUnfinishedNotice(file.get(), "DeleteInvaldInMsgCacheDataFile");
    if (!damage->ReportDamage(*file, /*rewrites=*/true, "DeleteInvaldInMsgCacheDataFile")) {
      return -1;
    }
  }
  if (!RemoveListedMsgs(file.get(), ids)) return 0;
  std::string error;
  if (!file->Save(&error)) {  // also when nothing was removed
    LogNotWritten(*file, error);
    return -1;
  }
  return 0;
}

int StageInvalidDeletion(XmlFileDocument* file, const MsgIdList& ids) {
  if (ids.empty()) return 0;
  if (!RemoveListedMsgs(file, ids)) return 0;
  std::string error;
  if (!file->Stage(&error)) {
    LogNotWritten(*file, error);
    return -1;
  }
  return 1;
}

bool SaveStagedDeletion(XmlFileDocument* file, bool with_later_changes) {
  std::string error;
  if (with_later_changes ? file->Save(&error) : file->SaveStaged(&error)) return true;
  LogNotWritten(*file, error);
  return false;
}

}  // namespace wendle
