// The fixture race (the player on the "ai" autopilot, 7 AI opponents, 4
// cops, 4 traffic cars) run through the blocking race loop with a
// re-simulation record of 3 minutes; the loop prints the report line.
// Exit 0 when the run ended the program with its report, else 1.
#include "kvq_settings/enhanced.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

int main() {
  namespace ts = open_driftmoor::testing;
  constexpr std::uint64_t kFramesTicks = 11'520;
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, ts::full_field());
  ts::drive_field_by_ai(app);
  app.resim = ts::fixture_resim_record(app, kFramesTicks);
  // No switch of this process's environment reaches the run.
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  const auto env = kvq_platform::env::Environment::from_map({});
  open_driftmoor::app::glue::scripted::RaceLoopSeams seams;
  seams.switches = &switches;
  seams.env = &env;
  open_driftmoor::app::race_start::launch_services::LoopContext loop;
  open_driftmoor::app::glue::scripted::run_race_loop(app, static_cast<float>(kFramesTicks) / 64.0f + 1.0f, loop, seams);
  return loop.exit_requested ? 0 : 1;
}
