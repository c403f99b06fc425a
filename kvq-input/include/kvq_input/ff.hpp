#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_input/clock.hpp"
#include "kvq_platform/pads.hpp"

// The force-feedback records that the pad layer carries: two-motor rumble,
// the haptic device of a wheel and the motor test. Plain data here; the
// rumble and effect code drives them.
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

enum class FfTestPhase : std::uint8_t { NotStarted, Started, StartedWithStep };

struct FfTestState {
  FfTestPhase state = FfTestPhase::NotStarted;
  std::uint64_t last_step = 0;
  Instant start{};
  bool changed = false;  // the current call entered a new step
};

}  // namespace kvq_input::ff
