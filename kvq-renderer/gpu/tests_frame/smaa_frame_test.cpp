/*
 * Renders one white disc offscreen three ways: plain at 64 x 48, plain at 256 x 192, and at 64 x
 * 48 with level E35 set. The large picture is averaged down to a reference, and the third picture
 * must lie at least 3 dB nearer to it than the first. All frames run on the shared core, so the
 * level bytes are changed in place and put back by a guard. The SMAA record is emptied at the
 * start and before the last frame, because one left by an earlier frame would answer the presence
 * checks wrongly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace smaa_frame_tests {

using gpu_core_support::GpuCoreTest;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;
namespace frame = kvq_renderer::gpu::frame;
namespace levels = kvq_renderer::gpu::levels;

// The pi / 2 is the vertical field of view: ten units ahead, half the height is 10 units, so 48
// rows give 2.4 pixels a unit and the disc spans about 29 rows.
const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Members initialise in order, so core must stay above levels. The destructor also runs when an
// ASSERT returns early, so a failed test does not leave its levels to the next one.
struct LevelsKept {
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  ~LevelsKept() { core.levels = levels; }
};

// A flat white disc of radius 6 ten units ahead (a fan of 96 triangles) on black.
kvq_renderer::scene::Scene disc_scene(gpu::Core& core) {
  const auto texture = draw_support::add_texture(core, 1, 1, {255, 255, 255, 255});
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  std::vector<front::RenderCommand> queue{front::CreateMaterial{desc}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
  render_fixtures::Mesh m;
  constexpr int kSegments = 96;
  m.vertices.push_back(render_fixtures::make_vertex(0, 0, 0, 0, 0, 1, 0.5f, 0.5f));
  for (int i = 0; i < kSegments; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kSegments;
    // The shift of the rim is about 0.3 and 0.17 pixels at 48 rows, so the edge does not meet the
    // pixel grid symmetrically.
    m.vertices.push_back(render_fixtures::make_vertex(6.0f * std::cos(a) + 0.13f, 6.0f * std::sin(a) - 0.07f, 0, 0,
                                                      0, 1, 0.5f, 0.5f));
    // The modulo closes the fan: i = 95 gives {0, 96, 1}.
    m.indices.insert(m.indices.end(), {0u, 1u + i, 1u + (i + 1) % kSegments});
  }
  kvq_renderer::scene::DrawItem item;
  // Takes the newest material, so nothing may add another between the command run above and this
  // line.
  item.material = static_cast<front::MaterialId>(core.materials.size() - 1);
  item.mesh = res::create_gpu_resource(core, render_fixtures::vertex_bytes(m.vertices), m.indices);
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
  item.layer_light = kvq_renderer::scene::LayerLight{{1, 1, 1}, {0, 0, 0}, {0, 0, -1}};
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0, 0, 0, 1};
  scene.draws = {item};
  return scene;
}

std::vector<std::uint8_t> picture(gpu::Core& core, const kvq_renderer::scene::Scene& scene, std::uint32_t w,
                                  std::uint32_t h) {
  auto pixels = frame::render_offscreen_pixels(core, scene, kCamera, w, h);
  // EXPECT, since ASSERT cannot stand in a function that returns a value; the size checks in the
  // test catch an empty picture.
  EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().message());
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

// Peak signal to noise over the colour bytes, alpha skipped. An error of 10 in each byte gives a
// mean square of 100 and about 28.1 dB; equal pictures give 99 instead of a division by zero. The
// reference must be at least as long as the picture.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<double>& ref) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = a[i] - ref[i];
    sum += d * d;
    ++n;
  }
  const double mse = sum / static_cast<double>(std::max<std::size_t>(n, 1));
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(GpuCoreTest, SmaaTakesTheFullPathAndSmoothsADiscTowardItsSupersampledPicture) {
  LevelsKept k;
  k.core.enhanced.smaa.reset();
  const auto scene = disc_scene(k.core);
  constexpr std::uint32_t kW = 64, kH = 48, kS = 4;
  k.core.levels = {};
  const auto aliased = picture(k.core, scene, kW, kH);
  EXPECT_FALSE(k.core.enhanced.smaa.has_value());
  // Same camera and same 4:3 shape, so each small pixel covers exactly one 4 x 4 block here.
  const auto big = picture(k.core, scene, kW * kS, kH * kS);
  k.core.levels[levels::kE35] = 1;
  const auto smoothed = picture(k.core, scene, kW, kH);
  ASSERT_TRUE(k.core.enhanced.smaa.has_value());
  ASSERT_TRUE(k.core.enhanced.smaa->images.has_value());
  EXPECT_EQ(k.core.enhanced.smaa->images->width, kW);
  EXPECT_EQ(k.core.enhanced.smaa->images->height, kH);
  ASSERT_TRUE(k.core.enhanced.tone_map.has_value());
  EXPECT_FALSE(k.core.enhanced.tone_map->key.hdr);

  ASSERT_EQ(aliased.size(), kW * kH * 4u);
  ASSERT_EQ(smoothed.size(), aliased.size());
  ASSERT_EQ(big.size(), aliased.size() * kS * kS);
  std::vector<double> ref(aliased.size(), 0.0);
  for (std::uint32_t y = 0; y < kH * kS; ++y) {
    for (std::uint32_t x = 0; x < kW * kS; ++x) {
      // The 16.0 is kS * kS and must change with it. A pixel with 4 of its 16 samples at 255 and
      // the rest at 0 becomes 63.75.
      for (int c = 0; c < 4; ++c) ref[((y / kS) * kW + x / kS) * 4 + c] += big[(y * kW * kS + x) * 4 + c] / 16.0;
    }
  }
  const auto [lo, hi] = std::minmax_element(aliased.begin(), aliased.end());
  EXPECT_GT(*hi - *lo, 100);  // the disc shows
  const double before = psnr(aliased, ref), after = psnr(smoothed, ref);
  // 3 dB is about half the mean square error.
  EXPECT_GE(after, before + 3.0) << "aliased " << before << " dB, smoothed " << after << " dB";

  // Without a draw item SMAA is not asked for: the plain path.
  k.core.enhanced.smaa.reset();
  auto empty = scene;
  // Level E35 is still 1, so the empty draw list alone has to keep the record absent.
  empty.draws.clear();
  (void)picture(k.core, empty, kW, kH);
  EXPECT_FALSE(k.core.enhanced.smaa.has_value());
}

}  // namespace smaa_frame_tests
