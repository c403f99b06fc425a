/*
 * Keeps each car's lap count and progress and ranks cars by a key. update_car_race_progress
 * compares the current lap fraction with the previous update's to spot crossings of the start
 * line, so it must run often enough that a car cannot skip the ends of the lap between calls.
 * update_race_order keeps its list between calls and repairs it instead of sorting anew.
 */
#include "kvq_race/race_order.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_race/race/slices.hpp"

namespace kvq_game::race_order {

namespace {
constexpr std::uint32_t kLapTicksRoom = 64;
}  // namespace

// Returns true on the update that completes a lap. A finished car is left untouched, so its final
// figures stand.
bool update_car_race_progress(RaceProgress& p, const race::RaceTrack& track, std::uint64_t previous_slice,
                              Vec3 heading, std::uint64_t tick, std::uint32_t race_laps) {
  if (p.finished) return false;
  // Room for the race's laps from the first update, so a lap completed
  // mid-race allocates nothing (a lap count from outside is not trusted
  // with the allocation's size).
  const std::size_t lap_room = std::min<std::uint32_t>(race_laps, kLapTicksRoom);
  if (p.lap_ticks.capacity() < lap_room) p.lap_ticks.reserve(lap_room);
  if (previous_slice != p.slice) p.slice_changed_tick = tick;
  const float e = race::slice_lap_fraction(track, p.slice);
  const float m = static_cast<float>(p.laps) + e - static_cast<float>(p.reverse_crossings);
  const float h = p.last_progress;

  bool lap = false;
  if (p.lap_mode != 1) {
    float l = std::fmod(h, 1.0f);
    if (l < 0.0f) l += 1.0f;
    // A jump from the lap's first tenth to its second half means backing over the line: at 2 laps,
    // going from 2.05 to fraction 0.98 adds a reverse crossing, and progress becomes 2 + 0.98 - 1
    // = 1.98.
    if (h != m && e > 0.5f && l < 0.1f) {
      ++p.reverse_crossings;
    } else if (e < 0.1f && l > 0.5f) {
      // A forward crossing first pays back a reverse one, so driving back and forth over the line
      // earns no laps.
      if (p.reverse_crossings == 0) {
        lap = true;
      } else {
        --p.reverse_crossings;
      }
    }
  } else if (m != h) {
    if (m > p.lap_threshold) {
      lap = true;
    } else if (m < p.low_threshold) {
      p.fell_behind = true;
    }
  }

  bool finished_now = false;
  if (lap) {
    ++p.laps;
    // A tick before the last lap's counts as 0 instead of wrapping to a huge time.
    p.lap_ticks.push_back(tick >= p.last_lap_tick ? tick - p.last_lap_tick : 0);
    p.last_lap_tick = tick;
    if (p.laps >= race_laps) {
      p.finished = true;
      finished_now = true;
    }
  }

  p.last_progress = m;
  // Worked out again because laps or reverse_crossings may have changed since m; last_progress
  // keeps m itself.
  p.progress = static_cast<float>(p.laps) + e - static_cast<float>(p.reverse_crossings);
  if (finished_now) {
    p.progress = (p.lap_mode & 0xFFu) == 0 ? e + static_cast<float>(p.lap_ticks.size()) : e;
    p.slice_changed_tick = tick;
  }

  if (p.wrong_way_mode == 2) {
    p.wrong_way_ticks = 0;
  } else if (p.slice < track.slices.size()) {
    const float d = kvq_physics::dot(heading, track.slices[p.slice].forward);
    // A NaN product meets neither test and leaves the count as it was.
    if (d >= 0.0f) {
      p.wrong_way_ticks = 0;
    } else if (d < 0.0f && p.wrong_way_mode == 0) {
      ++p.wrong_way_ticks;
    }
  }
  return lap;
}

// Smaller keys come first. order lists cars by place, and place is its inverse.
void update_race_order(RaceOrder& o, std::span<const float> keys) {
  const std::size_t n = keys.size();
  if (o.order.size() != n) {
    o.order.resize(n);
    o.place.resize(n);
    for (std::size_t i = 0; i < n; ++i) o.order[i] = o.place[i] = i;
  }
  // A stale list (numbers past the keys) restarts from car number order.
  for (std::uint64_t c : o.order) {
    if (c >= n) {
      for (std::size_t i = 0; i < n; ++i) o.order[i] = i;
      break;
    }
  }
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t j = 1; j < n; ++j) {
      // Equal keys are not swapped, so tied cars keep their previous places.
      if (keys[o.order[j - 1]] > keys[o.order[j]]) {
        std::swap(o.order[j - 1], o.order[j]);
        swapped = true;
      }
    }
  }
  o.place.resize(n);
  for (std::size_t j = 0; j < n; ++j) o.place[o.order[j]] = j;
}

}  // namespace kvq_game::race_order
