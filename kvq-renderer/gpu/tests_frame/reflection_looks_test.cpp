#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "render_fixtures.hpp"

namespace reflection_look_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;
namespace scn = kvq_renderer::scene;
namespace ic = kvq_testkit::image_compare;

const cam::Camera kView{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

struct LookState {
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  std::uint8_t mirror = core.mirror_pass;
  std::uint8_t set_switch = core.pipeline_set_switch;
  LookState() {
    core.pipeline_set_switch = 1;  // wait for a missing set: the picture must be the asked one
    reset();
  }
  ~LookState() {
    core.levels = levels;
    core.mirror_pass = mirror;
    core.pipeline_set_switch = set_switch;
    reset();
  }
  void reset() {
    core.renders.faces = {};
    core.refl_faces.reset();
    gpu::materials::rebuild_frame_bind_group(core);
  }
};

void run(gpu::Core& core, front::RenderCommand command) {
  std::vector<front::RenderCommand> queue{std::move(command)};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
}

// A uniform environment cube from the CPU.
void uniform_cube(gpu::Core& core, float value) {
  const std::vector<std::vector<float>> faces(6, std::vector<float>(16 * 16 * 4, value));
  run(core, front::EnvCubeFromFaces{16, faces});
}

// A screen-filling paint quad 10 m ahead in a flat colour.
scn::DrawItem paint_quad(gpu::Core& core, render_fixtures::Rgba8 colour) {
  const auto texture = draw_support::add_texture(core, 4, 4, render_fixtures::flat_texture(4, 4, colour));
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  desc.refl_class = 1;  // paint
  desc.refl_strength = 1.0f;
  return draw_support::material_quad(core, desc);
}

std::array<int, 4> centre_of(gpu::Core& core, const scn::Scene& scene) {
  auto pixels = gpu::frame::render_offscreen_pixels(core, scene, kView, 16, 16);
  if (!pixels) {
    ADD_FAILURE() << pixels.error().message();
    return {};
  }
  const std::uint8_t* p = pixels->data() + (8 * 16 + 8) * 4;
  return {p[0], p[1], p[2], p[3]};
}

int largest_step(const std::array<int, 4>& a, const std::array<int, 4>& b) {
  int d = 0;
  for (std::size_t i = 0; i < 4; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// The clear coat over a uniform cube: it changes paint only where it
// should, and at strength 0, on a near-black texel and in the mirror's view
// the colour is the plain scene's.
TEST_F(GpuCoreTest, CoatTakesPaintOnlyWhereItShould) {
  LookState s;
  auto& core = s.core;
  auto scene = scn::default_scene();
  scene.draws.push_back(paint_quad(core, {180, 90, 60, 255}));
  auto black = scn::default_scene();
  black.draws.push_back(paint_quad(core, {5, 5, 5, 255}));
  const auto plain = centre_of(core, scene);
  const auto plain_black = centre_of(core, black);

  core.levels[gpu::levels::kE8] = 1;
  uniform_cube(core, 1.0f);
  ASSERT_TRUE(core.refl_faces);
  scene.reflection = 0.0f;
  EXPECT_LE(largest_step(centre_of(core, scene), plain), 1) << "switch at 0";
  scene.reflection = 1e-7f;  // fc all but 0: through the power 2.2 and back
  EXPECT_LE(largest_step(centre_of(core, scene), plain), 1) << "fc 0";
  scene.reflection = 10.0f;  // fc about 0.4 at normal incidence
  const auto coated = centre_of(core, scene);
  EXPECT_GT(largest_step(coated, plain), 10) << "the coat itself " << plain[0] << "," << plain[1] << "," << plain[2] << " -> " << coated[0] << "," << coated[1] << "," << coated[2];
  black.reflection = 10.0f;
  EXPECT_LE(largest_step(centre_of(core, black), plain_black), 1) << "near-black texel";
  core.mirror_pass = 1;
  EXPECT_LE(largest_step(centre_of(core, scene), plain), 1) << "mirror view";
}

// Near reflections: once all six paired faces exist the paint reads them
// (the own-car layers, through the proxy box of a tunnel round the capture
// point) and still takes its coat; with the state not ready it reads the plain cube.
TEST_F(GpuCoreTest, NearReflectionsReadThePairedFaces) {
  LookState s;
  auto& core = s.core;
  auto scene = scn::default_scene();
  auto item = paint_quad(core, {180, 90, 60, 255});
  item.own_faces = 1;
  scene.draws.push_back(item);
  scene.reflection = 10.0f;
  auto boxes = std::make_shared<std::vector<scn::CoverBox>>(1);
  auto& b = (*boxes)[0];
  b.forward = {0, 0, 1};
  b.lateral = {1, 0, 0};
  b.up = {0, 1, 0};
  b.half_length = b.nominal_half_length = 60;
  b.half_width = 10;
  b.ceiling = 8;
  b.weight_back = b.weight_front = 1;
  scene.covered_boxes = boxes;
  core.levels[gpu::levels::kE8] = 1;
  core.levels[gpu::levels::kE49] = 1;
  uniform_cube(core, 1.0f);
  const auto plain_cube = centre_of(core, scene);
  auto sky = scn::default_scene();
  sky.clear_colour = {1, 1, 1, 1};
  front::EnvFacesRequest req;
  req.clear = {1, 1, 1, 1};
  req.face_size = 16;
  for (std::uint32_t f = 0; f < 6; ++f) {
    req.face = f;
    run(core, front::EnvFaces{std::make_shared<const front::EnvFacesRender>(
                  front::EnvFacesRender{sky, sky, cam::Camera{{0, 1, 0}, {0, 1, -1}, {0, 1, 0}, 1.6f, 0.5f, 300.0f}, req})});
  }
  ASSERT_EQ(core.renders.faces.paired_since_created, 63);
  ASSERT_TRUE(core.refl_faces->own_layers);
  // Only mip 0 of the faces is drawn (the prefilter fills the others): at the
  // coat's own mip both paths read the same empty level.
  EXPECT_LE(largest_step(centre_of(core, scene), plain_cube), 2);
  // The sharp debug view (KVQ_NEAR_DEBUG 3) reads mip 0 of the own-car
  // layers through the box: the white faces, the paint's reflection alone.
  const std::uint8_t debug = core.renders.near_debug;
  core.renders.near_debug = 3;
  const auto sharp = centre_of(core, scene);
  core.renders.near_debug = debug;
  for (std::size_t c = 0; c < 3; ++c) EXPECT_GE(sharp[c], 240) << c;
}

// A mirror render drawn as a sprite shows the mirror's picture.
TEST_F(GpuCoreTest, MirrorRenderDrawnAsASprite) {
  LookState s;
  auto& core = s.core;
  front::OffscreenRequest req;
  req.clear = front::ClearColour{0.8, 0.2, 0.4, 1.0};
  req.width = 8;
  req.height = 8;
  const auto id = static_cast<front::TextureId>(core.textures.size());
  run(core, front::OffscreenRenderCommand{std::make_shared<const front::OffscreenRender>(
                front::OffscreenRender{scn::default_scene(), kView, req, id})});
  auto frame = scn::default_scene();
  kvq_renderer::sprite::Sprite sp;
  sp.texture = id;
  sp.pos = {0, 0};
  sp.size = {1, 1};
  sp.uv = {0, 0, 1, 1};
  frame.sprites.push_back(sp);
  const auto target = draw_support::make_target(core, 16, 16);
  std::vector<gpu::frame::SpriteVertex> scratch;
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  const auto count = gpu::frame::build_sprite_batch(core, *core.frame_encoder, frame.sprites, true, 1.0f, scratch);
  gpu::frame::sprite_pass(core, *core.frame_encoder, frame, count, target.colour.create_view(),
                          target.depth.create_view());
  draw_support::submit_frame(core);
  const auto pixels = draw_support::read_target(core, target);
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 16 * 16; ++i) expected.insert(expected.end(), {204, 51, 102, 255});
  const auto outcome = ic::compare_images("mirror as sprite", {16, 16, pixels}, {16, 16, expected}, 2);
  EXPECT_TRUE(outcome.same) << outcome.message;
}

// A level water surface of the colour, 800 m across, at height 0.
scn::DrawItem water_quad(gpu::Core& core, render_fixtures::Rgba8 colour, float v_scroll) {
  auto item = paint_quad(core, colour);
  core.materials[item.material].refl_class = 0;
  const auto q = render_fixtures::quad(400.0f);
  item.mesh = res::create_gpu_resource(core, render_fixtures::vertex_bytes(q.vertices), q.indices);
  item.model = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  item.water_surface = 1;
  item.uv_offset = {0.0f, v_scroll};
  return item;
}

std::vector<std::uint8_t> view_pixels(gpu::Core& core, const scn::Scene& scene, const cam::Camera& camera) {
  auto pixels = gpu::frame::render_offscreen_pixels(core, scene, camera, 16, 16);
  if (!pixels) {
    ADD_FAILURE() << pixels.error().message();
    return {};
  }
  return std::move(*pixels);
}

// The ripple moves with the phase near the eye and is gone from 220 m.
TEST_F(GpuCoreTest, WaterRipplesNearAndFlatFromFarAway) {
  LookState s;
  auto& core = s.core;
  core.levels[gpu::levels::kE17] = 2;
  const auto water_scene = [&](float phase) {
    auto scene = scn::default_scene();
    scene.water_sky = scn::WaterSky{{0.1f, 0.3f, 0.9f}, {0.9f, 0.9f, 0.8f}, {}, 0, {}};
    scene.draws.push_back(water_quad(core, {40, 60, 70, 255}, phase));
    return scene;
  };
  const auto a = water_scene(0.0f);
  const auto b = water_scene(0.3f);
  const cam::Camera near_view{{0, 5, 0}, {0, 0, -30}, {0, 1, 0}, 0.3f, 1.0f, 1000.0f};
  const cam::Camera far_view{{0, 5, 0}, {0, 0, -400}, {0, 1, 0}, 0.3f, 1.0f, 1000.0f};
  const auto na = view_pixels(core, a, near_view), nb = view_pixels(core, b, near_view);
  ASSERT_EQ(na.size(), 16u * 16 * 4);
  EXPECT_NE(na, nb) << "30 m: the phase moves the ripple";
  // Rows 0..7 of the far view see water beyond 220 m (or sky).
  const auto fa = view_pixels(core, a, far_view), fb = view_pixels(core, b, far_view);
  const std::vector<std::uint8_t> top_a(fa.begin(), fa.begin() + 16 * 8 * 4), top_b(fb.begin(), fb.begin() + 16 * 8 * 4);
  const auto outcome = ic::compare_images("water beyond 220 m", {16, 8, top_a}, {16, 8, top_b}, 0);
  EXPECT_TRUE(outcome.same) << outcome.message;
}

// A wet-road part at the least drawn wetness is left as drawn.
TEST_F(GpuCoreTest, WetRoadAtTheLeastWetnessIsUntouched) {
  LookState s;
  auto& core = s.core;
  const auto road_scene = [&](float wetness, bool rain) {
    auto scene = scn::default_scene();
    auto item = water_quad(core, {120, 120, 120, 255}, 0.0f);
    item.water_surface = 0;
    item.flags = 0x04;
    item.wetness = wetness;
    scene.draws.push_back(item);
    if (rain) {
      scn::Rain r;
      r.zenith = {0.2f, 0.3f, 0.5f};
      r.horizon = {0.6f, 0.6f, 0.6f};
      scene.rain = r;
    }
    return scene;
  };
  const cam::Camera view{{0, 3, 0}, {0, 0, -15}, {0, 1, 0}, 0.6f, 1.0f, 500.0f};
  const auto dry = view_pixels(core, road_scene(0.0f, false), view);
  core.levels[gpu::levels::kE26] = 1;
  const auto least = view_pixels(core, road_scene(0.004f, true), view);
  const auto outcome = ic::compare_images("wet road at 0.004", {16, 16, least}, {16, 16, dry}, 1);
  EXPECT_TRUE(outcome.same) << outcome.message;
  const auto wet = view_pixels(core, road_scene(0.9f, true), view);
  int most = 0;
  for (std::size_t i = 0; i < wet.size() && i < dry.size(); ++i) most = std::max(most, std::abs(wet[i] - dry[i]));
  EXPECT_GT(most, 3) << "a wet road is drawn wet";
}

}  // namespace reflection_look_tests
