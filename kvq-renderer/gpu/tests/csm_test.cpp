/*
 * Follows a frame of sun shadows on the CPU, from the light to the recorded passes. sun_frame
 * picks the light and gates it, plan_cascades turns that and the levels into cascades and a layer
 * count, fill_csm_uniform packs both into the uniform, and record_sun_passes walks the layers with
 * the list left by build_sun_casters. CsmState carries the fade, the casters and the layers' empty
 * marks from call to call, so the order of calls on one state matters. Times are made up and
 * passes go to a recorder, so no clock or GPU is needed.
 */
#include "kvq_renderer/gpu/csm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"

namespace csm_tests {

using namespace kvq_renderer::gpu;
using namespace kvq_renderer::gpu::csm;
namespace scene = kvq_renderer::scene;
using shadowmap::CascadeCamera;
using Clock = std::chrono::steady_clock;
using Levels = kvq_renderer::front::LevelBytes;
using scene::SunSources;

// The argument order is E9, E51, E50, so levels_with(1, 0, 2) sets E50 to 2; all other levels stay
// 0.
Levels levels_with(std::uint8_t e9, std::uint8_t e51 = 0, std::uint8_t e50 = 0) {
  Levels l{};
  l[mode::kE9Index] = e9;
  l[mode::kE51Index] = e51;
  l[mode::kE50Index] = e50;
  return l;
}

// The default direction is not normalised: its squared length is 0.09 + 0.81 + 0.04 = 0.94, enough
// to pass the gate that turns away 0.49 in GatesAndFade.
scene::LightSlot slot(std::uint32_t tag, Vec3 dir = {0.3f, -0.9f, 0.2f}, std::uint8_t reaches = 1) {
  scene::LightSlot s;
  s.tag = tag;
  s.dir = dir;
  s.reaches = reaches;
  return s;
}

CascadeCamera race_camera() {
  CascadeCamera c;
  c.eye = {10.0f, 2.0f, -5.0f};
  c.target = {10.0f, 1.5f, 20.0f};
  c.fov = 1.0f;
  c.near = 0.5f;
  c.far = 700.0f;
  return c;
}

float len3(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(CsmElevation, ClampsLowSunsToThirtyDegreesAndKeepsHeading) {
  const Vec3 low{0.96f, -0.28f, 0.0f};  // about 16 degrees
  const Vec3 c = clamp_elevation(low);
  // The low sun is a unit vector with y = -0.28. The clamp moves y to -0.5, the sine of 30
  // degrees, and shrinks the horizontal part from 0.96 to about 0.866, which keeps the length at
  // 1.
  EXPECT_FLOAT_EQ(c[1], -0.5f);
  EXPECT_NEAR(len3(c), 1.0f, 1e-6f);
  EXPECT_NEAR(std::atan2(c[2], c[0]), std::atan2(low[2], low[0]), 1e-6f);
  const Vec3 high{0.3f, -0.9f, 0.3f};
  EXPECT_EQ(clamp_elevation(high), high);
  // Nearly straight up: the horizontal part below 1e-3 stands.
  const Vec3 up{0.0005f, 0.9999998f, 0.0f};
  EXPECT_EQ(clamp_elevation(up), up);
}

TEST(CsmCascades, SteepLightUsesTheOtherUpAndStaysFinite) {
  // A light straight down is parallel to the vertical axis. A basis built from that pair has a
  // zero cross product, and normalising it would give NaN, so finite values show that another up
  // vector was used.
  const auto k = shadowmap::cascade_light_matrix({0.0f, -1.0f, 0.0f}, {5, 0, 5}, 30.0f, 1024, 120.0f, 40.0f);
  for (const float v : k.light_vp) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(k.right[1], 0.0f);
}

TEST(CsmCascades, SnappingMovesInWholeTexelsAndMetres) {
  const Vec3 dir = clamp_elevation({0.4f, -0.8f, 0.3f});
  const float splits[] = {40.0f, 140.0f, 400.0f};
  auto cam = race_camera();
  const auto a = shadowmap::cascade_matrices(cam, 16.0f / 9.0f, dir, splits, 3, 1024, 120.0f);
  cam.eye[0] += 0.37f;
  cam.target[0] += 0.37f;
  const auto b = shadowmap::cascade_matrices(cam, 16.0f / 9.0f, dir, splits, 3, 1024, 120.0f);
  ASSERT_EQ(a.count, 3u);
  ASSERT_EQ(b.count, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& x = a.items[i];
    const auto& y = b.items[i];
    // A half extent that changed with camera movement would change the texel size and make shadow
    // edges shimmer. The next check wants a multiple of 1/8: times 8 it leaves no remainder.
    EXPECT_EQ(x.half_extent, y.half_extent);
    EXPECT_EQ(std::fmod(x.half_extent * 8.0f, 1.0f), 0.0f) << "half extent " << x.half_extent;
    for (int axis = 0; axis < 2; ++axis) {
      // The shift between the two frames, counted in texels, must be a whole number; the tolerance
      // absorbs float rounding in the centres.
      const double steps = (y.centre[axis] - x.centre[axis]) / x.texel;
      EXPECT_NEAR(steps, std::round(steps), 1e-2) << "cascade " << i;
    }
    EXPECT_EQ(y.near, std::floor(y.near));
    EXPECT_GT(y.split_end, 0.0f);
  }
}

TEST(CsmCascades, FarPlaneShortOfASplitDropsLaterCascades) {
  const float splits[] = {40.0f, 140.0f, 400.0f};
  auto cam = race_camera();
  cam.far = 100.0f;
  const auto set = shadowmap::cascade_matrices(cam, 1.5f, {0, -1, 0}, splits, 3, 1024, 120.0f);
  // With far at 100, the second cascade ends there instead of at 140, and the third, which would
  // start at 140, is dropped.
  ASSERT_EQ(set.count, 2u);
  EXPECT_EQ(set.items[1].split_end, 100.0f);
  // A depth range of 0.25 is too thin for even one cascade.
  cam.far = cam.near + 0.25f;
  EXPECT_EQ(shadowmap::cascade_matrices(cam, 1.5f, {0, -1, 0}, splits, 3, 1024, 120.0f).count, 0u);
}

TEST(CsmSource, PickTable) {
  struct Case {
    const char* name;
    SunSources src;
    Levels levels;
    std::uint32_t kind;
    ShadowMode mode;
    std::uint8_t level;
  };
  // In these rows kind equals the tag of the chosen slot, or 2 when there is no shadow; for 2 the
  // mode and level are fillers that the loop does not compare.
  std::vector<Case> cases;
  auto base = SunSources{};
  {
    auto s = base;
    s.sun = slot(0);
    s.bake = scene::BakeLight{};
    cases.push_back({"scene sun with bake", s, levels_with(1), 0, ShadowMode::Sun, 1});
    s.bake.reset();
    cases.push_back({"scene sun without bake", s, levels_with(1), 0, ShadowMode::Sun, 0});
    s.sun = slot(1);
    cases.push_back({"focus", s, levels_with(1), 1, ShadowMode::Focus, 0});
  }
  {
    // s keeps its values from row to row, so the moon set for the third row is still there in the
    // later ones. That is why kind 4 ends at the moon, while kind 2 without E51 gives no shadow
    // before the moon is set.
    auto s = base;
    s.track_sun = slot(0);
    s.track_sun_kind = 2;
    cases.push_back({"kind 2 with E51", s, levels_with(1, 1), 0, ShadowMode::CarsOnly, 0});
    cases.push_back({"kind 2 without E51, no moon", s, levels_with(1, 0), 2, ShadowMode::Sun, 0});
    s.moon = slot(0);
    cases.push_back({"kind 2 without E51 falls to the moon", s, levels_with(1, 0, 3), 0, ShadowMode::Moon, 2});
    s.track_sun_kind = 3;
    cases.push_back({"odd kind with E51", s, levels_with(1, 2), 0, ShadowMode::CarsOnly, 0});
    s.track_sun_kind = 4;
    cases.push_back({"other even kind falls to the moon", s, levels_with(1, 2, 1), 0, ShadowMode::Moon, 1});
    s.track_sun_kind = 0;
    // An odd level counts only with a bake light: 3 gives 0 without it and 3 with it. The even
    // level 2 gives 0 even though the bake is present.
    s.track_sun_level = 3;
    cases.push_back({"kind 0, odd level, no bake", s, levels_with(1), 0, ShadowMode::Sun, 0});
    s.bake = scene::BakeLight{};
    cases.push_back({"kind 0, odd level, bake", s, levels_with(1), 0, ShadowMode::Sun, 3});
    s.track_sun_level = 2;
    cases.push_back({"kind 0, even level", s, levels_with(1), 0, ShadowMode::Sun, 0});
  }
  {
    auto s = base;
    s.moon = slot(0);
    // With the cap set, E50 = 2 and cap 1 give level 1, and cap 0 leaves no shadow. The last row
    // clears the cap, so there E50 = 0 alone removes the shadow.
    s.moon_cap_set = 1;
    s.moon_cap = 1;
    cases.push_back({"moon capped", s, levels_with(1, 0, 2), 0, ShadowMode::Moon, 1});
    s.moon_cap = 0;
    cases.push_back({"moon capped to 0", s, levels_with(1, 0, 2), 2, ShadowMode::Sun, 0});
    s.moon_cap_set = 0;
    cases.push_back({"moon E50 off", s, levels_with(1, 0, 0), 2, ShadowMode::Sun, 0});
  }
  for (const auto& c : cases) {
    const auto r = mode::pick_shadow_source(c.src, c.levels);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    if (r.kind != 2) {
      EXPECT_EQ(r.mode, c.mode) << c.name;
      EXPECT_EQ(r.level, c.level) << c.name;
    }
  }
  auto s = base;
  s.track_sun = slot(0);
  s.track_sun_kind = 5;
  s.track_sun_limits = {3.0f, 2.0f};
  const auto r = mode::pick_shadow_source(s, levels_with(1, 1));
  EXPECT_EQ(r.sun_kind, 5u);
  EXPECT_EQ(r.limits[1], 2.0f);
}

TEST(CsmGate, GatesAndFade) {
  shadowmap::CsmState state;
  SunSources src;
  src.sun = slot(0);
  // All calls use the same t0, so no fade time passes between them and an off result cannot dim
  // the gate of a later call.
  const auto t0 = Clock::time_point{} + std::chrono::seconds(100);
  EXPECT_TRUE(sun_frame(state, src, levels_with(1), false, t0).on);
  EXPECT_FALSE(sun_frame(state, src, levels_with(0), false, t0).on);
  EXPECT_FALSE(sun_frame(state, src, levels_with(1), true, t0).on) << "the mirror pass";
  auto weak = src;
  weak.sun.dir = {0.0f, -0.7f, 0.0f};  // squared length 0.49
  EXPECT_FALSE(sun_frame(state, weak, levels_with(1), false, t0).on);
  auto dim = src;
  dim.shadow_dimming = 0.5f;
  const auto f = sun_frame(state, dim, levels_with(1), false, t0);
  ASSERT_TRUE(f.on);
  // The gate is 1 - 0.5 here; with a dimming of 1 it reaches 0 and the frame turns off.
  EXPECT_FLOAT_EQ(f.gate, 0.5f);
  dim.shadow_dimming = 1.0f;
  EXPECT_FALSE(sun_frame(state, dim, levels_with(1), false, t0).on);
}

TEST(CsmGate, FadeOutOverHalfASecondAndCappedGaps) {
  shadowmap::CsmState state;
  auto t = Clock::time_point{} + std::chrono::seconds(5);
  EXPECT_EQ(step_sun_fade(state, false, t), 1.0f) << "the first step has no dt";
  for (int i = 0; i < 4; ++i) {
    // Each 0.1 s takes 0.2 off the fade: 1.0, 0.8, 0.6, 0.4, 0.2. The fifth step, after the loop,
    // reaches 0.
    t += std::chrono::milliseconds(100);
    step_sun_fade(state, false, t);
  }
  EXPECT_NEAR(state.sun_fade, 0.2f, 1e-5f);
  t += std::chrono::milliseconds(100);
  EXPECT_NEAR(step_sun_fade(state, false, t), 0.0f, 1e-5f) << "gone after 0.5 s";
  t += std::chrono::seconds(3);
  EXPECT_FLOAT_EQ(step_sun_fade(state, true, t), 0.5f) << "a long gap moves it by 0.5";
}

TEST(CsmPlan, LevelsMapSizesAndCarLayers) {
  shadowmap::CsmState state;
  SunSources src;
  src.sun = slot(0);
  const auto t0 = Clock::time_point{};
  // One frame serves all the plans, so the differences below come from the levels and the two
  // flags given to plan_cascades.
  const auto frame = sun_frame(state, src, levels_with(1), false, t0);
  const auto p1 = plan_cascades(frame, levels_with(1), race_camera(), 1.5f, true, false);
  EXPECT_EQ(p1.map_size, 1024u);
  EXPECT_EQ(p1.layers, 3u);
  const auto p2 = plan_cascades(frame, levels_with(2), race_camera(), 1.5f, true, false);
  EXPECT_EQ(p2.map_size, 2048u);
  EXPECT_EQ(p2.layers, 4u);
  const auto p3 = plan_cascades(frame, levels_with(2, 1), race_camera(), 1.5f, true, false);
  EXPECT_EQ(p3.layers, 6u);
  // E51 adds two car layers behind the four cascades: carsh holds their count, 2, and their first
  // index, 4.
  EXPECT_EQ(p3.carsh, (Vec4{2.0f, 4.0f, 0.0f, 0.0f})) << "no fade resources: no per-car share";
  // The share is on with both flags true and E51 at 1; clearing the first flag or raising E51 to 2
  // turns it off.
  EXPECT_EQ(plan_cascades(frame, levels_with(2, 1), race_camera(), 1.5f, true, true).carsh[2], 1.0f);
  EXPECT_EQ(plan_cascades(frame, levels_with(2, 1), race_camera(), 1.5f, false, true).carsh[2], 0.0f);
  EXPECT_EQ(plan_cascades(frame, levels_with(2, 2), race_camera(), 1.5f, true, true).carsh[2], 0.0f);
}

TEST(CsmFill, ModesTable) {
  shadowmap::CsmState state;
  const auto t0 = Clock::time_point{};
  // Sun with a level and the bake light: the relative gate and the strength
  // from the bake's luma and gain.
  SunSources sun;
  sun.sun = slot(0);
  sun.bake = scene::BakeLight{{0.0f, 1.0f, 0.0f}, 0.3f, 0.7f, 0.5f};
  auto f = sun_frame(state, sun, levels_with(1), false, t0);
  auto plan = plan_cascades(f, levels_with(1), race_camera(), 1.5f, true, false);
  auto c = fill_csm_uniform(f, plan, sun);
  EXPECT_EQ(c.dir[3], 3.0f);
  EXPECT_FLOAT_EQ(c.params[0], 0.6f);  // min(0.6, 1 - 0.3)
  EXPECT_FLOAT_EQ(c.params[1], 400.0f * 0.6f);
  EXPECT_EQ(c.params[2], 2.0f);
  EXPECT_EQ(c.params[3], 0.25f);
  EXPECT_EQ(c.bake, (Vec4{0.0f, 1.0f, 0.0f, 0.3f}));
  EXPECT_FLOAT_EQ(c.bake_k[1], 0.4f);
  // misc[1] tells the modes apart: 0 here, 2 for the moon and 3 for the focus box.
  EXPECT_EQ(c.misc[1], 0.0f);
  EXPECT_EQ(c.orig[3], 1.0f);
  EXPECT_EQ(c.mats[0], plan.cascades.items[0].light_vp);
  EXPECT_EQ(c.info[2][2], 400.0f);
  sun.bake->base_luma = 0.8f;
  sun.bake->gain = 0.2f;
  EXPECT_NEAR(fill_csm_uniform(f, plan, sun).params[0], 0.2f, 1e-6f);
  // Moon levels.
  SunSources moon;
  moon.moon = slot(0);
  for (std::uint8_t level = 1; level <= 2; ++level) {
    f = sun_frame(state, moon, levels_with(1, 0, level), false, t0);
    ASSERT_TRUE(f.on);
    plan = plan_cascades(f, levels_with(1, 0, level), race_camera(), 1.5f, true, false);
    c = fill_csm_uniform(f, plan, moon);
    const float strength = level == 1 ? 0.22f : 0.35f;
    EXPECT_EQ(c.params, (Vec4{strength, 400.0f * 0.6f, 0.0f, 0.4f}));
    EXPECT_EQ(c.moon, (Vec4{strength, level == 1 ? 0.08f : 0.15f, 2.5f, 0.0f}));
    EXPECT_EQ(c.moon_col, (Vec4{0.66f, 0.8f, 1.0f, 0.0f}));
    EXPECT_EQ(c.misc[1], 2.0f);
  }
  // The focus box: one cascade, radii in texels.
  SunSources focus;
  focus.sun = slot(1, {0.0f, -1.0f, 0.0f});
  // The checks below trace single entries: [5] = 0.7 becomes the strength in params[0], [4] = 0.2
  // and [6] = 0.05 are lengths divided by the texel size for extra[0] and extra[1], and [8] = 0.3
  // reaches extra[3] unscaled.
  focus.sun.focus_data = {0.0f, 0.5f, 0.0f, 4.0f, 0.2f, 0.7f, 0.05f, 0.5f, 0.3f};
  f = sun_frame(state, focus, levels_with(1), false, t0);
  plan = plan_cascades(f, levels_with(1), race_camera(), 1.5f, true, false);
  ASSERT_EQ(plan.cascades.count, 1u);
  c = fill_csm_uniform(f, plan, focus);
  const float texel = plan.cascades.items[0].texel;
  EXPECT_EQ(c.misc[1], 3.0f);
  EXPECT_FLOAT_EQ(c.params[0], 0.7f);
  EXPECT_FLOAT_EQ(c.params[1], 1e6f * 0.85f);
  EXPECT_FLOAT_EQ(c.extra[0], 0.2f / texel);
  EXPECT_FLOAT_EQ(c.extra[1], 0.05f / texel);
  EXPECT_EQ(c.extra[3], 0.3f);
  // The state is handed only to sun_frame in this test, so that call is what set the flag.
  EXPECT_TRUE(state.focus_room);
}

// A recorder of depth passes and their casters.
struct RecordedPass {
  std::string label;
  std::string mark;
  std::vector<std::uint32_t> casters;
};
struct NullShadowPass final : shadow_casters::ShadowPass {
  void set_pipeline(const layer::RenderPipeline&) override {}
  void set_bind_group(std::uint32_t, const layer::BindGroup&) override {}
  void set_vertex_buffer(const layer::Buffer&, std::uint64_t, std::uint64_t) override {}
  void set_index_buffer(const layer::Buffer&, std::uint64_t, std::uint64_t) override {}
  void draw_indexed(std::uint32_t, std::uint32_t) override {}
};
// Plays both roles: begin opens an entry and draw fills the newest one, so a draw before the first
// begin would read the back of an empty vector.
struct Recorder final : shadowmap::DepthPasses, shadowmap::CasterDraw {
  std::vector<RecordedPass> passes;
  NullShadowPass pass;
  shadow_casters::ShadowPass& begin(std::string_view label, std::string_view mark, const layer::TextureView&) override {
    passes.push_back({std::string(label), std::string(mark), {}});
    return pass;
  }
  void end() override {}
  void draw(shadow_casters::ShadowPass&, std::span<const std::uint32_t> casters) override {
    // The span is only borrowed, so the ids are copied; a second draw in the same pass would
    // replace them.
    passes.back().casters.assign(casters.begin(), casters.end());
  }
};

// Gives the state an image without a GPU, with one default view and one empty mark per layer. The
// marks start at 0, so a layer without casters still gets a clearing pass the first time.
void fake_image(shadowmap::CsmState& state, std::uint32_t layers) {
  state.image.emplace();
  state.image->layers = layers;
  state.image->layer_views.resize(layers);
  state.image->empty.assign(layers, 0);
  state.light_slots.bind_groups.resize(4);
}

TEST(CsmPasses, CastersPerCascadeCarsOnlyLayersAndEmptyLayers) {
  shadowmap::CsmState state;
  SunSources src;
  src.sun = slot(0, {0.0f, -1.0f, 0.0f});
  const auto f = sun_frame(state, src, levels_with(1, 1), false, Clock::time_point{});
  const auto plan = plan_cascades(f, levels_with(1, 1), race_camera(), 1.5f, true, false);
  ASSERT_EQ(plan.layers, 5u);
  fake_image(state, plan.layers);
  // A car near the camera, a building near it, a flat road piece, a huge
  // mountain that is not upright, and a far tree.
  const std::vector<ShadowCaster> all{
      {1, {10, 1, 5}, 2.0f, 1.5f, 0, 0, 1},  {2, {14, 4, 8}, 6.0f, 8.0f, 0, 0, 0},
      {3, {10, 0, 6}, 5.0f, 0.1f, 1, 0, 0},  {4, {10, 50, 100}, 80.0f, 90.0f, 0, 0, 0},
      {5, {10, 3, 300}, 3.0f, 6.0f, 0, 0, 0}};
  build_sun_casters(all, f.source, state.sun_casters);
  // The flat road piece and the mountain are filtered out, which leaves 1, 2 and 5.
  ASSERT_EQ(state.sun_casters.size(), 3u);
  Recorder rec;
  EXPECT_EQ(record_sun_passes(state, f, plan, rec, rec), 5u);
  ASSERT_EQ(rec.passes.size(), 5u);
  EXPECT_EQ(rec.passes[0].label, "sun shadow pass");
  EXPECT_EQ(rec.passes[0].mark, "csm cascade 0");
  EXPECT_EQ(rec.passes[0].casters, (std::vector<std::uint32_t>{1, 2}));
  // The tree, about 305 from the eye along z, falls in the third cascade, 140 to 400, which draws
  // the near casters as well.
  EXPECT_EQ(rec.passes[2].casters, (std::vector<std::uint32_t>{1, 2, 5}));
  EXPECT_EQ(rec.passes[3].label, "sun shadow cars-only pass");
  EXPECT_EQ(rec.passes[3].mark, "csm cars 0");
  EXPECT_EQ(rec.passes[3].casters, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rec.passes[4].mark, "csm cars 1+");
  // Only the far tree: the near cascades and both cars layers hold no
  // caster. They are cleared this frame and skipped the next.
  build_sun_casters(std::span(all).subspan(4), f.source, state.sun_casters);
  Recorder first;
  // No layer is marked empty yet, so even those without casters get a pass, which clears the old
  // depth.
  EXPECT_EQ(record_sun_passes(state, f, plan, first, first), 5u);
  EXPECT_TRUE(first.passes[0].casters.empty());
  Recorder again;
  // Layers 0, 1, 3 and 4 are now marked empty and are skipped. ASSERT stops the test before the
  // reads of passes[0] if nothing was recorded.
  ASSERT_EQ(record_sun_passes(state, f, plan, again, again), 1u);
  EXPECT_EQ(again.passes[0].mark, "csm cascade 2");
  EXPECT_EQ(again.passes[0].casters, (std::vector<std::uint32_t>{5}));
}

TEST(CsmPasses, OddKindLimitsChooseTheCasters) {
  shadowmap::CsmState state;
  SunSources src;
  src.track_sun = slot(0, {0.0f, -1.0f, 0.0f});
  src.track_sun_kind = 1;
  src.track_sun_limits = {4.0f, 3.0f};
  const auto f = sun_frame(state, src, levels_with(1, 1), false, Clock::time_point{});
  ASSERT_EQ(f.source.mode, ShadowMode::CarsOnly);
  const auto plan = plan_cascades(f, levels_with(1, 1), race_camera(), 1.5f, true, false);
  EXPECT_EQ(plan.layers, 2u);
  // This mode has no full cascades, so the two car layers start at index 0.
  EXPECT_EQ(plan.carsh, (Vec4{2.0f, 0.0f, 0.0f, 0.0f}));
  fake_image(state, plan.layers);
  const std::vector<ShadowCaster> all{{1, {10, 1, 5}, 2.0f, 1.5f, 0, 0, 1},
                                      {2, {11, 1, 6}, 1.0f, 2.0f, 0, 0, 0},
                                      {3, {12, 2, 6}, 3.0f, 5.0f, 0, 0, 0}};
  build_sun_casters(all, f.source, state.sun_casters);
  Recorder rec;
  record_sun_passes(state, f, plan, rec, rec);
  ASSERT_FALSE(rec.passes.empty());
  EXPECT_EQ(rec.passes[0].label, "sun shadow cars-only pass");
  // The car passes as such. Caster 2 is not a car, but its sizes 1 and 2 lie under both limits, 4
  // and 3; caster 3 is left out, as its 5 exceeds both.
  EXPECT_EQ(rec.passes[0].casters, (std::vector<std::uint32_t>{1, 2}));
}

TEST(CsmUpload, HeadAndTailLengths) {
  // Each box adds 80 bytes, five Vec4, to the fixed 464: 3 boxes give 704 and 64 give 5584, which
  // is where the tail must begin.
  EXPECT_EQ(csm_head_bytes(0), 464u);
  EXPECT_EQ(csm_head_bytes(64), kCsmTailStart);
  EXPECT_EQ(csm_head_bytes(3), 464u + 240u);
}

TEST(CsmOffFlags, PipelineSetFlagsTheFrameCanDrop) {
  using kvq_renderer::gpu::classes::scene_shader_flags;
  const auto bits = [](std::initializer_list<const char*> names) {
    std::uint32_t b = 0;
    for (const auto* n : names) b |= scene_shader_flags(n);
    return b;
  };
  struct Case {
    LightStates s;
    std::uint32_t off;
  };
  // In these rows CSM stays whenever the first field is true, and MOON and FOCUS stay only in
  // their own mode. CARSH follows the third field, SPOT the fourth, LAMPS and LSHAD together the
  // fifth, and CONTACT the sixth.
  const std::vector<Case> cases{
      {{}, bits({"CSM", "MOON", "CARSH", "FOCUS", "SPOT", "LAMPS", "LSHAD", "CONTACT"})},
      {{true, ShadowMode::Sun, true, true, true, true}, bits({"MOON", "FOCUS"})},
      {{true, ShadowMode::Sun, false, true, true, true}, bits({"MOON", "FOCUS", "CARSH"})},
      {{true, ShadowMode::Moon, false, false, true, false}, bits({"FOCUS", "CARSH", "SPOT", "CONTACT"})},
      {{true, ShadowMode::Focus, false, true, false, true}, bits({"MOON", "CARSH", "LAMPS", "LSHAD"})},
      {{true, ShadowMode::CarsOnly, true, true, true, true}, bits({"MOON", "FOCUS"})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shadow_off_flags(cases[i].s), cases[i].off) << "case " << i;
  // A frame whose cascades all dropped out has no sun shadow.
  shadowmap::CsmState state;
  SunSources src;
  src.sun = slot(0);
  const auto f = sun_frame(state, src, levels_with(1), false, Clock::time_point{});
  auto cam = race_camera();
  // A depth range of 0.1 leaves no cascade, so the sun state is false although the light itself
  // passes the gates.
  cam.far = cam.near + 0.1f;
  const auto plan = plan_cascades(f, levels_with(1), cam, 1.5f, true, false);
  EXPECT_FALSE(light_states(plan, f, false, false, false).sun);
}

}  // namespace csm_tests
