// The menus load a screen anew on every visit (after each race, on every
// key of a script): its fonts and pictures take no new texture on a GPU
// core, or a long session's menus grow the texture table visit by visit.
#include <gtest/gtest.h>

#include <memory>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;

struct DemoMenus {
  kvq_testkit::TempDir dir;
  AppState app;
  kvq_testkit::RecordingCore* core = nullptr;
  DemoMenus() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    auto owned = std::make_unique<kvq_testkit::RecordingCore>();
    core = owned.get();
    app.front = fr::front_with_core(std::move(owned), 640, 480);
  }
  std::size_t load(const char* name) {
    auto screen = open_driftmoor::app::fe_screens::set_background_screen(app, name);
    EXPECT_TRUE(screen) << name;
    return core->textures.size();
  }
};

TEST(FeScreenTextures, AScreenLoadedAgainTakesNoNewTexture) {
  DemoMenus m;
  const std::size_t before = m.core->textures.size();
  const std::size_t first = m.load("quickrace");
  ASSERT_GT(first, before);  // its fonts and white square went up once
  EXPECT_EQ(m.load("quickrace"), first);
  // Another screen shares what it loads alike (the same fonts).
  const std::size_t other = m.load("gamesetup");
  for (int visit = 0; visit < 3; ++visit) {
    EXPECT_EQ(m.load("quickrace"), other) << visit;
    EXPECT_EQ(m.load("gamesetup"), other) << visit;
  }
}

}  // namespace
