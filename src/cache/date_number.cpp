#include "cache/date_number.h"

#include <limits>

namespace wendle {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t DateNumber(std::string_view date) {
  // Walks the text as if the "-" were already gone.
  size_t i = 0;
  auto skip_dashes = [&] {
    while (i < date.size() && date[i] == '-') ++i;
  };
  skip_dashes();
  while (i < date.size() && IsSpace(date[i])) {
    ++i;
    skip_dashes();
  }
  if (i < date.size() && date[i] == '+') {
    ++i;
    skip_dashes();
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t number = 0;
  while (i < date.size() && date[i] >= '0' && date[i] <= '9') {
    number = number * 10 + (date[i] - '0');
    if (number > kMax) return static_cast<int32_t>(kMax);
    ++i;
    skip_dashes();
  }
  return static_cast<int32_t>(number);
}

bool IsValidOn(std::string_view id, std::string_view start_date, std::string_view end_date,
               int32_t today) {
  return !id.empty() && DateNumber(start_date) <= today && today <= DateNumber(end_date);
}

}  // namespace wendle
