#pragma once

// The player's force feedback in a race: the physics' command lists (the
// car's continuous state, the tick's contact) carried out on the pad, as
// haptic effects on a wheel or as the two rumble motors and a jolt.

#include <cstdint>
#include <array>
#include <span>
#include <string_view>

#include "kvq_input/ff.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_physics/ff.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::force_feedback {

using kvq_physics::ff::FfCommand;

// What one tick hands the builders.
struct FfTick {
  std::uint64_t tick = 0;
  kvq_physics::ff::FfLevels levels;  // percent, 50 when unset
  bool playback = false;  // the contact commands' hold flag
  bool derby = false;     // the continuous commands' hold flag
};

// The race's force-feedback switch beside the physics' state.
struct FfSide {
  kvq_physics::ff::FfState& state;
  bool enabled = false;
};

// The wheel's effect for a command: periodic (its slot as the waveform, w1,
// w3, w4), spring (w1-w5), constant (all eight), stop (the slot). None for
// an unknown kind.
std::optional<kvq_input::ff::FfEffect> haptic_request(const FfCommand& command);

// Carries out the commands in order at the total level (0..100). Without an
// active pad, or a wheel without a haptic handle, nothing happens.
void run_ff_commands(kvq_input::gamepad::InputState& pads, std::span<const FfCommand> commands, std::int32_t total);

// The contact's commands (time 2 x tick + 1), run on the pad.
void ff_contact_commands(FfSide side, kvq_input::gamepad::InputState& pads, const FfTick& tick,
                         const kvq_physics::ff::FfCarState& car, const kvq_physics::ff::FfContact& contact);

// The car's continuous commands (time 2 x tick), run on the pad. Nothing when
// force feedback is off or the race has no force-feedback device.
void ff_state_commands(FfSide side, kvq_input::gamepad::InputState& pads, const FfTick& tick,
                       const kvq_physics::ff::FfCarState& car);

// ---- the player's settings ----
// The five volume settings (percent, 50 without a value) under their keys.
inline constexpr std::array<std::string_view, 5> kFfVolumeKeys{
    "FF.TotalVolume", "FF.RoadVolume", "FF.EngineVolume", "FF.CollisionVolume", "FF.RoadGripVolume"};

// Stops the motors, arms the first pad with a force-feedback device at the
// total volume as its gain, or else notes whether any pad can rumble; logs
// what was armed. Main thread only.
void apply_ff_settings(state::AppState& app);
// ---- end of the player's settings ----

}  // namespace open_driftmoor::app::force_feedback
