#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"
#include "render_fixtures.hpp"

namespace scene_passes_frame_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace sp = kvq_renderer::gpu::scene_passes;
namespace lv = kvq_renderer::gpu::levels;
namespace scene = kvq_renderer::scene;
namespace cam = kvq_renderer::camera;

const cam::Camera kPassCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Puts back what a test changes on the shared core.
struct Saved {
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  bool hdr = core.renders.hdr_target;
  // The core's own pass table, which the recorders below stand in for.
  sp::ScenePasses passes = core.scene_passes;
  ~Saved() {
    core.levels = levels;
    core.renders.hdr_target = hdr;
    core.scene_passes = passes;
  }
};

// An opaque grey quad filling the view 10 m ahead.
scene::DrawItem grey_wall(gpu::Core& core) {
  const render_fixtures::Rgba8 grey{90, 90, 90, 255};
  const auto texture = draw_support::add_texture(core, 4, 4, render_fixtures::flat_texture(4, 4, grey));
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  return draw_support::material_quad(core, desc);
}

kvq_renderer::sprite::Sprite full_screen_sprite(const gpu::Core& core, float depth) {
  kvq_renderer::sprite::Sprite s;
  s.texture = core.default_texture_id;
  s.pos = {0, 0};
  s.size = {1, 1};
  s.uv = {0, 0, 1, 1};
  s.anchor = {0, 0};
  s.depth = kvq_renderer::sprite::SpriteDepth{depth, 0, 0, 0};  // less-or-equal
  return s;
}

// Without MSAA the sprites test against the main pass's own depth, so the
// pass must keep it: a discarded depth reads as 0 and hides them.
TEST_F(GpuCoreTest, SpritesTestingDepthSeeTheMainPassDepth) {
  Saved s;
  s.core.levels[lv::kE1] = 0;
  auto sc = scene::default_scene();
  sc.clear_colour = {0, 0, 0, 1};
  sc.draws.push_back(grey_wall(s.core));
  sc.sprites = {full_screen_sprite(s.core, 0.5f)};
  const auto pixels = gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16);
  ASSERT_TRUE(pixels) << pixels.error().message();
  const std::uint8_t* centre = pixels->data() + (8 * 16 + 8) * 4;
  EXPECT_GT(centre[0], 200) << "the sprite is in front of the wall";
  // Behind the wall (depth 0.99 > the wall's) it is hidden.
  sc.sprites.clear();
  const auto wall = gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16);
  sc.sprites = {full_screen_sprite(s.core, 0.99f)};
  const auto hidden = gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16);
  ASSERT_TRUE(wall && hidden);
  EXPECT_NEAR((*hidden)[(8 * 16 + 8) * 4], (*wall)[(8 * 16 + 8) * 4], 2);
  EXPECT_LT((*hidden)[(8 * 16 + 8) * 4], 150);
}

std::vector<std::string> stage_labels(const gpu::prof::BenchReport& report) {
  std::vector<std::string> out;
  for (const auto& [label, ms] : report.stages) {
    if (label != gpu::prof::kBenchRestLabel) out.push_back(label);
  }
  return out;
}

// An empty scene marks the uploads, the four light stages and the main pass;
// the sprite stage only with sprites.
TEST_F(GpuCoreTest, StageMarksOfTheSceneDraw) {
  Saved s;
  s.core.levels[lv::kE1] = 0;
  ASSERT_TRUE(gpu::prof::arm_bench_marks(s.core.device, false));
  auto sc = scene::default_scene();
  auto start = gpu::prof::reset_bench_marks();
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 8, 8));
  const auto empty = stage_labels(gpu::prof::read_bench_marks(s.core.device, start));
  const std::vector<std::string> want{"uploads",           "E9 sun shadow",      "E15 lamp-pair shadow",
                                      "E23/E47 street lamps", "E43 contact shadow", "main pass"};
  EXPECT_EQ(empty, want);

  sc.sprites = {full_screen_sprite(s.core, 0.5f)};
  sc.sprites[0].depth.reset();
  start = gpu::prof::reset_bench_marks();
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 8, 8));
  const auto with_sprites = stage_labels(gpu::prof::read_bench_marks(s.core.device, start));
  gpu::prof::disarm_bench_marks();
  ASSERT_FALSE(with_sprites.empty());
  EXPECT_EQ(with_sprites.back(), "sprites");
}

// With the in-race panel's profiling on, the frame's passes carry their
// marks and the flush resolves them: a later frame's panel names them.
TEST_F(GpuCoreTest, PanelProfileNamesTheFramePasses) {
  Saved s;
  if (gpu::prof::gpu_profiler() == nullptr) GTEST_SKIP() << "no timestamps on this device";
  s.core.levels[lv::kE1] = 0;
  const float gamma = s.core.gamma;
  s.core.gamma = 2.0f;
  gpu::prof::set_gpu_profiling(true);
  auto sc = scene::default_scene();
  gpu::prof::PanelProfile panel;
  for (int i = 0; i < 20 && panel.passes.empty(); ++i) {
    ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 8, 8));
    panel = gpu::prof::gpu_profile_snapshot();
  }
  gpu::prof::set_gpu_profiling(false);
  s.core.gamma = gamma;
  std::vector<std::string> names;
  for (const auto& [label, ms] : panel.passes) names.push_back(label);
  EXPECT_NE(std::find(names.begin(), names.end(), "main pass"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "gamma ramp"), names.end());
  EXPECT_TRUE(panel.total_ms.has_value());
}

// The blended pass's soft group is kept while its soft depth and the
// core's frame group stay the same objects, and made again otherwise.
TEST_F(GpuCoreTest, SoftFrameGroupKeptUntilItsInputsChange) {
  Saved s;
  layer::TextureDesc desc = s.core.buffers.soft_dummy.texture.desc();
  desc.label = "soft depth stand-in";
  desc.width = 8;
  desc.height = 8;
  const auto other = s.core.device.create_texture(desc);
  const auto a = s.core.buffers.soft_dummy.view;
  const auto b = other.create_view();
  // Copies hold each group, so that no address is reused between them.
  const layer::BindGroup first = gpu::materials::soft_frame_bind_group(s.core, a);
  EXPECT_EQ(gpu::materials::soft_frame_bind_group(s.core, a).raw(), first.raw());
  EXPECT_NE(first.raw(), s.core.frame_bind_group.raw());
  const layer::BindGroup second = gpu::materials::soft_frame_bind_group(s.core, b);
  EXPECT_NE(second.raw(), first.raw());
  gpu::materials::rebuild_frame_bind_group(s.core);
  EXPECT_NE(gpu::materials::soft_frame_bind_group(s.core, b).raw(), second.raw());
}

// The draw of one view straight into a target of the surface's format.
struct ViewTarget {
  layer::Texture colour;
  layer::TextureView view;
  layer::TextureView depth;
  ViewTarget(gpu::Core& core, std::uint32_t size) {
    layer::TextureDesc desc;
    desc.label = "pass test target";
    desc.width = size;
    desc.height = size;
    desc.format = core.surface_config.format;
    desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
    colour = core.device.create_texture(desc);
    view = colour.create_view();
    depth = gpu::frame::frame_targets_for_size(core.frame_caches, core.device, size, size).view;
  }
  void draw(gpu::Core& core, const scene::Scene& sc, float far_plane, std::uint8_t sprites_here) {
    gpu::scene_draw::SceneDrawArgs args;
    args.clear_colour = sc.clear_colour;
    args.scene = &sc;
    args.camera = &kPassCamera;
    args.colour_view = view;
    args.frame_target = &colour;
    args.depth_view = depth;
    args.far_plane = far_plane;
    args.sprites_here = sprites_here;
    gpu::scene_draw::draw_scene(core, args);
    draw_support::submit_frame(core);
  }
};

struct LateRecord {
  int shafts = 0, beam = 0, haze = 0;
  sp::DepthSource shafts_depth, beam_depth;
  float strength = 0.0f;
  const void* colour = nullptr;
};

void record_late_passes(gpu::Core& core, LateRecord& r) {
  core.scene_passes.light_shafts_pass = [&r](gpu::Core&, layer::CommandEncoder&, const sp::ShaftsInput& in) {
    ++r.shafts;
    r.shafts_depth = in.depth;
    r.strength = in.strength;
    r.colour = in.depth.colour.raw();
  };
  core.scene_passes.lighthouse_beam_pass = [&r](gpu::Core&, layer::CommandEncoder&, const sp::BeamInput& in) {
    ++r.beam;
    r.beam_depth = in.depth;
  };
  core.scene_passes.haze_pass = [&r](gpu::Core&, layer::CommandEncoder&, const sp::HazeInput& in) {
    ++r.haze;
    EXPECT_TRUE(in.headlight_shadow);
    EXPECT_NE(in.spot_block, nullptr);
  };
}

// Shafts, beam and haze run in the main view (far plane 700, the HDR target,
// no sprites) and nowhere else.
TEST_F(GpuCoreTest, LatePassesRunOnlyInTheMainView) {
  Saved s;
  s.core.levels[lv::kE1] = 0;
  s.core.levels[lv::kE13] = 2;
  s.core.levels[lv::kE36] = 1;
  s.core.levels[lv::kE44] = 1;
  LateRecord r;
  record_late_passes(s.core, r);
  auto sc = scene::default_scene();
  sc.shafts = scene::Shafts{{0.5f, 0.5f}, 0.5f, {1, 1, 1}};
  sc.lighthouse = scene::Lighthouse{};
  sc.lighthouse->count = 1;
  sc.haze = scene::Haze{};
  sc.haze->amounts = {0.002f, 0.5f, 0.5f, 1.0f};
  sc.haze->enable = 1;
  ViewTarget t(s.core, 16);
  s.core.renders.hdr_target = true;
  t.draw(s.core, sc, 700.0f, 0);
  EXPECT_EQ(r.shafts, 1);
  EXPECT_EQ(r.beam, 1);
  EXPECT_EQ(r.haze, 1);
  EXPECT_FLOAT_EQ(r.strength, 0.4f);
  EXPECT_EQ(r.shafts_depth.kind, sp::kDepthRaw);
  EXPECT_EQ(r.beam_depth.kind, sp::kDepthRaw);
  EXPECT_EQ(r.colour, t.view.raw());
  EXPECT_EQ(r.shafts_depth.depth.raw(), t.depth.raw());

  t.draw(s.core, sc, 699.0f, 0);
  t.draw(s.core, sc, 700.0f, 1);
  s.core.renders.hdr_target = false;
  t.draw(s.core, sc, 700.0f, 0);
  EXPECT_EQ(r.shafts + r.beam + r.haze, 3);
}

// E51 at level 1: the fade's resources are made once, its cars measured
// every frame and its measure recorded after the sun passes with the
// shares' offset in the sun block.
TEST_F(GpuCoreTest, CarSunFadeMadeOnceAndRunAfterThePasses) {
  Saved s;
  if (!s.core.adapter_facts.compute_supported) GTEST_SKIP() << "no compute on this device";
  s.core.levels[lv::kE9] = 1;
  s.core.levels[lv::kE51] = 1;
  struct Calls {
    int made = 0, params = 0, runs = 0;
    std::uint32_t count = 0;
    std::uint64_t offset = 0;
    bool had_cascades = false;
  } c;
  s.core.scene_pass_state.car_sun_made = false;
  s.core.scene_passes.create_car_sun = [&c](gpu::Core&) { ++c.made; };
  s.core.scene_passes.car_sun_params = [&c](gpu::Core&, const sp::CarSunInput& in,
                                            std::span<std::array<float, 4>, 16> cars) {
    ++c.params;
    c.had_cascades = in.cascades != nullptr && in.cascades->count > 0 && in.block != nullptr;
    cars[0] = {0, 0, -6, 2};
    cars[1] = {1, 0, -7, 2};
    return std::uint32_t{2};
  };
  s.core.scene_passes.run_car_sun = [&c](gpu::Core&, layer::CommandEncoder&, std::uint32_t count,
                                         const layer::TextureView& map, const layer::Sampler&, const layer::Buffer&,
                                         std::uint64_t offset) {
    ++c.runs;
    c.count = count;
    c.offset = offset;
    EXPECT_TRUE(map);
  };
  auto sc = scene::default_scene();
  sc.sun_sources.sun.tag = scene::kLightSun;
  sc.sun_sources.sun.dir = {0.3f, -1.0f, 0.2f};
  sc.sun_sources.sun.reaches = 1;
  // The frame's own levels otherwise, so that the sun tests' sets serve.
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16));
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16));
  EXPECT_EQ(c.made, 1);
  EXPECT_EQ(c.params, 2);
  EXPECT_TRUE(c.had_cascades);
  EXPECT_EQ(c.runs, 2);
  EXPECT_EQ(c.count, 2u);
  EXPECT_EQ(c.offset, 5888u);
  // Level 2 measures nothing.
  s.core.levels[lv::kE51] = 2;
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, sc, kPassCamera, 16, 16));
  EXPECT_EQ(c.params, 2);
}

}  // namespace scene_passes_frame_tests
