#pragma once

// The road traffic of a race: the fleet record, one record per traffic car
// and the three set-up steps the race stages and the race launch call.
//
// Units are track units, speeds units per second, times ticks of 1/64 s.
// Orientations are 3x3 with the columns right, up and forward.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/career/cop_db.hpp"
#include "kvq_race/aidrive.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_race/scripts.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::traffic {

using kvq_physics::Mat3;
using kvq_physics::collision::CollisionGrid;
using kvq_physics::specs::CarSpecs;
using kvq_physics::vehicle::Vehicle;
using race::RaceTrack;
using race::Vec3;
using scripts::TrafficScript;

struct TrafficCarSetup {
  std::uint64_t model = 0;  // into the per-model body point lists
  Vec3 half_extents;        // half width, half height, half length
  std::uint8_t variant = 0;
};

struct TrafficCarState {
  std::optional<std::uint64_t> honk_request;
  std::optional<Vec3> ground_normal;
  std::optional<Mat3> body_frame;
  std::int32_t cop_mode = 2;  // 2 drives, 0 stops in its lane, 1 pulls over
  float pull_over_offset = 0.0f;
  std::uint64_t model = 0;
  std::uint64_t slice = 0;
  std::uint64_t order_key = 0;
  TrafficScript script;
  std::uint64_t last_hit_tick = 0;
  std::int64_t reverse_since = 0;
  std::int64_t reverse_period = 0;
  float drive_sign = 1.0f;
  std::int32_t off_road_count = 0;
  std::uint64_t reference = 0;
  float lap_fraction = 0.0f;
  float direction = 1.0f;
  float target_offset = 0.0f;
  float lateral_offset = 0.0f;
  float lateral_speed = 0.0f;
  std::int32_t lane_check_countdown = 0;
  std::int32_t hits = 0;
  float speed = 0.0f;
  float target_speed = 0.0f;
  float speed_factor = 1.0f;
  std::int32_t delay = 1;
  float racer_distance = 0.0f;
  std::int32_t crash_countdown = 0;
  float cos_tilt = 1.0f;
  std::int32_t resets = 0;
  Vec3 accel_local;
  Vec3 accel_world;
  Vec3 half_extents;
  float bulk = 0.0f;
  Vec3 position;
  Mat3 orientation = kvq_physics::kIdentity;
  Vec3 velocity;
  Vec3 angular_velocity;  // revolutions per second about the world axes
  std::array<Vec3, 3> slice_frame{};  // the slice's right, up, forward as stored
  std::uint8_t needs_first_update = 1;
  std::uint8_t active = 0;
  std::uint8_t variant = 0;
  std::uint8_t ignores_cop = 0;
  std::uint8_t alive = 1;
  std::uint8_t off_surface = 0;
  std::uint8_t brake_level = 0;
  std::uint8_t reframe_countdown = 0;

  friend bool operator==(const TrafficCarState&, const TrafficCarState&) = default;
};

struct CopSighting {
  std::uint64_t slice = 0;
  float speed = 0.0f;
  std::uint8_t present = 0;
  std::uint8_t alert = 0;  // lets a standing cop count
};

struct TrafficReference {
  std::uint64_t slice = 0;
  std::uint64_t key = 0;
  Vec3 position;
  float speed = 0.0f;      // signed, along the road
  float direction = 1.0f;
};

struct TrafficViewer {
  std::uint64_t slice = 0;
  Vec3 position;
  std::uint32_t laps = 0;
  float speed = 0.0f;
  float direction = 1.0f;
  std::uint8_t flag = 0;
};

struct RacerMark {
  std::uint32_t laps = 0;
  Vec3 position;
  std::uint8_t flag = 0;
};

struct TrafficPlacement {
  std::vector<std::int32_t> lanes;  // per car, counted from 1
  std::uint64_t start_slice = 0;
  std::uint8_t spread = 0;
  std::int32_t divisor = 0;
  std::uint8_t no_shift = 0;
  std::int32_t count = 0;
};

struct TrafficState {
  std::vector<TrafficCarState> cars;
  kvq_formats::career::ScriptsTable scripts = kvq_formats::career::default_scripts_table();
  std::vector<std::int32_t> script_rows;
  std::vector<Vehicle> bodies;
  std::vector<CarSpecs> specs;
  std::vector<CopSighting> cops;
  std::vector<TrafficReference> references;
  std::vector<Vec3> base_positions;
  std::vector<std::uint64_t> base_keys;
  std::vector<std::uint64_t> pass_order;
  std::vector<std::optional<std::uint64_t>> pass_partner;
  std::vector<std::optional<std::uint64_t>> pass_tick;
  std::vector<RacerMark> racer_marks;
  lanes::LaneScratch lane_scratch;
  std::optional<CarSpecs> default_specs;
  std::optional<TrafficPlacement> placement;
  std::optional<std::uint32_t> rng;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tunnel_windows;
  std::uint64_t car_offset = 0;
  std::uint64_t key_offset = 0;
  std::uint32_t level = 0;
  aidrive::AiDriveTuning drive_tuning;
  float max_lateral_accel = 9.8f;
  float max_yaw_accel = 2.6f;
  float forward_direction = 1.0f;
  float lane_limit = 0.0f;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::uint8_t one_way_start = 0;
  std::uint8_t open_road = 0;
  std::uint8_t night = 0;
  // Reused per call: the spawn's sorted reference indices, the one-entry
  // reference list made from the viewer and the reset's taken slices.
  std::vector<std::uint64_t> reference_order;
  std::vector<std::uint64_t> sort_scratch;
  std::vector<TrafficReference> viewer_list;
  std::vector<std::uint64_t> slice_scratch;
  // ---- set by the race stages ----
  std::vector<std::uint32_t> racer_personalities;  // the player (0) first, then the opponents
  std::uint8_t cops_race = 0;
  std::uint32_t opponent_count = 0;
  // ---- end of the race stages' fields ----
};

TrafficState new_traffic_state(std::span<const TrafficCarSetup> setups, const RaceTrack& track,
                               float forward_direction, bool open_road);

void build_traffic_cars(TrafficState& state, std::span<const CarSpecs> specs, const CarSpecs& default_specs,
                        std::span<const std::vector<Vec3>> model_points);

void place_traffic_cars(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid,
                        const TrafficPlacement& placement, std::uint64_t tick);

// Where car `car` of a start list stands: its slice and the offset across
// that slice. The police's start list uses the same rule.
struct StartSlot {
  std::uint64_t slice = 0;
  float across = 0.0f;
};
StartSlot start_slot(const RaceTrack& track, bool open_road, const TrafficPlacement& placement, std::size_t car);

// The slice ranges (both ends included) where no car spawns, by the track name's first four letters.
std::vector<std::pair<std::uint64_t, std::uint64_t>> tunnel_windows_for(std::string_view track_name);

}  // namespace kvq_game::traffic
