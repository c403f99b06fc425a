// The demo tree's knock-over sign in a launched race: spawned on the first
// tick, knocked by the player's car, the hit handed back to the race tick.
#include <gtest/gtest.h>

#include <cmath>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_base/log.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "race_fixture.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/diagnostic_hooks.hpp"
#include "open_driftmoor/app/state.hpp"

namespace smackables_demo_test {
namespace {

namespace rs = open_driftmoor::app::race_start;
namespace rst = open_driftmoor::app::race_stages;
namespace sim = open_driftmoor::app::simulate;

// The log filter belongs to the whole process, so the destructor sets it to info for the tests
// that follow, whatever it was before.
struct DebugLog {
  DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

TEST(SmackablesDemo, TheCarKnocksTheSignAndTheHitReachesTheTick) {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::prepare_demo_launch(app, dir.path());
  auto& s = app.race.settings;
  s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  // With no opponents, the player's car is the one racer that can reach the sign.
  s.race.opponents = 0;
  rst::StagesLaunchServices services;
  rs::launch::LoopContext loop;
  // Filter and capture both stand before the launch, as the track effects line counted at the end
  // is logged while the race starts.
  DebugLog debug;
  kvq_testkit::LogCapture log;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
  ASSERT_TRUE(r) << r.error();
  auto& race = app.race;
  ASSERT_TRUE(race.track_world);
  // Exactly one prop, so index 0 is the sign in all that follows.
  ASSERT_EQ(race.track_world->smackable_props.size(), 1u);

  sim::step_race(app);
  EXPECT_EQ(log.count({"smackables spawned", "props=1"}), 1u);
  ASSERT_EQ(race.smackables.bodies.size(), 1u);
  ASSERT_EQ(race.smackables.slices.size(), 1u);
  EXPECT_TRUE(race.smackables.bodies[0].resting);

  // The sign set ahead of the car, the car driven at it.
  sim::diagnostic_hooks::apply_smack_ram(race, {0, race.race_tick, 0.0f});
  // Taken after the sign was set ahead of the car, so that placement doesn't count as movement.
  const auto start = race.smackables.bodies[0].body.position;
  bool woke = false;
  for (int t = 0; t < 120; ++t) {
    sim::step_race(app);
    // Latched, because the sign may come to rest again before the 120 ticks are over.
    woke = woke || !race.smackables.bodies[0].resting;
  }
  const auto& sign = race.smackables.bodies[0].body;
  EXPECT_TRUE(woke);
  // An infinite coordinate would pass the distance test below, and that test never looks at y.
  EXPECT_TRUE(std::isfinite(sign.position.x) && std::isfinite(sign.position.y) && std::isfinite(sign.position.z));
  const auto moved = sign.position - start;
  // Only ground movement counts, so a sign that merely drops fails; 0.06 along x and 0.05 along z
  // give 0.11 and pass.
  EXPECT_GT(std::fabs(moved.x) + std::fabs(moved.z), 0.1f) << "the sign moved";
  // The two messages mark the two ends of the path, the collision itself and its arrival in the
  // race tick; a contact may last several ticks, hence at least one of each.
  EXPECT_GE(log.count("car hit a smackable (0x498FF0: the prop is A)"), 1u);
  EXPECT_GE(log.count("smackable contact: the player's CarBody x smackable one-shot"), 1u) << "the hit reached the tick";
  // The demo track's trackside smoke element started with the race's effects.
  EXPECT_EQ(log.count({"track effects", "emitters=1", "systems=1"}), 1u);
}

}  // namespace
}  // namespace smackables_demo_test
