// The notice server's reply: the bytes from the first "<msglist" to the end
// of the last "</msglist>" are what the server signed; "res"/"signValue"
// holds the signature. Only after the signature checks out is the list read,
// and only from those bytes.
#include "server/msg_server_reply.h"

#include <tinyxml.h>

#include <string_view>
#include <utility>

#include "cache/name_constants.h"
#include "cache/xml_nesting.h"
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

// The reply parsed for the sign value and the list. Either |doc| is the
// whole reply parsed, or (|list| not null) |doc| is the reply parsed with
// its signed bytes stood in for by a placeholder and |list| is the signed
// list, parsed once from those bytes (see ParseAroundSignedList).
struct ReplyParse {
  TiXmlDocument doc;
  TiXmlDocument signed_doc;
  const TiXmlElement* list = nullptr;
};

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

// The reply's signed list parsed once, not twice.
//
// The whole reply is parsed for "res"/"signValue" and to learn which list
// "res" names; the signed bytes are parsed again for the list handed back,
// which must be the same tree. Where the reply has the usual layout, one
// parse of the signed bytes serves both: the reply is parsed with the
// signed bytes [begin, end) replaced by a placeholder, an empty "msglist"
// element whose attribute holds more characters than all the reply after
// those bytes (so no element of the reply can pass for it), and the signed
// bytes are parsed alone as one element. When
//   - the placeholder is the first "msglist" child of the first "res" (so
//     TinyXML, having read the same bytes before |begin|, starts an element
//     there in the whole reply too: each of its choices before |begin| looks
//     at most at the eight bytes "<msglist" past it, and a character
//     reference whose ";" lay beyond would have ended the parse), and
//   - the signed bytes parse as one "msglist" element that ends exactly at
//     |end| without an error (so the whole reply's parse reads the same
//     element from the same bytes and goes on after |end| as the
//     placeholder's parse goes on after it),
// the whole reply's document is the placeholder's with that element in the
// placeholder's place, and the element is what the parse of the signed
// bytes gives as their first "msglist". Otherwise nothing is kept and the
// reply is parsed whole, as before.
//
// The reply's nesting has been checked; the placeholder's document and the
// signed bytes are checked here too, silently (a failure only means the
// whole reply is parsed).
bool ParseAroundSignedList(const std::string& reply, size_t begin, size_t end,
                           ReplyParse* parse) {
  if (reply.find('\0') != std::string::npos) return false;
  // Longer than any attribute value the bytes after |end| can hold.
  const size_t mark_length = reply.size() - end + 16;
  std::string skeleton;
  skeleton.reserve(reply.size() - (end - begin) + mark_length + 16);
  skeleton.append(reply, 0, begin);
  skeleton.append("<msglist a=\"");
  skeleton.append(mark_length, 'x');
  skeleton.append("\"/>");
  skeleton.append(reply, end, std::string::npos);
  PaddedXmlText skeleton_text(std::move(skeleton));
  if (XmlNestingDepth(skeleton_text, kMaxXmlNesting) > kMaxXmlNesting) return false;
  parse->doc.SetTabSize(0);
  parse->doc.Parse(skeleton_text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);

  const TiXmlNode* res = parse->doc.FirstChild(kNameRes);
  const TiXmlNode* named = res != nullptr ? res->FirstChild(kNameMsgList) : nullptr;
  const TiXmlElement* placeholder = named != nullptr ? named->ToElement() : nullptr;
  const TiXmlAttribute* mark = placeholder != nullptr ? placeholder->FirstAttribute() : nullptr;
  if (mark == nullptr || mark->Next() != nullptr || mark->NameTStr() != "a" ||
      mark->ValueStr().size() != mark_length || placeholder->FirstChild() != nullptr) {
    return false;
  }

  PaddedXmlText list_text(std::string_view(reply).substr(begin, end - begin));
  if (XmlNestingDepth(list_text, kMaxXmlNesting) > kMaxXmlNesting) return false;
  // As the document's own parse of the signed bytes would make its first
  // node: the bytes start with "<msglist", an element.
  parse->signed_doc.SetTabSize(0);
  auto* list = new TiXmlElement("");
  parse->signed_doc.LinkEndChild(list);
  const char* list_end =
      list->Parse(list_text.c_str(), nullptr, ReplyEncodingAt(reply, parse->doc, res));
  if (list_end != list_text.c_str() + list_text.size() || parse->signed_doc.Error() ||
      list->ValueStr() != kNameMsgList) {
    return false;
  }
  parse->list = list;
  return true;
}

// ParseMsgListSignDataAndValue that leaves the reply's parse in |*parse|:
// on a result of 0 it is the reply parsed, whole or around its signed list.
int ParseSignDataAndValue(const std::string& reply, std::string* sign_data,
                          std::string* sign_value, ReplyParse* parse) {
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
  if (!ReplyNestingWithinBound("ReadSignValueNodeXml", reply)) return -1;
  if (sign_data->empty() ||
      !ParseAroundSignedList(reply, open, close + kMsgListCloseLength, parse)) {
    parse->doc.Clear();
    parse->signed_doc.Clear();
    parse->list = nullptr;
    if (!ParseReplyDocument("ReadSignValueNodeXml", reply, &parse->doc)) return -1;
  }
  return ReadSignValueNode(parse->doc, sign_value);
}

// ParseMsgListData on the reply's document |doc|, parsed from |reply|.
int ParseListData(const std::string& reply, const TiXmlDocument& doc,
                  const std::string& sign_data, MsgList* new_msgs, MsgIdList* invalid_ids,
                  std::string* server_time);

// The list's messages, its first "invalidMsgIds" and its "currentTime".
int ReadSignedList(const TiXmlNode* msglist, MsgList* new_msgs, MsgIdList* invalid_ids,
                   std::string* server_time);

}  // namespace

int ReadSignValueNodeXml(const std::string& reply, std::string* sign_value) {
  TiXmlDocument doc;
  if (!ParseReplyDocument("ReadSignValueNodeXml", reply, &doc)) return -1;
  return ReadSignValueNode(doc, sign_value);
}

int ParseMsgListSignDataAndValue(const std::string& reply, std::string* sign_data,
                                 std::string* sign_value) {
  ReplyParse parse;
  return ParseSignDataAndValue(reply, sign_data, sign_value, &parse);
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
  return ReadSignedList(msglist, new_msgs, invalid_ids, server_time);
}

int ReadSignedList(const TiXmlNode* msglist, MsgList* new_msgs, MsgIdList* invalid_ids,
                   std::string* server_time) {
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
  ReplyParse parse;
  int result = ParseSignDataAndValue(reply, &sign_data, &sign_value, &parse);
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
  // Parsed around the signed list, the reply holds "res"/"msglist" (the
  // placeholder), and the signed list is the tree the whole reply holds
  // there: ParseMsgListData's lookups and comparison pass, and its second
  // parse is the one already made.
  if (parse.list != nullptr) return ReadSignedList(parse.list, new_msgs, invalid_ids, server_time);
  return ParseListData(reply, parse.doc, sign_data, new_msgs, invalid_ids, server_time);
}

}  // namespace wendle
