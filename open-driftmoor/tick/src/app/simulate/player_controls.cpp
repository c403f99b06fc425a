/*
 * Packs the player's input state into one 64-bit controls word. Steering is read first; the
 * autopilot may then replace it and edit the held gas and brake bits; presses become one action
 * code; the pedals are read last, after those edits. The ActionInput is changed in place, and
 * presses handled here are cleared from it. The shorter overload fills in the flags and forwards.
 */
#include "open_driftmoor/app/simulate/player_controls.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_physics/maths.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace act = kvq_input::bindings::action;

struct CodeRule {
  std::uint64_t bit;
  std::uint8_t code;
};
// Table order is priority, not bit order: 0x400 stands before 0x1000, so presses of 0x1400 give
// code 5, not 4.
constexpr std::array<CodeRule, 9> kCodeRules{{{0x20000, 13},
                                              {0x10000, 12},
                                              {0x8000, 11},
                                              {0x4000, 10},
                                              {0x2000, 6},
                                              {0x400, 5},
                                              {0x1000, 4},
                                              {0x40, 3},
                                              {0x20, 2}}};
// The nine presses of the table and the switch-music press.
constexpr std::uint64_t kConsumed = 0x20000 | 0x10000 | 0x8000 | 0x4000 | 0x2000 | 0x400 | 0x1000 | 0x40 | 0x20 |
                                    kSwitchMusicBit;
constexpr std::uint16_t kMusicCode = 512;
constexpr std::uint32_t kMusicScancode = 0x43;

std::int32_t pedal(float level) {
  // std::clamp lets NaN through, and casting NaN to an integer is undefined. Other levels end as
  // even numbers from 0 to 252, which fit a pedal's eight bits in the word: 0.35 scales to 44.1,
  // truncates to 44 and gives 88.
  if (std::isnan(level)) return 0;
  const float scaled = std::clamp(level * 126.0f, 0.0f, 255.0f);
  return std::min(static_cast<std::int32_t>(scaled), 126) * 2;
}

bool music_key_bound(const kvq_input::bindings::ActionInput& input) {
  const auto b = kvq_input::bindings::binding_for_code(input, kMusicCode);
  return b && b->kind == kvq_input::bindings::BindingKind::Key && (b->index & 0xFFu) == kMusicScancode;
}

}  // namespace

std::int32_t steering_steps(float axis) {
  const float r = std::round(axis * 126.0f);
  return kvq_base::saturating_cast<std::int32_t>(r);
}

std::uint8_t action_code(std::uint64_t pressed) {
  for (const CodeRule& r : kCodeRules) {
    if ((pressed & r.bit) != 0) return r.code;
  }
  return 0;
}

std::uint64_t controls_word(std::int32_t steer, float throttle, float brake, std::uint8_t code, bool flag) {
  // Division truncates toward zero, so steering is even and within -126 to 126: 81 becomes 80 and
  // -81 becomes -80. Going through uint32_t keeps a negative value's sign bits out of the pedal
  // bytes above bit 31.
  const std::int32_t s = std::clamp(steer / 2, -63, 63) * 2;
  return std::uint64_t{static_cast<std::uint32_t>(s)} | std::uint64_t{static_cast<std::uint32_t>(pedal(throttle))} << 32 |
         std::uint64_t{static_cast<std::uint32_t>(pedal(brake))} << 40 | std::uint64_t{code} << 48 |
         std::uint64_t{flag ? 1u : 0u} << 56;
}

std::uint64_t read_player_controls(kvq_input::bindings::ActionInput& input, const ControlsFlags& flags,
                                   const kvq_game::race::RaceTrack* track,
                                   const kvq_game::race_order::RaceProgress* progress,
                                   const kvq_physics::vehicle::Vehicle& car) {
  std::int32_t steer = steering_steps(kvq_input::actions::steering_value(input));
  if (flags.mirror) steer = mirrored_steer(steer);

  if (flags.autopilot) {
    if (flags.autopilot_switch && (input.held_actions & kGasBit) == 0) {
      input.held_actions |= kGasBit;
      input.pressed_actions |= kGasBit;
    }
    if (track != nullptr && progress != nullptr && !track->slices.empty()) {
      const std::uint64_t ahead = kvq_game::race::slice_ahead(*track, progress->slice, 4);
      const kvq_physics::Vec3 target = track->slices[std::min<std::uint64_t>(ahead, track->slices.size() - 1)].position;
      const kvq_physics::Vec3 d = target - car.position;
      const auto& m = car.orientation;
      const float lateral = m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z;
      // The floor of 0.1 treats a target beside or behind the car as just ahead, so the angle
      // stays within a quarter turn. With lateral 2 and forward 10 the angle is about 0.197, which
      // gives 62 steps; full lock comes at 0.4.
      const float forward = std::max(m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z, 0.1f);
      const float angle = kvq_physics::maths::atan2(lateral, forward);
      const float a = std::isnan(angle) ? 0.0f : angle;
      steer = steering_steps(std::clamp(a / 0.4f, -1.0f, 1.0f));

      const kvq_physics::Vec3 v = car.velocity;
      const float kmh = std::sqrt(kvq_physics::dot(v, v)) * 3.6f;
      const float limit = std::fabs(a) > 0.15f ? 60.0f : 110.0f;
      if (kmh > limit) {
        // Above the limit gas is released and brake held, with a brake press recorded only when
        // the brake was not already held. Below it only the brake is released; gas is put back at
        // the top of the next call, and only with autopilot_switch set.
        input.held_actions &= ~kGasBit;
        if ((input.held_actions & kBrakeBit) == 0) {
          input.held_actions |= kBrakeBit;
          input.pressed_actions |= kBrakeBit;
        }
      } else {
        input.held_actions &= ~kBrakeBit;
      }
    }
  }

  // The snapshot keeps the switch-music press testable after the clear below.
  const std::uint64_t pressed = input.pressed_actions;
  std::uint8_t code = action_code(pressed);
  input.pressed_actions &= ~kConsumed;
  if ((pressed & kSwitchMusicBit) != 0) {
    code = 0;
    if (!music_key_bound(input)) input.pressed_actions |= kMusicKeyBit;
  }

  float throttle = kvq_input::actions::gas_level(input);
  if (flags.autopilot) {
    const kvq_physics::Vec3 v = car.velocity;
    const float speed = std::sqrt(kvq_physics::dot(v, v));
    // The cap of 0.35 reaches the word as 88. Widening to 64 bits keeps std::abs defined even for
    // the lowest 32-bit steering value.
    if (speed > 36.0f || std::abs(std::int64_t{steer}) >= 81) throttle = std::min(throttle, 0.35f);
  }
  const float brake = kvq_input::actions::brake_level(input);
  const bool flag = kvq_input::actions::action_key_held(input, act::C1_HANDBRAKE);
  return controls_word(steer, throttle, brake, code, flag);
}

std::uint64_t read_player_controls(kvq_input::bindings::ActionInput& input, bool mirror, bool autopilot,
                                   const kvq_game::race::RaceTrack* track,
                                   const kvq_game::race_order::RaceProgress* progress,
                                   const kvq_physics::vehicle::Vehicle& car) {
  const bool set = kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_autopilot).has_value();
  return read_player_controls(input, {mirror, autopilot, set}, track, progress, car);
}

}  // namespace open_driftmoor::app::simulate
