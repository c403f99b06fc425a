/*
 * Turns the player's car state and contacts into force-feedback commands and plays them on the
 * device in use. ff_state_commands and ff_contact_commands get the commands from the physics and
 * hand them to run_ff_commands, which sends them either to a wheel as haptic effects or to a pad
 * as rumble levels and pulses. The commands of one call are played in the order the physics
 * returns them.
 */
#include "open_driftmoor/app/force_feedback.hpp"

#include <algorithm>

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"

namespace open_driftmoor::app::force_feedback {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::force_feedback");

namespace pff = kvq_physics::ff;
namespace iff = kvq_input::ff;

// The physics marks a race without a force-feedback device this way.
constexpr std::uint8_t kNoDevice = 2;

std::string command_text(const FfCommand& c) {
  return fmt::format("FfCommand {{ kind: {}, slot: {}, w: [{}] }}", c.kind, c.slot, fmt::join(c.w, ", "));
}

// NaN needs its own test because std::clamp would hand it back unchanged.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Doubling the tick gives the two sources of one tick different times: at tick 10 the state
// commands pass 20 and the contact commands 21.
std::int32_t time_value(std::uint64_t tick, std::uint32_t odd) {
  // The builders count in 32 bits; the tick wraps as they do.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(tick * 2 + odd));
}

void run_on_wheel(kvq_input::gamepad::InputState& pads, std::span<const FfCommand> commands) {
  if (!pads.active_pad || !pads.pad_layer) return;
  auto& layer = *pads.pad_layer;
  // Only the first device with an open haptic handle plays the commands.
  auto device = std::find_if(layer.devices.begin(), layer.devices.end(),
                             [](const kvq_input::gamepad::PadDevice& d) { return d.haptic.handle.has_value(); });
  if (device == layer.devices.end()) return;
  for (const FfCommand& c : commands) {
    if (const auto effect = haptic_request(c)) iff::run_haptic_effects(layer.backend(), device->haptic, *effect);
  }
}

void run_on_rumble(kvq_input::gamepad::InputState& pads, std::span<const FfCommand> commands, std::int32_t total) {
  // The later use of pad_layer rests on this test: changed is set only when active holds, so the
  // layer is known to exist there.
  const bool active = pads.active_pad.has_value() && pads.pad_layer.has_value();
  const float l = static_cast<float>(total);
  for (const FfCommand& c : commands) {
    // Springs are dropped before the log line, so they leave no trace on the rumble path.
    if (c.kind == pff::kSpring) continue;
    KVQ_LOG_DEBUG(kvq_log_target, "force feedback command", field("c", command_text(c)));
    bool changed = false;
    if (c.kind == pff::kStop) {
      if (active && c.slot == 1) {
        pads.rumble.steady_strong = 0.0f;
        changed = true;
      } else if (active && c.slot == 2) {
        pads.rumble.steady_weak = 0.0f;
        changed = true;
      }
    } else if (c.kind == pff::kPeriodic) {
      const float magnitude = static_cast<float>(c.w[0]) / 10000.0f;
      const float gain = static_cast<float>(c.w[3]);
      if (active && c.slot == 1) {
        // With w[0] 5000, gain 50 and total 50 the strong motor gets 0.5 * 1 * 1 = 0.5. The weak
        // motor below divides by 100 instead, so the same command gives it 0.5 * 0.5 * 0.5 =
        // 0.125. Gain and total of 100 multiply the strong level by four, which is why the result
        // is clamped.
        pads.rumble.steady_strong = unit(magnitude * (gain / 50.0f) * (l / 50.0f));
        changed = true;
      } else if (active && c.slot == 2) {
        pads.rumble.steady_weak = unit(magnitude * (gain / 100.0f) * (l / 100.0f));
        changed = true;
      }
    } else {
      // Every kind that is not a spring, stop or periodic lands here and becomes a timed pulse.
      const float strength =
          unit(std::min(static_cast<float>(c.w[0]) / 10000.0f * (static_cast<float>(c.w[7]) / 50.0f) * (l / 50.0f),
                        1.0f));
      // A w[1] of 250000 gives 250 ms. Negative values count as 0, and anything shorter than 100
      // ms is raised to 100.
      std::uint32_t ms = static_cast<std::uint32_t>(std::max(c.w[1], 0)) / 1000u;
      if (ms <= 100) ms = 100;
      if (active && strength > 0.0f) iff::rumble_pulse(pads, strength, ms);
    }
    // Steady levels take effect through this call; a pulse has already gone through rumble_pulse
    // and leaves changed false.
    if (changed) iff::update_rumble(pads.rumble, *pads.pad_layer, pads.clock(), false);
  }
}

bool no_device(const FfSide& side) { return !side.enabled || side.state.direction_mode == kNoDevice; }

}  // namespace

// Maps the numbered words of a command to the named request of its kind. An unknown kind gives no
// request and run_on_wheel passes over it, whereas run_on_rumble would treat the same command as a
// pulse.
std::optional<iff::FfEffect> haptic_request(const FfCommand& c) {
  const auto& w = c.w;
  switch (c.kind) {
    case pff::kStop: return iff::FfStop{c.slot};
    case pff::kPeriodic: return iff::FfPeriodic{c.slot, w[0], w[2], w[3]};
    case pff::kSpring: return iff::FfSpring{w[0], w[1], w[2], w[3], w[4]};
    case pff::kJolt: return iff::FfConstant{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    default: return std::nullopt;
  }
}

// The flag is set by apply_ff_settings. The total volume goes only to the rumble path, because a
// wheel has received it as its device gain when it was armed.
void run_ff_commands(kvq_input::gamepad::InputState& pads, std::span<const FfCommand> commands, std::int32_t total) {
  if (commands.empty()) return;
  if (pads.wheel_ff_active) {
    run_on_wheel(pads, commands);
  } else {
    run_on_rumble(pads, commands, total);
  }
}

void ff_contact_commands(FfSide side, kvq_input::gamepad::InputState& pads, const FfTick& tick,
                         const pff::FfCarState& car, const pff::FfContact& contact) {
  if (no_device(side)) return;
  KVQ_LOG_DEBUG(kvq_log_target, "force feedback: the player's contact (0x412230)", field("kind", contact.kind),
                field("magnitude", contact.strength));
  const auto commands =
      pff::ff_contact_effects(side.state, car.speed, contact, tick.levels, tick.playback, time_value(tick.tick, 1));
  run_ff_commands(pads, std::span<const FfCommand>(commands.begin(), commands.end()), tick.levels.total);
}

void ff_state_commands(FfSide side, kvq_input::gamepad::InputState& pads, const FfTick& tick,
                       const pff::FfCarState& car) {
  if (no_device(side)) return;
  const auto commands = pff::ff_state_effects(side.state, car, tick.levels, tick.derby, time_value(tick.tick, 0));
  run_ff_commands(pads, std::span<const FfCommand>(commands.begin(), commands.end()), tick.levels.total);
}

}  // namespace open_driftmoor::app::force_feedback
