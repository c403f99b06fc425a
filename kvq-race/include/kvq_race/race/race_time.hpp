#pragma once

// The race-time form shown to the player and written to the log:
// minutes:seconds.hundredths of 1/64 s ticks.

#include <cstdint>
#include <string>

namespace kvq_game::race::race_time {

// An hour of ticks: from here on every stored time shows as the cap.
inline constexpr std::uint64_t kRaceTimeCapTicks = 230400;
// The HUD's and the lists' cap: an hour and a minute, so 60:xx.xx shows before it.
inline constexpr std::uint64_t kHudRaceTimeCapTicks = 234240;

// "MM:SS.HH" with hundredths = ((ticks AND 63) x 100) >> 6; "59:59.99" from
// `cap` on, so the minutes never take a third digit.
std::string format_race_time(std::uint64_t ticks, std::uint64_t cap = kRaceTimeCapTicks);

}  // namespace kvq_game::race::race_time
