/*
 * Turns a count of 64ths of a second into minutes, seconds and hundredths, with a fixed text from
 * the cap upward.
 */
#include "kvq_race/race/race_time.hpp"

#include <fmt/format.h>

namespace kvq_game::race::race_time {

std::string format_race_time(std::uint64_t ticks, std::uint64_t cap) {
  if (ticks >= cap) return "59:59.99";
  const std::uint64_t seconds = ticks >> 6;
  // Truncates: 63 left-over ticks give 6300 >> 6 = 98, so .99 does not come from here.
  const std::uint64_t hundredths = ((ticks & 63u) * 100u) >> 6;
  return fmt::format("{:02}:{:02}.{:02}", seconds / 60, seconds % 60, hundredths);
}

}  // namespace kvq_game::race::race_time
