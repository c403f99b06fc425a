#include "kvq_race/race/race_time.hpp"

#include <gtest/gtest.h>

namespace race_time_test {

using kvq_game::race::race_time::format_race_time;

TEST(FormatRaceTime, MinutesSecondsAndHundredthsOfTicks) {
  struct Case {
    std::uint64_t ticks;
    const char* text;
  };
  const Case cases[] = {
      {0, "00:00.00"},
      {1, "00:00.01"},        // 100 >> 6
      {63, "00:00.98"},       // 6300 >> 6
      {64, "00:01.00"},
      {8000, "02:05.00"},
      {3840 + 32, "01:00.50"},
      {230399, "59:59.98"},   // the last tick below the hour
      {230400, "59:59.99"},   // the hour and on show the cap
      {234240, "59:59.99"},
      {UINT64_MAX, "59:59.99"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_race_time(c.ticks), c.text) << c.ticks;
}

}  // namespace race_time_test
