// Logging through the client's log library. Every line carries the module
// "WendleBusiness" and the name of the logging source: "WendleBusiness" for
// the exported functions, "WendleOpt" for everything else.
//
//   WENDLE_LOG(1, "[SpellMsgServerUrl]url %s.", url.c_str());
//
// Levels: 1 progress and values, 2 a skipped or unneeded step, 3 a failure.
#ifndef WENDLE_PLATFORM_LOG_H_
#define WENDLE_PLATFORM_LOG_H_

#include "zandor_log.h"

namespace wendle {

inline constexpr char kLogModule[] = "WendleBusiness";
inline constexpr char kLogSourceExports[] = "WendleBusiness";
inline constexpr char kLogSourceOpt[] = "WendleOpt";

}  // namespace wendle

#define WENDLE_LOG(level, ...) \
  LogOutputA(::wendle::kLogModule, ::wendle::kLogSourceOpt, __LINE__, (level), __VA_ARGS__)
#define WENDLE_EXPORT_LOG(level, ...) \
  LogOutputA(::wendle::kLogModule, ::wendle::kLogSourceExports, __LINE__, (level), __VA_ARGS__)

#endif  // WENDLE_PLATFORM_LOG_H_
