/*
 * Drives rumble motors and SDL haptic effects from levels and effects given by the caller. The two
 * paths are separate. For rumble, update_rumble merges the steady levels with a timed pulse,
 * compares the result with the last accepted send in RumbleState and calls the backend only when
 * something is due. For haptics, run_haptic_effects picks one of four slots, converts the effect
 * to SDL's units, then creates, updates or starts it as the slot's state requires. A refused
 * rumble is tried again later, while a failed haptic slot stays off.
 */
#include "kvq_input/ff.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_input/gamepad.hpp"

namespace kvq_input::ff {
namespace {

KVQ_LOG_TARGET("kvq_input::ff");

namespace pads = kvq_platform::pads;

float unit(float level) { return level > 0.0f ? std::min(level, 1.0f) : 0.0f; }  // NaN gives 0

// The pointer goes into layer.devices, so it must not be kept across a change to that list.
const gamepad::PadDevice* first_rumbler(const gamepad::PadLayer& layer) {
  for (const auto& d : layer.devices) {
    if (layer.backend().joystick_cap_rumble(d.joystick)) return &d;
  }
  return nullptr;
}

bool rumble(gamepad::PadLayer& layer, const gamepad::PadDevice& d, std::uint16_t low,
            std::uint16_t high, std::uint32_t ms) {
  pads::PadBackend& sdl = layer.backend();
  return d.gamepad ? sdl.rumble_gamepad(*d.gamepad, low, high, ms)
                   : sdl.rumble_joystick(d.joystick, low, high, ms);
}

// The conversions run in 64 bits: the race's builders may hand any 32-bit
// value, and gain x value or t + 500 must not overflow.
std::int64_t clamp_gain(std::int32_t gain) { return std::clamp<std::int64_t>(gain, 0, 100); }

// The division truncates towards zero: gain 50 and value -3 give -150 / 100 = -1.
std::int64_t percent(std::int64_t gain, std::int32_t value) { return gain * value / 100; }

// ceil(x * 32767 / 10000) of 0 <= x <= 10000.
std::int64_t scale_up(std::int64_t x) { return (x * 32767 + 9999) / 10000; }

// A level in -10000..10000 on SDL's -32767..32767.
std::int16_t level(std::int64_t x) {
  // scale_up holds only for 0..10000, so the clamp comes first and the sign is put back last. This
  // keeps both directions equally strong: 5000 gives 16384 and -5000 gives -16384.
  x = std::clamp<std::int64_t>(x, -10000, 10000);
  const std::int64_t v = scale_up(x < 0 ? -x : x);
  return static_cast<std::int16_t>(x < 0 ? -v : v);
}

std::uint16_t envelope_level(std::int64_t x) {
  return static_cast<std::uint16_t>(scale_up(std::clamp<std::int64_t>(x, 0, 10000)));
}

// Rounds to the nearest millisecond and takes negative times as 0: 1499 us gives 1, 1500 us gives
// 2.
std::int64_t ms_of(std::int32_t us) { return (std::max<std::int64_t>(us, 0) + 500) / 1000; }

// Without the cap, a time above 65535 ms would wrap in the cast and become a short one.
std::uint16_t ms16(std::int32_t us) {
  return static_cast<std::uint16_t>(std::min<std::int64_t>(ms_of(us), 65535));
}

pads::HapticDirection wheel_direction(bool wheel) {
  pads::HapticDirection d;
  d.type = pads::kHapticPolar;
  // Polar angles are in hundredths of a degree, so 9000 is 90 degrees.
  d.dir[0] = wheel ? 9000 : 0;
  return d;
}

pads::HapticPeriodic periodic(const FfPeriodic& e, bool wheel) {
  pads::HapticPeriodic s;
  s.type = e.sub_kind == 1 ? pads::kHapticSquare : pads::kHapticSine;
  s.direction = wheel_direction(wheel);
  s.length = pads::kHapticInfinity;
  // A period under 500 us rounds to 0 ms; the lower bound raises it to 1.
  s.period = static_cast<std::uint16_t>(std::clamp<std::int64_t>(ms_of(e.period_us), 1, 65535));
  s.magnitude = level(percent(clamp_gain(e.gain), e.magnitude));
  return s;
}

pads::HapticCondition spring(const FfSpring& e, bool wheel) {
  pads::HapticCondition s;
  s.direction = wheel_direction(wheel);
  s.length = pads::kHapticInfinity;
  const std::int64_t g = clamp_gain(e.gain);
  const std::int64_t c[2] = {percent(g, e.coefficient0), percent(g, e.coefficient1)};
  const std::int32_t centre[2] = {e.centre0, e.centre1};
  for (int n = 0; n < 2; ++n) {
    // Both sides of the centre get the same coefficient, so the spring is symmetrical on each
    // axis.
    s.right_coeff[n] = s.left_coeff[n] = level(c[n]);
    // The saturation ignores the sign of the coefficient. At the limit of 10000 it is 2 * 32767 =
    // 65534, which still fits in 16 bits; a larger magnitude would not, hence the cap before
    // scaling.
    const std::int64_t magnitude = std::min<std::int64_t>(c[n] < 0 ? -c[n] : c[n], 10000);
    s.right_sat[n] = s.left_sat[n] = static_cast<std::uint16_t>(2 * scale_up(magnitude));
    s.center[n] = level(centre[n]);
  }
  return s;
}

pads::HapticConstant constant(const FfConstant& e) {
  pads::HapticConstant s;
  s.direction.type = pads::kHapticPolar;
  // The remainder keeps the sign of its left operand, so a negative angle needs a full turn added:
  // -90 becomes 270 and is sent as 27000.
  const std::int32_t deg = e.direction_deg % 360;
  s.direction.dir[0] = (deg < 0 ? deg + 360 : deg) * 100;
  // A finite force: at most 1.5 s, so a lost stop cannot leave it pulling.
  const std::int32_t us = std::min(e.duration_us, 1500000);
  // A zero or negative duration still gives a force of 1 ms.
  s.length = static_cast<std::uint32_t>(std::max<std::int64_t>(ms_of(us), 1));
  const std::int64_t g = clamp_gain(e.gain);
  s.level = level(percent(g, e.level));
  s.attack_length = ms16(e.attack_time_us);
  // The gain applies to the envelope too, so attack and fade keep their proportion to the main
  // level.
  s.attack_level = envelope_level(percent(g, e.attack_level));
  s.fade_length = ms16(e.fade_time_us);
  s.fade_level = envelope_level(percent(g, e.fade_level));
  return s;
}

struct SlotRule {
  std::size_t slot;
  std::uint32_t feature;
};

// Indexed by slot, so the order must agree with the numbers slot_of hands out.
constexpr std::uint32_t kSlotFeature[4] = {pads::kHapticConstant, pads::kHapticSquare,
                                           pads::kHapticSine, pads::kHapticSpring};

// An FfConstant matches no branch and keeps slot 0. The check against 3 protects the feature table
// here and the per-slot arrays of HapticDevice in run_haptic_effects.
std::optional<SlotRule> slot_of(const FfEffect& effect) {
  std::size_t slot = 0;
  if (const auto* s = std::get_if<FfStop>(&effect)) {
    slot = s->slot;
  } else if (const auto* p = std::get_if<FfPeriodic>(&effect)) {
    slot = p->sub_kind;
  } else if (std::holds_alternative<FfSpring>(effect)) {
    slot = 3;
  }
  if (slot > 3) return std::nullopt;
  return SlotRule{slot, kSlotFeature[slot]};
}

// run_haptic_effects skips a slot with this mark, so a broken effect logs one warning instead of
// one for each call.
void fail(HapticDevice& device, std::size_t slot, std::string_view op,
          pads::PadBackend& backend) {
  KVQ_WARN(fmt::format("haptic: effect {} failed; the effect is left off", op),
           field("slot", slot), field("error", backend.get_error()));
  device.failed[slot] = 1;
}

const gamepad::PadDevice* first_haptic(const gamepad::InputState& input) {
  if (!input.pad_layer) return nullptr;
  for (const auto& d : input.pad_layer->devices) {
    if (d.haptic.present()) return &d;
  }
  return nullptr;
}

}  // namespace

// Quantises to 32 steps, so tiny level changes give the same value and update_rumble need not send
// them. A level above 0 never rounds down to silence: 0.01 gives step 0, raised to 1, which is
// 2047. Level 0.5 gives step 16, which is 32767.
std::uint16_t rumble_motor_value(float level) {
  const float l = unit(level);
  if (l == 0.0f) return 0;
  const long step = std::clamp(std::lround(l * 32.0f), 1L, 32L);
  return static_cast<std::uint16_t>(step * 65535 / 32);
}

// The urgent flag skips the step limit and the retry wait, but not the check for unchanged values;
// send_rumble_now and rumble_pulse adjust last_call to get past that one.
void update_rumble(RumbleState& r, gamepad::PadLayer& layer, Instant now, bool urgent) {
  if (!layer.open()) return;
  float p = 0.0f;
  bool pulse_ended = false;
  if (r.pulse_end) {
    if (now < *r.pulse_end) {
      p = r.pulse_level;
    } else {
      r.pulse_end.reset();
      // Remembered so that the drop back to the steady level is not held up by the step limit
      // below.
      pulse_ended = true;
    }
  }
  const float strong_level = unit(r.steady_strong);
  const float weak_level = unit(r.steady_weak);
  const std::uint16_t strong = rumble_motor_value(std::max(strong_level, p));
  const std::uint16_t weak = rumble_motor_value(std::max(weak_level, p));

  if (r.last_call) {
    const auto since = now - *r.last_call;
    if (strong == r.last_strong && weak == r.last_weak) {
      if (since < kRumbleRefresh) return;
    } else if (!urgent && !pulse_ended && (strong == 0) == (r.last_strong == 0) &&
               (weak == 0) == (r.last_weak == 0) && since < kRumbleStep) {
      return;
    }
  } else if (strong == 0 && weak == 0) {
    return;
  }
  if (r.retry_after && !urgent && now < *r.retry_after) return;

  std::uint32_t ms = kRumbleDurationMs;
  // With the pulse alone, the call lasts just until the pulse ends, so the motors stop even if no
  // later call arrives. The cast truncates, and a remainder under 1 ms is raised to 1.
  if (strong_level == 0.0f && weak_level == 0.0f && r.pulse_end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*r.pulse_end - now);
    ms = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(left.count(), 1, std::numeric_limits<std::uint32_t>::max()));
  }
  KVQ_DEBUG("rumble call", field("low", strong), field("high", weak), field("ms", ms),
            field("urgent", urgent), field("pulse_ended", pulse_ended));

  const gamepad::PadDevice* d = first_rumbler(layer);
  if (strong == 0 && weak == 0) {
    if (d) rumble(layer, *d, 0, 0, 0);
    // With last_call empty, further calls with zero levels return early instead of repeating the
    // stop.
    r.last_call.reset();
    r.retry_after.reset();
    return;
  }
  // Having no device counts as a refusal. The last values and last_call change only on success, so
  // they describe what a device accepted.
  if (d && rumble(layer, *d, strong, weak, ms)) {
    r.last_strong = strong;
    r.last_weak = weak;
    r.last_call = now;
    r.retry_after.reset();
    return;
  }
  KVQ_DEBUG("rumble call refused", field("low", strong), field("high", weak));
  r.retry_after = now + kRumbleRetry;
}

// Setting last_call also lets a stop through: with it empty, update_rumble would drop zero levels.
void send_rumble_now(RumbleState& r, gamepad::PadLayer& layer, Instant now) {
  // Due as after the refresh time, so that an unchanged state goes out too.
  r.last_call = now - kRumbleRefresh;
  r.retry_after.reset();
  update_rumble(r, layer, now, true);
}

// A new pulse replaces a running one, even a stronger one. A level of zero or below changes
// nothing, and a duration of 0 counts as 1 ms.
void rumble_pulse(gamepad::InputState& input, float level, std::uint32_t duration_ms) {
  if (!input.pad_layer) return;
  const float l = unit(level);
  if (l <= 0.0f) return;
  const Instant now = input.clock();
  input.rumble.pulse_end = now + std::chrono::milliseconds(std::max<std::uint32_t>(duration_ms, 1));
  input.rumble.pulse_level = l;
  input.rumble.last_call.reset();  // so the send is not skipped as unchanged
  update_rumble(input.rumble, *input.pad_layer, now, true);
}

// An FfStop has no SDL form; run_haptic_effects takes the empty result as the request to stop.
std::optional<pads::HapticEffect> to_sdl_haptic_effect(const FfEffect& effect, bool wheel) {
  if (const auto* p = std::get_if<FfPeriodic>(&effect)) return periodic(*p, wheel);
  if (const auto* s = std::get_if<FfSpring>(&effect)) return spring(*s, wheel);
  if (const auto* c = std::get_if<FfConstant>(&effect)) return constant(*c);
  return std::nullopt;
}

void run_haptic_effects(pads::PadBackend& backend, HapticDevice& device, const FfEffect& effect) {
  if (!device.present() || !device.handle) return;
  const auto rule = slot_of(effect);
  if (!rule || !(device.features & rule->feature) || device.failed[rule->slot]) return;
  const std::size_t n = rule->slot;
  HapticSlot& slot = device.slots[n];
  const pads::HapticHandle h = *device.handle;

  const auto sdl = to_sdl_haptic_effect(effect, device.wheel);
  if (!sdl) {
    // The effect stays created on the device, so the slot can later be updated and run again
    // without another create.
    if (slot.variant >= 0 && device.running[n]) backend.stop_haptic_effect(h, slot.effect_id);
    device.running[n] = 0;
    return;
  }
  const auto variant = static_cast<std::int32_t>(sdl->index());
  // A negative variant means that nothing has been created in this slot yet. After that, an update
  // is sent only if the converted effect differs from the last one accepted.
  if (slot.variant < 0) {
    const int id = backend.create_haptic_effect(h, *sdl);
    if (id < 0) return fail(device, n, "create", backend);
    slot.effect_id = id;
  } else if (slot.variant != variant || !slot.last_sent || *slot.last_sent != *sdl) {
    if (!backend.update_haptic_effect(h, slot.effect_id, *sdl)) {
      return fail(device, n, "update", backend);
    }
  }
  slot.variant = variant;
  slot.last_sent = *sdl;

  // Slot 0 holds finite constant forces: each call starts one again.
  const bool run_once = n != 0;
  // An endless effect that already runs needs only the update above.
  if (run_once && device.running[n]) return;
  if (!backend.run_haptic_effect(h, slot.effect_id, 1)) return fail(device, n, "run", backend);
  if (run_once) device.running[n] = 1;
}

// A failure here only logs; no slot is marked as failed.
void set_haptic_gain(pads::PadBackend& backend, HapticDevice& device, int gain) {
  if (!device.handle || !(device.features & pads::kHapticGain)) return;
  if (!backend.set_haptic_gain(*device.handle, std::clamp(gain, 0, 100))) {
    KVQ_WARN("haptic: gain not set", field("error", backend.get_error()));
  }
}

// Empty means no haptic device at all, while false means one that is not a wheel.
std::optional<bool> haptic_wheel_flag(const gamepad::InputState& input) {
  if (const auto* d = first_haptic(input)) return d->haptic.wheel;
  return std::nullopt;
}

std::string haptic_backend_text(const gamepad::InputState& input) {
  const auto* d = first_haptic(input);
  if (!d) return "SDL haptic effects, no device";
  return fmt::format(
      "SDL haptic effects (constant / square / sine / spring, features {:#x}), device \"{}\"{}",
      d->haptic.features, d->name, d->haptic.wheel ? ", a wheel" : "");
}

std::string rumble_backend_text(const gamepad::InputState& input) {
  if (input.pad_layer && input.pad_layer->open()) {
    if (const auto* d = first_rumbler(*input.pad_layer)) {
      return fmt::format("SDL rumble (strong / weak motor), device \"{}\"", d->name);
    }
  }
  return "SDL rumble (strong / weak motor), no device that supports it";
}

}  // namespace kvq_input::ff
