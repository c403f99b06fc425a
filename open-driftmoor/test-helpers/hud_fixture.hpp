#pragma once

// A DashHud folder in a temporary game data root and the art loaded from it
// on a headless front, for the HUD's tests.

#include <array>
#include <memory>
#include <optional>

#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/hud/art.hpp"
#include "open_driftmoor/hud/geometry.hpp"
#include "open_driftmoor/hud/text_runs.hpp"
#include "kvq_renderer/front.hpp"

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

// The demo art on a headless 640 x 480 front and a sprite list to draw into.
struct HeadlessArt {
  HudScreen screen;
  kvq_renderer::front::RendererFront front = kvq_renderer::front::new_headless_front(640, 480);
  open_driftmoor::hud::art::HudArt art = demo_art(front);
  open_driftmoor::hud::geometry::Sprites sprites;
  // A sprite's frame rectangle in 640 x 480 pixels: x, y, width, height.
  static std::array<float, 4> rect(const open_driftmoor::hud::geometry::Sprite& s) {
    return {s.pos[0] * 640.0f, s.pos[1] * 480.0f, s.size[0] * 480.0f, s.size[1] * 480.0f};
  }
};

}  // namespace open_driftmoor::testing::hud
