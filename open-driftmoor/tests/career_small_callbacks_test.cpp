// The program's small menu callbacks: RESETRECORDS puts the title's track
// records back in place of the player's copy, TESTDRIVECHECK snaps the
// selected car's set-up before the test-drive set-up screen opens.

#include <gtest/gtest.h>

#include <memory>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace career_small_callbacks_test {
namespace {

namespace od = open_driftmoor;
namespace tr = kvq_game::career::track_records;
using od::app::fe_flow::ProgramCallbackServices;
using od::app::state::AppState;

TEST(CareerSmallCallbacks, ResetRecordsReplacesThePlayersCopy) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const kvq_assets::GameDataRoot root{dir.path()};
  const auto title = kvq_formats::files::read_file(tr::title_track_records_path(root));
  ASSERT_TRUE(title.has_value());

  AppState app;
  app.game_data_root = dir.path();
  app.track_records_copy = dir.path() / "save" / "kvq5.trk";
  // The player's copy holds a time of its own; a save of it is still staged.
  auto mine = tr::load_track_records(root, app.track_records_copy);
  const auto tracks = mine.tracks.size();
  ASSERT_GT(tracks, 0u);
  ASSERT_TRUE(tr::enter_time(mine, static_cast<std::uint16_t>(mine.tracks[0].number), "Me", "Coupe", 1).has_value());
  tr::stage_track_records_save(mine, app.track_records_copy);
  ASSERT_TRUE(tr::flush_track_records_save().has_value());
  tr::stage_track_records_save(mine, app.track_records_copy);
  app.track_records = mine;

  ProgramCallbackServices cb;
  cb.reset_track_records(app);
  EXPECT_FALSE(tr::track_records_save_pending(app.track_records_copy)) << "the staged times are dropped";
  EXPECT_EQ(kvq_formats::files::read_file(app.track_records_copy), title) << "the copy is the title's file again";
  EXPECT_EQ(app.track_records.tracks.size(), tracks);
  EXPECT_NE(app.track_records.image, mine.image) << "the table in hand is read afresh";
  EXPECT_EQ(app.track_records.image, tr::load_track_records(root, app.track_records_copy).image);

  // Without a copy path there is no file of the player's: nothing changes.
  AppState bare;
  bare.game_data_root = dir.path();
  bare.track_records = mine;
  cb.reset_track_records(bare);
  EXPECT_EQ(bare.track_records.image, mine.image);
  tr::drop_track_records_save();
}

TEST(CareerSmallCallbacks, TestDriveCheckSnapsTheSelectedCarsSetup) {
  AppState app;
  ProgramCallbackServices cb;
  cb.prepare_test_drive_car(app);  // no career: nothing to snap

  auto session = std::make_shared<od::career_ui::CareerSession>();
  kvq_formats::career::CarDbEntry entry;
  entry.car_id = 4;
  session->catalogues.cars = {entry};
  session->career.garage.emplace_back();
  session->career.garage[0].car_id = 4;
  session->career.garage[0].setup[6] = 1.004f;   // shockrate: between two steps
  session->career.garage[0].setup[2] = 70.0f;    // brakebias: past its top step
  app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  cb.prepare_test_drive_car(app);
  EXPECT_FLOAT_EQ(session->career.garage[0].setup[6], 1.0f);
  EXPECT_FLOAT_EQ(session->career.garage[0].setup[2], 69.0f);
}

}  // namespace
}  // namespace career_small_callbacks_test
