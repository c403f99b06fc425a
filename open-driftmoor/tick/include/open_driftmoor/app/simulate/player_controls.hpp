#pragma once

// The local player's input state as the tick's pad word: steering,
// throttle, brake, one action code and the held flag; and the autopilot
// that steers the player's car along the track for automated runs.

#include <climits>
#include <cstdint>

#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::simulate {

// Mask bits the autopilot presses and releases: gas and brake.
inline constexpr std::uint64_t kGasBit = 1ull << kvq_input::bindings::action::C1_GAS;
inline constexpr std::uint64_t kBrakeBit = 1ull << kvq_input::bindings::action::C1_BRAKE;
// The switch-music press, consumed like the action presses.
inline constexpr std::uint64_t kSwitchMusicBit = 1ull << 38;
inline constexpr std::uint64_t kMusicKeyBit = 1ull << 29;

// An axis (-1..1) as steering steps: x 126, rounded, saturated; NaN gives 0.
std::int32_t steering_steps(float axis);

// Steering of a mirrored race: negated, saturating (INT32_MIN has no negation).
constexpr std::int32_t mirrored_steer(std::int32_t steer) { return steer == INT32_MIN ? INT32_MAX : -steer; }

// The action code of the pressed mask, by the table's priority; 0 for none.
std::uint8_t action_code(std::uint64_t pressed);

// The pad word of the parts: steering halved toward zero, clamped to
// -63..63 and doubled; pedals (0..1) x 126, truncated, at most 126, doubled.
std::uint64_t controls_word(std::int32_t steer, float throttle, float brake, std::uint8_t code, bool flag);

struct ControlsFlags {
  bool mirror = false;
  bool autopilot = false;
  bool autopilot_switch = false;  // KVQ_AUTOPILOT is set
};

// Reads the input, consumes the presses it maps (and the switch-music
// press), and gives the pad word. The autopilot steers and keeps the speed
// only with both the track and the race progress.
std::uint64_t read_player_controls(kvq_input::bindings::ActionInput& input, const ControlsFlags& flags,
                                   const kvq_game::race::RaceTrack* track,
                                   const kvq_game::race_order::RaceProgress* progress,
                                   const kvq_physics::vehicle::Vehicle& car);

// The same with KVQ_AUTOPILOT read from the process's switches.
std::uint64_t read_player_controls(kvq_input::bindings::ActionInput& input, bool mirror, bool autopilot,
                                   const kvq_game::race::RaceTrack* track,
                                   const kvq_game::race_order::RaceProgress* progress,
                                   const kvq_physics::vehicle::Vehicle& car);

}  // namespace open_driftmoor::app::simulate
