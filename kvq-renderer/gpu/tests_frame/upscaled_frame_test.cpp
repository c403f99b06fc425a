/*
 * Renders the same quad twice at 48 x 30 with levels E7 and E37 set, and checks that both pictures
 * have the full output size and that the upscaler's choice is logged once. The frames change state
 * on the shared core, so a guard takes the temporal records out first and returns them at the end.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "render_fixtures.hpp"

namespace upscaled_frame_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace cam = kvq_renderer::camera;
namespace levels = kvq_renderer::gpu::levels;

const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// The core's levels, upscaler and temporal history as they were, whatever
// the test did (the upscaler's frames leave a jittered history behind).
struct Kept {
  gpu::Core& core = core_env::core();
  kvq_renderer::front::LevelBytes levels = core.levels;
  // Moved out, not copied: the test starts with no temporal state, and the destructor moves the
  // old one back. core must stay the first member, as the others initialise from it.
  std::optional<kvq_renderer::temporal::TemporalState> temporal = std::exchange(core.enhanced.temporal, std::nullopt);
  std::optional<kvq_renderer::temporal::TemporalPass> pass = std::exchange(core.enhanced.temporal_pass, std::nullopt);
  Kept() { core.enhanced.upscaler = {}; }
  ~Kept() {
    core.levels = levels;
    // Emptied again, so a later test does not meet the upscaler these frames made.
    core.enhanced.upscaler = {};
    core.enhanced.temporal = std::move(temporal);
    core.enhanced.temporal_pass = std::move(pass);
  }
};

TEST_F(GpuCoreTest, AnUpscaledFrameProbesOnceAndKeepsItsOutputSize) {
  Kept k;
  kvq_testkit::LogCapture log;
  std::vector<std::uint8_t> texels(16 * 4, 180);
  auto desc = render_fixtures::opaque_material(draw_support::add_texture(k.core, 4, 4, texels));
  desc.cull = 0;
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws = {draw_support::material_quad(k.core, desc)};
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  k.core.levels[levels::kE37] = 2;
  for (int i = 0; i < 2; ++i) {
    auto pixels = gpu::frame::render_offscreen_pixels(k.core, scene, kCamera, 48, 30);
    ASSERT_TRUE(pixels) << pixels.error().message();
    EXPECT_EQ(pixels->size(), 48u * 30 * 4);
  }
  // Two frames and one line: the second frame must reuse the first one's choice.
  EXPECT_EQ(log.count({"INFO", "upscaler (ENHANCEMENT E37): temporal upscaler (own passes)"}), 1u);
  EXPECT_EQ(log.count("unavailable"), 0u);
}

}  // namespace upscaled_frame_tests
