#pragma once

// The opponent driver: each tick it picks a target speed and the branch to
// take at the next junction (ai_take_branch), an aim point on the road ahead
// (on the racing line where the track has one), steers around at most two
// cars, and packs steering, throttle and brake into one pad-like AiControl
// word. Draws come from the shared simulation generator in a fixed order:
// the junction choice, the speed band draws, then the gear draw.
//
// Units: track units and units per second; steering in 1/256 steps of
// -126..126; angles in degrees where the bend tables use them.

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::ai {

using race::RaceTrack;
using race::Vec3;

// The 64-bit input word: steering (signed) in bits 0-31, throttle in 32-39,
// brake in 40-47, the rest zero; the same bits as the physics' pad word.
struct AiControl {
  std::uint64_t word = 0;

  static constexpr AiControl make(std::int32_t steer, std::uint8_t throttle, std::uint8_t brake) {
    return {std::uint64_t{static_cast<std::uint32_t>(steer)} | std::uint64_t{throttle} << 32 |
            std::uint64_t{brake} << 40};
  }
  constexpr std::int32_t steer() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(word)); }
  constexpr std::uint8_t throttle() const { return static_cast<std::uint8_t>(word >> 32); }
  constexpr std::uint8_t brake() const { return static_cast<std::uint8_t>(word >> 40); }
  kvq_physics::vehicle::DriveInput drive_input() const { return kvq_physics::vehicle::from_pad_word(word); }

  friend bool operator==(const AiControl&, const AiControl&) = default;
};

// A track speed zone: applies when first < slice < last (unsigned 32-bit).
struct SpeedZone {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  float factor = 1.0f;
};

inline constexpr std::size_t kTrackNameCount = 14;
inline constexpr std::array<std::string_view, kTrackNameCount> kTrackNames{
    "monaco1", "monaco2", "monaco3", "monaco4", "monaco5", "alps",     "autobahn",
    "canyon",  "castle",  "coastal", "farmland", "foothills", "forest", "industrial"};
inline constexpr std::uint8_t kNoTrack = 255;
inline constexpr std::size_t kModelCount = 20;

// Title data the driver needs beyond its rules: the 20 model designations
// that select a car's family, and the speed zones per track (by kTrackNames
// position) and direction (0 forward, 1 backward). The defaults know no
// model and only the zone lists given with the rules.
struct AiTitleData {
  std::vector<std::string> model_designations;  // up to 20, in the title's order
  std::array<std::array<std::vector<SpeedZone>, 2>, kTrackNameCount> zones{};

  static const AiTitleData& defaults();
};

// Set-up values that the race set-up hands a new driver.
struct AiSetup {
  std::array<float, 24> lookahead_by_speed{};  // slices, by speed index (the car's AI data)
  std::array<float, 40> speed_by_bend{};       // target speed, by bend index (the car's AI data)
  float speed_index_scale = 1.0f;
  float speed_factor = 1.0f;
  float bend_scale = 1.0f;
  float blend = 1.0f;
  // Speed variation: a common multiplier and four centre and spread pairs
  // (bands 0-2, then the common one), when the race set-up holds them.
  struct Variation {
    float multiplier = 1.0f;
    std::array<float, 4> centres{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> spreads{};
  };
  std::optional<Variation> variation;
};

struct AiCarState {
  std::optional<std::uint64_t> node;     // junction where the branch was last decided
  std::optional<std::uint64_t> link;     // the chosen member's position in its members
  std::optional<std::uint64_t> segment;  // the chosen member's branch
  std::array<float, 24> lookahead_by_speed{};
  std::array<float, 40> speed_by_bend{};
  std::string track_name;                // lower-cased
  std::optional<std::uint32_t> random_draw;  // taken by the race tick after each call
  std::array<float, 40> base_speed_by_bend{};
  std::optional<std::string_view> notice;    // "wrong way", "stuck 5 s", "dead car"
  std::array<float, 4> variation_centres{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> variation_spreads{};
  std::uint32_t rubber_band = 0;
  float reference_progress = 0.0f;       // the player's progress, laps
  float reference_pace = 0.0f;           // progress gained x 640000 / ticks
  float blend = 1.0f;
  float speed_index_scale = 1.0f;
  float speed_factor = 1.0f;             // scales the look-ahead
  float bend_scale = 1.0f;
  std::uint32_t stuck_ticks = 0;
  float target_speed = 0.0f;             // units per second
  float variation = 1.0f;
  float recovery_offset = 0.0f;          // units across the road
  float road_scale = 12.0f;              // divisor of the road width
  float base_speed_factor = 1.0f;
  std::int32_t lookahead_steps = 0;      // slices
  float target_lateral = 0.0f;           // units
  float steering_raw = 0.0f;
  float heading_cosine = 0.0f;
  // What the last drive saw and chose, for the trace only.
  float lateral_speed = 0.0f;            // the car's sideways speed, units per second
  float slip = 0.0f;                     // the car's slip tangent
  std::uint8_t throttle = 0;
  std::uint8_t brake = 0;
  std::uint8_t notice_flag = 0;
  std::uint8_t grip_table = 0;
  std::uint8_t backwards = 0;
  std::uint8_t track_index = kNoTrack;
  std::uint8_t speed_band = 0;
  std::uint8_t mode = 0;                 // branch-choice mode 0-2
  // The zone list of the track and direction, set by car_family_tuning
  // (points into the AiTitleData it was given, which must outlive the record).
  const std::vector<SpeedZone>* speed_zones = nullptr;
  // The sharpest bend's last angle on each side (right, left) and the bits of
  // the cosine it came from: on a straight run of slices the same cosines
  // come back tick after tick, and their angles need no arc cosine again.
  struct BendAngle {
    std::uint32_t cosine_bits = 0;
    float degrees = 0.0f;
    bool known = false;
  };
  std::array<BendAngle, 2> bend_angles{};
};

AiCarState new_ai_car_state(const AiSetup& setup);

inline constexpr std::string_view kNoticeWrongWay = "wrong way";
inline constexpr std::string_view kNoticeStuck = "stuck 5 s";
inline constexpr std::string_view kNoticeDeadCar = "dead car";
inline constexpr std::uint32_t kStuckTicks = 160;

// Where the driver's random numbers come from: the shared simulation
// generator in a race, a recording source in tests.
struct DrawSource {
  std::uint16_t (*fn)(void* context, const std::source_location& site) = nullptr;
  void* context = nullptr;

  std::uint16_t operator()(const std::source_location& site = std::source_location::current()) const {
    return fn(context, site);
  }
};
DrawSource shared_sim_random();
// Any object with `std::uint16_t next(const std::source_location&)`.
template <class Source>
DrawSource draw_source(Source& source) {
  return {[](void* c, const std::source_location& site) { return static_cast<Source*>(c)->next(site); }, &source};
}

// A car to steer around, as the race tick lists it.
struct AvoidCar {
  std::uint64_t lead = 0;
  Vec3 position;
  float speed = 0.0f;
  float radius = 0.0f;
  std::uint32_t last = 0;
};

// The racing line: one (x, z) point per slice, or none.
using RacingLine = std::span<const std::array<float, 2>>;

// The target speed (units per second) and the branch at the next junction.
float ai_take_branch(AiCarState& ai, const RaceTrack& track, const race_order::RaceProgress& progress,
                     const kvq_physics::vehicle::Vehicle& car, const kvq_physics::specs::CarSpecs& specs,
                     DrawSource random = shared_sim_random());

// One tick's input word for the car.
AiControl ai_drive(AiCarState& ai, const RaceTrack& track, RacingLine racing_line,
                   const race_order::RaceProgress& progress, const kvq_physics::vehicle::Vehicle& car,
                   const kvq_physics::specs::CarSpecs& specs, std::uint64_t tick, std::span<const AvoidCar> avoid,
                   float margin, DrawSource random = shared_sim_random());

// The zone factor at a slice: the last zone of the car's list that holds
// it, 1.0 when none does or the track is not in the table.
float speed_zone_factor(const AiCarState& ai, std::uint64_t slice);

// The steering word of a raw steering value: x 256, halves away from zero,
// within -126..126 (NaN 0).
std::int32_t steering_from_raw(float raw);

// The car's speed tables and factors for its track and model, at race set-up.
void car_family_tuning(AiCarState& ai, std::string_view track_name, bool backwards, std::string_view model_name,
                       const AiTitleData& data = AiTitleData::defaults());

// A moving target sample that a car follows.
struct TargetSample {
  std::uint32_t stamp = 0;  // tick; 0 means no target
  Vec3 position;
  Vec3 velocity;
};
struct ChaseCorrection {
  enum class Kind : std::uint8_t { None = 0, Heading = 1, Brake = 2 };
  Kind kind = Kind::None;
  std::uint8_t brake = 0;
  Vec3 heading;
  float speed = 0.0f;
};
ChaseCorrection chase_progress_target(const RaceTrack& track, const TargetSample& target, std::uint32_t tick,
                                      std::uint64_t hint, std::optional<std::uint64_t> chosen, Vec3 car_velocity,
                                      double car_lap_fraction);

}  // namespace kvq_game::ai
