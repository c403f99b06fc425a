#pragma once

#include <cstdint>
#include <vector>

#include "kvq_formats/career/cop_db.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_physics/maths.hpp"

// Set-up lists and script tables for the traffic tests: traffic cars of a
// few body sizes, and script tables whose rows use the action bits the
// traffic reads (2 a stronger throttle, 5 and 9 lane terms).
namespace kvq_testkit::traffic {

using kvq_physics::Vec3;

struct CarSetup {
  std::uint64_t model = 0;
  Vec3 half_extents;  // half width, half height, half length
  std::uint8_t variant = 0;
};

// `count` cars cycling through three models: (1, 0.6, 2.2), (1.1, 0.8, 2.6), (0.9, 0.7, 2.0).
std::vector<CarSetup> traffic_setups(std::size_t count);

using kvq_formats::career::ScriptsTable;

// One row: four action codes, then four durations in 16 ticks.
using ScriptRow = std::array<std::uint8_t, 8>;

// Every row of scripts 0 to 8 and states 0 to 6 set to `row`.
ScriptsTable uniform_scripts(const ScriptRow& row);

// Rows that act: 2 (64 ticks), then 9 passed through to 5 (128 ticks),
// then a last step 2 of 32 ticks; states 0 to 6 of every script alike.
ScriptsTable acting_scripts();

// The table as the scripts file holds it.
std::vector<std::uint8_t> scripts_bytes(const ScriptsTable& table);

// Camera file records: trigger records (line 0: kind, shape, radius, ...,
// the camera's record number at index `camera_index`) and camera records.
struct TriggerPlan {
  std::int32_t kind = 6;       // 6 switches the trackside camera, 4 the race audio
  std::uint8_t shape = 1;      // 1 line, 0 sphere
  float radius = 10.0f;
  Vec3 point;                  // the sphere's centre
  Vec3 line_start;
  Vec3 line_end;
  std::uint32_t camera = 0;    // scene record number of the camera
  std::size_t camera_index = 11;
  float min_speed = 0.0f;
  float max_speed = 200.0f;
  Vec3 heading_dir;            // zero: none
};
kvq_formats::scn::ScnElement trigger_record(const TriggerPlan& plan);

struct CameraPlan {
  Vec3 point;
  std::int32_t kind = 4;       // line 1's third value
  float lift = 0.0f;           // with lift_given
  bool lift_given = false;
  bool reset = true;
  std::vector<float> line1_tail;  // values from index 3 on (zoom by distance, zoom)
};
kvq_formats::scn::ScnElement camera_record(const CameraPlan& plan);

// A car driving straight from `from` to `to` in `steps` ticks: previous and
// current positions per tick, the second point 1 unit to the side.
struct ProbeStep {
  Vec3 previous;
  Vec3 current;
  Vec3 velocity;
  float speed = 0.0f;
};
std::vector<ProbeStep> straight_probe_steps(Vec3 from, Vec3 to, std::size_t steps, float speed);

}  // namespace kvq_testkit::traffic
