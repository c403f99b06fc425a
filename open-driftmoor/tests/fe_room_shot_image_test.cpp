// "shot:" of a small garage screen on lavapipe: with the testkit's plain car
// as the front end's current car the room shows it (no car view on the
// screen, so the room car), and the picture's car area is not one colour and
// differs from the same room without a car.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fe_fixture.hpp"
#include "gpu_front.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/app/glue/fe_seq/waits.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_room_shot_image_test {
namespace {

namespace fs = std::filesystem;
namespace room = open_driftmoor::app::fe_room;
namespace seq = open_driftmoor::app::glue::fe_seq;
using open_driftmoor::app::state::AppState;

// The application frame of the front end: the room and the menus.
class RoomFrameHooks final : public open_driftmoor::app::loop_state::FrameHooks {
 public:
  void app_frame(AppState& app, kvq_platform::window::ActiveLoop*) override {
    app.scene_state.scene.draws.clear();
    app.scene_state.scene.sprites.clear();
    room::draw_fe_room(app);
  }
};

// The tree is declared before the app, so the app is destroyed first and the files it was set up
// from outlast it.
struct Shot {
  open_driftmoor::testing::FeTree tree;
  AppState app;
  // Empty once the constructor has run to its end. Otherwise it holds the reason no headless front
  // could be made, and the app has neither front nor hooks, so check it before calling take.
  std::string failure;

  explicit Shot(bool with_car) {
    auto front = open_driftmoor::testing::headless_gpu_front(320, 240);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    auto plan = kvq_testkit::car::plain_car_plan();
    plan.name = "plain";
    kvq_testkit::car::write_car_folder(tree.tree.root(), plan);
    tree.bottom_bar();
    tree.screen("garage", "ID_GARAGESCREEN", {}, {{"room", "ID_GARAGE"}});
    open_driftmoor::testing::fe_app(app, tree);
    app.front = std::move(*front);
    app.window_loop.hooks = std::make_unique<RoomFrameHooks>();
    open_driftmoor::app::race_setup::RaceSetupState setup;
    // The list of offered cars stays empty without a car. Everything else is set up alike, so the
    // two pictures can be compared.
    if (with_car) {
      setup.offered_cars.resize(1);
      setup.offered_cars[0].car_id = 7;
      // The code matches the plan's name above, under which the car folder was written.
      setup.offered_cars[0].model_code = "plain";
    }
    app.race_setup = std::move(setup);
    open_driftmoor::app::fe_flow::open_fe_screen(app, "garage", 0, true);
    room::request_fe_room(app);
    // The bound keeps a phase that never reaches shown from hanging the test, so leaving the loop
    // does not prove that it was reached.
    for (int i = 0; i < 64 && app.room.fe_room_phase.phase != room::RoomPhase::shown; ++i)
      room::fe_room_kind(app, 16);
    // The screens in place: coming in, their fade still veils the room.
    for (int i = 0; i < 64 && app.fe.fe_screen; ++i) {
      bool idle = kvq_game::layout::transition::tick_screen(*app.fe.fe_screen, 16);
      // The tick stands left of the && so that the bar advances even while the screen is still
      // moving. The other way round, short-circuiting would hold the bar back.
      if (app.fe.bottom_bar) idle = kvq_game::layout::transition::tick_screen(*app.fe.bottom_bar, 16) && idle;
      if (idle) break;
    }
  }

  kvq_platform::image::RgbaImage take(const fs::path& path) {
    kvq_game::enhanced::EnvSwitches switches;
    seq::take_shot(app, path.string(), nullptr, {switches, open_driftmoor::app::idle::system_pacer_platform()});
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = kvq_platform::image::decode_png_rgba(bytes);
    if (!image) {
      // A fatal assertion cannot be used in a function that returns a value. The empty image
      // returned here has width 0, which stops the test at its width check or leaves both counts
      // at zero.
      ADD_FAILURE() << "no PNG at " << path;
      return {};
    }
    return std::move(*image);
  }
};

// The middle half of the picture, where the room car stands.
struct Area {
  std::size_t distinct_from_first = 0;
  std::size_t differing = 0;
};
Area car_area(const kvq_platform::image::RgbaImage& a, const kvq_platform::image::RgbaImage& b) {
  Area r;
  // Pictures of unequal size give zero counts, which fail the test, and never reach the shared
  // indexing below.
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return r;
  const auto at = [&](const auto& img, std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<int>(img.pixels[(std::size_t{y} * img.width + x) * 4 + c]);
  };
  // At 320 by 240 this gives 80 and 60, so x runs from 80 to 239 and y from 60 to 179, 19200
  // pixels in all.
  const std::uint32_t x0 = a.width / 4, y0 = a.height / 4;
  for (std::uint32_t y = y0; y < a.height - y0; ++y)
    for (std::uint32_t x = x0; x < a.width - x0; ++x) {
      bool other = false, differs = false;
      // Alpha is left out. Any colour difference from the area's first pixel counts, but between
      // the pictures a channel must differ by at least 9.
      for (int c = 0; c < 3; ++c) {
        other = other || at(a, x, y, c) != at(a, x0, y0, c);
        differs = differs || std::abs(at(a, x, y, c) - at(b, x, y, c)) > 8;
      }
      r.distinct_from_first += other;
      r.differing += differs;
    }
  return r;
}

TEST(FeRoomShotImage, TheGarageShowsTheCurrentCar) {
  Shot with(true);
  if (!with.failure.empty()) GTEST_SKIP() << "no GPU core: " << with.failure;
  Shot without(false);
  // The first shot got its front, so a failure here is an error and no reason to skip.
  ASSERT_TRUE(without.failure.empty()) << without.failure;
  ASSERT_NE(with.app.room.fe_room, nullptr);
  EXPECT_EQ(with.app.room.fe_room->screen_id, "ID_GARAGE");
  kvq_testkit::TempDir dir;
  const auto car = with.take(dir.path() / "car.png");
  ASSERT_EQ(with.app.room.car_views.size(), 1u);
  EXPECT_EQ(with.app.room.car_views[0].folder, "plain");
  const auto empty = without.take(dir.path() / "empty.png");
  EXPECT_TRUE(without.app.room.car_views.empty());
  ASSERT_GT(car.width, 0u);
  const auto area = car_area(car, empty);
  EXPECT_GT(area.distinct_from_first, 500u);
  // A varied room background could satisfy the count above by itself; this one ties the pixels to
  // the car.
  EXPECT_GT(area.differing, 500u);
}

}  // namespace
}  // namespace fe_room_shot_image_test
