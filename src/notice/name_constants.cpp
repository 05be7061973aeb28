#include "notice/name_constants.h"

namespace wendle {

const std::string kNameType = "type";
const std::string kNameNotice = "notice";
const std::string kNameCurrentTime = "currentTime";
const std::string kNameRes = "res";
const std::string kNameMsgList = "msglist";
const std::string kNameSignValue = "signValue";
const std::string kNameMsg = "msg";
const std::string kNameId = "id";
const std::string kNameTitle = "title";
const std::string kNameContent = "content";
const std::string kNameUrl = "url";
const std::string kNameStartDate = "startDate";
const std::string kNameEndDate = "endDate";

}  // namespace wendle
