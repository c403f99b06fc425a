// The loading pictures a front-end frame shows in the menus' place when
// asked: the race launch's loading still, the race loading screen after its
// steps, and the frame count kept beside the sprite list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "fe_fixture.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/loading_art.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/loading.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loading_frames.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_room_loading_frames_test {
namespace {

namespace room = open_driftmoor::app::fe_room;
using open_driftmoor::app::glue::scripted::ShotSize;
using open_driftmoor::app::state::AppState;
using Sprites = std::vector<kvq_renderer::sprite::Sprite>;

// A state over a game folder with the loading art, a recording front of
// 800 x 600 and a menu list that the replacements are to take over.
struct LoadingRig {
  kvq_testkit::TempDir dir;
  AppState app;
  kvq_testkit::RecordingCore* core = nullptr;
  Sprites menus{kvq_renderer::sprite::Sprite{}};

  explicit LoadingRig(bool with_front = true) {
    const auto art = dir.path() / "FEData" / "Art";
    kvq_testkit::car::write_bytes(art / "era0.fsh", kvq_testkit::loading_art::plain_tiles_fsh(45));
    app.game_data_root = dir.path();
    if (with_front) {
      auto c = std::make_unique<kvq_testkit::RecordingCore>();
      core = c.get();
      app.front = kvq_renderer::front::front_with_core(std::move(c), 800, 600);
    }
  }
  Sprites hand_off() {
    Sprites out = menus;
    room::hand_off_loading_pictures(app, 4.0f / 3.0f, out);
    return out;
  }
};

TEST(FeRoomLoadingFrames, RaceLoadingScreenSize) {
  const struct {
    const char* name;
    std::optional<ShotSize> shot;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> surface;
    float scale;
    std::uint32_t w, h;
  } cases[] = {
      {"the shot size first", ShotSize{1280, 800, 1.0f}, std::pair{800u, 600u}, 1.0f, 1280, 800},
      {"then the surface", std::nullopt, std::pair{800u, 600u}, 2.0f, 400, 300},
      {"else 640 x 480", std::nullopt, std::nullopt, 1.0f, 640, 480},
      {"a scale below 1 counts as 1", std::nullopt, std::pair{800u, 600u}, 0.5f, 800, 600},
      {"halves away from zero", std::nullopt, std::pair{1001u, 600u}, 2.0f, 501, 300},
      {"an empty surface gives 1 x 1", std::nullopt, std::pair{0u, 0u}, 1.0f, 1, 1},
      {"no number as a scale", std::nullopt, std::pair{800u, 600u}, std::nanf(""), 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(room::race_loading_screen_size(c.shot, c.surface, c.scale), (std::pair{c.w, c.h}));
  }
}

TEST(FeRoomLoadingFrames, RaceLoadingStepsStopAtNineThenTheScreenReplacesTheMenus) {
  const std::pair<std::int32_t, std::uint64_t> steps[] = {{20, 10}, {9, 10}, {3, 4}, {0, 1}, {-5, 1}};
  for (const auto& [n, frames] : steps) {
    SCOPED_TRACE(n);
    LoadingRig rig;
    rig.app.switches.race_loading = n;
    rig.app.loading_screens.remembered_scale = 2.0f;
    room::room_loads(rig.app).sprite_frames = 7;
    const auto out = rig.hand_off();
    // One frame a step, steps 0 to min(max(n, 0), 9).
    EXPECT_EQ(rig.core->frames, frames);
    EXPECT_EQ(room::loading_last_step(n), static_cast<std::int64_t>(frames) - 1);
    ASSERT_TRUE(rig.app.loading_screens.race_art);
    // Laid out at the surface over the window's last scale.
    EXPECT_EQ(out, kvq_game::loading::loading_screen_sprites(*rig.app.loading_screens.race_art, 400.0f, 300.0f));
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(room::room_loads(rig.app).sprite_frames, 0u);
  }
  // The shot size, when one is set, is the screen's.
  LoadingRig rig;
  rig.app.switches.race_loading = 2;
  rig.app.still_size = ShotSize{1280, 800, 1.0f};
  const auto out = rig.hand_off();
  EXPECT_EQ(out, kvq_game::loading::loading_screen_sprites(*rig.app.loading_screens.race_art, 1280.0f, 800.0f));
  // Without a front nothing is rendered and, with no loading screen yet, the list is empty.
  LoadingRig bare(false);
  bare.app.switches.race_loading = 20;
  EXPECT_TRUE(bare.hand_off().empty());
  EXPECT_FALSE(bare.app.loading_screens.race_art);
}

TEST(FeRoomLoadingFrames, TheLoadingStillReplacesTheMenusAndTheRaceScreenComesLast) {
  LoadingRig rig;
  rig.app.switches.fe_loading = 9;
  room::room_loads(rig.app).sprite_frames = 7;
  const auto still = rig.hand_off();
  // The picture and the bar; step 9's bar is 124 units long. No frame is drawn for it.
  ASSERT_EQ(still.size(), 46u);
  EXPECT_FLOAT_EQ(still.back().size[0] * 480.0f, 124.0f);
  EXPECT_EQ(still, room::loading_still_sprites(rig.app, 9));
  EXPECT_EQ(rig.core->frames, 0u);
  EXPECT_EQ(room::room_loads(rig.app).sprite_frames, 0u);
  // Nothing asked: the menus stay and so does the count.
  rig.app.switches.fe_loading.reset();
  room::room_loads(rig.app).sprite_frames = 7;
  EXPECT_EQ(rig.hand_off(), rig.menus);
  EXPECT_EQ(room::room_loads(rig.app).sprite_frames, 7u);
  // Both asked: the race loading screen is the last to replace the list.
  rig.app.switches.fe_loading = 9;
  rig.app.switches.race_loading = 0;
  const auto out = rig.hand_off();
  EXPECT_EQ(out, kvq_game::loading::loading_screen_sprites(*rig.app.loading_screens.race_art, 800.0f, 600.0f));
  // Without a front the still has no sprites.
  LoadingRig bare(false);
  bare.app.switches.fe_loading = 0;
  EXPECT_TRUE(bare.hand_off().empty());
}

TEST(FeRoomLoadingFrames, EachFrontEndFrameIsCountedUntilALoadingPictureTakesItsPlace) {
  open_driftmoor::testing::FeTree tree;
  tree.screen("plain", "ID_NONE", {});
  AppState app;
  open_driftmoor::testing::fe_app(app, tree);
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  auto& frames = room::room_loads(app).sprite_frames;
  for (int i = 0; i < 3; ++i) room::draw_fe_room(app);
  EXPECT_EQ(frames, 3u);
  app.fe.loading_screen = kvq_game::loading::LoadingArt{};
  room::draw_fe_room(app);
  EXPECT_EQ(frames, 0u);
  app.fe.loading_screen.reset();
  room::draw_fe_room(app);
  EXPECT_EQ(frames, 1u);
}

}  // namespace
}  // namespace fe_room_loading_frames_test
