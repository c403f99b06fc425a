#pragma once

// The fleet's decision step, once per tick: which cars have their turn,
// parking a pool of cars out of sight, spawning one ahead of a race car
// after a random delay, and retiring cars that fell far behind. A car on
// the road after that goes on with its behaviour (traffic/behaviour.hpp).

#include <array>
#include <cstdint>
#include <span>

#include "kvq_race/ai.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/traffic/state.hpp"

namespace kvq_game::traffic {

using ai::DrawSource;

// One row per script row 0..4.
struct ScriptRowTuning {
  lanes::LaneTuningRow lane;  // four lateral shifts, then the look-ahead of the lane scan
  std::uint32_t divisor = 0;  // of the extra draws
  float gain = 0.0f;          // steering gain: the brake is 12 times it
};
inline constexpr std::array<ScriptRowTuning, 5> kScriptRows{{
    {{0.0f, 0.0f, 0.0f, 0.0f, 210.0f}, 400, 1.2f},
    {{0.0f, 0.0f, 0.0f, 0.0f, 210.0f}, 400, 1.2f},
    {{-1.0f, -0.5f, 0.0f, 1.0f, 210.0f}, 100, 1.0f},
    {{-1.0f, -0.5f, 0.0f, 1.0f, 90.0f}, 100, 1.0f},
    {{-2.0f, 0.0f, 1.0f, 2.0f, 90.0f}, 40, 1.0f},
}};

// By min(car count, 11).
inline constexpr std::array<std::uint32_t, 12> kParkDelayLimits{25,  50,  75,  100, 200,  400,
                                                                500, 800, 900, 1000, 1100, 1200};
inline constexpr std::array<float, 4> kSpeedFactors{1.0f, 0.9f, 0.8f, 0.7f};

// The cruise speed of a car of the given direction near a reference of the given speed.
float cruise_speed(const TrafficState& state, float direction, float reference_speed, float factor);

// Script row of car i: script_rows[i + car_offset] mod 5, 0 when negative or missing.
std::uint64_t script_row_of(const TrafficState& state, std::uint64_t car);

struct TrafficTurn {
  bool due = false;
  std::uint32_t step = 1;  // ticks the update stands for
};
TrafficTurn traffic_turn(const TrafficState& state, std::uint64_t car, std::uint64_t tick);

void traffic_update(TrafficState& state, const RaceTrack& track, std::uint64_t tick, const TrafficViewer& viewer,
                    std::span<const lanes::LaneOccupant> occupants, const CollisionGrid* grid,
                    DrawSource random = ai::shared_sim_random());

}  // namespace kvq_game::traffic
