#pragma once

// What the police and traffic phases keep in the race state between ticks:
// the police's own record of the player's place and the storage of the
// lists the phases refill every tick (cleared, never freed, so a warmed-up
// tick allocates nothing).

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_race/police/state.hpp"
#include "kvq_race/race/lane_records.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"

namespace open_driftmoor::app::simulate {

// The player as the police last measured it against its nearest slice.
struct PolicePlayerRecord {
  bool valid = false;
  float lateral = 0.0f;        // offset along the reference lateral axis (units)
  float along_speed = 0.0f;    // velocity along the reference direction (units per second)
  kvq_physics::collision::PatchTracker tracker;  // the ground under the player
  kvq_physics::Vec3 ground_point;                // 0.25 (2A + B + C) of the last triangle held
  kvq_physics::Vec3 ref_lateral;                 // the slice's words 9-11, 3-5 and 6-8 as stored
  kvq_physics::Vec3 ref_up;
  kvq_physics::Vec3 ref_forward;
  kvq_physics::Vec3 slice_centre;                // of the slice last measured against
};

struct PoliceTrafficScratch {
  std::vector<kvq_game::race::lane_records::LaneRecord> records;
  std::vector<kvq_game::police::PoliceTarget> targets;
  std::vector<kvq_game::race::lane_records::RacerViewEntry> view;
  std::vector<kvq_physics::Vec3> racer_positions;  // the player first, then the opponents
  // ---- the contacts of the tick ----
  // The player's place the traffic step built this tick, for the traffic's steering.
  std::optional<kvq_game::traffic::TrafficViewer> viewer;
  std::vector<std::uint64_t> occupied;  // the occupied-slice list of the steering
  // ---- end of the contacts block ----
};

}  // namespace open_driftmoor::app::simulate
