/*
 * Renders small offscreen pictures under different level settings and checks what the
 * post-processing path makes and how its output compares with a plain render or a CPU reference.
 * Each test holds a LevelsKept, sets the level bytes, draws through picture() and then looks at
 * the pixels and at the objects left in core.enhanced. The core is shared between tests, so
 * objects from an earlier render can still be there, and a test has to clear or set the state it
 * depends on before it draws. The CPU helpers upscale() and psnr() supply the expected picture and
 * the measure of closeness.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bloom_reference.hpp"
#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/camfx/dirt.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace full_path_tests {

using gpu_core_support::GpuCoreTest;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;
namespace frame = kvq_renderer::gpu::frame;
namespace levels = kvq_renderer::gpu::levels;
namespace gfx = kvq_renderer::gfx;

const cam::Camera kFullCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Puts the level bytes back when a test ends, also when an ASSERT returns early. It covers the
// levels alone: a test that changes other core state, such as the timing switch, resets that
// itself. The reference core must stay declared before levels, because levels is initialised from
// it.
struct LevelsKept {
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  ~LevelsKept() { core.levels = levels; }
};

// A screen-filling quad with a 4 x 4 texture of soft colours.
kvq_renderer::scene::Scene pattern_scene(gpu::Core& core) {
  // The formulas stay inside a byte for all 16 texels: the first channel climbs from 40 to 220 and
  // the second falls from 200 to 65. With four texels a row, the third alternates by column, 90
  // then 150.
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) {
    texels.insert(texels.end(), {static_cast<std::uint8_t>(40 + 12 * i), static_cast<std::uint8_t>(200 - 9 * i),
                                 static_cast<std::uint8_t>(i % 2 == 0 ? 90 : 150), 255});
  }
  const auto texture = draw_support::add_texture(core, 4, 4, texels);
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  auto item = draw_support::material_quad(core, desc);
  item.layer_light = kvq_renderer::scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}};
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws = {item};
  return scene;
}

// A failed render is reported without stopping the test and comes back as an empty vector, so
// callers check the size before they index the result.
std::vector<std::uint8_t> picture(gpu::Core& core, const kvq_renderer::scene::Scene& scene, std::uint32_t w,
                                  std::uint32_t h) {
  auto pixels = frame::render_offscreen_pixels(core, scene, kFullCamera, w, h);
  EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().message());
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

TEST_F(GpuCoreTest, PlainFramesMakeNoPostObjects) {
  LevelsKept k;
  k.core.levels = {};
  // An earlier test may have left a tone map in the shared core; without this reset the check at
  // the end would see that one and not what this frame made.
  k.core.enhanced.tone_map.reset();
  const auto scene = pattern_scene(k.core);
  (void)picture(k.core, scene, 16, 12);
  EXPECT_FALSE(k.core.enhanced.tone_map.has_value());
}

TEST_F(GpuCoreTest, HdrAsTheOriginalLooksLikeThePlainPath) {
  LevelsKept k;
  const auto scene = pattern_scene(k.core);
  k.core.levels = {};
  const auto plain = picture(k.core, scene, 32, 24);
  k.core.levels[levels::kE7] = 1;
  const auto hdr = picture(k.core, scene, 32, 24);
  ASSERT_TRUE(k.core.enhanced.tone_map.has_value());
  EXPECT_TRUE(k.core.enhanced.tone_map->key.hdr);
  ASSERT_EQ(plain.size(), hdr.size());
  // Two failed renders would have equal sizes, and minmax_element on an empty range gives end
  // iterators that must not be dereferenced.
  ASSERT_FALSE(plain.empty());
  const auto [lo, hi] = std::minmax_element(plain.begin(), plain.end());
  EXPECT_GT(*hi - *lo, 100);  // the pattern shows
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference survives until
  // abs.
  for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::abs(plain[i] - hdr[i]));
  EXPECT_LE(worst, 2);
  // A second frame of the same levels and size keeps every object.
  const auto* pipeline = k.core.enhanced.tone_map->pipeline.raw();
  const auto image = k.core.enhanced.tone_map->scaled_3d->view;
  (void)picture(k.core, scene, 32, 24);
  EXPECT_EQ(k.core.enhanced.tone_map->pipeline.raw(), pipeline);
  EXPECT_EQ(k.core.enhanced.tone_map->scaled_3d->view, image);
}

// Peak signal-to-noise ratio in dB over the colour channels, with every fourth byte (alpha)
// skipped. An error of 2 in each colour byte gives a mean square of 4 and about 42.1 dB; 40 dB
// stands for a root mean square error of 2.55. The second picture must be at least as long as the
// first.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++n;
  }
  // The max avoids 0 / 0 for empty input, which then counts as identical. Identical pictures get
  // 99 in place of a division by zero.
  const double mse = sum / static_cast<double>(std::max<std::size_t>(n, 1));
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The bilinear, edge-clamped upscale of an RGBA8 picture.
std::vector<std::uint8_t> upscale(const std::vector<std::uint8_t>& src, std::uint32_t sw, std::uint32_t sh,
                                  std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  const auto at = [&](int x, int y, int c) {
    // Clamping repeats the border texels for neighbours outside the picture. It limits the
    // coordinates only, so src must really hold sw * sh * 4 bytes.
    x = std::clamp(x, 0, static_cast<int>(sw) - 1);
    y = std::clamp(y, 0, static_cast<int>(sh) - 1);
    return static_cast<double>(src[(static_cast<std::size_t>(y) * sw + x) * 4 + c]);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Maps output pixel centres to source texel centres. From 32 to 64 wide, x = 0 gives u =
      // -0.25 and x = 1 gives u = 0.25.
      const double u = (x + 0.5) * sw / w - 0.5, v = (y + 0.5) * sh / h - 0.5;
      // Floor, not a plain cast: u = -0.25 must give x0 = -1 and fx = 0.75, where both neighbours
      // clamp to texel 0. A cast would give x0 = 0 and fx = -0.25, which extrapolates past the
      // edge.
      const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      for (int c = 0; c < 4; ++c) {
        const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const double low = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        // The four weights lie in 0..1 and add up to 1, so the rounded result cannot leave the
        // byte range.
        out[(std::size_t{y} * w + x) * 4 + c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + low * fy));
      }
    }
  }
  return out;
}

TEST_F(GpuCoreTest, HalfRenderScaleIsTheBilinearUpscaleOfTheSmallRender) {
  LevelsKept k;
  const auto scene = pattern_scene(k.core);
  k.core.levels = {};
  const auto small = picture(k.core, scene, 32, 24);
  // This level halves each side: the 64 x 48 output is drawn from a 32 x 24 scene, the size
  // rendered directly just above.
  k.core.levels[levels::kE3] = 1;
  const auto scaled = picture(k.core, scene, 64, 48);
  ASSERT_TRUE(k.core.enhanced.tone_map.has_value());
  EXPECT_EQ(k.core.enhanced.tone_map->scaled_3d->width, 32u);
  ASSERT_EQ(scaled.size(), 64u * 48u * 4u);
  EXPECT_GE(psnr(scaled, upscale(small, 32, 24, 64, 48)), 40.0);
}

// At a 75 % render scale the scene reaches the output through the scale
// blit, which draws an overlay that tests no depth in its own pass: the
// overlay covers its part of the picture at the output's size, the rest is
// the scaled scene as without it.
TEST_F(GpuCoreTest, TheScaleBlitDrawsTheOverlayOverTheScaledScene) {
  LevelsKept k;
  auto scene = pattern_scene(k.core);
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  k.core.levels[levels::kE3] = 2;
  const auto bare = picture(k.core, scene, 64, 48);
  kvq_renderer::sprite::Sprite s;
  s.texture = draw_support::add_texture(k.core, 1, 1, {255, 255, 255, 255});
  s.pos = {0.0f, 0.0f};
  // 0.5 * 64 / 48 is two thirds of the target height, which is 32 of the 48 rows' worth of pixels
  // and so half of the 64 columns.
  s.size = {0.5f * 64.0f / 48.0f, 1.0f};  // the left half (sizes are in target heights)
  s.uv = {0, 0, 1, 1};
  scene.sprites = {s};
  EXPECT_TRUE(frame::sprites_skip_depth_test(scene.sprites, 1));
  const auto over = picture(k.core, scene, 64, 48);
  ASSERT_EQ(k.core.enhanced.tone_map->scaled_3d->width, 48u);
  ASSERT_EQ(over.size(), bare.size());
  ASSERT_FALSE(over.empty());
  int left_worst = 0, right_worst = 0;
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::size_t i = (std::size_t{y} * 64 + x) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        // The overlay ends at x = 32, so columns 31 and 32 are left out of both checks and
        // filtering at the edge cannot fail either one.
        if (x < 31) left_worst = std::max(left_worst, 255 - over[i + c]);
        if (x > 32) right_worst = std::max(right_worst, std::abs(over[i + c] - bare[i + c]));
      }
    }
  }
  EXPECT_LE(left_worst, 1) << "the overlay";
  EXPECT_EQ(right_worst, 0) << "the scaled scene";
  // A sprite that states "no depth" shares the pass; one that tests depth
  // does not.
  s.depth = kvq_renderer::sprite::SpriteDepth{0.5f, 0, 0, 2};
  EXPECT_TRUE(frame::sprites_skip_depth_test(std::span(&s, 1), 1));
  s.depth->depth_kind = 0;
  // Only depth_kind changed, and that alone flips the answer. The span looks at the local s, since
  // scene.sprites holds its own copy.
  EXPECT_FALSE(frame::sprites_skip_depth_test(std::span(&s, 1), 1));
}

TEST_F(GpuCoreTest, BloomAndLensDirtBrightenTheSurroundOfABrightQuad) {
  LevelsKept k;
  const auto texture = draw_support::add_texture(k.core, 1, 1, {255, 255, 255, 255});
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  auto item = draw_support::material_quad(k.core, desc);
  item.model[0] = item.model[5] = 0.1f;  // a fifth of the view across
  item.layer_light = kvq_renderer::scene::LayerLight{{1, 1, 1}, {1, 1, 1}, {0, 0, -1}};
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0, 0, 0, 1};
  scene.draws = {item};
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  const auto plain = picture(k.core, scene, 64, 48);
  k.core.levels[levels::kE10] = 2;
  k.core.levels[levels::kE28] = 1;
  const auto glow = picture(k.core, scene, 64, 48);
  ASSERT_EQ(plain.size(), glow.size());
  ASSERT_EQ(plain.size(), 64u * 48u * 4u);
  const auto px = [](const std::vector<std::uint8_t>& p, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 4;
    // The sum of three colour bytes, at most 765, so a sum above 600 means an average above 200
    // per channel.
    return p[i] + p[i + 1] + p[i + 2];
  };
  EXPECT_GT(px(plain, 32, 24), 600);  // the quad is bright
  // Beside the quad, dark without the bloom, lit with it.
  for (const auto& [x, y] : {std::pair{41, 24}, std::pair{32, 33}, std::pair{22, 20}}) {
    EXPECT_GT(px(glow, x, y), px(plain, x, y) + 6) << x << ", " << y;
  }
  ASSERT_TRUE(k.core.enhanced.post_chain.lens_dirt.has_value());
  EXPECT_EQ(k.core.enhanced.tone_map->key.bloom_dirt, 1);

  // The picture against the reference of what the tone map adds: the tent
  // of the first mip and the wide mip lit by the dirt, at intensity 0.4.
  namespace br = bloom_reference;
  const auto& chain = k.core.enhanced.post_chain;
  ASSERT_TRUE(chain.bloom.has_value());
  const auto& mips = chain.bloom->mips;
  ASSERT_EQ(mips.size(), 4u);
  const auto& dev = k.core.device;
  const auto read = [&](const gfx::RenderTarget& t) {
    return br::from_texels(gpu_core_support::read_float_texels(dev, t.view, t.width, t.height), t.width, t.height);
  };
  const br::Image scene_image = read(*k.core.enhanced.tone_map->scaled_3d);
  const br::Image mip0 = read(mips[0]), wide = read(mips[3]);
  const auto painted = kvq_renderer::camfx::dirt::generate_lens_dirt(1024, 512);
  br::Image dirt{1024, 512, {}};
  for (float v : painted) {
    // The round trip through half gives the reference half-float precision; 0.1 becomes about
    // 0.09998. The one value goes into all three channels, so reading channel 0 later is enough.
    const float h = kvq_renderer::gpu::half::half_to_float(kvq_renderer::gpu::half::float_to_half(v));
    dirt.px.push_back({h, h, h});
  }
  const float intensity = 0.4f;
  int checked = 0;
  for (int y = 0; y < 48; y += 3) {
    for (int x = 0; x < 64; x += 3) {
      const float u = (x + 0.5f) / 64, v = (y + 0.5f) / 48;
      const br::Rgb c = scene_image.sample(u, v), t = br::tent_at(mip0, u, v), w = br::bspline_at(wide, u, v);
      const float d = dirt.sample(u, v)[0];
      for (int ch = 0; ch < 3; ++ch) {
        // For a black scene with t = 0.1, w = 0.01 and d = 0.5 the sum is 0.04 + 0.14 = 0.18, so
        // want is 45.9. The clamp comes before the scaling to bytes, as the output saturates at
        // 255.
        const float want = std::clamp(c[ch] + t[ch] * intensity + w[ch] * d * 70.0f * intensity, 0.0f, 1.0f) * 255;
        const float got = glow[(static_cast<std::size_t>(y) * 64 + x) * 4 + ch];
        // The tolerance is 2 % plus one byte step, about 1.9 for a want of 45.9. ASSERT stops at
        // the first mismatch, so one wrong term does not report hundreds of pixels.
        ASSERT_NEAR(got, want, 0.02f * want + 1.0f) << x << ", " << y << " channel " << ch;
      }
      ++checked;
    }
  }
  // The step of 3 visits 16 rows of 22 pixels, 352 in all.
  EXPECT_GT(checked, 300);
}

TEST_F(GpuCoreTest, FrameTimingWaitsForEachFrameAndCountsIt) {
  LevelsKept k;
  const auto scene = pattern_scene(k.core);
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  k.core.renders.gpu_timing = true;
  k.core.enhanced.frame_time = {};
  (void)picture(k.core, scene, 16, 12);
  (void)picture(k.core, scene, 16, 12);
  // LevelsKept does not restore this switch. It is turned off before the checks, and the third
  // frame then shows that an untimed frame leaves the count at 2.
  k.core.renders.gpu_timing = false;
  EXPECT_EQ(k.core.enhanced.frame_time.frames, 2u);
  EXPECT_GT(k.core.enhanced.frame_time.sum_ms, 0.0);
  (void)picture(k.core, scene, 16, 12);
  EXPECT_EQ(k.core.enhanced.frame_time.frames, 2u);
}

}  // namespace full_path_tests
