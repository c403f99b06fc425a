#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kvq_input/clock.hpp"
#include "kvq_platform/pads.hpp"

namespace kvq_input::gamepad {
class PadLayer;
struct InputState;
}  // namespace kvq_input::gamepad

// Force feedback: two-motor rumble for pads, sent sparingly, and up to four
// haptic effects at a time for wheels. Main thread only.
namespace kvq_input::ff {

struct RumbleState {
  std::optional<Instant> pulse_end;
  float pulse_level = 0.0f;  // 0..1
  std::optional<Instant> retry_after;
  std::uint16_t last_strong = 0;  // motor values of the last accepted call
  std::uint16_t last_weak = 0;
  std::optional<Instant> last_call;  // none: nothing is running
  float steady_strong = 0.0f;        // 0..1, written by the application
  float steady_weak = 0.0f;
};

inline constexpr std::int32_t kSlotEmpty = -1;
// In slot 0: the device has no haptic device at all.
inline constexpr std::int32_t kNoHapticDevice = -2;

struct HapticSlot {
  std::int32_t effect_id = -1;
  std::int32_t variant = kSlotEmpty;  // 0 constant, 1 periodic, 2 spring
  std::optional<kvq_platform::pads::HapticEffect> last_sent;
};

// Slots: 0 constant force, 1 square wave, 2 sine wave, 3 spring.
struct HapticDevice {
  std::array<HapticSlot, 4> slots;
  std::optional<kvq_platform::pads::HapticHandle> handle;
  std::array<std::uint8_t, 4> running{};
  std::array<std::uint8_t, 4> failed{};
  std::uint32_t features = 0;  // SDL3's numbering
  bool wheel = false;

  HapticDevice() { slots[0].variant = kNoHapticDevice; }
  static HapticDevice opened(kvq_platform::pads::HapticHandle h, std::uint32_t features,
                             bool wheel) {
    HapticDevice d;
    d.slots[0].variant = kSlotEmpty;
    d.handle = h;
    d.features = features;
    d.wheel = wheel;
    return d;
  }
  bool present() const { return slots[0].variant != kNoHapticDevice; }
};

// An effect in the race's force-feedback units: levels -10000..10000, times
// in microseconds, gains in percent. Values may be anywhere in 32 bits.
struct FfStop {
  std::uint8_t slot = 0;  // 0..3
  friend bool operator==(const FfStop&, const FfStop&) = default;
};
struct FfPeriodic {
  std::uint8_t sub_kind = 2;  // waveform and slot: 1 square, 2 sine (0 and 3 play a sine)
  std::int32_t magnitude = 0;
  std::int32_t period_us = 0;
  std::int32_t gain = 100;
  friend bool operator==(const FfPeriodic&, const FfPeriodic&) = default;
};
struct FfSpring {
  std::int32_t gain = 100;
  std::int32_t centre0 = 0;
  std::int32_t coefficient0 = 0;
  std::int32_t centre1 = 0;
  std::int32_t coefficient1 = 0;
  friend bool operator==(const FfSpring&, const FfSpring&) = default;
};
struct FfConstant {
  std::int32_t level = 0;
  std::int32_t duration_us = 0;
  std::int32_t direction_deg = 0;
  std::int32_t attack_level = 0;
  std::int32_t attack_time_us = 0;
  std::int32_t fade_level = 0;
  std::int32_t fade_time_us = 0;
  std::int32_t gain = 100;
  friend bool operator==(const FfConstant&, const FfConstant&) = default;
};
using FfEffect = std::variant<FfStop, FfPeriodic, FfSpring, FfConstant>;

enum class FfTestPhase : std::uint8_t { NotStarted, Started, StartedWithStep };

struct FfTestState {
  FfTestPhase state = FfTestPhase::NotStarted;
  std::uint64_t last_step = 0;
  Instant start{};
  bool changed = false;  // the current call entered a new step
};

inline constexpr auto kRumbleRefresh = std::chrono::milliseconds(30000);
inline constexpr auto kRumbleStep = std::chrono::milliseconds(100);
inline constexpr auto kRumbleRetry = std::chrono::milliseconds(2000);
inline constexpr std::uint32_t kRumbleDurationMs = 60000;

// The motor value of a level: 32 steps, 0 only for 0 (0.3 gives 20479, 1.0
// gives 65535).
std::uint16_t rumble_motor_value(float level);

// Sends the rumble levels when they changed (small changes at most every
// 100 ms), again every 30 s, and not for 2 s after a refused call unless the
// call is urgent. Allocates nothing.
void update_rumble(RumbleState& rumble, gamepad::PadLayer& layer, Instant now, bool urgent);

// The same send at once, even when nothing changed since the last one
// (the force-feedback settings stop the motors this way).
void send_rumble_now(RumbleState& rumble, gamepad::PadLayer& layer, Instant now);

// A pulse at the level (0..1) for the time; nothing without the pad layer or
// at a level of 0 or less. A duration of 0 counts as 1.
void rumble_pulse(gamepad::InputState& input, float level, std::uint32_t duration_ms);

// Creates, updates, runs or stops the effect of one slot; drops it without a
// word when the device lacks the feature or the slot failed before.
void run_haptic_effects(kvq_platform::pads::PadBackend& backend, HapticDevice& device,
                        const FfEffect& effect);

// The effect as the haptic layer takes it; none for a stop.
std::optional<kvq_platform::pads::HapticEffect> to_sdl_haptic_effect(const FfEffect& effect,
                                                                     bool wheel);

// The device's gain in percent, clamped to 0..100, when it has the feature.
void set_haptic_gain(kvq_platform::pads::PadBackend& backend, HapticDevice& device, int gain);

// The wheel flag of the first device with a haptic device.
std::optional<bool> haptic_wheel_flag(const gamepad::InputState& input);

// One-line descriptions of the back ends in use, for the log and the motor test.
std::string haptic_backend_text(const gamepad::InputState& input);
std::string rumble_backend_text(const gamepad::InputState& input);

}  // namespace kvq_input::ff
