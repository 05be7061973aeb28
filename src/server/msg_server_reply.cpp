// The notice server's reply: the bytes from the first "<msglist" to the end
// of the last "</msglist>" are what the server signed; "res"/"signValue"
// holds the signature. Only after the signature checks out is the list read,
// and only from those bytes.
#include "server/msg_server_reply.h"

#include <tinyxml.h>

#include <optional>
#include <string_view>
#include <utility>

#include "cert/verification.h"
#include "notice/name_constants.h"
#include "platform/log.h"
#include "server/reply_document.h"
#include "state/cache_head_file.h"

namespace wendle {
namespace {

constexpr char kMsgListOpen[] = "<msglist";
constexpr char kMsgListClose[] = "</msglist>";
constexpr size_t kMsgListCloseLength = sizeof(kMsgListClose) - 1;
constexpr char kLastTime[] = "lastTime";

// What a verified list hands back.
struct ListContent {
  MsgList msgs;
  MsgIdList invalid_ids;
  std::optional<std::string> server_time;
};

bool IsNamed(const TiXmlElement* element, const std::string& name) {
  return element->ValueStr() == name;
}

// Cuts the signed data from |reply|: the bytes from the first "<msglist"
// through the last "</msglist>" as they stand (empty when that closing tag
// ends before the opening one starts). Then parses the whole reply into
// |doc| and reads the text of its first "res"/"signValue" ("" when it has
// none). Returns -100 without "<msglist", -1 without "</msglist>", without
// that node or for a reply nested too deep, otherwise 0.
int ParseMsgListSignDataAndValue(const std::string& reply, std::string* sign_data,
                                 std::string* sign_value, TiXmlDocument* doc) {
  size_t open = reply.find(kMsgListOpen);
  if (open == std::string::npos) {
    WENDLE_LOG(3, "[ParseMsgListSignDataAndValue]not find <msglist.");
    return -100;
  }
  size_t close = reply.rfind(kMsgListClose);
  if (close == std::string::npos) {
    WENDLE_LOG(3, "[ParseMsgListSignDataAndValue]not find </msglist>.");
    return -1;
  }
  if (close + kMsgListCloseLength > open) {
    sign_data->assign(reply, open, close + kMsgListCloseLength - open);
  } else {
    sign_data->clear();
  }
  if (!ParseReplyDocument("ReadSignValueNodeXml", reply, doc, XmlReading::kUtf8)) return -1;
  const TiXmlNode* res = doc->FirstChild(kNameRes);
  if (res == nullptr) return -1;
  const TiXmlNode* sign = res->FirstChild(kNameSignValue);
  if (sign == nullptr) return -1;
  const char* text = ReplyNodeText(sign);
  sign_value->assign(text != nullptr ? text : "");
  return 0;
}

// Whether the "msglist" node is of the accepted type (no "type", or
// "notice"); takes its "currentTime" into |*server_time|. A node that is not
// an element has no attributes.
bool ParseMsgListAttrs(const TiXmlNode* msglist, std::optional<std::string>* server_time) {
  const TiXmlElement* element = msglist->ToElement();
  if (element == nullptr) return true;
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    if (attribute->Name() == kNameType) {
      if (attribute->Value() != kNameNotice) return false;
    } else if (attribute->Name() == kNameCurrentTime) {
      *server_time = attribute->Value();
    }
  }
  return true;
}

// Reads one message from |first| (the first child element of a "msg", or
// null) and its following siblings; appends it when its id is not empty.
void ReadOneMsgNodeXml(const TiXmlElement* first, MsgList* new_msgs) {
  MsgItem item;
  for (const TiXmlElement* element = first; element != nullptr;
       element = element->NextSiblingElement()) {
    const char* text = element->GetText();
    if (text == nullptr) continue;
    WENDLE_LOG(1, "[ReadOneMsgNodeXml]key %s value %s.", element->Value(), text);
    if (IsNamed(element, kNameId)) {
      item.id = text;
    } else if (IsNamed(element, kNameTitle)) {
      item.title = text;
    } else if (IsNamed(element, kNameContent)) {
      item.content = text;
    } else if (IsNamed(element, kNameUrl)) {
      item.url = text;
    } else if (IsNamed(element, kNameStartDate)) {
      item.startDate = text;
    } else if (IsNamed(element, kNameEndDate)) {
      item.endDate = text;
    }
  }
  if (!item.id.empty()) new_msgs->push_back(std::move(item));
}

// Appends the parts of the node's text between the ";" separators, empty
// parts included; a node without text appends nothing.
void ReadInvalidMsgNodeXml(const TiXmlNode* invalid, MsgIdList* invalid_ids) {
  const char* text = ReplyNodeText(invalid);
  if (text == nullptr) {
    WENDLE_LOG(2, "[ReadInvalidMsgNodeXml]invalid msg content is null.");
    return;
  }
  WENDLE_LOG(1, "[ReadInvalidMsgNodeXml]invalid msg content, %s.", text);
  // Every ";" ends an identifier, empty ones included; nothing is trimmed.
  std::string_view rest(text);
  for (size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
       semicolon = rest.find(';')) {
    invalid_ids->emplace_back(rest.substr(0, semicolon));
    rest.remove_prefix(semicolon + 1);
  }
  invalid_ids->emplace_back(rest);
}

// Reads the verified list: the first top-level "msglist" of |sign_data|,
// which must be the tree that the first "res"/"msglist" of |doc| (the whole
// reply's parse) is. Hands back its messages, its first "invalidMsgIds" and
// its "currentTime". Returns 0, -1 (no "res" or "res"/"msglist" in |doc|, or
// that node differs from the signed list) or -2 (a "type" other than
// "notice"). |doc| is cleared once it has been compared.
int ParseMsgListData(TiXmlDocument* doc, const std::string& sign_data, ListContent* content) {
  const TiXmlNode* res = doc->FirstChild(kNameRes);
  if (res == nullptr) return -1;
  const TiXmlNode* named = res->FirstChild(kNameMsgList);
  if (named == nullptr) return -1;

  TiXmlDocument signed_doc;
  if (!ParseReplyDocument("ParseMsgListData", sign_data, &signed_doc, XmlReading::kUtf8)) {
    return -1;
  }
  const TiXmlNode* msglist = signed_doc.FirstChild(kNameMsgList);
  if (msglist == nullptr || !SameXmlNode(*named, *msglist)) {
    // The list the reply's structure names is not the one that was signed:
    // someone changed the reply on its way.
    WENDLE_LOG(3, "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.");
    return -1;
  }
  // Everything that is handed back comes from the signed bytes alone.
  doc->Clear();
  if (!ParseMsgListAttrs(msglist, &content->server_time)) {
    WENDLE_LOG(3, "[ParseMsgListData]ParseMsgListAttrs error,not notice type.");
    return -2;
  }
  for (const TiXmlNode* msg = msglist->FirstChild(kNameMsg); msg != nullptr;
       msg = msg->NextSibling(kNameMsg)) {
    WENDLE_LOG(1, "[ParseMsgListData]Read one msg node xml.");
    ReadOneMsgNodeXml(msg->FirstChildElement(), &content->msgs);
  }
  const TiXmlNode* invalid = msglist->FirstChild("invalidMsgIds");
  if (invalid != nullptr) ReadInvalidMsgNodeXml(invalid, &content->invalid_ids);
  return 0;
}

}  // namespace

int DecryptRetMsgData(Env* env, MsgList* new_msgs, MsgIdList* invalid_ids, const std::string& dir,
                      const std::string& reply, std::string* server_time) {
  std::string sign_data;
  std::string sign_value;
  TiXmlDocument doc;
  int result = ParseMsgListSignDataAndValue(reply, &sign_data, &sign_value, &doc);
  if (result == -100) {
    WENDLE_LOG(3, "[DecryptRetMsgData]call ParseMsgListSignValue ok, no message list content.");
    return 0;
  }
  if (result != 0) {
    WENDLE_LOG(3, "[DecryptRetMsgData]call ParseMsgListSignValue failed, error %d.", result);
    return result;
  }
  WENDLE_LOG(1, "[DecryptRetMsgData]call ParseMsgListSignValue ok.");
  WENDLE_LOG(1, "[DecryptRetMsgData]SignData %s.", sign_data.c_str());
  WENDLE_LOG(1, "[DecryptRetMsgData]SignValue %s.", sign_value.c_str());
  if (sign_data.empty() || sign_value.empty()) {
    WENDLE_LOG(3, "[DecryptRetMsgData] sign data or sign value must not be null.");
    return 1;
  }

  // Read afresh for every reply: the configuration flow may have stored a
  // new certificate since the last one.
  std::string cert = ReadAdapterCacheKey(env, dir, "NoticeServerCert");
  if (cert.empty()) {
    WENDLE_LOG(3, "[DecryptRetMsgData] not find cert in WendleCacheHead.ini file.");
    return 1;
  }
  result = VerifyMsgDataSignResult(env, sign_data, sign_value, cert);
  if (result != 0) {
    WENDLE_LOG(3, "[DecryptRetMsgData]call VerifyMsgDataSign failed, error %d.", result);
    return result;
  }
  WENDLE_LOG(1, "[DecryptRetMsgData]call VerifyMsgDataSign ok.");

  ListContent content;
  result = ParseMsgListData(&doc, sign_data, &content);
  if (result != 0) return result;
  // The caller records the server time once it has merged the list: a value
  // the cache head file refuses would fail that record after the cache file
  // was changed. Refused here, the reply changes nothing.
  std::string why;
  if (content.server_time &&
      !IsStorableNoticeHeadValue(env, kLastTime, *content.server_time, &why)) {
    WENDLE_LOG(3,
               "[DecryptRetMsgData]currentTime %s cannot be stored as %s in %s, %s; reply "
               "refused.",
               LoggedValue(*content.server_time).c_str(), kLastTime,
               CacheHeadFilePath(dir).c_str(), why.c_str());
    return -1;
  }
  for (MsgItem& item : content.msgs) new_msgs->push_back(std::move(item));
  for (std::string& id : content.invalid_ids) invalid_ids->push_back(std::move(id));
  if (content.server_time) *server_time = std::move(*content.server_time);
  return 0;
}

}  // namespace wendle
