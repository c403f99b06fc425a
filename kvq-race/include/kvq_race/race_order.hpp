#pragma once

// Each racing car's laps, lap times, continuous progress, finish and
// wrong-way count, updated once per tick from its slice; and the order of
// the cars on the road, kept sorted by the race tick's keys tick to tick.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_race/race/track.hpp"

namespace kvq_game::race_order {

using race::Vec3;

struct RaceProgress {
  std::vector<std::uint64_t> lap_ticks;  // each completed lap, ticks
  std::uint64_t slice = 0;               // the current slice, written by the race tick first
  std::uint64_t second_slice = 0;        // a pending reset's start slice; set-up: the start slice
  std::uint64_t last_lap_tick = 0;       // tick of the last completion (set-up: the start tick)
  std::uint64_t slice_changed_tick = 0;  // tick the car entered its slice; at the finish the finishing tick
  std::uint32_t lap_mode = 0;            // 1: threshold laps; else line crossings. Low byte: finishing progress
  float lap_threshold = 0.0f;
  float low_threshold = 0.0f;
  std::uint32_t laps = 0;
  std::uint32_t reverse_crossings = 0;
  float progress = 0.0f;                 // laps + lap fraction - reverse crossings; frozen at the finish
  float last_progress = 0.0f;
  std::uint32_t wrong_way_ticks = 0;
  bool finished = false;
  bool fell_behind = false;
  std::uint8_t wrong_way_mode = 0;       // 0 count, 1 hold, 2 hold at 0
  std::uint8_t air_state = 0;            // the player's: 0 on the ground, 1 airborne, 2 not shown
};

struct RaceOrder {
  std::vector<std::uint64_t> order;  // car numbers sorted by key
  std::vector<std::uint64_t> place;  // each car's index in order
};

// True when this update completed a lap. heading: the car's forward axis (unit).
bool update_car_race_progress(RaceProgress& p, const race::RaceTrack& track, std::uint64_t previous_slice,
                              Vec3 heading, std::uint64_t tick, std::uint32_t race_laps);

// Bubble sort by key, swapping only on a strictly greater key, so equal keys
// keep the previous tick's order.
void update_race_order(RaceOrder& order, std::span<const float> keys);

}  // namespace kvq_game::race_order
