/*
 * Runs the SMAA passes on small pictures generated in WGSL and checks the images read back as
 * floats. Each test goes through run_smaa, which draws the input, runs either the full chain or
 * the blend alone, submits, and returns input, edges, weights and output together. The tests then
 * compare these on the CPU: edges against expected columns, the blend against a reference formula,
 * and a disc against its supersampled coverage. A failed encode yields empty vectors, so each test
 * asserts the output size before it indexes anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/smaa.hpp"

namespace smaa_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace smaa = kvq_renderer::smaa;
namespace gfx = kvq_renderer::gfx;
namespace tu = layer::texture_usage;

// Rows are stored top to bottom without padding, so channel k of pixel (x, y) is at (y * w + x) *
// 4 + k in each vector.
struct SmaaRun {
  std::vector<float> input;    // "smaa ldr", RGBA a pixel
  std::vector<float> edges;    // RGBA a pixel (r, g used)
  std::vector<float> weights;
  std::vector<float> output;
};

// The picture `colour` (a WGSL expression of the pixel centre p) drawn into the view.
void draw_picture(layer::CommandEncoder& encoder, const layer::TextureView& view, layer::TextureFormat format,
                  const std::string& colour) {
  const auto& device = core_env::core().device;
  // The expression is pasted after `return`, so it must yield a vec4. Pixel centres lie at 0.5,
  // 1.5 and so on, so a test such as p.x > 8.0 is first true in column 8.
  const std::string text = std::string(gfx::kFullscreenVertexWgsl) +
                           "@fragment fn fs(in: VsOut) -> @location(0) vec4<f32> {\n  let p = in.pos.xy;\n"
                           "  return " + colour + ";\n}\n";
  auto module = device.create_shader_module("test smaa picture", text);
  // ASSERT_TRUE leaves by a plain return, so this helper has to be void. It ends the helper alone,
  // and run_smaa carries on after it.
  ASSERT_TRUE(module) << module.error().text;
  const auto pipeline = gfx::make_fullscreen_pipeline(device, *module, "test smaa picture", "fs", {}, format,
                                                      std::nullopt, 1, layer::kColourWriteAll, {});
  gfx::draw_fullscreen(encoder, "test smaa picture", "test", view, layer::Colour{0, 0, 0, 0}, pipeline, {});
}

// The picture drawn into "smaa ldr", the three passes (or, with `weights`,
// that picture drawn over the weight image and the blend alone), and every
// image read back.
SmaaRun run_smaa(layer::TextureFormat format, std::uint32_t w, std::uint32_t h, const std::string& colour,
                 const std::string& weights = {}) {
  const auto& device = core_env::core().device;
  auto s = smaa::create_smaa(device, format);
  // This must come before anything touches s.images, whose views and blend group are used further
  // down.
  const auto ldr = smaa::ensure_smaa_images(s, device, w, h);
  layer::TextureDesc desc;
  desc.label = "test smaa output";
  desc.width = w;
  desc.height = h;
  desc.format = format;
  desc.usage = tu::kRenderAttachment | tu::kTextureBinding;
  const auto output = device.create_texture(desc);
  const auto output_view = output.create_view();
  auto encoder = device.create_command_encoder("test smaa");
  // `colour` is a vec3 expression that gets alpha 1 here, while `weights` below is passed on as a
  // complete vec4.
  draw_picture(encoder, ldr.view, format, "vec4<f32>(" + colour + ", 1.0)");
  if (weights.empty()) {
    smaa::run_smaa(s, encoder, output_view);
  } else {
    // The full chain is not run in this branch, as it would replace the hand-made weights. The
    // edges image is not drawn here, so r.edges means nothing for such a run.
    draw_picture(encoder, s.images->weights_view, layer::TextureFormat::Rgba8Unorm, weights);
    gfx::draw_fullscreen(encoder, "test smaa blend", "test", output_view, layer::Colour{0, 0, 0, 0}, s.blend,
                         std::span(&s.images->blend_group, 1));
  }
  auto commands = encoder.finish();
  EXPECT_TRUE(commands) << (commands ? "" : commands.error().text);
  if (!commands) return {};
  // The read-backs below depend on the submitted work being finished, hence the wait.
  EXPECT_TRUE(device.wait_for(device.submit(*commands)));
  using gpu_core_support::read_float_texels;
  return {read_float_texels(device, ldr.view, w, h), read_float_texels(device, s.images->edges_view, w, h),
          read_float_texels(device, s.images->weights_view, w, h), read_float_texels(device, output_view, w, h)};
}

TEST_F(GpuCoreTest, SmaaEdgesFollowTheThresholdAndTheLocalContrast) {
  constexpr std::uint32_t kSide = 16;
  struct Case {
    const char* name;
    // Goes through the Rgba16Float target. Between 0.25 and 0.5 a half float steps by 1 / 4096, so
    // both greys near the threshold are stored exactly: 410 / 4096 is 0.10009 and counts as an
    // edge, 409 / 4096 is 0.09985 and does not.
    std::string colour;
    // A left edge belongs to the pixel right of the step, so a step at p.x > 8.0 marks column 8.
    // With a step of 0.5 there and 0.2 at column 9, twice 0.2 is 0.4, less than 0.5, and the
    // weaker edge is dropped. With 0.3 at column 9, twice that is 0.6 and both edges stay.
    std::set<std::uint32_t> edge_columns;  // every row has a left edge there
  };
  // Exact half-float greys: 0.25 + 410 / 4096 and 0.25 + 409 / 4096.
  const std::vector<Case> cases{
      {"flat", "vec3<f32>(0.5)", {}},
      {"a step of 0.1", "select(vec3<f32>(0.25), vec3<f32>(0.35009765625), p.x > 8.0)", {8}},
      {"a step just under 0.1", "select(vec3<f32>(0.25), vec3<f32>(0.349853515625), p.x > 8.0)", {}},
      {"an edge beside one more than twice as strong",
       "select(select(vec3<f32>(0.0), vec3<f32>(0.5), p.x > 8.0), vec3<f32>(0.7), p.x > 9.0)", {8}},
      {"an edge beside one less than twice as strong",
       "select(select(vec3<f32>(0.0), vec3<f32>(0.5), p.x > 8.0), vec3<f32>(0.8), p.x > 9.0)", {8, 9}},
  };
  for (const auto& c : cases) {
    const SmaaRun r = run_smaa(layer::TextureFormat::Rgba16Float, kSide, kSide, c.colour);
    ASSERT_EQ(r.output.size(), kSide * kSide * 4u) << c.name;
    int wrong_edges = 0, weights = 0, changed = 0;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
      const bool want = c.edge_columns.contains(i % kSide);
      // Adds up to two per pixel: one for a wrong left edge in red, one for any top edge in green.
      // The pictures vary only along x, so green must stay 0.
      wrong_edges += (r.edges[i * 4] != (want ? 1.0f : 0.0f)) + (r.edges[i * 4 + 1] != 0.0f);
      for (int k = 0; k < 4; ++k) {
        weights += r.weights[i * 4 + k] != 0.0f;
        changed += r.output[i * 4 + k] != r.input[i * 4 + k];
      }
    }
    EXPECT_EQ(wrong_edges, 0) << c.name;
    // Straight edges from border to border have no ends to blend toward.
    EXPECT_EQ(weights, 0) << c.name;
    EXPECT_EQ(changed, 0) << c.name;
  }
}

// A pixel's blend from the weight image as the pass defines it.
std::array<float, 3> reference_blend(const SmaaRun& r, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                                     bool clamp_neighbours) {
  const auto wt = [&](std::uint32_t px, std::uint32_t py, int k) { return r.weights[(py * w + px) * 4 + k]; };
  const auto col = [&](std::uint32_t px, std::uint32_t py, int k) { return r.input[(py * w + px) * 4 + k]; };
  // The weights toward the right and bottom are stored in those neighbours, in alpha and green.
  // Past the border there is no such pixel: the weight is 0, or this pixel's own channel when
  // clamp_neighbours is set.
  const float right = x + 1 < w ? wt(x + 1, y, 3) : clamp_neighbours ? wt(x, y, 3) : 0.0f;
  const float bottom = y + 1 < h ? wt(x, y + 1, 1) : clamp_neighbours ? wt(x, y, 1) : 0.0f;
  // The order is right, bottom, left, top. Left and top come from the pixel's own blue and red.
  const std::array<float, 4> a{right, bottom, wt(x, y, 2), wt(x, y, 0)};
  std::array<float, 3> out{};
  for (int k = 0; k < 3; ++k) out[k] = col(x, y, k);
  // Returns the input unchanged when there is nothing to blend. It also keeps the division below
  // away from zero, since the axis chosen next holds the largest weight.
  if (a[0] + a[1] + a[2] + a[3] < 0.00001f) return out;
  // Only one axis is blended, the one with the larger single weight; a tie goes to the vertical
  // one.
  const bool horizontal = std::max(a[0], a[2]) > std::max(a[1], a[3]);
  const float w1 = horizontal ? a[0] : a[1], w2 = horizontal ? a[2] : a[3];
  const std::uint32_t nx1 = horizontal ? std::min(x + 1, w - 1) : x, ny1 = horizontal ? y : std::min(y + 1, h - 1);
  const std::uint32_t nx2 = horizontal ? (x == 0 ? 0 : x - 1) : x, ny2 = horizontal ? y : (y == 0 ? 0 : y - 1);
  for (int k = 0; k < 3; ++k) {
    // Each side mixes by its own weight, then the two mixes are averaged by those same weights.
    // With a pixel of 0.1, both neighbours 0.9, w1 = 0.25 and w2 = 0.5, s1 is 0.3, s2 is 0.5 and
    // the result is 0.325 / 0.75, about 0.433.
    const float s1 = col(x, y, k) + (col(nx1, ny1, k) - col(x, y, k)) * w1;
    const float s2 = col(x, y, k) + (col(nx2, ny2, k) - col(x, y, k)) * w2;
    out[k] = (w1 * s1 + w2 * s2) / (w1 + w2);
  }
  return out;
}

TEST_F(GpuCoreTest, SmaaBlendsByItsWeightsAndBorderPixelsOnlyWithTheirOwn) {
  constexpr std::uint32_t kW = 16, kH = 12;
  // Alternating columns and rows; uneven weights, none on a fifth of the pixels.
  const SmaaRun r = run_smaa(layer::TextureFormat::Rgba8Unorm, kW, kH, "vec3<f32>(select(0.1, 0.9, fract(0.5 * p.x - 0.25) < 0.25), "
                             "select(0.2, 0.8, fract(0.5 * p.y - 0.25) < 0.25), 0.5)",
                             "select(0.5 * fract(vec4<f32>(0.37 * p.x + 0.11 * p.y, 0.13 * p.x + 0.29 * p.y, "
                             "0.23 * p.x + 0.41 * p.y, 0.31 * p.x + 0.17 * p.y)), vec4<f32>(0.0), "
                             "fract(0.5 * p.x + 0.25 * p.y) < 0.2)");
  ASSERT_EQ(r.output.size(), kW * kH * 4u);
  int border_own = 0, copied = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto want = reference_blend(r, kW, kH, x, y, false);
      for (int k = 0; k < 3; ++k) {
        // The allowance of 3 / 255 covers the rounding of the 8-bit input, weights and output.
        EXPECT_NEAR(r.output[(y * kW + x) * 4 + k], want[k], 3.0f / 255.0f) << x << ", " << y << " channel " << k;
      }
      copied += r.output[(y * kW + x) * 4] == r.input[(y * kW + x) * 4];
      // Where reading past the border as this pixel's own weight would show.
      const auto clamped = reference_blend(r, kW, kH, x, y, true);
      // A difference above 0.03 over two channels means over 0.015 in at least one, more than the
      // 3 / 255 (about 0.012) allowed above. At such a pixel an output that followed the clamped
      // reading would fail the comparison.
      if ((x == kW - 1 || y == kH - 1) && std::abs(clamped[0] - want[0]) + std::abs(clamped[1] - want[1]) > 0.03f) {
        ++border_own;
      }
    }
  }
  EXPECT_GT(copied, 0) << "pixels without weights are copied";
  EXPECT_GT(border_own, 0) << "the border pixels tell the two readings apart";
}

// 4 x 4 samples a pixel of a white disc on black.
struct Disc {
  float cx, cy, radius;
  float coverage(std::uint32_t x, std::uint32_t y) const {
    int in = 0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, so coverage moves in steps of
        // 1 / 16.
        const float dx = static_cast<float>(x) + (i + 0.5f) / 4.0f - cx;
        const float dy = static_cast<float>(y) + (j + 0.5f) / 4.0f - cy;
        in += dx * dx + dy * dy < radius * radius;
      }
    }
    return static_cast<float>(in) / 16.0f;
  }
};

double psnr(const std::vector<float>& image, const Disc& disc, std::uint32_t w, std::uint32_t h) {
  double sum = 0.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double ref = disc.coverage(x, y);
      for (int k = 0; k < 3; ++k) {
        const double d = image[(y * w + x) * 4 + k] - ref;
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * w * h);
  // The peak value is 1, so an mse of 0.01 gives 20 dB. The floor of 1e-12 caps an exact match at
  // 120 dB instead of dividing by zero.
  return 10.0 * std::log10(1.0 / std::max(mse, 1e-12));
}

TEST_F(GpuCoreTest, SmaaBringsAnAliasedDiscCloserToItsSupersampledPicture) {
  constexpr std::uint32_t kW = 96, kH = 64;
  // Centre and radius must equal the numbers in the WGSL expression below. That one tests pixel
  // centres alone, so its rim is a hard staircase.
  const Disc disc{48.3f, 31.7f, 24.6f};
  const SmaaRun r = run_smaa(layer::TextureFormat::Rgba8Unorm, kW, kH,
                         "select(vec3<f32>(0.0), vec3<f32>(1.0), distance(p, vec2<f32>(48.3, 31.7)) < 24.6)");
  ASSERT_EQ(r.output.size(), kW * kH * 4u);
  const double aliased = psnr(r.input, disc, kW, kH), smoothed = psnr(r.output, disc, kW, kH);
  // A gain of 3 dB means about half the mean squared error.
  EXPECT_GE(smoothed, aliased + 3.0) << "aliased " << aliased << " dB, smoothed " << smoothed << " dB";
}

}  // namespace smaa_tests
