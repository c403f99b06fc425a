/*
 * Pins the decisions made before a scene is drawn, without recording any GPU work. One group
 * decides what each pass clears, resolves and stores so that the next pass can go on from it.
 * Another decides which late effects (shafts, beam, haze) run in a view, which of them resolves,
 * and which depth they read. The rest covers the jitter added to a matrix and the per-object fill
 * bytes. Most tests are tables whose rows are filled by position, so the order of the fields
 * matters.
 */
#include <gtest/gtest.h>

#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"

namespace scene_draw_rules_tests {

namespace gpu = kvq_renderer::gpu;
namespace sd = kvq_renderer::gpu::scene_draw;
namespace sp = kvq_renderer::gpu::scene_passes;
namespace lv = kvq_renderer::gpu::levels;
namespace scene = kvq_renderer::scene;

// Flags of the pass parameters, as a row of the table below.
struct Flags {
  bool msaa;
  // In face, 0 means a later layer will continue this one, so depth is stored; 1 means drawn over
  // the previous layer, so nothing is cleared; 2 means no layers are involved.
  std::uint8_t overlay, split, keep, later, kept, face, sprites;
};

// The parameters keep a pointer to msaa, so the targets must outlive them. A null pointer stands
// for a single-sampled view.
sd::ScenePassParams params_of(const Flags& f, const gpu::frame::MsaaTargets* msaa) {
  sd::ScenePassParams p;
  p.msaa = f.msaa ? msaa : nullptr;
  p.overlay_present = f.overlay;
  p.split = f.split;
  p.keep_msaa_colour = f.keep;
  p.depth_read_later = f.later;
  p.depth_kept = f.kept;
  p.face_layer = f.face;
  p.sprites_read_depth = f.sprites;
  return p;
}

TEST(SceneDrawRules, PassTargetsResolveKeepAndStoreByMode) {
  const gpu::frame::MsaaTargets msaa;
  struct Case {
    Flags flags;
    std::uint8_t mode;
    sd::PassTargets want;
  };
  // Mode 0 is the lens reference, 1 the main pass, 2 the blended pass of a split and 3 the
  // overlay. The wanted values are clears, resolve, keep_colour and store_depth, in that order.
  // Rows without MSAA neither resolve nor keep a multisampled colour; what can still change for
  // them is clearing and depth.
  const Case cases[] = {
      // The lens reference keeps nothing.
      {{true, 1, 0, 0, 1, 1, 0, 1}, 0, {true, true, false, false}},
      // Main pass alone in a main view: resolved, neither colour nor depth kept.
      {{true, 0, 0, 0, 0, 0, 2, 0}, 1, {true, true, false, false}},
      {{false, 0, 0, 0, 0, 0, 2, 0}, 1, {true, false, false, false}},
      // Split: the blended pass continues both, nothing resolved yet.
      {{true, 0, 1, 0, 0, 0, 2, 0}, 1, {true, false, true, true}},
      {{false, 0, 1, 0, 0, 0, 2, 0}, 1, {true, false, false, true}},
      // Overlay next: resolved, colour and depth kept.
      {{true, 1, 0, 0, 0, 0, 2, 0}, 1, {true, true, true, true}},
      // A depth reader with an overlay: the overlay pass resolves.
      {{true, 1, 0, 1, 1, 0, 2, 0}, 1, {true, false, true, true}},
      // Depth kept for a later face layer or the frame's depth readers.
      {{false, 0, 0, 0, 0, 0, 0, 0}, 1, {true, false, false, true}},
      {{false, 0, 0, 0, 0, 1, 2, 0}, 1, {true, false, false, true}},
      // A layer drawn over the previous one loads both.
      {{false, 0, 0, 0, 0, 0, 1, 0}, 1, {false, false, false, true}},
      // Sprites that test depth keep it.
      {{false, 0, 0, 0, 0, 0, 2, 1}, 1, {true, false, false, true}},
      // The blended pass of a split.
      {{true, 0, 1, 0, 0, 0, 2, 0}, 2, {false, true, false, false}},
      {{true, 1, 1, 1, 1, 0, 2, 0}, 2, {false, false, true, true}},
      // The overlay pass stores depth only for the depth readers.
      {{true, 1, 0, 0, 1, 0, 2, 0}, 3, {false, true, false, false}},
      {{true, 1, 0, 0, 0, 1, 2, 0}, 3, {false, true, false, true}},
  };
  for (const Case& c : cases) {
    const auto got = sd::pass_targets(params_of(c.flags, &msaa), c.mode);
    // The row's key values go out with each of the four checks, since the loop would otherwise not
    // show which row failed.
    const auto at = ::testing::Message() << "mode " << int(c.mode) << " msaa " << c.flags.msaa << " overlay "
                                         << int(c.flags.overlay) << " split " << int(c.flags.split) << " face "
                                         << int(c.flags.face);
    EXPECT_EQ(got.clears, c.want.clears) << at;
    EXPECT_EQ(got.resolve, c.want.resolve) << at;
    EXPECT_EQ(got.keep_colour, c.want.keep_colour) << at;
    EXPECT_EQ(got.store_depth, c.want.store_depth) << at;
  }
}

// A scene in which all three late effects have their data, their level and their pass, so a test
// can take away one condition and see its effect alone.
struct LateFixture {
  scene::Scene scene = scene::default_scene();
  kvq_renderer::front::LevelBytes levels{};
  sp::ScenePasses passes;
  LateFixture() {
    scene.shafts = scene::Shafts{{0.5f, 0.4f}, 1.0f, {1, 1, 1}};
    scene.lighthouse = scene::Lighthouse{};
    // The lighthouse is given a count of one, so there is a beam to draw.
    scene.lighthouse->count = 1;
    scene.haze = scene::Haze{};
    scene.haze->amounts = {0.001f, 0.5f, 0.0f, 1.0f};
    scene.haze->enable = 1;
    levels[lv::kE13] = 1;
    levels[lv::kE36] = 2;
    levels[lv::kE44] = 1;
    // The passes do nothing; late_passes looks at whether an entry is set, and these tests do not
    // draw.
    passes.light_shafts_pass = [](gpu::Core&, kvq_platform::gpu::CommandEncoder&, const sp::ShaftsInput&) {};
    passes.lighthouse_beam_pass = [](gpu::Core&, kvq_platform::gpu::CommandEncoder&, const sp::BeamInput&) {};
    passes.haze_pass = [](gpu::Core&, kvq_platform::gpu::CommandEncoder&, const sp::HazeInput&) {};
  }
};

TEST(SceneDrawRules, LatePassesOnlyInTheMainView) {
  LateFixture f;
  // The fields are far plane, HDR target, sprites drawn here, mirror and headlights. A far plane
  // of 700 just reaches the limit of a main view.
  const sd::ViewFacts main{700.0f, true, false, false, false};
  const auto all = sd::late_passes(f.scene, f.levels, main, f.passes);
  EXPECT_TRUE(all.shafts);
  EXPECT_TRUE(all.beam);
  EXPECT_TRUE(all.haze);
  EXPECT_FLOAT_EQ(all.shaft_strength, 0.45f);
  // a = 0.008, cy = 0.5: H = 0.5 x (0.008 + 0.01) = 0.009, T = 0.018.
  EXPECT_NEAR(all.haze_amount, 0.009f, 1e-6f);
  // The beam's strength is the same sum without the factor cy: 0.008 + 0.01.
  EXPECT_NEAR(all.haze_beam, 0.018f, 1e-6f);
  EXPECT_FLOAT_EQ(all.haze_gain, 1.0f);

  // Each row breaks one condition: a far plane just too short, no HDR target, or sprites drawn in
  // this pass. Any one of them turns off all three effects.
  for (const sd::ViewFacts& v : {sd::ViewFacts{699.0f, true, false, false, false},
                                 sd::ViewFacts{700.0f, false, false, false, false},
                                 sd::ViewFacts{700.0f, true, true, false, false}}) {
    const auto none = sd::late_passes(f.scene, f.levels, v, f.passes);
    EXPECT_FALSE(none.shafts || none.beam || none.haze) << v.far_plane << " " << v.hdr_target << " " << v.sprites_here;
  }
  // The mirror keeps the shafts only.
  const auto mirror = sd::late_passes(f.scene, f.levels, {700.0f, true, false, true, false}, f.passes);
  EXPECT_TRUE(mirror.shafts);
  EXPECT_FALSE(mirror.beam || mirror.haze);
  // Level 2 of the shafts; an empty table entry is off.
  f.levels[lv::kE13] = 2;
  EXPECT_FLOAT_EQ(sd::late_passes(f.scene, f.levels, main, f.passes).shaft_strength, 0.8f);
  // Scene and level still ask for haze, but without a pass to call it has to be reported as off.
  f.passes.haze_pass = nullptr;
  EXPECT_FALSE(sd::late_passes(f.scene, f.levels, main, f.passes).haze);
}

TEST(SceneDrawRules, HazeNeedsHeadlightsOrItsEnableByte) {
  LateFixture f;
  const sd::ViewFacts main{700.0f, true, false, false, false};
  // With the enable byte at 0 the headlights decide; either of the two is enough to let the haze
  // run.
  f.scene.haze->enable = 0;
  EXPECT_FALSE(sd::late_passes(f.scene, f.levels, main, f.passes).haze);
  auto lit = main;
  lit.headlights = true;
  EXPECT_TRUE(sd::late_passes(f.scene, f.levels, lit, f.passes).haze);
  // Nothing to draw: both strengths at zero.
  f.scene.haze->amounts = {0, 0, 0, 0};
  EXPECT_FALSE(sd::late_passes(f.scene, f.levels, lit, f.passes).haze);
}

TEST(SceneDrawRules, DepthKeptForTheFrameDepthReaders) {
  LateFixture f;
  const sd::ViewFacts main{700.0f, true, false, false, false};
  // Shafts, beam and haze are all active in this scene, yet they do not count as later readers of
  // the frame's depth; a focus does.
  EXPECT_FALSE(sd::depth_kept(f.scene, f.levels, main));
  f.scene.focus = scene::Focus{10.0f, 0.0f};
  EXPECT_TRUE(sd::depth_kept(f.scene, f.levels, main));
  // Sprites drawn in this pass cancel the focus as a reason, although it is still set.
  EXPECT_FALSE(sd::depth_kept(f.scene, f.levels, {700.0f, true, true, false, false}));
  // The temporal pass reads it in any view.
  f.scene.focus.reset();
  // This view fails every main-view condition (short far plane, no HDR, sprites, mirror), so the
  // result rests on the last argument.
  EXPECT_TRUE(sd::depth_kept(f.scene, f.levels, {420.0f, false, true, true, false}, true));
}

TEST(SceneDrawRules, JitterMovesClipByItsWTimes) {
  // A perspective-like matrix: clip w = -z.
  std::array<float, 16> m{2, 0, 0, 0, 0, 3, 0, 0, 0.5f, 0.25f, -1, -1, 0, 0, -2, 0};
  // The offset is meant for the picture after the division by w, so it must be scaled by w
  // beforehand. A shift of 0.01 at w = 4 adds 0.04 to clip x and is 0.01 again after the division,
  // at any distance.
  sd::apply_jitter(m, {0.01f, -0.02f});
  const std::array<float, 4> p{1, 2, -4, 1};  // a point 4 m ahead: w = 4
  std::array<float, 4> clip{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) clip[r] += m[c * 4 + r] * p[c];
  }
  EXPECT_FLOAT_EQ(clip[3], 4.0f);
  // Here 2 and -2 cancel, which leaves a small value with a larger relative rounding error, so the
  // check uses an absolute tolerance.
  EXPECT_NEAR(clip[0], 2.0f - 2.0f + 4.0f * 0.01f, 1e-5f);
  EXPECT_NEAR(clip[1], 6.0f - 1.0f + 4.0f * -0.02f, 1e-5f);
}

TEST(SceneDrawRules, DepthSourceKinds) {
  struct Case {
    std::uint32_t samples;
    bool soft, overlay, raw_only;
    std::uint8_t kind;
    std::uint32_t want_samples;
    bool resolve;
  };
  // Soft depth reads the converted copy unless raw_only is set or a multisampled view has an
  // overlay to come. In that last case the pass draws into the multisampled target itself, so it
  // has 4 samples and reads raw depth. The kind follows the samples of the source, want_samples
  // those of the target: a 4-sample depth can be read by a 1-sample pass.
  const Case cases[] = {
      {4, true, true, false, sp::kDepthRawMsaa, 4, true},  // the overlay resolves later
      {4, true, false, false, sp::kDepthConverted, 1, false},
      {4, false, false, false, sp::kDepthRawMsaa, 1, false},
      {4, true, false, true, sp::kDepthRawMsaa, 1, false},  // the beam: raw only
      {1, true, false, false, sp::kDepthConverted, 1, false},
      {1, false, false, false, sp::kDepthRaw, 1, false},
      {1, true, true, true, sp::kDepthRaw, 1, false},
  };
  for (const Case& c : cases) {
    const auto d = sd::depth_choice(c.samples, c.soft, c.overlay, c.raw_only);
    const auto at = ::testing::Message() << c.samples << " soft " << c.soft << " overlay " << c.overlay << " raw "
                                         << c.raw_only;
    EXPECT_EQ(d.kind, c.kind) << at;
    // This must match the target the pass is drawn into, which is why it is checked apart from the
    // kind of depth.
    EXPECT_EQ(d.samples, c.want_samples) << at;
    EXPECT_EQ(d.resolve, c.resolve) << at;
  }
}

TEST(SceneDrawRules, OnlyTheLastLatePassResolvesAndOnlyForTheLensTest) {
  struct Case {
    bool shafts, beam, haze, lens_test;
    bool want_shafts, want_beam, want_haze;
  };
  // The passes run in the order shafts, beam, haze, and the last one present resolves: without
  // haze it is the beam, with shafts alone the shafts. An earlier resolve would miss what the
  // later passes add.
  const Case cases[] = {
      {true, true, true, false, false, false, false},  // the overlay pass resolves
      {true, true, true, true, false, false, true},
      {true, true, false, true, false, true, false},
      {true, false, false, true, true, false, false},
      {false, true, false, true, false, true, false},
      {true, false, true, true, false, false, true},
      {false, false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    sd::LatePasses late;
    late.shafts = c.shafts;
    late.beam = c.beam;
    late.haze = c.haze;
    // With no late pass at all nothing resolves here, even for the lens test.
    const auto r = sd::late_resolves(late, c.lens_test);
    const auto at = ::testing::Message() << c.shafts << c.beam << c.haze << " lens test " << c.lens_test;
    EXPECT_EQ(r.shafts, c.want_shafts) << at;
    EXPECT_EQ(r.beam, c.want_beam) << at;
    EXPECT_EQ(r.haze, c.want_haze) << at;
  }
}

TEST(SceneDrawRules, ObjectFillSunByteAndContactReceivers) {
  // focus 0, sun 1, cars-only drawn as the sun, moon 3; none 2.
  EXPECT_EQ(gpu::fill::sun_mode_byte(true, 0), 0);
  EXPECT_EQ(gpu::fill::sun_mode_byte(true, 1), 1);
  EXPECT_EQ(gpu::fill::sun_mode_byte(true, 2), 1);
  EXPECT_EQ(gpu::fill::sun_mode_byte(true, 3), 3);
  EXPECT_EQ(gpu::fill::sun_mode_byte(false, 1), 2);
  EXPECT_TRUE(gpu::fill::sun_fade_applies(1));
  EXPECT_TRUE(gpu::fill::sun_fade_applies(2));
  EXPECT_FALSE(gpu::fill::sun_fade_applies(0));
  EXPECT_FALSE(gpu::fill::sun_fade_applies(3));

  scene::DrawItem track;
  EXPECT_TRUE(gpu::fill::contact_receiver(track, 2.0f));
  // The limit lies from 2 up to below 2.25, and 2 itself is accepted. NaN must be refused too, so
  // the comparison has to be one that fails for NaN.
  EXPECT_FALSE(gpu::fill::contact_receiver(track, 2.25f));
  EXPECT_FALSE(gpu::fill::contact_receiver(track, std::numeric_limits<float>::quiet_NaN()));
  auto no_cast = track;
  // Flag 0x08 alone is enough to refuse an item that was accepted above.
  no_cast.flags = 0x08;
  EXPECT_FALSE(gpu::fill::contact_receiver(no_cast, 2.0f));
  auto car = track;
  // The third vector is the direction. A layer light with a direction marks the item as a car,
  // which does not receive contact shadows.
  car.layer_light = scene::LayerLight{{0, 0, 0}, {0, 0, 0}, {0, -1, 0}};
  EXPECT_FALSE(gpu::fill::contact_receiver(car, 2.0f));
  car.layer_light->direction = {0, 0, 0};  // no direction: not a car
  EXPECT_TRUE(gpu::fill::contact_receiver(car, 2.0f));
}

}  // namespace scene_draw_rules_tests
