#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/temporal_passes.hpp"
#include "kvq_renderer/temporal_pass.hpp"
#include "render_fixtures.hpp"

namespace temporal_frame_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace cam = kvq_renderer::camera;
namespace levels = kvq_renderer::gpu::levels;
namespace temporal = kvq_renderer::temporal;
namespace layer = kvq_platform::gpu;

constexpr std::uint32_t kW = 64, kH = 48;
const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// The levels and the temporal records the test finds are put back: a frame
// of another test must not land on the temporal path.
struct TemporalKept {
  gpu::Core& core = core_env::core();
  kvq_renderer::front::LevelBytes levels = core.levels;
  std::optional<temporal::TemporalState> state = std::exchange(core.enhanced.temporal, std::nullopt);
  std::optional<temporal::TemporalPass> pass = std::exchange(core.enhanced.temporal_pass, std::nullopt);
  // Other tests empty the pass table; the temporal entries are the core's own.
  TemporalKept() { gpu::temporal_passes::fill_temporal_passes(core.scene_passes); }
  ~TemporalKept() {
    core.levels = levels;
    core.enhanced.temporal = std::move(state);
    core.enhanced.temporal_pass = std::move(pass);
  }
  // A fresh state of the view, as a core built with that debug view has.
  void start(std::uint8_t view) {
    core.enhanced.temporal.emplace().view = view;
    core.enhanced.temporal_pass.reset();
  }
};

std::vector<std::uint8_t> picture(gpu::Core& core, const kvq_renderer::scene::Scene& scene) {
  auto pixels = gpu::frame::render_offscreen_pixels(core, scene, kCamera, kW, kH);
  EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().message());
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

// A quad of `half` units at (x, 0, -10), its own material of a 4 x 4 pattern.
kvq_renderer::scene::DrawItem pattern_quad(gpu::Core& core, float half, float x) {
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) {
    texels.insert(texels.end(), {static_cast<std::uint8_t>(40 + 12 * i), static_cast<std::uint8_t>(200 - 9 * i),
                                 static_cast<std::uint8_t>(i % 2 == 0 ? 90 : 150), 255});
  }
  auto desc = render_fixtures::opaque_material(draw_support::add_texture(core, 4, 4, texels));
  desc.cull = 0;
  auto item = draw_support::material_quad(core, desc);
  const float s = half / 20.0f;
  item.model = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, 0, -10, 1};
  item.layer_light = kvq_renderer::scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}};
  return item;
}

// ---- the pass on its own, over images of our own ----

struct PassRig {
  gpu::Core& core = core_env::core();
  layer::BindGroupLayout layout;
  layer::Sampler sampler;
  gpu::belt::StagingBelt belt{core.device};
  PassRig() {
    const std::array<layer::BindGroupLayoutEntry, 2> entries{{
        {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
        {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
    }};
    layout = core.device.create_bind_group_layout("test source", entries);
    sampler = core.device.create_linear_clamp_sampler("test source");
  }
  gpu::base::TargetTexture image(std::uint32_t w, std::uint32_t h, layer::TextureFormat format, std::uint64_t extra) {
    namespace tu = layer::texture_usage;
    layer::TextureDesc desc;
    desc.label = "test input";
    desc.width = w;
    desc.height = h;
    desc.format = format;
    desc.usage = tu::kTextureBinding | tu::kCopyDst | tu::kCopySrc | extra;
    return gpu::base::create_target(core.device, desc);
  }
  // An Rgba16Float image of grey values.
  gpu::base::TargetTexture grey(std::uint32_t w, std::uint32_t h, const std::vector<float>& v) {
    auto t = image(w, h, layer::TextureFormat::Rgba16Float, 0);
    std::vector<float> f;
    for (float x : v) f.insert(f.end(), {x, x, x, 1.0f});
    std::vector<std::uint16_t> halves(f.size());
    gpu::half::floats_to_halves(f, halves);
    core.device.write_texture(t.texture, 0,
                              std::span(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2),
                              w * 8, w, h);
    return t;
  }
  // One pass with still inputs (no motion, no masks); the red channel of its output.
  std::vector<float> run(temporal::TemporalPass& pass, const gpu::base::TargetTexture& current, std::uint32_t w,
                         std::uint32_t h, bool reset) {
    namespace tu = layer::texture_usage;
    const auto mv = image(w, h, layer::TextureFormat::Rg16Float, tu::kRenderAttachment);
    const auto mask = image(w, h, layer::TextureFormat::R8Unorm, tu::kRenderAttachment);
    const auto depth = image(w, h, layer::TextureFormat::Depth32Float, tu::kRenderAttachment);
    temporal::PassInputs in;
    in.width = w;
    in.height = h;
    in.reset = reset;
    in.motion = mv.view;
    in.reactive = mask.view;
    in.composition = mask.view;
    auto encoder = core.device.create_command_encoder("test temporal");
    const temporal::PassContext ctx{&core.device, &encoder, &belt, &layout, &sampler};
    const auto out = temporal::temporal_pass(pass, ctx, in, current.texture, current.view, depth.view);
    belt.finish();
    auto commands = encoder.finish();
    EXPECT_TRUE(commands) << (commands ? "" : commands.error().text);
    if (commands) (void)core.device.wait_for(core.device.submit(*commands));
    belt.recall();
    if (!out) return {};
    const auto texels = gpu_core_support::read_float_texels(core.device, out->view, w, h);
    std::vector<float> red;
    for (std::size_t i = 0; i < texels.size(); i += 4) red.push_back(texels[i]);
    return red;
  }
};

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  float worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
  EXPECT_LE(worst, tol) << what;
}

TEST_F(GpuCoreTest, TemporalResolveLeansOnItsHistoryAndConverges) {
  PassRig rig;
  constexpr std::uint32_t w = 8, h = 8;
  // A checker of 0.2 and 0.8, then the same 0.1 brighter: the neighbourhood
  // of the second spans the first's bright texels, so they are history kept.
  std::vector<float> a(w * h), b(w * h);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    a[i] = ((i % w) + (i / w)) % 2 == 0 ? 0.8f : 0.2f;
    b[i] = a[i] + 0.1f;
  }
  const auto ia = rig.grey(w, h, a), ib = rig.grey(w, h, b);
  auto pass = temporal::create_temporal_pass(rig.core.device, temporal::kViewResolve);
  EXPECT_EQ(pass.uniform.buffer.size(), 48u);

  // Fresh images: the frame is its own resolve.
  expect_near_all(rig.run(pass, ia, w, h, false), a, 1e-3f, "first frame");
  EXPECT_TRUE(pass.history_valid);
  EXPECT_EQ(pass.index, 1);
  const auto output = pass.images->output.view;

  // Each frame keeps 0.9 of the history: 0.8 -> 0.81 -> 0.819 towards 0.9;
  // the dark texels' history is held to the neighbourhood (0.3 - 0.002).
  std::vector<float> second(w * h), third(w * h);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const float kept = std::max(a[i], 0.298f);
    second[i] = kept * 0.9f + b[i] * 0.1f;
    third[i] = second[i] * 0.9f + b[i] * 0.1f;
  }
  expect_near_all(rig.run(pass, ib, w, h, false), second, 2e-3f, "second frame");
  EXPECT_EQ(pass.index, 0);
  expect_near_all(rig.run(pass, ib, w, h, false), third, 2e-3f, "third frame");
  EXPECT_EQ(pass.images->output.view, output) << "steady frames keep their images";

  // A reset frame equals the current one; so does the first at a new size.
  expect_near_all(rig.run(pass, ib, w, h, true), b, 1e-3f, "reset frame");
  const std::vector<float> wide(16 * h, 0.5f);
  expect_near_all(rig.run(pass, rig.grey(16, h, wide), 16, h, false), wide, 1e-3f, "new size");
}

TEST(TemporalPassModes, ViewsMapOntoTheShaderModes) {
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> cases{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 5}};
  for (const auto& [view, mode] : cases) EXPECT_EQ(temporal::pass_mode(view), mode) << int(view);
  temporal::PassInputs in;
  in.width = 640;
  in.height = 360;
  in.jitter_px = {0.25f, -0.125f};
  in.phase_count = 18;
  in.index = 40;
  const auto u = temporal::pass_uniform(in, true);
  const std::array<float, 12> want{640, 360, 1 / 640.0f, 1 / 360.0f, 0.9f, 1, std::bit_cast<float>(40u), 0,
                                   0.25f, -0.125f, 18, 4};
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i != 6) {
      EXPECT_FLOAT_EQ(u[i], want[i]) << i;
    }
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(u[6]), 40u);
}

// ---- whole frames on the temporal path ----

TEST_F(GpuCoreTest, TemporalDebugViewsEachDrawTheirOwnPicture) {
  TemporalKept k;
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws = {pattern_quad(k.core, 20.0f, 0.0f)};
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::uint8_t view = 0; view <= 5; ++view) {
    k.start(view);
    pictures.push_back(picture(k.core, scene));
    ASSERT_EQ(pictures.back().size(), std::size_t{kW} * kH * 4) << int(view);
    EXPECT_EQ(k.core.enhanced.temporal->frame, 1u) << int(view);
  }
  // View 0 draws nothing of its own, and a resolve's first frame is the
  // current image: the same jitter, the same picture.
  EXPECT_EQ(pictures[0], pictures[4]);
  for (std::uint8_t v : {1, 2, 3, 5}) {
    EXPECT_NE(pictures[v], pictures[0]) << int(v);
    for (std::uint8_t u : {1, 2, 3, 5}) {
      if (u < v) {
        EXPECT_NE(pictures[v], pictures[u]) << int(u) << " " << int(v);
      }
    }
  }
  // A still first frame has no motion (black), and no history to measure
  // against (the blue of "off history").
  const auto& velocity = pictures[1];
  std::size_t black = 0;
  for (std::size_t i = 0; i < velocity.size(); i += 4) black += velocity[i] + velocity[i + 1] + velocity[i + 2] == 0;
  EXPECT_EQ(black, std::size_t{kW} * kH);
  const auto& error = pictures[5];
  for (std::size_t i = 0; i < error.size(); i += 4) {
    ASSERT_EQ(error[i], 0) << i;
    ASSERT_GT(error[i + 2], 100) << i;
  }
}

TEST_F(GpuCoreTest, MotionVectorsFollowTheMovedItemOnly) {
  TemporalKept k;
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  k.start(temporal::kViewPlain);
  auto scene = kvq_renderer::scene::default_scene();
  // 4 units wide at 10 ahead: 2.4 pixels a unit across 64.
  scene.draws = {pattern_quad(k.core, 2.0f, -5.0f), pattern_quad(k.core, 2.0f, 5.0f)};
  scene.draws[0].draw_id = 0x10000005;
  scene.draws[1].draw_id = 0x10000006;
  (void)picture(k.core, scene);
  scene.draws[1].model[12] = 6.0f;
  (void)picture(k.core, scene);
  ASSERT_TRUE(k.core.enhanced.temporal_targets.has_value());
  const auto& targets = *k.core.enhanced.temporal_targets;
  ASSERT_EQ(targets.width, kW);
  const auto mv = gpu_core_support::read_float_texels(k.core.device, targets.views[0], kW, kH);
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kW + x) * 4;
    return std::array<float, 2>{mv[i], mv[i + 1]};
  };
  // The view mirrors x: the still quad is on the right, the moved one
  // went from pixel 20 to 17.6.
  const auto still = at(44, 24), moved = at(17, 24), sky = at(2, 2);
  EXPECT_NEAR(still[0], 0.0f, 0.05f);
  EXPECT_NEAR(still[1], 0.0f, 0.05f);
  // Previous minus current: it came from the right.
  EXPECT_NEAR(moved[0], 2.4f, 0.3f);
  EXPECT_NEAR(moved[1], 0.0f, 0.05f);
  EXPECT_EQ(sky[0], 0.0f);
}

TEST_F(GpuCoreTest, TheTemporalPathOutlivesE37WithOneSample) {
  TemporalKept k;
  k.core.levels = {};
  k.core.levels[levels::kE7] = 1;
  k.core.levels[levels::kE1] = 2;
  k.core.levels[levels::kE37] = 2;
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws = {pattern_quad(k.core, 20.0f, 0.0f)};
  (void)picture(k.core, scene);
  ASSERT_TRUE(k.core.enhanced.temporal.has_value()) << "made by the first temporal frame";
  EXPECT_EQ(k.core.enhanced.temporal->view, 0);
  k.core.levels[levels::kE37] = 0;
  (void)picture(k.core, scene);
  EXPECT_EQ(k.core.enhanced.temporal->frame, 2u) << "still on the temporal path";
  EXPECT_EQ(k.core.enhanced.temporal->committed.width, kW);
  // The scene drew single-sampled: the temporal pipelines take one sample.
  EXPECT_FALSE(k.core.slot_choice.msaa);
  // A history reset command forgets the previous frame.
  std::vector<kvq_renderer::front::RenderCommand> queue{kvq_renderer::front::UpscalerReset{}};
  std::vector<std::uint8_t> arena;
  gpu::resources::run_render_commands(k.core, queue, arena);
  const auto f = temporal::begin_temporal_frame(*k.core.enhanced.temporal, kCamera, 4.0f / 3.0f, false, kW, kH, kW);
  EXPECT_TRUE(f.reset);
}

}  // namespace temporal_frame_tests
