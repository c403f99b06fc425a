#pragma once

#include <cstdint>
#include <vector>

#include "kvq_formats/career/cop_db.hpp"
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

// The table's 504 bytes as the scripts file holds them.
std::vector<std::uint8_t> scripts_bytes(const ScriptsTable& table);

}  // namespace kvq_testkit::traffic
