// The dates of a message as numbers, for the test "valid today".
#ifndef WENDLE_CACHE_DATE_NUMBER_H_
#define WENDLE_CACHE_DATE_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace wendle {

// The number of a date text: every "-" removed, then leading white space
// skipped, an optional "+" passed over and the decimal digits up to the first
// other character read; 0 when there are no digits. "2024-03-01" gives
// 20240301, "2024-3-1" 202431. Digits beyond the 32-bit range give INT32_MAX.
int32_t DateNumber(std::string_view date);

// Whether a message with these texts is valid on the day numbered |today|:
// its id is not empty and start <= today <= end. An empty start date gives 0
// (no lower bound); an empty end date gives 0, so such a message never is.
bool IsValidOn(std::string_view id, std::string_view start_date, std::string_view end_date,
               int32_t today);

}  // namespace wendle

#endif  // WENDLE_CACHE_DATE_NUMBER_H_
