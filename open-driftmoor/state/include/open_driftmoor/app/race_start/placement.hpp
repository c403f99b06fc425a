#pragma once

// Start pose and car placement: the start frame as a quaternion, the frame
// a skill test's start gate faces, the skill test's start, the body's
// bounds, setting a car on a slice, and the lamps of a night track.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::race_start::placement {

using kvq_physics::Mat3;
using kvq_physics::Vec3;
using Quat = kvq_base::geometry::Vec4;  // x, y, z, w

// The rotation's quaternion divided by its length; rows m0 m1 m2 / m3 m4 m5
// / m6 m7 m8, columns the side, up and forward axes.
Quat quaternion_from_frame(const Mat3& m);

// A zero or non-finite length gives the zero vector.
Vec3 unit_or_zero(Vec3 v);
// Columns side, up, forward from a facing direction.
Mat3 frame_from_direction(Vec3 d);

struct SkillCheckpoint {
  std::uint8_t kind = 0;  // 2: the start gate
  Vec3 point;
  Vec3 direction;
  std::optional<std::uint64_t> object;
};

// A race's skill test: its course and its run state.
struct SkillTest {
  std::vector<SkillCheckpoint> checkpoints;
  std::vector<std::uint64_t> cones;
  std::vector<std::uint64_t> arrows;
  std::uint8_t state = 0;  // 0 not started; the race tick sets 1
  std::array<bool, 2> start_marks{};
  std::optional<std::uint64_t> object;
  std::uint32_t gate_counter = 1;
};

// Resets the run state, hides every arrow and shows the gate's object
// again; gives the start gate, the first checkpoint of kind 2.
std::optional<SkillCheckpoint> start_skill_test(SkillTest& test, std::unordered_set<std::uint64_t>& hidden);

struct BodyBounds {
  Vec3 min;
  Vec3 max;
  std::vector<Vec3> points;
};
// Scales the box and points (0.4 for a tiny car), lowers the points by the
// half height and lifts the body along its up axis by the change of lift.
void fit_body_bounds(kvq_physics::vehicle::Vehicle& body, const BodyBounds& bounds, bool tiny);

// place_car_on_track at a slice of the track with an offset in its frame;
// `given_after_start`: take the given position once the car has run 448 ticks.
void place_on_slice(kvq_physics::vehicle::Vehicle& body, const kvq_physics::collision::CollisionGrid& grid,
                    const kvq_physics::specs::CarSpecs& specs, const kvq_game::race::RaceTrack& track,
                    std::uint64_t slice, Vec3 offset, bool given_after_start);

// The start position under the body: its position less up axis times lift.
Vec3 body_base(const kvq_physics::vehicle::Vehicle& body);

// Headlights on a night track, all lamps off elsewhere.
inline std::uint8_t start_light_switches(bool night) { return night ? 3 : 0; }

}  // namespace open_driftmoor::app::race_start::placement

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::race_stages {
struct RaceStages;
}
namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::race_start::placement {

// The skill test's start: run state reset, arrows hidden, the gate's object
// shown, the start pose (and the player's progress) at the gate, 99 laps,
// "skill test loaded". None without a test or a gate; without a gate the
// grid pose stands.
std::optional<SkillCheckpoint> skill_test_start(state::AppState& app, const race_stages::RaceStages& stages,
                                                Vec3& start, Mat3& start_frame);

// The event's course of a mission or skill test (its clock, give-up, hit
// count and penalties run against it), none for any other race; the last
// race's checkpoints and forced finish are forgotten.
void load_event_course(race_start::race_state::RaceState& race);

// After the stages: the cosmetic title seed from the clock, the player's
// start pose and body on the ground, the opponents on their slots, lamps.
void place_cars(state::AppState& app, race_stages::RaceStages& stages, std::int64_t clock_seconds);

}  // namespace open_driftmoor::app::race_start::placement
