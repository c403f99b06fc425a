#pragma once

// Force-feedback commands made from the player's car once per tick: a jolt
// for the tick's contact, and the road, engine and spring effects with the
// landing jolt. Both builders share one state so that a jolt of one holds
// back the jolts of the other.

#include <array>
#include <cstdint>

namespace kvq_physics::ff {

// Command kinds and the effect slots they address.
inline constexpr std::uint8_t kStop = 0;
inline constexpr std::uint8_t kPeriodic = 1;
inline constexpr std::uint8_t kSpring = 2;
inline constexpr std::uint8_t kJolt = 3;  // a constant force

inline constexpr std::uint8_t kCollision = 0;
inline constexpr std::uint8_t kRoad = 1;
inline constexpr std::uint8_t kEngine = 2;
inline constexpr std::uint8_t kGrip = 3;  // the spring

// One command: levels 0 to 10000, times in microseconds, directions in
// degrees, gains in percent. Periodic: magnitude, hz, period, gain. Spring:
// gain and four values. Jolt: magnitude, duration, direction, attack level,
// attack time, fade level, fade time, gain.
struct FfCommand {
  std::uint8_t kind = kStop;
  std::uint8_t slot = 0;
  std::array<std::int32_t, 8> w{};
  friend bool operator==(const FfCommand&, const FfCommand&) = default;
};

// At most four commands, in the order they were made.
struct FfCommands {
  std::array<FfCommand, 4> items{};
  std::uint8_t count = 0;

  void push(const FfCommand& c) noexcept {
    if (count < items.size()) items[count++] = c;
  }
  std::size_t size() const noexcept { return count; }
  bool empty() const noexcept { return count == 0; }
  const FfCommand& operator[](std::size_t i) const noexcept { return items[i]; }
  const FfCommand* begin() const noexcept { return items.data(); }
  const FfCommand* end() const noexcept { return items.data() + count; }
};

// The player's force-feedback volumes; total 0 switches everything off.
struct FfLevels {
  std::int32_t total = 0;
  std::int32_t road = 0;
  std::int32_t engine = 0;
  std::int32_t collision = 0;
  std::int32_t grip = 0;
};

struct FfState {
  std::uint32_t road_hz = 0;
  std::uint32_t road_magnitude = 0;
  std::int32_t next_jolt = 0;    // no new jolt before this time
  std::int32_t spring_hold = 0;  // calls during which the spring is not re-sent
  std::uint32_t road_class = 0;
  bool device = false;
  bool airborne = false;  // a landing jolt is due
  bool stopped = false;
  bool road_on = false;
  bool spring_on = false;
  std::uint8_t direction_mode = 0;  // 0 any direction, 1 left and right only, 2 none
};

struct FfContact {
  std::uint32_t kind = 0;
  float x = 0, y = 0, z = 0;
  float strength = 0;
};

inline constexpr std::uint32_t kDirectionlessContact = 0x10000;

struct FfCarState {
  float speed = 0;
  float body_height = 0;  // below 0: no usable car state
  std::uint32_t surface = 0;
  float tyre_wear = 0;
  float engine_damage = 0;
  float rpm = 0;
  float yaw = 0;
  float spring_shift = 0;
  float spring_a = 0, spring_b = 0, spring_c = 0;
  std::uint16_t airborne_count = 0;
  bool engine_dead = false;
};

// `t` is twice the tick count plus one.
FfCommands ff_contact_effects(FfState& state, float v, const FfContact& contact, const FfLevels& levels, bool paused,
                              std::int32_t t) noexcept;

// `t` is twice the tick count.
FfCommands ff_state_effects(FfState& state, const FfCarState& car, const FfLevels& levels, bool paused,
                            std::int32_t t) noexcept;

}  // namespace kvq_physics::ff
