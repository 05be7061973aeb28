// Date numbers, including the saturation of texts beyond 32 bits.
#include "cache/date_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace wendle {
namespace {

TEST(DateNumberTest, Table) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {
      {"2024-03-01", 20240301}, {"20240301", 20240301}, {"2024-03-", 202403},
      {"2024/03/01", 2024},     {"2024-3-1", 202431},   {"", 0},
      {"abc", 0},               {"  \t2024-03-01", 20240301}, {"+2024-03-01", 20240301},
      {"-+-2024", 2024},        {"++2024", 0},          {"- 2024", 2024},
      {"2147483647", kMax},     {"2147483648", kMax},   {"99999999999999999999", kMax},
      {"2024-03-01 12:00", 20240301},
  };
  for (const Case& c : cases) EXPECT_EQ(DateNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(DateNumberTest, ValidityBoundsAreInclusive) {
  EXPECT_TRUE(IsValidOn("a", "2024-03-15", "2024-03-15", 20240315));
  EXPECT_FALSE(IsValidOn("a", "2024-03-16", "2024-03-20", 20240315));
  EXPECT_FALSE(IsValidOn("a", "2024-03-01", "2024-03-14", 20240315));
  EXPECT_TRUE(IsValidOn("a", "", "2024-03-20", 20240315));
  EXPECT_FALSE(IsValidOn("a", "", "", 20240315));
  EXPECT_FALSE(IsValidOn("", "", "2024-03-20", 20240315));
  // Overflowing digits no longer wrap round to a small or negative number.
  EXPECT_TRUE(IsValidOn("a", "2024-01-01", "4294967296000", 20240315));
  EXPECT_FALSE(IsValidOn("a", "4294967296000", "4294967296000", 20240315));
}

}  // namespace
}  // namespace wendle
