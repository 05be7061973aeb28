// The notice server's reply: the bytes from the first "<msglist" to the end
// of the last "</msglist>" are what the server signed; "res"/"signValue"
// holds the signature. Only after the signature checks out is the list read,
// and only from those bytes.
#include "server/msg_server_reply.h"

#include <tinyxml.h>

#include "cache/name_constants.h"
#include "cert/verification.h"
#include "platform/log.h"
#include "server/reply_document.h"
#include "state/cache_head_file.h"

namespace wendle {
namespace {

constexpr char kMsgListOpen[] = "<msglist";
constexpr char kMsgListClose[] = "</msglist>";
constexpr size_t kMsgListCloseLength = sizeof(kMsgListClose) - 1;

bool IsNamed(const TiXmlElement* element, const std::string& name) {
  return element->ValueStr() == name;
}

// The steps below take the reply's document parsed once: both parse the
// same text in the same way (and so pass or fail the nesting bound alike),
// so the document of the first serves the second.

// ReadSignValueNodeXml on the parsed reply.
int ReadSignValueNode(const TiXmlDocument& doc, std::string* sign_value) {
  const TiXmlNode* res = doc.FirstChild(kNameRes);
  if (res == nullptr) return -1;
  const TiXmlNode* sign = res->FirstChild(kNameSignValue);
  if (sign == nullptr) return -1;
  const char* text = ReplyNodeText(sign);
  sign_value->assign(text != nullptr ? text : "");
  return 0;
}

// ParseMsgListSignDataAndValue that leaves the reply's document in |*doc|:
// on a result of 0 it is the reply parsed.
int ParseSignDataAndValue(const std::string& reply, std::string* sign_data,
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
  // The signed bytes exactly as they stand. A last "</msglist>" that ends
  // before the first "<msglist" starts encloses nothing: no signed data.
  if (close + kMsgListCloseLength > open) {
    sign_data->assign(reply, open, close + kMsgListCloseLength - open);
  } else {
    sign_data->clear();
  }
  if (!ParseReplyDocument("ReadSignValueNodeXml", reply, doc)) return -1;
  return ReadSignValueNode(*doc, sign_value);
}

// ParseMsgListData on the reply's document |doc|, parsed from |reply|.
int ParseListData(const std::string& reply, const TiXmlDocument& doc,
                  const std::string& sign_data, MsgList* new_msgs, MsgIdList* invalid_ids,
                  std::string* server_time);

}  // namespace

int ReadSignValueNodeXml(const std::string& reply, std::string* sign_value) {
  TiXmlDocument doc;
  if (!ParseReplyDocument("ReadSignValueNodeXml", reply, &doc)) return -1;
  return ReadSignValueNode(doc, sign_value);
}

int ParseMsgListSignDataAndValue(const std::string& reply, std::string* sign_data,
                                 std::string* sign_value) {
  TiXmlDocument doc;
  return ParseSignDataAndValue(reply, sign_data, sign_value, &doc);
}

bool ParseMsgListAttrs(const TiXmlNode* msglist, std::string* server_time) {
  const TiXmlElement* element = msglist->ToElement();
  if (element == nullptr) return true;
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    if (attribute->Name() == kNameType) {
      if (attribute->Value() != kNameNotice) return false;
    } else if (attribute->Name() == kNameCurrentTime) {
      server_time->assign(attribute->Value());
    }
  }
  return true;
}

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

int ParseMsgListData(const std::string& reply, const std::string& sign_data, MsgList* new_msgs,
                     MsgIdList* invalid_ids, std::string* server_time) {
  TiXmlDocument doc;
  if (!ParseReplyDocument("ParseMsgListData", reply, &doc)) return -1;
  return ParseListData(reply, doc, sign_data, new_msgs, invalid_ids, server_time);
}

namespace {

int ParseListData(const std::string& reply, const TiXmlDocument& doc,
                  const std::string& sign_data, MsgList* new_msgs, MsgIdList* invalid_ids,
                  std::string* server_time) {
  const TiXmlNode* res = doc.FirstChild(kNameRes);
  if (res == nullptr) return -1;
  const TiXmlNode* named = res->FirstChild(kNameMsgList);
  if (named == nullptr) return -1;

  // Everything that is handed back comes from the signed bytes alone, read
  // as the reply's own parse read its "res".
  TiXmlDocument signed_doc;
  if (!ParseReplyDocument("ParseMsgListData", sign_data, &signed_doc,
                          ReplyEncodingAt(reply, doc, res))) {
    return -1;
  }
  const TiXmlNode* msglist = signed_doc.FirstChild(kNameMsgList);
  if (msglist == nullptr || !SameXmlNode(*named, *msglist)) {
    // The list the reply's structure names is not the one that was signed:
    // someone changed the reply on its way.
    WENDLE_LOG(3, "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.");
    return -1;
  }
  if (!ParseMsgListAttrs(msglist, server_time)) {
    WENDLE_LOG(3, "[ParseMsgListData]ParseMsgListAttrs error,not notice type.");
    return -2;
  }
  for (const TiXmlNode* msg = msglist->FirstChild(kNameMsg); msg != nullptr;
       msg = msg->NextSibling(kNameMsg)) {
    WENDLE_LOG(1, "[ParseMsgListData]Read one msg node xml.");
    ReadOneMsgNodeXml(msg->FirstChildElement(), new_msgs);
  }
  const TiXmlNode* invalid = msglist->FirstChild("invalidMsgIds");
  if (invalid != nullptr) ReadInvalidMsgNodeXml(invalid, invalid_ids);
  return 0;
}

}  // namespace

int DecryptRetMsgData(Env* env, MsgList* new_msgs, MsgIdList* invalid_ids, const std::string& dir,
                      const std::string& reply, std::string* server_time) {
  std::string sign_data;
  std::string sign_value;
  // The reply is parsed once, for the sign value and for the list.
  TiXmlDocument doc;
  int result = ParseSignDataAndValue(reply, &sign_data, &sign_value, &doc);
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
  return ParseListData(reply, doc, sign_data, new_msgs, invalid_ids, server_time);
}

}  // namespace wendle
