// The race SETTYPE callbacks on the race set-up: the lists rebuilt for the
// game type from the tree's catalogues, and the set-up reset for a new type.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_flow/career_callbacks.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_setup_callbacks_test {
namespace {

namespace career_menu = open_driftmoor::app::fe_flow::career_menu;
using open_driftmoor::app::race_setup::RaceSetupState;
using open_driftmoor::app::race_setup::TrackSlot;

struct DemoApp {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  DemoApp() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.prepared.config.track_catalogue =
        kvq_game::career::catalogues::load_track_catalogue(kvq_assets::GameDataRoot{dir.path()});
    app.race_setup = RaceSetupState{};
  }
};

TEST(RaceSetupCallbacks, GameTypeRebuildsTheTrackAndCarListsWithoutACareer) {
  DemoApp d;
  d.app.fe.fe_game_type = 0;
  career_menu::rebuild_setup_lists(d.app);
  const auto& s = *d.app.race_setup;
  EXPECT_NE(std::find(s.tracks.begin(), s.tracks.end(), kvq_testkit::demo::kDemoTrack), s.tracks.end());
  EXPECT_EQ(s.year, 1950u);
  ASSERT_FALSE(s.offered_cars.empty());
  EXPECT_TRUE(std::any_of(s.offered_cars.begin(), s.offered_cars.end(),
                          [](const auto& c) { return c.car_id == kvq_testkit::demo::kDemoCarId; }));
  // Without a set-up nothing is built and nothing fails.
  d.app.race_setup.reset();
  career_menu::rebuild_setup_lists(d.app);
  EXPECT_FALSE(d.app.race_setup);
}

TEST(RaceSetupCallbacks, ResetForATypeClearsTheChoicesAndTheSlots) {
  DemoApp d;
  d.app.fe.fe_game_type = 0;
  career_menu::rebuild_setup_lists(d.app);
  auto& s = *d.app.race_setup;
  s.selected_car = 2;
  s.looped_track = 3;
  s.knockout_race = 4;
  s.knockout_races.assign(7, TrackSlot{1, 5, 3, true, true});
  career_menu::reset_race_setup_for_type(d.app);
  EXPECT_EQ(s.selected_car, 0u);
  EXPECT_EQ(s.looped_track, 0u);
  EXPECT_EQ(s.knockout_race, 0u);
  EXPECT_EQ(s.knockout_races, std::vector<TrackSlot>(7, TrackSlot{}));
}

bool offers_demo_car(const std::vector<kvq_formats::career::CarDbEntry>& cars) {
  return std::any_of(cars.begin(), cars.end(), [](const auto& c) { return c.car_id == kvq_testkit::demo::kDemoCarId; });
}

// A profile's car lists go to the set-up in use: the front end's, else the
// one parked for a race; the second car list is filled too.
TEST(RaceSetupCallbacks, ProfileCarListsRebuildTheSetupInUse) {
  namespace profile = open_driftmoor::app::profile;
  auto& services = open_driftmoor::app::fe_lists::program_profile_services();
  DemoApp d;
  profile::refresh_car_lists(d.app, services);
  EXPECT_EQ(d.app.race_setup->year, 1950u);
  EXPECT_TRUE(offers_demo_car(d.app.race_setup->offered_cars));
  EXPECT_TRUE(offers_demo_car(d.app.race_setup->second_cars));
  EXPECT_FALSE(d.app.race_setup->tracks.empty());

  d.app.parked_race_setup = std::exchange(d.app.race_setup, std::nullopt);
  d.app.parked_race_setup->offered_cars.clear();
  d.app.parked_race_setup->second_cars.clear();
  profile::refresh_car_lists(d.app, services);
  EXPECT_FALSE(d.app.race_setup);
  EXPECT_TRUE(offers_demo_car(d.app.parked_race_setup->offered_cars));
  EXPECT_TRUE(offers_demo_car(d.app.parked_race_setup->second_cars));

  // No set-up at all: nothing to rebuild, nothing fails.
  d.app.parked_race_setup.reset();
  profile::refresh_car_lists(d.app, services);
  EXPECT_FALSE(d.app.race_setup);
  EXPECT_FALSE(d.app.parked_race_setup);
}

}  // namespace
}  // namespace race_setup_callbacks_test
