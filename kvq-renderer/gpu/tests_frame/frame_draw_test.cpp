#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numbers>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/surface.hpp"
#include "render_fixtures.hpp"

namespace frame_draw_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;
namespace frame = kvq_renderer::gpu::frame;

const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Restores what a test changes on the shared core.
struct CoreState {
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  float gamma = core.gamma;
  std::uint8_t copy_src = core.surface_copy_src;
  kvq_renderer::gpu::scene_passes::ScenePasses passes = core.scene_passes;
  bool finished_frames = core.present_finished_frames;
  ~CoreState() {
    core.present_finished_frames = finished_frames;
    core.levels = levels;
    core.gamma = gamma;
    core.surface_copy_src = copy_src;
    core.scene_passes = passes;
  }
};

gpu::surface::StandInSurface& stand_in(gpu::Core& core) {
  return dynamic_cast<gpu::surface::StandInSurface&>(*core.frame_surface);
}

kvq_renderer::scene::Scene cleared_scene(std::array<double, 4> colour) {
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = colour;
  return scene;
}

// A screen-filling quad 10 m ahead with a flat texture of the colour.
kvq_renderer::scene::DrawItem quad_item(gpu::Core& core, render_fixtures::Rgba8 colour, bool blended) {
  const auto texture = draw_support::add_texture(core, 4, 4, render_fixtures::flat_texture(4, 4, colour));
  auto desc = blended ? render_fixtures::blended_material(texture) : render_fixtures::opaque_material(texture);
  desc.cull = 0;  // the fixture quad faces away from this camera's front winding
  desc.blend_mode = 0;  // plain alpha blending
  auto item = draw_support::material_quad(core, desc, blended ? 9.0f : 10.0f);
  item.layer_light = kvq_renderer::scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}};
  return item;
}

const std::uint8_t* pixel(const std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return p.data() + (std::size_t{y} * w + x) * 4;
}

void expect_rgba(const std::uint8_t* px, std::array<int, 4> want, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], want[c], 2) << what << " channel " << c;
}

TEST_F(GpuCoreTest, EncodeFrameClearsTheStandInAndPresents) {
  CoreState s;
  auto& surface = stand_in(s.core);
  const auto before = surface.presents;
  const auto scene = cleared_scene({0.2, 0.4, 0.6, 1.0});
  s.core.throttle_frames_in_flight();
  ASSERT_FALSE(s.core.encode_frame(scene, kCamera));
  EXPECT_EQ(surface.presents, before + 1);
  draw_support::Target t{surface.texture, {}, surface.texture.desc().width, surface.texture.desc().height};
  const auto pixels = draw_support::read_target(s.core, t);
  ASSERT_EQ(pixels.size(), std::size_t{t.width} * t.height * 4);
  expect_rgba(pixel(pixels, t.width, 0, 0), {51, 102, 153, 255}, "corner");
  expect_rgba(pixel(pixels, t.width, t.width - 1, t.height - 1), {51, 102, 153, 255}, "far corner");
}

// The stand-in's pictures, counting the presents that found the queue empty.
class WatchingSurface final : public gpu::surface::FrameSurface {
 public:
  WatchingSurface(gpu::surface::StandInSurface& inner, layer::Device device)
      : inner_(inner), device_(std::move(device)) {}
  gpu::surface::Acquired acquire() override { return inner_.acquire(); }
  void present() override {
    inner_.present();
    if (device_.poll()) ++finished;
  }
  void reconfigure() override { inner_.reconfigure(); }
  std::uint32_t finished = 0;

 private:
  gpu::surface::StandInSurface& inner_;
  layer::Device device_;
};

// A software rasteriser's window shows a frame drawn whole (the stand-in
// here, as the window's surface would be).
TEST_F(GpuCoreTest, ASoftwareRasteriserPresentsFinishedFrames) {
  CoreState s;
  EXPECT_FALSE(s.core.present_finished_frames);  // no window
  s.core.present_finished_frames = true;
  auto made = std::make_unique<WatchingSurface>(stand_in(s.core), s.core.device);
  WatchingSurface* watch = made.get();
  std::unique_ptr<gpu::surface::FrameSurface> watching = std::move(made);
  std::swap(s.core.frame_surface, watching);
  auto scene = cleared_scene({0.2, 0.4, 0.6, 1.0});
  for (int i = 0; i < 3; ++i) scene.draws.push_back(quad_item(s.core, {10, 200, 30, 255}, i == 2));
  s.core.throttle_frames_in_flight();
  const auto error = s.core.encode_frame(scene, kCamera);
  const std::uint32_t finished = watch->finished;
  std::swap(s.core.frame_surface, watching);
  ASSERT_FALSE(error);
  EXPECT_EQ(finished, 1u);
}

// A frame with nothing to draw but its clear (a loading picture) builds,
// asks for and warms no mesh pipeline set, whatever its features.
TEST_F(GpuCoreTest, AFrameWithoutMeshesBuildsNoPipelineSet) {
  CoreState s;
  s.core.levels[gpu::levels::kE9] = 1;
  s.core.levels[gpu::levels::kE8] = 1;
  s.core.levels[gpu::levels::kE17] = 1;
  auto& p = s.core.scene_pipelines;
  const auto sets = p.sets.size();
  const auto pending = p.builder ? p.builder->pending.size() : 0;
  s.core.throttle_frames_in_flight();
  ASSERT_FALSE(s.core.encode_frame(cleared_scene({0.2, 0.4, 0.6, 1.0}), kCamera));
  EXPECT_EQ(p.sets.size(), sets);
  EXPECT_EQ(p.builder ? p.builder->pending.size() : 0, pending);
}

TEST_F(GpuCoreTest, SurfaceStatusesLoseTheFrameOrReportValidation) {
  CoreState s;
  auto& surface = stand_in(s.core);
  using St = gpu::surface::Status;
  struct Case {
    gpu::surface::StandInSurface::Scripted scripted;
    bool error;
    std::uint32_t reconfigures;
  };
  const auto scene = cleared_scene({0, 0, 0, 1});
  for (const Case& c : {Case{{St::Timeout, false}, false, 0}, Case{{St::Success, true}, false, 0},
                        Case{{St::Outdated, false}, false, 1}, Case{{St::Lost, false}, false, 1},
                        Case{{St::Validation, false}, true, 0}}) {
    const auto presents = surface.presents;
    const auto reconfigures = surface.reconfigures;
    surface.script.push_back(c.scripted);
    // Staged uploads still reach the GPU on a lost frame.
    const auto q = render_fixtures::quad(1.0f);
    (void)res::create_gpu_resource(s.core, render_fixtures::vertex_bytes(q.vertices), q.indices);
    s.core.throttle_frames_in_flight();
    const auto error = s.core.encode_frame(scene, kCamera);
    EXPECT_EQ(error.has_value(), c.error) << gpu::surface::status_name(c.scripted.status);
    if (error) {
      EXPECT_EQ(error->message(), "surface texture: Validation");
    }
    EXPECT_EQ(surface.presents, presents);
    EXPECT_EQ(surface.reconfigures, reconfigures + c.reconfigures);
    if (!c.error) {
      EXPECT_FALSE(s.core.frame_encoder);
      EXPECT_TRUE(s.core.staged_mesh_writes.empty());
    }
  }
  s.core.frame_encoder.reset();
  s.core.staging_belt.finish();
  s.core.staging_belt.recall();
}

TEST_F(GpuCoreTest, OffscreenPixelsDrawBlendedOverOpaque) {
  CoreState s;
  auto scene = cleared_scene({0, 0, 0, 1});
  scene.draws.push_back(quad_item(s.core, {200, 40, 40, 255}, false));
  auto opaque = frame::render_offscreen_pixels(s.core, scene, kCamera, 32, 32);
  ASSERT_TRUE(opaque) << opaque.error().message();
  const std::uint8_t* o = pixel(*opaque, 32, 16, 16);
  EXPECT_GT(o[0], o[1] + 50);

  scene.draws.push_back(quad_item(s.core, {40, 40, 200, 128}, true));
  auto both = frame::render_offscreen_pixels(s.core, scene, kCamera, 32, 32);
  ASSERT_TRUE(both) << both.error().message();
  const std::uint8_t* b = pixel(*both, 32, 16, 16);
  // Half the blue quad over the red one: both channels between their own values.
  EXPECT_LT(b[0], o[0] - 30);
  EXPECT_GT(b[2], o[2] + 30);
  EXPECT_EQ(b[3], 255);

  // The same scene through 4x MSAA: the inside is the same picture.
  s.core.levels[gpu::levels::kE1] = 2;
  auto msaa = frame::render_offscreen_pixels(s.core, scene, kCamera, 32, 32);
  ASSERT_TRUE(msaa);
  expect_rgba(pixel(*msaa, 32, 16, 16), {b[0], b[1], b[2], b[3]}, "4x centre");
}

// Draws kept where they were built and sorted through the scene's order
// give the picture of the list in that order, shadow casters included.
TEST_F(GpuCoreTest, ASortedRunDrawsAsTheListInThatOrder) {
  CoreState s;
  auto red = quad_item(s.core, {200, 40, 40, 255}, false);
  red.flags = 2;  // a scenery caster
  auto blue = quad_item(s.core, {40, 40, 200, 128}, true);
  auto green = quad_item(s.core, {40, 200, 40, 128}, true);
  green.model[14] = -8.0f;
  auto listed = cleared_scene({0, 0, 0, 1});
  listed.sun_sources.sun.tag = kvq_renderer::scene::kLightSun;
  listed.sun_sources.sun.dir = {0.3f, -1.0f, 0.2f};
  listed.sun_sources.sun.reaches = 1;
  s.core.levels[gpu::levels::kE9] = 1;
  listed.draws = {red, blue, green};
  auto sorted = listed;
  sorted.draws = {red, green, blue};
  sorted.order.first = 1;
  sorted.order.indices = {1, 0};
  const auto want = frame::render_offscreen_pixels(s.core, listed, kCamera, 32, 32);
  const auto got = frame::render_offscreen_pixels(s.core, sorted, kCamera, 32, 32);
  ASSERT_TRUE(want && got);
  EXPECT_EQ(*got, *want);
  sorted.order.clear();  // the pool's own order is another picture
  const auto other = frame::render_offscreen_pixels(s.core, sorted, kCamera, 32, 32);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *want);
}

TEST_F(GpuCoreTest, GammaRampAfterTheScene) {
  CoreState s;
  const auto scene = cleared_scene({100.0 / 255, 128.0 / 255, 20.0 / 255, 1.0});
  s.core.gamma = 1.0f;
  auto plain = frame::render_offscreen_pixels(s.core, scene, kCamera, 8, 8);
  ASSERT_TRUE(plain);
  expect_rgba(pixel(*plain, 8, 4, 4), {100, 128, 20, 255}, "gamma 1");
  s.core.gamma = 2.0f;
  auto doubled = frame::render_offscreen_pixels(s.core, scene, kCamera, 8, 8);
  ASSERT_TRUE(doubled);
  expect_rgba(pixel(*doubled, 8, 4, 4), {200, 255, 40, 255}, "gamma 2");
  EXPECT_EQ(gpu::post::gamma_ramp_value(100, 2.0f), 200);
  EXPECT_EQ(gpu::post::gamma_ramp_value(128, 2.0f), 255);
  EXPECT_EQ(gpu::post::gamma_ramp_value(77, 1.0f), 77);
}

TEST_F(GpuCoreTest, OffscreenRefusesBadSizesWithoutGpuWork) {
  CoreState s;
  const auto scene = cleared_scene({0, 0, 0, 1});
  const auto submitted = s.core.last_submission;
  EXPECT_FALSE(frame::render_offscreen_pixels(s.core, scene, kCamera, 0, 4));
  EXPECT_FALSE(frame::render_offscreen_pixels(s.core, scene, kCamera, frame::kMaxTexture2d + 1, 4));
  EXPECT_EQ(s.core.last_submission, submitted);
}

TEST_F(GpuCoreTest, FramesInFlightAndLensProbe) {
  CoreState s;
  s.core.surface_copy_src = 1;
  auto scene = cleared_scene({1.0, 0.0, 0.0, 1.0});
  scene.lens_probe = kvq_renderer::scene::LensProbe{320, 240, 0, 1};
  for (int i = 0; i < 6; ++i) {
    s.core.throttle_frames_in_flight();
    EXPECT_LE(s.core.in_flight.size(), 3u);
    ASSERT_FALSE(s.core.encode_frame(scene, kCamera));
  }
  std::vector<front::LensSample> got;
  for (int i = 0; i < 100 && got.size() < 6; ++i) {
    s.core.poll_readbacks();
    for (auto& r : s.core.take_results()) got.push_back(r);
  }
  ASSERT_FALSE(got.empty());
  EXPECT_LE(s.core.readbacks.pending.size(), gpu::readback::kMaxPending);
  EXPECT_EQ(got.back().reference, 0);
  EXPECT_EQ(got.back().texels[5], (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

}  // namespace frame_draw_tests

namespace frame_draw_pass_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace sp = kvq_renderer::gpu::scene_passes;

// Recorders in the scene-pass table: which steps the draw called.
struct Recorded {
  int env = 0, soft = 0, ao = 0;
  std::uint8_t ao_level = 0;
};

void fill_recorders(gpu::Core& core, Recorded& r, const kvq_platform::gpu::TextureView& soft_view) {
  core.scene_passes.encode_env_work = [&r](gpu::Core&, kvq_platform::gpu::CommandEncoder&) { ++r.env; };
  core.scene_passes.soft_depth_pass = [&r, soft_view](gpu::Core&, kvq_platform::gpu::CommandEncoder&,
                                                      const sp::SoftDepthInput& in) {
    ++r.soft;
    EXPECT_GT(in.width, 0u);
    return soft_view;
  };
  core.scene_passes.ao_pass = [&r](gpu::Core&, kvq_platform::gpu::CommandEncoder&, const sp::AoInput& in) {
    ++r.ao;
    r.ao_level = in.level;
  };
}

TEST_F(GpuCoreTest, ScenePassTableDecidesTheSplit) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  scene.ao_allowed = 1;
  scene.draws.push_back(frame_draw_tests::quad_item(s.core, {90, 90, 90, 255}, false));
  scene.draws.push_back(frame_draw_tests::quad_item(s.core, {10, 10, 200, 128}, true));
  auto reference = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(reference);

  Recorded r;
  const auto soft = s.core.depth.view;
  fill_recorders(s.core, r, soft);
  // E12 and E14 off: no split, only the environment work.
  auto off = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(off);
  EXPECT_EQ(r.env, 1);
  EXPECT_EQ(r.soft, 0);
  EXPECT_EQ(r.ao, 0);
  // E14 on: soft depth, AO, then the blended pass of its own; same picture.
  s.core.levels[gpu::levels::kE14] = 2;
  auto split = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(split);
  EXPECT_EQ(r.soft, 1);
  EXPECT_EQ(r.ao, 1);
  EXPECT_EQ(r.ao_level, 2);
  frame_draw_tests::expect_rgba(frame_draw_tests::pixel(*split, 16, 8, 8),
                                {(*reference)[(8 * 16 + 8) * 4], (*reference)[(8 * 16 + 8) * 4 + 1],
                                 (*reference)[(8 * 16 + 8) * 4 + 2], 255},
                                "split centre");
  // In the mirror pass no AO runs.
  s.core.mirror_pass = 1;
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16));
  s.core.mirror_pass = 0;
  EXPECT_EQ(r.ao, 1);
  // Empty entries: not available, so no split either.
  s.core.scene_passes = {};
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16));
  EXPECT_EQ(r.soft, 1);  // nothing more was called
}

}  // namespace frame_draw_pass_tests

namespace frame_draw_sun_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace scene = kvq_renderer::scene;

// E9 on with a sun that reaches: the draw makes the sun image, draws the
// cascades and chooses sets with the sun-shadow feature; E9 off again zeroes
// the block and drops the feature.
TEST_F(GpuCoreTest, SunShadowStepsRunInTheDraw) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  scene.sun_sources.sun.tag = scene::kLightSun;
  scene.sun_sources.sun.dir = {0.3f, -1.0f, 0.2f};
  scene.sun_sources.sun.reaches = 1;
  auto ground = frame_draw_tests::quad_item(s.core, {120, 120, 120, 255}, false);
  auto block = frame_draw_tests::quad_item(s.core, {200, 200, 200, 255}, false);
  block.flags = 2;  // a scenery caster
  block.model = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, -8, 1};
  scene.draws = {ground, block};
  s.core.levels[gpu::levels::kE9] = 1;
  s.core.levels[gpu::levels::kE51] = 1;  // with the cars' layers (the car-fade test draws with this set)
  auto lit = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(lit) << lit.error().message();
  ASSERT_TRUE(s.core.csm.image.has_value());
  EXPECT_FALSE(s.core.csm.sun_casters.empty());
  EXPECT_NE((s.core.slot_choice.keys[3] >> 16) & 1u, 0u);  // CSM in the set of every slot
  EXPECT_NE((s.core.slot_choice.keys[0] >> 16) & 1u, 0u);

  s.core.levels[gpu::levels::kE9] = 0;
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16));
  EXPECT_EQ((s.core.slot_choice.keys[3] >> 16) & 1u, 0u);
}

// A track whose sky gives no sun hands its data sun as the track's sun
// (kind 0: a shadow for everything): the draw runs the sun's shadow steps for
// it and draws the picture a sky's sun of the same direction draws.
TEST_F(GpuCoreTest, TheTracksDataSunDrawsAsASkySunOfItsDirection) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  auto ground = frame_draw_tests::quad_item(s.core, {160, 160, 160, 255}, false);
  auto block = frame_draw_tests::quad_item(s.core, {200, 200, 200, 255}, false);
  block.flags = 2;  // a scenery caster
  block.model = {0.3f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0.3f, 0, 0, 0, -6, 1};
  scene.draws = {ground, block};
  s.core.levels[gpu::levels::kE9] = 1;
  const auto picture = [&](const scene::SunSources& light) {
    auto lit = scene;
    lit.sun_sources = light;
    s.core.csm.sun_casters.clear();
    auto px = gpu::frame::render_offscreen_pixels(s.core, lit, frame_draw_tests::kCamera, 32, 32);
    EXPECT_TRUE(px) << (px ? "" : px.error().message());
    EXPECT_FALSE(s.core.csm.sun_casters.empty()) << "the sun's shadow steps ran";
    return px ? *px : std::vector<std::uint8_t>{};
  };
  const scene::Vec3 dir{0.35f, -0.5f, -0.8f};
  scene::SunSources sky;
  sky.sun.tag = scene::kLightSun;
  sky.sun.dir = dir;
  sky.sun.reaches = 1;
  scene::SunSources track;
  track.track_sun.tag = scene::kLightSun;
  track.track_sun.dir = dir;
  track.track_sun.reaches = 1;
  track.track_sun_kind = 0;
  const auto by_sky = picture(sky);
  const auto by_track = picture(track);
  ASSERT_EQ(by_sky.size(), 32u * 32u * 4u);
  ASSERT_EQ(by_track.size(), by_sky.size());
  int worst = 0;
  for (std::size_t i = 0; i < by_sky.size(); ++i) worst = std::max(worst, std::abs(by_track[i] - by_sky[i]));
  EXPECT_LE(worst, 1);
}

}  // namespace frame_draw_sun_tests

namespace frame_draw_light_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace scene = kvq_renderer::scene;
namespace lv = kvq_renderer::gpu::levels;

// Headlights with their shadow, street lamps with shadow lamps and contact
// shadows all run inside the draw; the sets carry SPOT, LAMPS, LSHAD and
// CONTACT exactly while their lights are present.
TEST_F(GpuCoreTest, HeadlightLampAndContactStepsRunInTheDraw) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  auto car = frame_draw_tests::quad_item(s.core, {150, 150, 150, 255}, false);
  car.layer_light = scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, -1, 0}};
  car.model = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, -6, 1};
  scene.draws = {frame_draw_tests::quad_item(s.core, {90, 90, 90, 255}, false), car};
  scene.spots.count = 1;
  scene.spots.shadow_pairs = 1;
  scene.spots.spots[0] = {{0, 1, -2}, {0, 0, -1}, 1.0f};
  scene.lamps.count = 1;
  scene.lamps.slots[0] = {{0, 5, -6}, {1, 1, 1}, 12.0f, 0};
  scene.contacts.count = 1;
  scene.contacts.cars[0].origin = {0, 0, -6};
  scene.contacts.cars[0].half_width = 1;
  scene.contacts.cars[0].half_length = 2;
  scene.contacts.cars[0].up = {0, 1, 0};
  scene.contacts.cars[0].right = {1, 0, 0};
  scene.contacts.cars[0].forward = {0, 0, 1};
  s.core.levels[lv::kE15] = 2;
  s.core.levels[lv::kE23] = 1;
  s.core.levels[lv::kE47] = 1;
  s.core.levels[lv::kE43] = 1;
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16));
  const std::uint32_t all = static_cast<std::uint32_t>(s.core.slot_choice.keys[3] >> 16);
  EXPECT_EQ(all & (8u | 16u | 32u | 4u), 8u | 16u | 32u | 4u);
  EXPECT_TRUE(s.core.spot.image.has_value());

  // Without the lights the same levels drop those features for the frame.
  scene.spots.count = 0;
  scene.lamps.count = 0;
  scene.contacts.count = 0;
  ASSERT_TRUE(gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16));
  EXPECT_EQ(static_cast<std::uint32_t>(s.core.slot_choice.keys[3] >> 16) & (8u | 16u | 32u | 4u), 0u);
}

}  // namespace frame_draw_light_tests

namespace frame_draw_msaa_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;

// A quad edge a third of a pixel into a column: single-sampled the column is
// all quad; at 4x it is a mix, strictly between the two sides' values.
TEST_F(GpuCoreTest, FourSamplesMixTheEdgeColumn) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  auto item = frame_draw_tests::quad_item(s.core, {250, 250, 250, 255}, false);
  item.model[12] = 20.2f;  // left edge 0.2 m right of the centre, 10 m away: 0.32 px at 32 wide
  scene.draws = {item};
  s.core.levels[gpu::levels::kE1] = 0;
  auto one = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 32, 32);
  ASSERT_TRUE(one);
  s.core.levels[gpu::levels::kE1] = 2;
  auto four = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 32, 32);
  ASSERT_TRUE(four);
  // Which side the quad lands on depends on the view's handedness: take the
  // two columns beside the edge and look at both.
  const int a = frame_draw_tests::pixel(*one, 32, 14, 16)[0];
  const int b = frame_draw_tests::pixel(*one, 32, 17, 16)[0];
  const int lo = std::min(a, b), hi = std::max(a, b);
  EXPECT_LT(lo + 20, hi);
  int mixed = 0;
  for (const std::uint32_t x : {15u, 16u}) {
    const int v1 = frame_draw_tests::pixel(*one, 32, x, 16)[0];
    const int v4 = frame_draw_tests::pixel(*four, 32, x, 16)[0];
    EXPECT_TRUE(std::abs(v1 - lo) <= 2 || std::abs(v1 - hi) <= 2) << x;  // single-sampled: all or nothing
    EXPECT_GE(v4, lo - 2);
    EXPECT_LE(v4, hi + 2);
    if (v4 > lo + 5 && v4 < hi - 5) ++mixed;
  }
  EXPECT_EQ(mixed, 1);
  // Away from the edge both agree.
  EXPECT_NEAR(frame_draw_tests::pixel(*four, 32, 24, 16)[0], frame_draw_tests::pixel(*one, 32, 24, 16)[0], 2);
  EXPECT_NEAR(frame_draw_tests::pixel(*four, 32, 4, 16)[0], frame_draw_tests::pixel(*one, 32, 4, 16)[0], 2);
}

}  // namespace frame_draw_msaa_tests

namespace frame_draw_sky_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;

// A sky item nearer than the scenery still ends up behind it: the sky list
// draws first and without depth.
TEST_F(GpuCoreTest, SkyItemDrawsBehindTheScenery) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  auto sky = frame_draw_tests::quad_item(s.core, {20, 200, 20, 255}, false);
  s.core.materials[sky.material].scene_flag = 0;  // a sky material
  sky.model[14] = -5.0f;
  auto near_only = scene;
  near_only.draws = {sky};
  auto alone = gpu::frame::render_offscreen_pixels(s.core, near_only, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(alone);
  EXPECT_GT(frame_draw_tests::pixel(*alone, 16, 8, 8)[1], 100);

  auto ground = frame_draw_tests::quad_item(s.core, {200, 20, 20, 255}, false);
  scene.draws = {ground, sky};  // the sky item after the scenery in the list
  auto both = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(both);
  const auto* c = frame_draw_tests::pixel(*both, 16, 8, 8);
  EXPECT_GT(c[0], c[1] + 50);
}

}  // namespace frame_draw_sky_tests

namespace frame_draw_cutout_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
namespace res = kvq_renderer::gpu::resources;

// A cut-out card: its holes show what is behind, single-sampled and at 4x.
TEST_F(GpuCoreTest, CutOutCardShowsTheClearColourThroughItsHoles) {
  frame_draw_tests::CoreState s;
  const auto texture = draw_support::add_texture(s.core, 8, 8, render_fixtures::cutout_texture(8));
  std::vector<front::RenderCommand> queue{front::CreateMaterial{render_fixtures::cutout_material(texture)}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(s.core, queue, arena);
  const auto q = render_fixtures::quad(10.0f);
  kvq_renderer::scene::DrawItem card;
  card.material = static_cast<front::MaterialId>(s.core.materials.size() - 1);
  card.mesh = res::create_gpu_resource(s.core, render_fixtures::vertex_bytes(q.vertices), q.indices);
  card.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
  card.layer_light = kvq_renderer::scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}};
  auto scene = frame_draw_tests::cleared_scene({0, 0, 1, 1});
  scene.draws = {card};
  for (const std::uint8_t e1 : {0, 2}) {
    s.core.levels[gpu::levels::kE1] = e1;
    auto pixels = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
    ASSERT_TRUE(pixels);
    // The card fills the view: two of the checker's quarters are holes.
    int holes = 0, solid = 0;
    for (const std::uint32_t y : {4u, 12u}) {
      for (const std::uint32_t x : {4u, 12u}) {
        const auto* p = frame_draw_tests::pixel(*pixels, 16, x, y);
        if (p[2] > 200 && p[0] < 30) ++holes;
        if (p[0] > 100) ++solid;
      }
    }
    EXPECT_EQ(holes, 2) << int(e1);
    EXPECT_EQ(solid, 2) << int(e1);
  }
}

}  // namespace frame_draw_cutout_tests

namespace frame_draw_mirror_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;

// The mirror view swaps left and right.
TEST_F(GpuCoreTest, MirrorViewSwapsLeftAndRight) {
  frame_draw_tests::CoreState s;
  auto scene = frame_draw_tests::cleared_scene({0, 0, 0, 1});
  auto item = frame_draw_tests::quad_item(s.core, {250, 250, 250, 255}, false);
  item.model[12] = 20.0f;  // half the view
  scene.draws = {item};
  auto plain = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  scene.mirror_view = 1;
  auto mirrored = gpu::frame::render_offscreen_pixels(s.core, scene, frame_draw_tests::kCamera, 16, 16);
  ASSERT_TRUE(plain && mirrored);
  for (std::uint32_t x = 0; x < 16; ++x) {
    EXPECT_NEAR(frame_draw_tests::pixel(*plain, 16, x, 8)[0], frame_draw_tests::pixel(*mirrored, 16, 15 - x, 8)[0], 2)
        << x;
  }
  EXPECT_NE(frame_draw_tests::pixel(*plain, 16, 2, 8)[0], frame_draw_tests::pixel(*plain, 16, 13, 8)[0]);
}

}  // namespace frame_draw_mirror_tests

namespace frame_draw_resize_tests {

using gpu_core_support::GpuCoreTest;
namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;

// A resize reaches the stand-in: the next frame draws at the new size.
TEST_F(GpuCoreTest, ResizedStandInDrawsAtTheNewSize) {
  frame_draw_tests::CoreState s;
  auto& surface = frame_draw_tests::stand_in(s.core);
  const auto w = s.core.surface_config.width, h = s.core.surface_config.height;
  std::vector<front::RenderCommand> queue{front::Resize{40, 20}};
  std::vector<std::uint8_t> arena;
  gpu::resources::run_render_commands(s.core, queue, arena);
  EXPECT_EQ(surface.texture.desc().width, 40u);
  EXPECT_EQ(surface.texture.desc().height, 20u);
  s.core.throttle_frames_in_flight();
  ASSERT_FALSE(s.core.encode_frame(frame_draw_tests::cleared_scene({0, 1, 0, 1}), frame_draw_tests::kCamera));
  draw_support::Target t{surface.texture, {}, 40, 20};
  const auto pixels = draw_support::read_target(s.core, t);
  ASSERT_EQ(pixels.size(), 40u * 20 * 4);
  frame_draw_tests::expect_rgba(frame_draw_tests::pixel(pixels, 40, 39, 19), {0, 255, 0, 255}, "far corner");
  queue = {front::Resize{w, h}};
  gpu::resources::run_render_commands(s.core, queue, arena);
}

}  // namespace frame_draw_resize_tests
