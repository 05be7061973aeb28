#include "cache/cache_writer.h"

#include <tinyxml.h>

#include <memory>

#include "cache/cache_document.h"
#include "cache/cache_text.h"
#include "notice/name_constants.h"
#include "platform/log.h"

namespace wendle {
namespace {

// Links |child| as the last child of |parent|, which owns it from then on.
template <typename Node>
Node* LinkLast(TiXmlNode* parent, std::unique_ptr<Node> child) {
  Node* raw = child.release();
  parent->LinkEndChild(raw);
  return raw;
}

void AppendField(TiXmlElement* msg, const std::string& name, const std::string& value) {
  auto element = std::make_unique<TiXmlElement>(name);
  element->LinkEndChild(NewCacheText(value).release());
  LinkLast(msg, std::move(element));
}

void LogNotWritten(const XmlFileDocument& file, const std::string& error) {
  WENDLE_LOG(3, "[AddNewMsgListToCacheDataFile]cache file %s not written, %s.",
             file.path().c_str(), error.c_str());
}

}  // namespace

int InsertOneNewMsgNodeData(const MsgItem& item, TiXmlElement* msg) {
  WENDLE_LOG(1, "[InsertOneNewMsgNodeData]add sub node data into msg node.");
  AppendField(msg, kNameId, item.id);
  WENDLE_LOG(1, "[InsertOneNewMsgNodeData]msg_id %s.", item.id.c_str());
  AppendField(msg, kNameTitle, item.title);
  AppendField(msg, kNameContent, item.content);
  AppendField(msg, kNameUrl, item.url);
  AppendField(msg, kNameStartDate, item.startDate);
  AppendField(msg, kNameEndDate, item.endDate);
  return 0;
}

int AddNewMsgListToCacheDataFile(XmlFileDocument* file, const MsgList& list) {
  if (list.empty()) return 0;
  TiXmlNode* res = file->doc().FirstChildElement(kNameRes.c_str());
  if (res == nullptr) {
    WENDLE_LOG(2, "[AddNewMsgListToCacheDataFile]no find res node.");
    // The skeleton follows whatever the document holds.
    TiXmlDocument& doc = file->doc();
    LinkLast(&doc, std::make_unique<TiXmlDeclaration>("1.0", "utf-8", ""));
    TiXmlElement* new_res = LinkLast(&doc, std::make_unique<TiXmlElement>(kNameRes));
    LinkLast(new_res, std::make_unique<TiXmlElement>(kNameMsgList));
    // The messages go into the file as it will be on disk. The same object
    // stages it, so that a damaged original is kept aside only once.
    std::string error;
    if (!file->Stage(&error)) {
      LogNotWritten(*file, error);
      return -1;
    }
    res = file->doc().FirstChildElement(kNameRes.c_str());
    if (res == nullptr) return -1;  // the skeleton could not be read back; not built twice
  }
  TiXmlNode* msglist = res->FirstChildElement(kNameMsgList.c_str());
  if (msglist == nullptr) msglist = LinkLast(res, std::make_unique<TiXmlElement>(kNameMsgList));

  WENDLE_LOG(1, "[AddNewMsgListToCacheDataFile]add msg count %d.", static_cast<int>(list.size()));
  for (const MsgItem& item : list) {
    auto msg = std::make_unique<TiXmlElement>(kNameMsg);
    InsertOneNewMsgNodeData(item, msg.get());
    LinkLast(msglist, std::move(msg));
  }
  return 0;
}

bool SaveAppendedMsgList(XmlFileDocument* file) {
  std::string error;
  if (file->Save(&error)) return true;
  LogNotWritten(*file, error);
  return false;
}

}  // namespace wendle
