#pragma once

// A running race without a launch, for the race tick's tests and benchmark:
// the driving loop's track data and collision grid, a small hand-built track
// world, the player and up to 15 opponents on the start grid, and optional
// cops, traffic cars and smackable props along the road.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::testing {

struct RaceShape {
  bool player = true;
  std::size_t opponents = 7;  // at most 15
  std::size_t cops = 0;
  std::size_t traffic = 0;
  std::size_t smackables = 0;
  bool track_world = true;
  std::uint32_t laps = 3;
  std::uint32_t seed = 42;  // the shared generator's seed
};

// The benchmark's full field: the player, 7 opponents, 4 cops, 4 traffic
// cars and 50 smackables.
RaceShape full_field();

// Fills the application state's race as a launch would leave it at tick 0
// and seeds the shared generator.
void build_race(app::state::AppState& app, const RaceShape& shape = {});

// An AI driver with the fixture's look-ahead and bend-speed tables.
kvq_game::ai::AiCarState fixture_driver();

// Every opponent on its AI driver, and the player's car on the autopilot's
// driver (as KVQ_AUTOPILOT=ai builds it), with the autopilot switched on.
void drive_field_by_ai(app::state::AppState& app);

// A launch's placement that puts the fixture's one-lap driving field in
// place of the stages' cars; the recorder, header, settings and race end the
// launch set before it stay.
void place_field_keeping_launch(app::state::AppState& app);

// The demo tree written into `data`, its track and car prepared in the state
// and named in the race settings, as the start-up leaves them for a launch.
void prepare_demo_launch(app::state::AppState& app, const std::filesystem::path& data);

// The re-simulation record of the built race: the player followed as race
// index 0 and opponent i as i + 1, every car expected to finish, the record
// covering `frames_ticks`.
kvq_game::resim::run::ResimRun fixture_resim_record(const app::state::AppState& app, std::uint64_t frames_ticks);

}  // namespace open_driftmoor::testing
