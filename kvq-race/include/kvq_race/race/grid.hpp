#pragma once

// The start grid (staggered slots three slices apart, alternating sides),
// placing the race cars on it, and at the race's end the ranking and one
// result record per racer, with an estimated time for each car that did not
// finish.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_race/race/track.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::race {

using kvq_physics::Mat3;

struct GridSettings {
  bool spread = false;          // slots spread over 234 slices
  std::int32_t spread_count = 0;  // groups sharing the 234 slices (0 counts as 1)
  bool fixed_start = false;     // backwards: the start slice as given, not counted from slice 0
};

struct GridSlot {
  std::uint64_t slice = 0;
  float lateral = 0.0f;  // along the slice's right
  float height = 0.5f;
  float third = 0.0f;
};

struct GridPose {
  std::uint64_t slice = 0;
  Vec3 position;
  Mat3 orientation{};   // columns right, up, forward
  float lateral = 0.0f;
  float height = 0.5f;
  float third = 0.0f;
};

// A start marker of the track's start scene: its point and first parameter.
struct StartMarker {
  Vec3 position;
  float first_parameter = 0.0f;  // 2 marks the grid
};

GridSlot grid_slot_slice(const RaceTrack& track, std::uint64_t start_slice, std::uint32_t slot, std::int32_t slots,
                         const GridSettings& settings);
GridSlot grid_slot_on_route(const RaceTrack& track, std::uint64_t start_slice, std::uint32_t slot,
                            std::int32_t slots, const GridSettings& settings, bool no_wrap);
// The grid's own slice: nearest the first grid marker, else 50 on a long
// point-to-point track, else 1.
std::uint64_t grid_start_slice(const RaceTrack& track, std::span<const StartMarker> markers,
                               const GridSettings& settings);
// The track must have slices.
GridPose grid_slot_pose(const RaceTrack& track, std::span<const StartMarker> markers, std::uint32_t slot,
                        std::int32_t slots, const GridSettings& settings);

// What a car keeps of its state between its physics steps.
struct KeptCarState {
  Vec3 position;
  Mat3 orientation = kvq_physics::kIdentity;
  Vec3 velocity;
  Vec3 angular_velocity;
  Vec3 accel_local;
  Vec3 accel_world;
  Vec3 half_extents;
};

struct GridCar {
  kvq_physics::vehicle::Vehicle* vehicle = nullptr;
  const kvq_physics::specs::CarSpecs* specs = nullptr;
  KeptCarState* kept = nullptr;
};

// The race state's part that the grid placement reads.
struct GridRace {
  std::span<const GridCar> cars;
  std::optional<GridSettings> settings;     // none: nothing is placed
  std::span<const std::int32_t> grid_numbers;  // from 1, one per car
  std::uint64_t start_slice = 0;
  std::int32_t slots = 0;
  bool no_wrap = false;
};

// Every car on its slot through the physics' placement (the track must have slices).
void place_race_cars(const GridRace& race, const RaceTrack& track, const kvq_physics::collision::CollisionGrid& grid,
                     std::uint64_t tick);

struct RacerStanding {
  float progress = 0.0f;
  std::int64_t time = 0;
};
// Racer numbers in finishing order: progress greatest first, then time
// smallest first; full ties keep racer number order. A progress that is not a
// number ranks by time against any other.
std::vector<std::uint64_t> rank_racers(std::span<const RacerStanding> racers);
// The same into `order`, which keeps its room.
void rank_racers_into(std::span<const RacerStanding> racers, std::vector<std::uint64_t>& order);

inline constexpr std::int64_t kStartTicks = 448;
inline constexpr std::int32_t kNoBestLap = 99999;

enum class ResultStatus : std::uint8_t { Undecided = 0, Estimated = 2, Eliminated = 3 };

struct ResultInput {
  std::vector<std::int32_t> lap_times;  // ticks (written when estimated)
  std::int64_t race_ticks = 0;          // including the start (written when eliminated)
  std::array<std::uint8_t, 32> identity{};
  std::uint64_t tag = 0;
  float progress = 0.0f;
  float start_progress = 0.0f;          // only the first racer's is used
  float goal_progress = 0.0f;
  std::int32_t finish_time = 0;         // ticks (written)
  std::uint32_t rank = 0;               // from 1
  std::uint8_t status = 0;              // see ResultStatus; other values as the race-over step set them
};

struct RaceEndRecord {
  std::vector<std::int32_t> lap_times;  // one per lap of the race, 0 for laps not driven
  std::array<std::uint8_t, 32> identity{};
  std::uint64_t tag = 0;
  std::int32_t place = 0;               // 1 + index in the finishing order, 0 when absent
  std::int32_t finish_time = 0;
  std::int32_t best_lap = 0;
  std::uint8_t status = 0;
};

std::vector<RaceEndRecord> race_end_records(std::span<ResultInput> inputs, std::size_t leading,
                                            std::span<const std::uint64_t> finishing_order, std::uint32_t laps,
                                            std::int64_t eliminated_ticks, bool span, bool elimination);
// The same into `out`, whose records keep their lap lists' room.
void race_end_records_into(std::span<ResultInput> inputs, std::size_t leading,
                           std::span<const std::uint64_t> finishing_order, std::uint32_t laps,
                           std::int64_t eliminated_ticks, bool span, bool elimination, std::vector<RaceEndRecord>& out);

// The finishing-time estimate as a whole tick count: rounded ties to even in
// f32, saturating to the i32 range, a NaN giving 0.
std::int32_t estimate_ticks(double v);

}  // namespace kvq_game::race
