// Element and attribute names of the server replies.
#ifndef WENDLE_SERVER_REPLY_NAMES_H_
#define WENDLE_SERVER_REPLY_NAMES_H_

namespace wendle {

inline constexpr char kNameType[] = "type";
inline constexpr char kNameNotice[] = "notice";
inline constexpr char kNameCurrentTime[] = "currentTime";
inline constexpr char kNameRes[] = "res";
inline constexpr char kNameMsgList[] = "msglist";
inline constexpr char kNameSignValue[] = "signValue";
inline constexpr char kNameMsg[] = "msg";
inline constexpr char kNameId[] = "id";
inline constexpr char kNameTitle[] = "title";
inline constexpr char kNameContent[] = "content";
inline constexpr char kNameUrl[] = "url";
inline constexpr char kNameStartDate[] = "startDate";
inline constexpr char kNameEndDate[] = "endDate";

}  // namespace wendle

#endif  // WENDLE_SERVER_REPLY_NAMES_H_
