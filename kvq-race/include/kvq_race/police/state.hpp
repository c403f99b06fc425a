#pragma once

// The police of a race: the cops, the cars they may pursue, the spawn points
// of the track's cop file with their timers, the pursuit slots, the lane
// scratch and the tuning block, and the two builders the race stages call.
//
// Distances in track units, speeds in units per second, times in ticks of
// 1/64 s; directions along the track +1 (rising route order) or -1.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_formats/career/cop_db.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::police {

using kvq_formats::career::CopRecord;
using kvq_physics::Mat3;
using race::RaceTrack;
using race::Vec3;

// The cop's smoothed picture of the reference car.
struct ChasePlan {
  std::uint64_t slice = 0;
  float smoothing = 0.0f;
  float gap = 0.0f;
  Vec3 relative;
  Vec3 point;
  float relative_lateral = 0.0f;
  float lateral = 0.0f;
  std::int32_t lane = 0;
  float speed = 0.0f;

  friend bool operator==(const ChasePlan&, const ChasePlan&) = default;
};

struct CopState {
  std::optional<std::uint64_t> goto_slice;
  std::optional<std::uint64_t> target;
  std::optional<std::uint64_t> chase;
  kvq_physics::vehicle::Vehicle vehicle;
  kvq_physics::specs::CarSpecs specs;
  std::uint64_t model = 0;
  std::uint64_t order_key = 0;
  std::uint64_t slice = 0;
  std::uint64_t ram_from_tick = 0;
  std::uint64_t sense_since = 0;
  std::uint64_t sense_hold = 0;
  float sense = 1.0f;
  std::int32_t off_lane_ticks = 0;
  std::uint64_t rank = 0;
  std::uint64_t last_rank = 0;
  std::uint64_t ram_until = 0;
  ChasePlan plan;
  std::uint64_t kind = 2;
  Vec3 slice_right;
  Vec3 slice_up;
  Vec3 slice_forward;
  float lap_fraction = 0.0f;
  float direction = 1.0f;
  float goal_direction = 1.0f;
  float lateral = 0.0f;
  float lateral_target = 0.0f;
  float speed = 0.0f;
  float target_speed = 0.0f;
  Vec3 position;
  Mat3 orientation = kvq_physics::kIdentity;  // columns: right, up, forward
  Vec3 velocity;
  Vec3 angular_velocity;
  float half_width = 0.0f;
  float height = 0.0f;
  float half_length = 0.0f;
  float mass = 0.0f;
  Vec3 hold_point;
  float hold_lateral = 0.0f;
  float held_lateral_target = 0.0f;
  float hold_bonus = 0.0f;
  float speed_boost = 1.0f;
  float grip_boost = 1.0f;
  float applied_boost = 1.0f;
  std::int32_t ram_budget = 0;
  std::int32_t blocked_ticks = 0;
  std::int32_t formation_ticks = 0;
  Vec3 formation_offset;
  std::int32_t formation_along_side = 0;
  std::int32_t formation_lateral_side = 0;
  float plan_gap = 0.0f;
  float plan_lateral_error = 0.0f;
  std::int32_t lane_countdown = 0;
  float race_car_distance = 0.0f;
  Vec3 accel_local;
  Vec3 accel_world;
  std::uint8_t active = 0;
  std::uint8_t chase_drive = 0;
  std::uint8_t chasing = 0;
  std::uint8_t parked = 0;
  std::uint8_t patrol_once = 0;
  std::uint8_t needs_placing = 1;
  std::uint8_t ram_latched = 0;
  std::uint8_t approach = 255;
  std::uint8_t reortho_countdown = 0;
  std::uint8_t drive_state_count = 0;
};

// One car the police may pursue; target 0 first.
struct PoliceTarget {
  std::uint64_t slice = 0;
  Vec3 position;
  float progress = 0.0f;
  std::uint32_t laps = 0;
  float forward_speed = 0.0f;
};

// The car the police are measured against.
struct PoliceReference {
  std::uint64_t slice = 0;
  Vec3 position;
  float lateral = 0.0f;
  std::int32_t lane = 0;
  float forward_speed = 0.0f;
  float half_width = 0.0f;
  float half_length = 0.0f;
  std::uint8_t finished = 0;
};

struct PerpProbe {
  std::uint32_t set = 0;
  std::int32_t slice = 0;

  friend bool operator==(const PerpProbe&, const PerpProbe&) = default;
};

inline constexpr std::size_t kTuningCount = 28;
inline constexpr std::array<float, kTuningCount> kPoliceTuning{
    0.6999969482421875f, 11.0f,
    // the road block of the shared steering
    8.0f, 32.0f, 8.0f, 24.0f, 1.25f, 51.19921875f, 5.0f, 51.19921875f, 20.0f, 0.1299896240234375f, 0.8310546875f,
    // the recovery block
    0.0f, 16.0f, 8.0f, 24.0f, 0.625f, 51.19921875f, 10.0f, 51.19921875f, 10.0f, 0.3199920654296875f,
    0.8310546875f,
    11.0f, 9.8f, 2.6f, 1.0f};
inline constexpr std::size_t kTuneRoad = 2;
inline constexpr std::size_t kTuneRecovery = 13;
inline constexpr std::size_t kTuneRecoverySlowSpeed = 21;
inline constexpr std::size_t kTuneBrake = 24;
inline constexpr std::size_t kTuneMaxYaw = 26;
inline constexpr std::size_t kTuneDeployDirection = 27;

inline constexpr std::int64_t kSpawnStart = -2560;

struct PoliceState {
  std::array<std::optional<std::uint64_t>, 7> pursuit_slots{};
  std::vector<CopRecord> spawn_points;
  std::vector<std::int64_t> spawn_last_used;
  std::vector<PerpProbe> perp_probe;
  std::vector<std::uint64_t> perp_cursor;
  std::vector<CopState> cops;
  std::vector<PoliceTarget> targets;
  std::vector<std::uint64_t> base_keys;
  std::vector<Vec3> base_positions;
  std::vector<std::uint64_t> target_order;
  std::vector<std::uint64_t> perp_order;
  lanes::LaneScratch lane_scratch;
  std::uint8_t lane_keys_valid = 0;
  std::vector<std::int32_t> profiles;
  std::optional<std::vector<std::uint8_t>> stage_extra;
  std::uint64_t stage_mode = 3;
  std::uint64_t car_base = 0;
  std::uint64_t stage_count = 0;
  std::array<std::int32_t, 3> steer_limits{4, 12, 30};
  std::array<float, kTuningCount> tuning = kPoliceTuning;
  float lane_limit_seen = 0.0f;
  std::uint8_t wanted = 0;
  std::uint8_t gentle_drive = 0;
  std::uint8_t no_side_preference = 0;
  std::uint8_t stage_flag = 0;
  std::uint8_t offence = 0;
  std::uint8_t level = 0;
  // Reused per tick: the cops' race_car_distance values, the sort buffer
  // and the slices of the other cops.
  std::vector<float> distance_scratch;
  std::vector<std::uint64_t> sort_scratch;
  std::vector<std::uint64_t> slice_scratch;
  // ---- set by the race stages ----
  // The start list (per cop from 1; 0 stands behind the grid) with the grid
  // it counts from; none: the cops stay where they were built.
  std::optional<traffic::TrafficPlacement> placement;
  // ---- end of the race stages' fields ----
};

// Half width, height and half length of a cop car.
struct CopSize {
  float half_width = 0.0f;
  float height = 0.0f;
  float half_length = 0.0f;
};

CopState build_cop_car(std::uint64_t model, const CopSize& size, const kvq_physics::specs::CarSpecs& specs,
                       std::uint64_t kind);

struct SpawnTables {
  std::vector<CopRecord> spawn_points;
  std::vector<std::int64_t> spawn_last_used;
  std::vector<PerpProbe> perp_probe;
  std::vector<std::uint64_t> perp_cursor;
};

// The records sorted stably by slice, each unused since -2560.
SpawnTables build_spawn_tables(std::vector<CopRecord> records);

PoliceState build_police_state(std::vector<CopRecord> records, std::vector<CopState> cops, std::uint8_t level,
                               std::uint8_t no_side_preference);

// Every cop on its start slice of the start list, its body settled on the
// ground there (no grid: nothing moves). The slots follow the traffic's rule.
void place_police_cars(PoliceState& police, const RaceTrack& track, const kvq_physics::collision::CollisionGrid* grid,
                       std::uint64_t tick);

// A record's slice (its second word, signed), type (1, 2, 3 or 5) and moving flag.
std::int32_t record_slice(const CopRecord& record);
std::uint32_t record_type(const CopRecord& record);
bool record_moving(const CopRecord& record);

}  // namespace kvq_game::police
