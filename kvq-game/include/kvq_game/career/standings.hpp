#pragma once

// A tournament's standings from the results of its events so far, and the
// knockout series: races against one to eight opponents in which the last
// drivers drop out after every race until one is left.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_game/career/record.hpp"

namespace kvq_game::career::standings {

struct StandingsEntry {
  std::uint64_t driver = 0;  // 0 the player, 1-7 the opponents
  std::uint32_t points = 0;
  std::uint32_t money = 0;
  std::uint32_t time = 0;  // ticks of 1/64 s
  friend bool operator==(const StandingsEntry&, const StandingsEntry&) = default;
};

// Per driver the 32-bit sums over the events, then a stable insertion
// sort: time-based by time then money ascending; else points and money
// descending, then time ascending.
std::array<StandingsEntry, 8> tournament_standings_order(std::span<const record::EventResult> events,
                                                         bool time_based);
// The same with one more result after `events` (none: none), without a copy.
std::array<StandingsEntry, 8> tournament_standings_order(std::span<const record::EventResult> events,
                                                         const record::EventResult* extra, bool time_based);

// Racer 0 is the player, racers 1-8 the opponents.
inline constexpr std::size_t kKnockoutRacers = 9;
inline constexpr std::size_t kKnockoutFlags = 16;
inline constexpr std::size_t kKnockoutDrivers = 8;
inline constexpr std::int32_t kNoPosition = 99;
inline constexpr std::uint8_t kSeriesRunning = 1;

// The series as the profile keeps it between races. The lists are as long
// as a save gave them (the rules fill them out to full length).
struct KnockoutSeries {
  std::uint32_t round_index = 0;   // races run
  std::uint32_t opponents = 0;     // races in the series, one per opponent
  std::vector<bool> in_series;     // per racer; the rules use the first nine
  std::vector<std::int16_t> drivers;  // the opponents' driver ids
  // Per racer the start position of the next race (-(i + 1) when not set),
  // as 32-bit patterns.
  std::vector<std::uint32_t> slots;
  // Per racer the place in the last race: all bits set before the first, 99 when missing.
  std::vector<std::uint32_t> results;
  std::uint8_t active = 0;  // 1 while the series is under way
  friend bool operator==(const KnockoutSeries&, const KnockoutSeries&) = default;
};

// The track id of races 1 to 8 (0 for none), held beside the series.
using KnockoutTracks = std::array<std::uint32_t, 8>;

inline bool series_running(const KnockoutSeries& s) { return s.active == kSeriesRunning; }

// A new series of n opponents (above 8 counts as 8): racers 0..n in it, the
// player starting at n + 1 and opponent i at i, the first n driver ids and
// track ids taken in order (0 where fewer are given). The flags beyond racer
// 8 and the driver ids beyond n stay as they were.
KnockoutTracks start_knockout_series(KnockoutSeries& series, std::uint32_t n,
                                     std::span<const std::uint16_t> track_ids,
                                     std::span<const std::uint16_t> driver_ids = {});

// Files one race: `positions` (at most nine are read) go in racer order to
// the racers 0..m still in the series, the player first; m above 8 counts
// as 8 and a negative m hands out none. A player placed beyond the places
// that go on ends the series at once. Gives the new races run.
std::uint32_t file_knockout_race(KnockoutSeries& series, std::span<const std::int32_t> positions, std::int32_t m);

}  // namespace kvq_game::career::standings
