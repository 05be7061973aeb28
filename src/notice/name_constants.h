// The element and attribute names of both server replies and of the cache
// file. They are made when the library is loaded and released when it is
// unloaded; nothing else stays in memory between calls.
#ifndef WENDLE_NOTICE_NAME_CONSTANTS_H_
#define WENDLE_NOTICE_NAME_CONSTANTS_H_

#include <string>

namespace wendle {

extern const std::string kNameType;         // "type"
extern const std::string kNameNotice;       // "notice"
extern const std::string kNameCurrentTime;  // "currentTime"
extern const std::string kNameRes;          // "res"
extern const std::string kNameMsgList;      // "msglist"
extern const std::string kNameSignValue;    // "signValue"
extern const std::string kNameMsg;          // "msg"
extern const std::string kNameId;           // "id"
extern const std::string kNameTitle;        // "title"
extern const std::string kNameContent;      // "content"
extern const std::string kNameUrl;          // "url"
extern const std::string kNameStartDate;    // "startDate"
extern const std::string kNameEndDate;      // "endDate"

}  // namespace wendle

#endif  // WENDLE_NOTICE_NAME_CONSTANTS_H_
