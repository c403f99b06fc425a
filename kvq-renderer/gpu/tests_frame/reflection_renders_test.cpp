/*
 * Runs render commands for reflection faces and offscreen textures on one shared GPU core, then
 * checks its records and the pixels read back. Each test first makes a ReflState, builds commands
 * with the small helpers and passes them to run, which executes them one at a time. Drawing is
 * recorded into the core's frame encoder, so a test submits the frame before it reads a drawn
 * target, except where GPU timing has already submitted it. Textures and materials added by one
 * test stay on the core, so ids and counts are compared with values taken at run time, not with
 * constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/resources_renders.hpp"
#include "render_fixtures.hpp"

namespace reflection_render_tests {

using gpu_core_support::GpuCoreTest;
using gpu_core_support::read_face_layer;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace cam = kvq_renderer::camera;
namespace scn = kvq_renderer::scene;

// Looks along -Z from (1, 2, 3) with a 90 degree view, so 10 m ahead the view reaches 10 m to each
// side of the centre.
const cam::Camera kFaceCamera{{1, 2, 3}, {1, 2, 2}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Puts back what a test changes on the frame program's core.
struct ReflState {
  // Must stay the first member: levels and mirror are initialised from it, in declaration order.
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  std::uint8_t mirror = core.mirror_pass;
  ReflState() { reset(); }
  ~ReflState() {
    // The saved values go back before reset, so the frame bind group is rebuilt with them in
    // place.
    core.levels = levels;
    core.mirror_pass = mirror;
    reset();
  }
  void reset() {
    core.renders.faces = {};
    // The face set is dropped before the rebuild, so that the new bind group is made from a core
    // without one.
    core.refl_faces.reset();
    gpu::materials::rebuild_frame_bind_group(core);
  }
};

void run(gpu::Core& core, front::RenderCommand command) {
  std::vector<front::RenderCommand> queue{std::move(command)};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
}

scn::Scene empty_scene(std::array<double, 4> clear) {
  auto scene = scn::default_scene();
  scene.clear_colour = clear;
  return scene;
}

// A quad of half size `half` 10 m ahead of kFaceCamera, in a flat colour.
scn::DrawItem face_quad(gpu::Core& core, render_fixtures::Rgba8 colour, float half) {
  const auto texture = draw_support::add_texture(core, 4, 4, render_fixtures::flat_texture(4, 4, colour));
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  run(core, front::CreateMaterial{desc});
  const auto q = render_fixtures::quad(half);
  scn::DrawItem item;
  // The new material is the last in the list, so its id must be taken before another one is
  // created.
  item.material = static_cast<front::MaterialId>(core.materials.size() - 1);
  item.mesh = res::create_gpu_resource(core, render_fixtures::vertex_bytes(q.vertices), q.indices);
  // Column-major, with the translation in the last four values: (1, 2, -7) is the camera's eye
  // moved 10 along -Z.
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -7.0f, 1};
  item.layer_light = scn::LayerLight{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}};
  return item;
}

// A null `b` asks for a plain face, otherwise `b` is copied in as the cars scene of a pair. Face
// and size go through unchecked, so tests can send values out of range. The request's clear colour
// differs from the scenes' own, which lets a read-back tell which of them was used.
front::RenderCommand face_command(const scn::Scene& a, const scn::Scene* b, std::uint32_t face, std::uint32_t size) {
  front::EnvFacesRequest req;
  req.clear = {0.1, 0.2, 0.3, 1.0};
  req.face = face;
  req.face_size = size;
  req.far_plane = 300.0f;
  return front::EnvFaces{std::make_shared<const front::EnvFacesRender>(
      front::EnvFacesRender{a, b != nullptr ? std::optional<scn::Scene>(*b) : std::nullopt, kFaceCamera, req})};
}

// The scene's own clear colour is white, so a target that reads back as zeros shows that it was
// not used when `clear` is empty. `reuse` names the texture to draw into again.
front::RenderCommand offscreen_command(std::optional<front::TextureId> reuse, std::uint32_t w, std::uint32_t h,
                                       std::optional<front::ClearColour> clear = std::nullopt) {
  front::OffscreenRequest req;
  req.clear = clear;
  req.reuse = reuse;
  req.width = w;
  req.height = h;
  return front::OffscreenRenderCommand{std::make_shared<const front::OffscreenRender>(
      front::OffscreenRender{empty_scene({1, 1, 1, 1}), kFaceCamera, req, 0})};
}

// Rows are tightly packed at 4 bytes a texel: for n = 32, (11, 16) starts at byte (16 * 32 + 11) *
// 4 = 2092. There is no bounds check, and the pointer lasts no longer than the vector.
const std::uint8_t* texel(const std::vector<std::uint8_t>& t, std::uint32_t n, std::uint32_t x, std::uint32_t y) {
  return t.data() + (std::size_t{y} * n + x) * 4;
}

TEST_F(GpuCoreTest, OffscreenTargetsReuseReplaceAndRelease) {
  ReflState s;
  auto& core = s.core;
  // Texture ids are indices into core.textures, so the next one made gets the current size as its
  // id.
  const auto first = static_cast<front::TextureId>(core.textures.size());
  const auto submitted = core.last_submission;
  run(core, offscreen_command(std::nullopt, 16, 8));
  ASSERT_EQ(core.textures.size(), std::size_t{first} + 1);
  EXPECT_EQ(core.renders.offscreen_targets.at(first), (std::pair<std::uint32_t, std::uint32_t>{16, 8}));
  EXPECT_TRUE(core.textures[first].sprite_bind_group);
  // Recorded into the frame encoder, not submitted.
  EXPECT_EQ(core.last_submission, submitted);
  EXPECT_TRUE(core.frame_encoder);
  // A steady size makes nothing more.
  for (int i = 0; i < 3; ++i) run(core, offscreen_command(first, 16, 8));
  EXPECT_EQ(core.textures.size(), std::size_t{first} + 1);
  draw_support::submit_frame(core);
  // No clear colour: transparent black.
  const auto pixels = draw_support::read_target(core, {core.textures[first].texture, {}, 16, 8});
  ASSERT_EQ(pixels.size(), 16u * 8 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  // Another size: the next id, and the old target stays while the game has
  // not named the new one.
  const auto resident = res::texture_residency_stats(core).resident_textures;
  // The size differs from 16x8, so `first` cannot be drawn into again. Both targets stay resident
  // until a later request names the new id.
  run(core, offscreen_command(first, 24, 8));
  const front::TextureId second = first + 1;
  EXPECT_EQ(core.textures.size(), std::size_t{second} + 1);
  EXPECT_TRUE(core.renders.offscreen_targets.contains(first));
  EXPECT_EQ(res::texture_residency_stats(core).resident_textures, resident + 1);
  // Command 15 leaves offscreen targets alone.
  run(core, front::FreeTexture{first});
  EXPECT_FALSE(core.released_textures.contains(first));
  // The game names the replacement: the old target goes, from the map too.
  run(core, offscreen_command(second, 24, 8));
  EXPECT_TRUE(core.released_textures.contains(first));
  EXPECT_FALSE(core.renders.offscreen_targets.contains(first));
  EXPECT_TRUE(core.renders.replaced_targets.empty());
  EXPECT_EQ(res::texture_residency_stats(core).resident_textures, resident);
  // A request naming the released id gets a new target.
  run(core, offscreen_command(first, 24, 8));
  // A released texture keeps its slot and its id is not handed out again, so the list grows to a
  // third entry.
  EXPECT_EQ(core.textures.size(), std::size_t{second} + 2);
  draw_support::submit_frame(core);
}

TEST_F(GpuCoreTest, EnvFaceSizesIndicesAndBookkeeping) {
  ReflState s;
  auto& core = s.core;
  // Set to a non-zero value so that putting it back can be told from merely clearing it.
  core.mirror_pass = 1;
  const auto scene = empty_scene({0.5, 0.5, 0.5, 1});
  // Both values are out of range: face 9 is clamped to 5, giving bit 0x20 (a modulo would give
  // face 3, 0x08), and size 8 is raised to 16.
  run(core, face_command(scene, nullptr, 9, 8));
  ASSERT_TRUE(core.refl_faces);
  EXPECT_EQ(core.refl_faces->size, 16u);
  EXPECT_EQ(core.refl_faces->faces.desc().layers, 6u);
  EXPECT_EQ(core.renders.faces.since_created, 0x20);
  EXPECT_EQ(core.renders.faces.paired_since_created, 0);
  // Every per-command flag is back.
  EXPECT_EQ(core.mirror_pass, 1);
  EXPECT_FALSE(core.renders.env_face_state.drawing);
  EXPECT_EQ(core.renders.env_face_state.layer_mode, gpu::render_state::kLayerSingle);
  EXPECT_FALSE(core.renders.hdr_target);
  run(core, face_command(scene, nullptr, 0, 4096));
  EXPECT_EQ(core.refl_faces->size, 1024u);
  for (std::uint32_t f = 1; f < 5; ++f) {
    EXPECT_FALSE(core.renders.faces.cube_complete) << f;
    run(core, face_command(scene, nullptr, f, 16));
  }
  // Faces 5 and 0 came before the loop and 1 to 4 in it: 0x20 + 0x01 + 0x1E = 63. The mask is
  // expected to keep its bits although the size went from 16 to 1024 and back.
  EXPECT_EQ(core.renders.faces.since_created, 63);
  EXPECT_TRUE(core.renders.faces.cube_complete);
  // A pair whose cars scene is empty: the paired-without-cars bit, the origin.
  run(core, face_command(scene, &scene, 1, 16));
  EXPECT_EQ(core.refl_faces->faces.desc().layers, 12u);
  EXPECT_EQ(core.renders.faces.paired_since_created, 0x02);
  EXPECT_EQ(core.renders.faces.paired_without_cars, 0x02);
  EXPECT_EQ(core.renders.faces.origins[1], kFaceCamera.eye);
  EXPECT_EQ(core.renders.faces.last_paired_origin, kFaceCamera.eye);
  draw_support::submit_frame(core);
}

// Layers 0..5 hold the view without the cars, 6..11 with them; the near
// mask's alpha marks geometry.
TEST_F(GpuCoreTest, EnvFacePairLayersAndNearMask) {
  ReflState s;
  auto& core = s.core;
  auto a = empty_scene({0.0, 0.0, 1.0, 1.0});
  a.draws.push_back(face_quad(core, {220, 30, 30, 255}, 4.0f));
  const auto empty = empty_scene({0, 0, 1, 1});
  // With nothing in the cars scene, layer 6 must equal layer 0 byte for byte.
  run(core, face_command(a, &empty, 0, 32));
  draw_support::submit_frame(core);
  const auto own = read_face_layer(core, 0);
  const auto with_cars = read_face_layer(core, 6);
  ASSERT_EQ(own.size(), 32u * 32 * 4);
  EXPECT_EQ(own, with_cars);
  const std::uint8_t* centre = texel(with_cars, 32, 16, 16);
  EXPECT_GT(centre[0], centre[2] + 50);
  EXPECT_EQ(centre[3], 255);
  // The request clears with alpha 1, so a 0 here shows that alpha carries the geometry mask and
  // not the clear colour.
  EXPECT_EQ(texel(with_cars, 32, 1, 1)[3], 0);  // sky
  // 0.3 * 255 = 76.5, hence 77 give or take 1; the scene's own blue of 1.0 would read 255.
  EXPECT_NEAR(texel(with_cars, 32, 1, 1)[2], 77, 1);  // the request's clear colour

  auto cars = empty_scene({0, 0, 1, 1});
  // Same model matrix as the red quad, so neither is nearer and the cars must still replace the
  // colour at the centre.
  cars.draws.push_back(face_quad(core, {30, 220, 30, 255}, 2.0f));
  run(core, face_command(a, &cars, 0, 32));
  draw_support::submit_frame(core);
  const auto first = read_face_layer(core, 0);
  const auto over = read_face_layer(core, 6);
  EXPECT_NE(first, over);
  EXPECT_GT(texel(first, 32, 16, 16)[0], 150);  // the first draw alone
  EXPECT_GT(texel(over, 32, 16, 16)[1], 150);   // the cars over it
  // At 10 m, 32 texels span 20 m. The red quad covers about x 9.6 to 22.4 and the green one 12.8
  // to 19.2, so x = 11 is red alone.
  EXPECT_GT(texel(over, 32, 11, 16)[0], 150);    // the first draw around them
  EXPECT_EQ(texel(over, 32, 16, 16)[3], 255);
  EXPECT_EQ(core.renders.faces.paired_without_cars, 0);
}

TEST_F(GpuCoreTest, CpuCubeConvertsAndMarksTheFaces) {
  ReflState s;
  auto& core = s.core;
  const std::size_t floats = 16 * 16 * 4;
  std::vector<std::vector<float>> five(5, std::vector<float>(floats, 0.5f));
  // Five faces, and below six with the last one float short, are refused whole: no face set is
  // made and no face is marked.
  run(core, front::EnvCubeFromFaces{16, five});
  EXPECT_FALSE(core.refl_faces);
  auto six = five;
  six.emplace_back(floats - 1, 0.5f);
  run(core, front::EnvCubeFromFaces{16, six});
  EXPECT_FALSE(core.refl_faces);
  EXPECT_EQ(core.renders.faces.since_created, 0);
  six.back().push_back(0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const bool hdr : {false, true}) {
    // The byte pass has already run by now, so the checks after the loop hold on devices without
    // float targets too.
    if (hdr && !core.adapter_facts.float_target) continue;
    core.levels[gpu::levels::kE7] = hdr ? 1 : 0;
    six[0][0] = 1.5f;
    six[0][1] = -0.2f;
    six[0][2] = 0.5f;
    // NaN is tried on the byte path, where it must become 0. The float path gets 0.25, which reads
    // back as 64 (63.75 rounded).
    six[0][3] = hdr ? 0.25f : nan;
    // The arrays hold 16 * 16 * 4 floats, so their length has to be checked against the raised
    // size, not against 8.
    run(core, front::EnvCubeFromFaces{8, six});  // 8 counts as 16
    ASSERT_TRUE(core.refl_faces);
    EXPECT_EQ(core.refl_faces->format, hdr ? layer::TextureFormat::Rgba16Float : core.surface_config.format);
    const auto t = read_face_layer(core, 0);
    ASSERT_FALSE(t.empty());
    // The read-back clamps to 0..1 itself, so the float path reads the same.
    EXPECT_EQ(std::vector<std::uint8_t>(t.begin(), t.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 128, static_cast<std::uint8_t>(hdr ? 64 : 0)}))
        << (hdr ? "float faces" : "byte faces");
    EXPECT_EQ(texel(read_face_layer(core, 5), 16, 3, 3)[1], 128);
  }
  EXPECT_EQ(core.renders.faces.since_created, 63);
  EXPECT_EQ(core.renders.faces.fresh, 63);
  // Uploading six faces marks them as made and fresh, but unlike drawing six it does not set
  // cube_complete.
  EXPECT_FALSE(core.renders.faces.cube_complete);
}

// With E7 the faces are half floats and the pair's layers still match; with
// GPU timing the face is submitted and its time added.
TEST_F(GpuCoreTest, FloatFacesAndGpuTiming) {
  ReflState s;
  auto& core = s.core;
  if (!core.adapter_facts.float_target) GTEST_SKIP() << "no float target";
  core.levels[gpu::levels::kE7] = 1;
  auto a = empty_scene({0, 0, 1, 1});
  a.draws.push_back(face_quad(core, {220, 30, 30, 255}, 4.0f));
  core.renders.gpu_timing = true;
  const double before = core.renders.gpu_time_ms;
  // Face 3 of a pair lands in layers 3 and 3 + 6 = 9. The same scene serves as both halves, so
  // their centre reds must match.
  run(core, face_command(a, &a, 3, 32));
  // ReflState does not put this flag back, so it is cleared here, ahead of the assertions that
  // could leave the test early.
  core.renders.gpu_timing = false;
  EXPECT_GT(core.renders.gpu_time_ms, before);
  EXPECT_FALSE(core.frame_encoder);  // submitted
  ASSERT_TRUE(core.refl_faces);
  EXPECT_EQ(core.refl_faces->format, layer::TextureFormat::Rgba16Float);
  const auto own = read_face_layer(core, 3);
  const auto cars = read_face_layer(core, 9);
  ASSERT_FALSE(own.empty());
  EXPECT_GT(texel(cars, 32, 16, 16)[0], texel(cars, 32, 16, 16)[2] + 50);
  EXPECT_EQ(texel(cars, 32, 16, 16)[3], 255);
  EXPECT_EQ(texel(cars, 32, 0, 0)[3], 0);
  EXPECT_EQ(texel(own, 32, 16, 16)[0], texel(cars, 32, 16, 16)[0]);
}

// The face set is kept for the same size, format and layer count.
TEST_F(GpuCoreTest, ReflFacesKeptOrReplaced) {
  ReflState s;
  auto& core = s.core;
  // The arguments after the size ask for float faces and for a pair; the result is true when a new
  // set was made.
  EXPECT_TRUE(gpu::refl::ensure_refl_faces(core, 32, false, false));
  const auto made = core.refl_faces->faces.raw();
  EXPECT_FALSE(gpu::refl::ensure_refl_faces(core, 32, false, false));
  EXPECT_EQ(core.refl_faces->faces.raw(), made);
  if (core.adapter_facts.float_target) {
    EXPECT_TRUE(gpu::refl::ensure_refl_faces(core, 32, true, false));
    EXPECT_EQ(core.refl_faces->format, layer::TextureFormat::Rgba16Float);
    EXPECT_EQ(core.refl_faces->size, 32u);
  }
  EXPECT_TRUE(gpu::refl::ensure_refl_faces(core, 32, false, true));
  EXPECT_EQ(core.refl_faces->faces.desc().layers, 12u);
  // For size 32 the levels are 32, 16, 8, 4 and 2; the chain stops before 1.
  EXPECT_EQ(core.refl_faces->faces.desc().mip_levels, 5u);
  // Going back to plain faces makes a new set too; the 12-layer one is not kept for its first six
  // layers.
  EXPECT_TRUE(gpu::refl::ensure_refl_faces(core, 32, false, false));
  EXPECT_EQ(core.refl_faces->faces.desc().layers, 6u);
}

}  // namespace reflection_render_tests
