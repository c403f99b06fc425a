/*
 * Draws hand-placed drops and simulated rain over a small pane of glass, then reads the texels
 * back and compares them with what the pane's geometry predicts. A rig owns the layout, sampler,
 * staging belt, glass state and pass resources; a test makes a source image and a depth image,
 * places drops, then draws, and the draw uploads what was placed. The mapping from a pixel to its
 * point on the glass tells the tests which pixels may change. The last two tests reach the same
 * pass through the post chain and through whole offscreen frames, where the simulation supplies
 * the drops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/camfx/post_chain.hpp"
#include "kvq_renderer/drops/glass.hpp"
#include "kvq_renderer/drops/pass.hpp"
#include "kvq_renderer/drops/sim.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "render_fixtures.hpp"

namespace drops_pass_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace cam = kvq_renderer::camera;
namespace pass = kvq_renderer::drops::pass;
namespace glass = kvq_renderer::drops::glass;
namespace sim = kvq_renderer::drops::sim;
namespace pc = kvq_renderer::camfx::post_chain;
namespace tu = layer::texture_usage;

constexpr std::uint32_t kW = 128;
constexpr std::uint32_t kH = 96;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;
const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, kNear, kFar};
// 4/3. The glass state is built with the same ratio as the 128 by 96 targets, so device
// coordinates and pixels line up.
constexpr float kAspect = static_cast<float>(kW) / kH;
constexpr float kGlassW = 0.3f;
constexpr float kGlassH = 0.2f;
// With a 90 degree view the half height equals the distance: 0.1 / 0.25 = 0.4 in y and 0.15 /
// (0.25 * 4/3) = 0.45 in x. The glass therefore covers about 57.6 by 38.4 pixels, and one pixel is
// about 5.2 mm of glass.
constexpr float kGlassDepth = 0.25f;  // device x within +-0.45, y within +-0.4
const std::array<float, 3> kSky{0.3f, 0.5f, 0.8f};
using Rgb = std::array<float, 3>;

// A pane square to the camera. The corners run bottom left, bottom right, top right, top left.
glass::WindscreenInput upright_glass(double clock = 10.0) {
  glass::WindscreenInput in;
  const float x = kGlassW / 2, y = kGlassH / 2, z = -kGlassDepth;
  in.corners = {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}};
  in.clock = clock;
  in.rain = 1.0f;
  return in;
}

// The depth of a view distance (clip depth 0 at the near plane).
float depth_of(float distance) {
  // r is about -1.001, so the near distance gives r - r = 0 and the far one gives 1. A scene at
  // 0.2 m gets 1.001 * (1 - 0.1 / 0.2), about 0.5005.
  const float r = kFar / (kNear - kFar);
  return r * kNear / distance - r;
}

// The glass point (metres) and uv under a pixel's centre; none off the glass.
struct GlassPoint {
  // u and v are fractions of the glass; x and y are the same point in metres, so they compare
  // directly with drop positions and radii.
  float u = 0, v = 0, x = 0, y = 0;
};
std::optional<GlassPoint> glass_point(const glass::GlassState& g, std::uint32_t px, std::uint32_t py,
                                      std::uint32_t w = kW, std::uint32_t h = kH) {
  // Takes the pixel's centre to device coordinates. Rows run downward while device y runs up,
  // hence the 1 minus.
  const float nx = (static_cast<float>(px) + 0.5f) / static_cast<float>(w) * 2 - 1;
  const float ny = 1 - (static_cast<float>(py) + 0.5f) / static_cast<float>(h) * 2;
  const auto& m = g.to_glass;
  // The matrix is stored by columns, and the result is homogeneous: u and v appear only after the
  // division by qz.
  const float qx = m[0] * nx + m[3] * ny + m[6], qy = m[1] * nx + m[4] * ny + m[7], qz = m[2] * nx + m[5] * ny + m[8];
  // Checked before the division: zero would divide by zero, and a negative qz could give a u and v
  // that look valid.
  if (qz <= 0) return std::nullopt;
  const float u = qx / qz, v = qy / qz;
  if (u < 0 || u > 1 || v < 0 || v > 1) return std::nullopt;
  return GlassPoint{u, v, u * g.width, v * g.height};
}

// Members are built in the order declared, so the core must stay ahead of the belt, which takes
// its device.
struct Rig {
  kvq_renderer::gpu::Core& core = core_env::core();
  layer::BindGroupLayout layout;
  layer::Sampler sampler;
  kvq_renderer::gpu::belt::StagingBelt belt{core.device};
  glass::GlassState state = glass::glass_state(upright_glass(), kCamera, kAspect);
  pass::DropsResources r;
  // The drops resources are created from the layout, so the layout comes first. Images from this
  // rig use the same layout, which lets the pass bind them as its source.
  Rig() {
    const std::array<layer::BindGroupLayoutEntry, 2> entries{{
        {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
        {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
    }};
    layout = core.device.create_bind_group_layout("drops test source", entries);
    sampler = core.device.create_linear_clamp_sampler("drops test source");
    r = pass::create_drops_resources(core.device, layout);
    EXPECT_EQ(state.valid, 1u);
  }
  // An image whose texels come from the callback, with alpha 1.
  gfx::RenderTarget image(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour) {
    auto t = gfx::create_render_target(core.device, "drops test image", layout, sampler, w, h,
                                       layer::TextureFormat::Rgba16Float,
                                       tu::kTextureBinding | tu::kRenderAttachment | tu::kCopySrc | tu::kCopyDst);
    std::vector<float> f;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const Rgb c = colour(x, y);
        f.insert(f.end(), {c[0], c[1], c[2], 1.0f});
      }
    }
    std::vector<std::uint16_t> halves(f.size());
    kvq_renderer::gpu::half::floats_to_halves(f, halves);
    // Four halves of 2 bytes make 8 bytes a texel, so a 128 wide image has rows of 1024 bytes.
    core.device.write_texture(t.texture, 0,
                              std::span(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2),
                              w * 8, w, h);
    return t;
  }
  // A depth image of `samples` samples, each pixel the depth `expr` gives
  // for its position `p` (WGSL).
  layer::Texture depth(std::uint32_t w, std::uint32_t h, std::uint32_t samples, const std::string& expr) {
    layer::TextureDesc desc;
    desc.label = "drops test depth";
    desc.width = w;
    desc.height = h;
    desc.format = layer::TextureFormat::Depth32Float;
    desc.usage = tu::kRenderAttachment | tu::kTextureBinding;
    desc.sample_count = samples;
    auto texture = core.device.create_texture(desc);
    // The three vertices land at (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole
    // target. Doubled braces are literal ones for fmt; the single pair takes the expression.
    const std::string wgsl = fmt::format(R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {{
  let a = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(a * 2.0 - 1.0, 0.5, 1.0);
}}
@fragment fn fs(@builtin(position) pos: vec4<f32>) -> @builtin(frag_depth) f32 {{
  let p = floor(pos.xy);
  return {};
}}
)",
                                         expr);
    auto module = core.device.create_shader_module("drops test depth", wgsl);
    EXPECT_TRUE(module) << (module ? "" : module.error().text);
    layer::RenderPipelineDesc p;
    p.label = "drops test depth";
    p.module = *module;
    p.vertex_entry = "vs";
    p.fragment_entry = "fs";
    p.colour_target = false;
    // With Always, the stored depth is what the expression gives, whatever the pass cleared to.
    p.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Always};
    // Must equal the texture's sample count. The shader runs once a pixel, so all samples of a
    // pixel get the same depth.
    p.sample_count = samples;
    auto pipeline = core.device.create_render_pipeline(p);
    EXPECT_TRUE(pipeline) << (pipeline ? "" : pipeline.error().text);
    auto encoder = core.device.create_command_encoder("drops test depth");
    auto rp = encoder.begin_render_pass("drops test depth", {}, layer::DepthAttachment{texture.create_view(), 1.0f});
    rp.set_pipeline(*pipeline);
    rp.draw(3);
    rp.end();
    auto commands = encoder.finish();
    if (commands) (void)core.device.wait_for(core.device.submit(*commands));
    return texture;
  }
  // Instances placed by hand instead of the simulation's.
  struct Instance {
    // The two ends of a capsule in metres on the glass, with the radius at each end. Equal ends
    // make a round drop.
    std::array<float, 2> a, b;
    float r0, r1, height;
  };
  // Replaces whatever was there: the list is emptied and each grid slot reset before the pushes,
  // which fill the list and the grid together. The scratch simulation only lends its per-cell
  // counts, which must start at zero.
  void place(std::initializer_list<Instance> list) {
    sim::DropSim scratch;
    scratch.cell_counts.assign(sim::kGridColumns * sim::kGridRows, 0);
    r.instances.clear();
    r.grid.assign(sim::kGridEntries, sim::kNoInstance);
    for (const auto& i : list) {
      sim::push_drop_instance(scratch, {state.width, state.height}, r.instances, r.grid, i.a, i.b, i.r0, i.r1,
                              i.height);
    }
    // Marks the new list and grid for upload by the next draw.
    r.cache.upload_pending = true;
  }
  // The grid has 48 columns and 24 rows of 16 slots, so a row is 768 slots. The middle of the
  // glass is column 24, row 12, slot 12 * 768 + 24 * 16 = 9600. Only the first slot of the cell is
  // looked at. The clamp keeps u or v of exactly 1 in the last cell.
  bool cell_empty(const GlassPoint& g) const {
    const auto col = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(g.u * 48)), 0, 47);
    const auto row = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(g.v * 24)), 0, 23);
    return r.grid[static_cast<std::size_t>(row * 768 + col * 16)] == sim::kNoInstance;
  }
  pass::DropsFrameParams params(std::uint32_t w = kW, std::uint32_t h = kH) const { return {1.0f, kSky, w, h}; }
  // The drops over `source`, into a fresh image or in place; the result's texels.
  std::vector<float> draw(const gfx::RenderTarget& source, const layer::Texture& depth, bool in_place) {
    auto encoder = core.device.create_command_encoder("drops test");
    // The multisampled flag follows the depth texture itself, so the two cannot disagree.
    const pass::DropsFrame frame{&core.device, &encoder, &belt, &sampler, &kCamera, depth.create_view(),
                                 depth.desc().sample_count > 1};
    std::optional<gfx::RenderTarget> out;
    // In place, the pass gets the source's texture and view and writes over it; otherwise it reads
    // the source through its bind group and writes to a separate target.
    if (in_place) {
      pass::draw_drops_in_place(r, frame, source.texture, source.view, state, params(source.width, source.height));
    } else {
      out = gfx::create_render_target(core.device, "drops test out", layout, sampler, source.width, source.height,
                                      layer::TextureFormat::Rgba16Float, tu::kTextureBinding | tu::kRenderAttachment);
      pass::draw_drops_into(r, frame, source.bind_group, out->view, state, params(source.width, source.height));
    }
    // The order matters: the belt's staged writes are closed before the commands are submitted,
    // and its buffers are taken back only after the wait, when the GPU is done with them.
    belt.finish();
    auto commands = encoder.finish();
    EXPECT_TRUE(commands) << (commands ? "" : commands.error().text);
    if (commands) (void)core.device.wait_for(core.device.submit(*commands));
    belt.recall();
    return gpu_core_support::read_float_texels(core.device, in_place ? source.view : out->view, source.width,
                                               source.height);
  }
};

// Four floats a texel, the alpha left out. The index is widened before the multiplication.
Rgb texel(const std::vector<float>& img, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {img[i], img[i + 1], img[i + 2]};
}

// Steps of 1/64, 1/32 and 1/8 are exact in half floats, so a texel that was not touched compares
// equal without a tolerance.
Rgb pattern(std::uint32_t x, std::uint32_t y) {
  return {static_cast<float>(x % 64) / 64.0f, static_cast<float>(y % 32) / 32.0f, 0.25f + static_cast<float>((x + y) % 4) / 8.0f};
}

TEST_F(GpuCoreTest, DropsPassKeepsEveryPixelOffTheDropsExactly) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "into a fresh image");
    Rig rig;
    const auto source = rig.image(kW, kH, pattern);
    const auto depth = rig.depth(kW, kH, 1, "1.0");
    // One round drop of 2 cm radius and one slanted capsule that narrows from 10 mm to 6 mm.
    rig.place({{{0.08f, 0.1f}, {0.08f, 0.1f}, 0.02f, 0.02f, 1.0f}, {{0.2f, 0.12f}, {0.21f, 0.07f}, 0.01f, 0.006f, 1.0f}});
    const auto img = rig.draw(source, depth, in_place);
    std::size_t kept = 0, changed = 0;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const Rgb want = pattern(x, y);
        const Rgb got = texel(img, kW, x, y);
        const auto g = glass_point(rig.state, x, y);
        // Cells are about a pixel wide: the neighbours empty too, so a rounding at a border cannot matter.
        bool empty = !g;
        if (g) {
          empty = true;
          // Looks one cell to each side in both directions, nine cells in all.
          for (const float du : {-1.0f / 48, 0.0f, 1.0f / 48}) {
            for (const float dv : {-1.0f / 24, 0.0f, 1.0f / 24}) {
              GlassPoint n = *g;
              // At the border the neighbour falls back into the edge cell instead of off the
              // glass.
              n.u = std::clamp(g->u + du, 0.0f, 1.0f);
              n.v = std::clamp(g->v + dv, 0.0f, 1.0f);
              empty = empty && rig.cell_empty(n);
            }
          }
        }
        if (empty) {
          ++kept;
          ASSERT_EQ(got, want) << x << ", " << y;
        } else if (got != want) {
          // A pixel in an occupied cell may still lie outside the drop, so a change there is
          // counted but not demanded.
          ++changed;
        }
      }
    }
    // The glass covers only about 2200 of the 12288 pixels, so more than half must count as kept;
    // fewer would mean the classification is off.
    EXPECT_GT(kept, std::size_t{kW * kH / 2});
    // The round drop alone is nearly 4 pixels in radius, about 46 pixels.
    EXPECT_GT(changed, 20u) << "the drops drew nothing";
  }
}

TEST_F(GpuCoreTest, DropsPassLeavesADropOverANearerSceneUndrawn) {
  // At 0.2 m the scene is 5 cm in front of the glass and hides the drop; at 0.23 m it is only 2 cm
  // in front and does not. The 4 sample rows repeat this through a multisampled depth image.
  struct Case {
    const char* name;
    float distance;  // 0: the sky
    std::uint32_t samples;
    bool drawn;
  };
  // The glass is 0.25 m away; the scene must be 3 cm nearer to hide a drop.
  const Case cases[] = {
      {"dashboard", 0.2f, 1, false}, {"just behind the slack", 0.23f, 1, true}, {"sky", 0.0f, 1, true},
      {"dashboard, 4 samples", 0.2f, 4, false}, {"sky, 4 samples", 0.0f, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const auto source = rig.image(kW, kH, [](std::uint32_t, std::uint32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
    // Nine significant digits carry a 32 bit float through text unchanged. A distance of 0 becomes
    // depth 1, the far end.
    const auto depth = rig.depth(kW, kH, c.samples, fmt::format("{:.9g}", c.distance > 0 ? depth_of(c.distance) : 1.0f));
    // A drop of 3 cm at the middle of the glass is nearly 6 pixels in radius, about 100 pixels,
    // which leaves room above the limit of 50.
    rig.place({{{0.15f, 0.1f}, {0.15f, 0.1f}, 0.03f, 0.03f, 1.0f}});
    const auto img = rig.draw(source, depth, false);
    std::size_t changed = 0;
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) changed += texel(img, kW, x, y) != Rgb{0.5f, 0.5f, 0.5f} ? 1 : 0;
    }
    if (c.drawn) {
      EXPECT_GT(changed, 50u);
    } else {
      EXPECT_EQ(changed, 0u);
    }
  }
}

// A capsule along a row of the glass from beyond its left edge: along that
// row the drop looks the same everywhere, so over a uniform source the
// result is mix(source, lensed, coverage) with the coverage of the edge fade.
TEST_F(GpuCoreTest, DropsFadeOverTheLastCentimetreAndAHalfAndClipHdrInTheLensOnly) {
  std::vector<std::pair<float, float>> coverage;  // edge distance, coverage
  std::map<float, std::vector<float>> rows;       // red along the row, by source value
  // The same drop over three uniform sources: one in the ordinary range, one at 24, and one far
  // above it.
  for (const float v : {0.5f, 24.0f, 100.0f}) {
    Rig rig;
    const auto source = rig.image(kW, kH, [v](std::uint32_t, std::uint32_t) { return Rgb{v, v, v}; });
    const auto depth = rig.depth(kW, kH, 1, "1.0");
    // The ends lie 5 cm outside the left edge and at 10 cm, so the stretch up to 4 cm that is
    // measured stays clear of both round caps.
    rig.place({{{-0.05f, 0.1f}, {0.1f, 0.1f}, 0.03f, 0.03f, 1.0f}});
    const auto img = rig.draw(source, depth, false);
    // The pixel row through the capsule's axis.
    const std::uint32_t row = kH / 2;
    std::vector<float>& reds = rows[v];
    // The geometry is the same for each source, so one copy is enough, and its indices match those
    // of each row of reds.
    coverage.clear();
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto g = glass_point(rig.state, x, row);
      if (!g || g->x > 0.04f) continue;
      // The centre of row 48 is half a pixel below the axis, 2.6 mm on the glass, so 3 mm is
      // enough.
      ASSERT_LT(std::fabs(g->y - 0.1f), 0.003f);
      // Coverage rises linearly over 15 mm: 5 mm from the edge gives a third, and from 15 mm on it
      // is 1.
      coverage.emplace_back(g->x, std::clamp(g->x / 0.015f, 0.0f, 1.0f));
      reds.push_back(texel(img, kW, x, row)[0]);
    }
  }
  // The edge falls at pixel 35.2, so pixels 35 to 42 qualify, eight in all. The first is about 1.6
  // mm in, a coverage near 0.1.
  ASSERT_GE(coverage.size(), 6u);
  ASSERT_GT(coverage.front().second, 0.002f) << "the fade's first pixel is drawn";
  // Away from the edge the drop is the same everywhere: its lensed colour.
  const auto lensed = [&](float v) { return rows[v].back(); };
  // The lens brightens the grey, which gives the mix checked below a contrast to measure.
  EXPECT_GT(lensed(0.5f), 0.6f);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    // With coverage k a pixel is (1 - k) * source + k * lensed. The lensed parts for 24 and 100
    // are equal and cancel, which leaves (1 - k) * 76: about 50.7 at k = 1/3, and 0 where the drop
    // covers fully.
    const auto [edge, k] = coverage[i];
    SCOPED_TRACE(fmt::format("{:.4f} m from the edge", edge));
    EXPECT_NEAR(rows[0.5f][i], 0.5f + k * (lensed(0.5f) - 0.5f), 0.002f + 0.01f * (lensed(0.5f) - 0.5f));
    // The lens sees 24 in both; the unlensed share keeps 100.
    EXPECT_NEAR(rows[100.0f][i] - rows[24.0f][i], (1.0f - k) * 76.0f, 0.15f);
  }
  // The limit sits above 24 because the lens also brightens.
  EXPECT_LT(lensed(100.0f), 40.0f) << "the lens average is clipped";
}

TEST_F(GpuCoreTest, DropsPassReadsTheDepthTexelUnderEachCentreOfATargetTwiceItsSize) {
  Rig rig;
  const auto source = rig.image(kW, kH, [](std::uint32_t, std::uint32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
  // Every other depth texel the dashboard.
  const auto depth = rig.depth(kW / 2, kH / 2, 1,
                               fmt::format("select(1.0, {:.9g}, (u32(p.x) + u32(p.y)) % 2u == 1u)", depth_of(0.15f)));
  // A radius of 1 m covers the whole glass, so only the depth decides which pixels are drawn.
  rig.place({{{0.15f, 0.1f}, {0.15f, 0.1f}, 1.0f, 1.0f, 1.0f}});
  const auto img = rig.draw(source, depth, false);
  std::size_t checked = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto g = glass_point(rig.state, x, y);
      // A margin of a fifth is 6 cm across and 4 cm down, well outside the 1.5 cm fade at the
      // edges.
      if (!g || g->u < 0.2f || g->u > 0.8f || g->v < 0.2f || g->v > 0.8f) continue;
      // Two by two pixels share one depth texel: pixel (2, 0) reads texel (1, 0), an odd one, so
      // it must keep the source colour.
      const bool dash = ((x / 2) + (y / 2)) % 2 == 1;
      const bool kept = texel(img, kW, x, y) == Rgb{0.5f, 0.5f, 0.5f};
      ASSERT_EQ(kept, dash) << x << ", " << y;
      ++checked;
    }
  }
  // The inner 60 % each way is about 34.6 by 23 pixels, near 800.
  EXPECT_GT(checked, 500u);
}

TEST_F(GpuCoreTest, PostChainDrawsDropsInPlaceOrIntoAChainImageAndDiscardsThemOnAFrameWithout) {
  Rig rig;
  pc::PostChain chain;
  // Gives the chain no dirt worker.
  chain.spawn_worker = [] { return std::optional<pc::DirtWorker>(); };
  const auto scene = rig.image(kW, kH, pattern);
  const auto other = rig.image(kW, kH, pattern);
  const auto depth = rig.depth(kW, kH, 1, "1.0");
  pc::PostChainInput in;
  in.glass = 1;
  in.windscreen = upright_glass(10.0);
  in.glass_state = rig.state;
  in.drops = rig.params();
  // One frame of the chain on its own encoder; returns the image the chain left as current.
  const auto run = [&](const gfx::RenderTarget& image) {
    auto encoder = rig.core.device.create_command_encoder("drops chain test");
    pc::PostContext ctx;
    ctx.width = kW;
    ctx.height = kH;
    ctx.device = &rig.core.device;
    ctx.encoder = &encoder;
    ctx.belt = &rig.belt;
    ctx.source_layout = &rig.layout;
    ctx.sampler = &rig.sampler;
    ctx.camera = &kCamera;
    ctx.depth = depth.create_view();
    // This is the scene's view even when the chain starts from the other image. That difference
    // stands for an earlier effect having already replaced the scene.
    ctx.colour = scene.view;
    ctx.aspect = kAspect;
    pc::CurrentImage current = image;
    pc::run_post_chain(chain, ctx, in, current);
    rig.belt.finish();
    auto commands = encoder.finish();
    EXPECT_TRUE(commands);
    if (commands) (void)rig.core.device.wait_for(rig.core.device.submit(*commands));
    rig.belt.recall();
    return current;
  };

  // The scene's own colour: drawn over in place, no chain image taken.
  auto current = run(scene);
  ASSERT_TRUE(chain.drops && chain.drops->sim);
  EXPECT_TRUE(gfx::same_resource(current->texture, scene.texture));
  EXPECT_FALSE(chain.images[0] || chain.images[1]);
  EXPECT_TRUE(chain.drops->scratch) << "drawn through the scratch copy";
  EXPECT_GT(chain.drops->cache.count, 0u) << "a warmed-up rainy glass has drops";
  // Kept to count the steps the later frames add.
  const std::uint64_t steps = chain.drops->sim->steps;

  // After another effect: into the free chain image. The same clock steps nothing.
  current = run(other);
  ASSERT_TRUE(chain.images[0]);
  EXPECT_TRUE(gfx::same_resource(current->texture, chain.images[0]->texture));
  EXPECT_EQ(chain.drops->sim->steps, steps);
  // Half a second on the record's clock and a little: 30 fixed steps, uploaded once.
  in.windscreen.clock += 0.51;
  (void)run(other);
  // Half a second makes 30 steps, so a step is 1/60 s, and 0.51 s is 30.6 of them. The extra
  // hundredth keeps rounding from giving 29.
  EXPECT_EQ(chain.drops->sim->steps, steps + 30);
  EXPECT_FALSE(chain.drops->cache.upload_pending);

  // A frame without a windscreen ends the simulation.
  in.glass = 0;
  current = run(scene);
  // Only the simulation goes; the drops object itself stays in the chain.
  EXPECT_FALSE(chain.drops->sim);
  EXPECT_TRUE(gfx::same_resource(current->texture, scene.texture));
}

// The frame hands the chain the glass only with a windscreen record, E40 on
// the HDR path and no mirror view; otherwise the simulation is let go.
TEST_F(GpuCoreTest, TheFrameDrawsDropsOnlyForTheWindscreenOfTheHdrMainView) {
  namespace lv = kvq_renderer::gpu::levels;
  auto& core = core_env::core();
  // The core is shared with other tests and each case overwrites its levels, so they are put back
  // at the end.
  const auto kept = core.levels;
  auto desc = render_fixtures::opaque_material(draw_support::add_texture(core, 1, 1, {90, 120, 150, 255}));
  desc.cull = 0;
  auto sc = kvq_renderer::scene::default_scene();
  sc.draws = {draw_support::material_quad(core, desc)};
  kvq_renderer::scene::Windscreen record;
  // At 1.5 m, beyond this camera's near plane at 1 m. 0.9 / (1.5 * 4/3) = 0.45 and 0.6 / 1.5 =
  // 0.4, the same share of the screen as the small pane above.
  record.corners = {{{-0.9f, -0.6f, -1.5f}, {0.9f, -0.6f, -1.5f}, {0.9f, 0.6f, -1.5f}, {-0.9f, 0.6f, -1.5f}}};
  record.glass = {10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const cam::Camera camera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};
  struct Case {
    const char* name;
    bool windscreen;
    std::uint8_t e7, e40, mirror;
    bool drops;
  };
  // The order counts, since the cases share one core: the second must end the simulation the first
  // started, and the last must start a new one.
  const Case cases[] = {
      {"cockpit in the rain", true, 1, 1, 0, true}, {"E40 off", true, 1, 0, 0, false},
      {"no HDR", true, 0, 1, 0, false},            {"the mirror", true, 1, 1, 1, false},
      {"no record", false, 1, 1, 0, false},         {"rain again", true, 1, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all levels, so only the two set next differ between cases.
    core.levels = {};
    core.levels[lv::kE7] = c.e7;
    core.levels[lv::kE40] = c.e40;
    sc.windscreen.reset();
    if (c.windscreen) sc.windscreen = record;
    sc.mirror_view = c.mirror;
    auto pixels = kvq_renderer::gpu::frame::render_offscreen_pixels(core, sc, camera, 64, 48);
    ASSERT_TRUE(pixels) << pixels.error().message();
    const auto& drops = core.enhanced.post_chain.drops;
    // The chain may hold no drops object at all, which counts as no simulation.
    EXPECT_EQ(drops && drops->sim.has_value(), c.drops);
    if (c.drops) {
      EXPECT_GT(drops->cache.count, 0u);
    }
  }
  core.levels = kept;
}

}  // namespace drops_pass_tests
