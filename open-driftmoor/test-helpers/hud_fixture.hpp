#pragma once

// A DashHud folder in a temporary game data root and the art loaded from it
// on a headless front, for the HUD's tests.

#include <memory>
#include <optional>

#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/hud/art.hpp"
#include "open_driftmoor/hud/geometry.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::testing::hud {

struct HudFolder {
  kvq_testkit::TempDir dir;
  explicit HudFolder(const kvq_testkit::dash_hud::DashHudOptions& options = {}) {
    kvq_testkit::dash_hud::write_dash_hud(folder(), options);
  }
  std::filesystem::path folder() const { return dir.path() / "GameData" / "DashHud"; }
};

inline open_driftmoor::hud::art::HudArt demo_art(kvq_renderer::front::RendererFront& front,
                                                 const open_driftmoor::hud::art::LoadOptions& options = {}) {
  const HudFolder folder;
  auto art = open_driftmoor::hud::art::load_hud_art(front, folder.dir.path(), options);
  if (!art) throw std::runtime_error("the demo HUD art did not load");
  return std::move(*art);
}

// Sets the HUD screen and empties the run marks; puts the screen back after.
struct HudScreen {
  explicit HudScreen(std::uint32_t w = 640, std::uint32_t h = 480) {
    open_driftmoor::hud::geometry::set_hud_screen(w, h);
    open_driftmoor::hud::geometry::clear_run_marks();
  }
  ~HudScreen() {
    open_driftmoor::hud::geometry::set_hud_screen(640, 480);
    open_driftmoor::hud::geometry::clear_run_marks();
  }
};

}  // namespace open_driftmoor::testing::hud
