/*
 * Checks the mirror and the reflection cube by what they queue, without drawing anything. Small
 * helpers number draws by mesh so that whole lists can be compared, and Rig holds a race whose
 * front keeps its command list for the tests to read. The pure functions for sizes, views, list
 * assembly and face planning are tested on their own; draw_mirror and prepare_scene_frame are then
 * run on a Rig and judged by the queued commands and the state left in scene_state. Tests that run
 * two frames clear the commands in between, or count both.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/render_scene/service.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_mirror_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace mirror = rs::mirror;
namespace refl = rs::reflections;
namespace ts = open_driftmoor::testing;
namespace rf = kvq_renderer::front;
namespace settings = kvq_game::enhanced::settings;
using kvq_renderer::scene::DrawItem;
using kvq_renderer::scene::KeyedDraw;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The mesh number serves as the draw's name: the tests follow it through copying, sorting and
// splicing.
DrawItem item(std::uint32_t mesh) {
  DrawItem d;
  d.mesh = mesh;
  return d;
}

std::vector<std::uint32_t> meshes(const std::vector<DrawItem>& draws) {
  std::vector<std::uint32_t> out;
  for (const auto& d : draws) out.push_back(d.mesh);
  return out;
}

// The pointers lead into the front's own command list, so they must be fetched again after that
// list is cleared or grows.
template <typename T>
std::vector<const T*> commands_of(const rf::RendererFront& f) {
  std::vector<const T*> out;
  for (const auto& c : f.commands) {
    if (const auto* t = std::get_if<T>(&c)) out.push_back(t);
  }
  return out;
}

// A race with a drawing front that only records what it is handed.
struct Rig {
  open_driftmoor::app::state::AppState app;
  explicit Rig(const ts::RaceShape& shape = {}) {
    ts::build_race(app, shape);
    app.front = rf::new_headless_front(640, 480);
    // A front flagged headless gets no mirror or face commands at all, so the flag is taken off
    // while the front itself stays a headless one.
    app.front->headless = false;
    auto& s = app.scene_state;
    // Without a stored car view prepare_scene_frame queues no faces.
    s.main_car_view_stored = true;
    // The reflection cube sits 0.3 above this point, which puts its origin at y = 1.3 in the tests
    // below.
    s.main_car_view.player_pose.draw_position = {0, 1, 0};
    s.camera = {{0, 2, -5}, {0, 1, 0}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  }
  // The id must be one the settings table knows, because the row found is dereferenced at once.
  void set_level(std::string_view id, std::uint8_t level) {
    app.enhancements.level[*settings::find_enhancement_row(id)] = level;
  }
  void place_mirror() {
    auto& m = app.scene_state.mirror_camera;
    m.present = true;
    m.eye = {0, 1.5f, 0};
    m.target = {0, 1.5f, -10};
    m.up = {0, 1, 0};
  }
};

// The picture is 240 x 84 times the scale. A scale below 1, a negative one or NaN counts as 1, and
// each side is cut to the device's limit by itself: a scale of 20 asks for 4800 x 1680, and a
// limit of 4096 shortens the width alone.
TEST(RenderSceneMirror, TextureSize) {
  struct Case {
    std::optional<rs::ForcedHudSize> forced;
    float window_scale;
    std::uint32_t max_side;
    std::uint32_t width, height;
    bool clamped;
  };
  const Case cases[] = {
      {std::nullopt, 0.5f, 8192, 240, 84, false},
      {std::nullopt, 1.0f, 8192, 240, 84, false},
      {std::nullopt, 2.0f, 8192, 480, 168, false},
      {std::nullopt, kNaN, 8192, 240, 84, false},
      {std::nullopt, -3.0f, 8192, 240, 84, false},
      {std::nullopt, 1.25f, 8192, 300, 105, false},
      {rs::ForcedHudSize{1280, 960, 2.0f}, 1.0f, 8192, 480, 168, false},  // the forced size wins
      {rs::ForcedHudSize{1280, 960, kNaN}, 2.0f, 8192, 240, 84, false},
      {std::nullopt, 100.0f, 8192, 8192, 8192, true},  // 24000 x 8400 cut to the device's limit
      {std::nullopt, 20.0f, 4096, 4096, 1680, true},
  };
  for (const auto& c : cases) {
    const auto m = mirror::mirror_size(c.forced, c.window_scale, c.max_side);
    EXPECT_EQ(m.width, c.width) << c.window_scale;
    EXPECT_EQ(m.height, c.height) << c.window_scale;
    // The flag is set as soon as one side was cut, even if the other kept its size.
    EXPECT_EQ(m.clamped, c.clamped) << c.window_scale;
  }
}

TEST(RenderSceneMirror, ViewOfTheMirrorCamera) {
  rs::MirrorCamera cam;
  cam.eye = {0, 1, 0};
  cam.target = {0, 1, -4};
  // Twice unit length on purpose: the view's up axis must come out normalised.
  cam.up = {0, 2, 0};
  cam.fov = 0.6733496f;
  cam.near = 1.0f;
  const auto v = mirror::mirror_view(cam, 120.0f);
  EXPECT_NEAR(v.tan_half_y, 0.35f, 1e-6f);
  // The width follows from the texture's shape: 0.35 * 240 / 84 = 1.
  EXPECT_NEAR(v.tan_half_x, 1.0f, 1e-5f);  // 90 degrees across
  EXPECT_EQ(v.forward, (rs::Vec3{0, 0, -1}));
  EXPECT_EQ(v.up, (rs::Vec3{0, 1, 0}));
  // Forward x up, (0, 0, -1) x (0, 1, 0), gives +x.
  EXPECT_EQ(v.right, (rs::Vec3{1, 0, 0}));
  EXPECT_EQ(v.far, 50.0f);
  EXPECT_EQ(v.near, 1.0f);
  EXPECT_EQ(v.detail_scale, 1.0f);
  // 120 gave a far plane of 50 and 600 gives 200, so the two are not in one fixed ratio; both
  // points are pinned.
  EXPECT_EQ(mirror::mirror_view(cam, 600.0f).far, 200.0f);
  // A camera looking nowhere gives zero axes, not NaN ones.
  cam.target = cam.eye;
  const auto flat = mirror::mirror_view(cam, 600.0f);
  EXPECT_EQ(flat.forward, (rs::Vec3{0, 0, 0}));
  EXPECT_EQ(flat.right, (rs::Vec3{0, 0, 0}));
}

// Each range is half open and indexes the frame's list; its draws give way to the mirror's own. In
// the first case 1 becomes 100, 3 to 5 become 200 and 201, 6 and 7 become 300, and 0, 2, 8 and 9
// are copied through. The output list is reused between calls, so each call has to start it
// afresh.
TEST(RenderSceneMirror, RangesReplacedInTheFramesList) {
  std::vector<DrawItem> frame;
  for (std::uint32_t i = 0; i < 10; ++i) frame.push_back(item(i));
  const std::vector<DrawItem> sky{item(100)};
  const std::vector<DrawItem> world{item(200), item(201)};
  const std::vector<DrawItem> effects{item(300)};
  std::vector<DrawItem> out;
  // Ordered: weather and the other draws outside the ranges stay.
  mirror::assemble_mirror_draws(frame, {1, 2}, {3, 6}, {6, 8}, sky, world, effects, out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{0, 100, 2, 200, 201, 300, 8, 9}));
  // Empty ranges (no sky, no world) insert at their place.
  mirror::assemble_mirror_draws(frame, {0, 0}, {4, 4}, {10, 10}, {}, world, effects, out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{0, 1, 2, 3, 200, 201, 4, 5, 6, 7, 8, 9, 300}));
  // Unordered: rebuilt piecewise in sky, world, effects order.
  mirror::assemble_mirror_draws(frame, {5, 7}, {2, 3}, {8, 9}, sky, world, effects, out);
  // Copying only moves forward. The sky's range takes it to 7; the world's range lies behind that
  // point, so its new draws go in there while the old draw 2 stays, already copied. Then 7 is
  // copied, 300 replaces 8, and 9 closes the list.
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 100, 200, 201, 7, 300, 9}));
  // A range ending at 11 in a list of ten is a broken record and panics instead of reading past
  // the end.
  EXPECT_THROW(mirror::assemble_mirror_draws(frame, {0, 11}, {11, 11}, {11, 11}, sky, world, effects, out),
               kvq_base::Panic);
}

TEST(RenderSceneMirror, NoMirrorCameraQueuesNothing) {
  Rig rig;
  auto& s = rig.app.scene_state;
  // Set to a value other than the default, so that a flag cleared or toggled on the early way out
  // would show.
  s.scene.mirror_view = 1;
  mirror::draw_mirror(rig.app);
  EXPECT_TRUE(rig.app.front->commands.empty());
  EXPECT_EQ(s.scene.mirror_view, 1);
  EXPECT_FALSE(s.mirror_picture.rendered);
}

TEST(RenderSceneMirror, QueuedBetweenItsFlagsAndTheFlagRestored) {
  // Both kinds of track are run because the mirror inverts the frame's flag instead of setting it:
  // 0 becomes 1 and 1 becomes 0.
  for (const std::uint8_t mirrored_track : {0, 1}) {
    Rig rig;
    rig.place_mirror();
    auto& s = rig.app.scene_state;
    s.scene.mirror_view = mirrored_track;
    s.scene.draws = {item(1), item(2), item(3)};
    // The empty sky and effects ranges sit on either side of the one world draw, mesh 2. Meshes 1
    // and 3 lie outside all three ranges and must survive.
    s.sky_draw_range = {1, 1};
    s.world_draw_range = {1, 2};
    s.effects_draw_range = {2, 2};
    mirror::draw_mirror(rig.app);
    const auto& f = *rig.app.front;
    // Order matters: flag on, the render, flag off, so that what is queued afterwards is not taken
    // for the mirror's.
    ASSERT_EQ(f.commands.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<rf::MirrorFlag>(f.commands[0]));
    EXPECT_EQ(std::get<rf::MirrorFlag>(f.commands[0]).on, 1);
    ASSERT_TRUE(std::holds_alternative<rf::OffscreenRenderCommand>(f.commands[1]));
    EXPECT_EQ(std::get<rf::MirrorFlag>(f.commands[2]).on, 0);
    const auto& r = *std::get<rf::OffscreenRenderCommand>(f.commands[1]).render;
    EXPECT_EQ(r.scene.mirror_view, mirrored_track ? 0 : 1) << "the mirror renders the world flipped";
    EXPECT_EQ(r.request.width, 240u);
    EXPECT_EQ(r.request.height, 84u);
    EXPECT_EQ(r.request.far_plane, 65000.0f);
    // No texture exists yet on the first frame, so there is none to reuse.
    EXPECT_FALSE(r.request.reuse.has_value());
    EXPECT_EQ(r.camera.eye, s.mirror_camera.eye);
    // Outside the world range the frame's draws stay.
    ASSERT_GE(r.scene.draws.size(), 2u);
    EXPECT_EQ(r.scene.draws.front().mesh, 1u);
    EXPECT_EQ(r.scene.draws.back().mesh, 3u);
    EXPECT_TRUE(r.scene.sprites.empty());
    // draw_mirror flips the flag for its own render only; left flipped, the main picture would be
    // drawn the wrong way round.
    EXPECT_EQ(s.scene.mirror_view, mirrored_track);
    EXPECT_EQ(s.scene.draws.size(), 3u) << "the frame's own list is left as it was";
    EXPECT_TRUE(s.mirror_picture.rendered);
    ASSERT_TRUE(s.mirror_picture.texture.has_value());

    // The next frame draws into the same texture.
    const auto first = *s.mirror_picture.texture;
    // f and r above look into this list, so r must not be used from here on. The texture was
    // copied out first for that reason.
    rig.app.front->commands.clear();
    mirror::draw_mirror(rig.app);
    const auto later = commands_of<rf::OffscreenRenderCommand>(*rig.app.front);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]->render->request.reuse, first);
    EXPECT_EQ(later[0]->render->target, first);
  }
}

// The race's end resets the frame description and the records its frames
// left: a later frame with a shorter list (the menus') draws no mirror from
// the race's camera and ranges.
TEST(RenderSceneMirror, TheRacesEndDropsItsMirrorCameraAndRanges) {
  Rig rig;
  rig.place_mirror();
  auto& s = rig.app.scene_state;
  s.scene.draws = {item(1), item(2), item(3), item(4)};
  s.sky_draw_range = {0, 1};
  s.world_draw_range = {1, 3};
  s.effects_draw_range = {3, 4};
  // Clears the draws, the mirror camera, the ranges and the stored view together, since the ranges
  // mean nothing without the list they index.
  rs::RaceSceneService(rig.app).reset_frame_description();
  EXPECT_TRUE(s.scene.draws.empty());
  EXPECT_FALSE(s.mirror_camera.present);
  EXPECT_EQ(s.world_draw_range, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_FALSE(s.main_car_view_stored);
  // One draw only: the race's world range {1, 3} would reach past its end if it had been kept.
  s.scene.draws = {item(9)};  // the next frame's own, shorter list
  mirror::draw_mirror(rig.app);
  EXPECT_TRUE(rig.app.front->commands.empty());
}

TEST(RenderSceneMirror, HeadlessQueuesNothingAndALargeScaleIsCut) {
  Rig rig;
  rig.place_mirror();
  rig.app.front->headless = true;
  mirror::draw_mirror(rig.app);
  EXPECT_FALSE(rig.app.scene_state.mirror_picture.rendered);

  Rig big;
  big.place_mirror();
  // The scale of 100 asks for 24000 x 8400, so both sides are cut to 2048.
  big.app.scene_state.forced_hud_size = rs::ForcedHudSize{64000, 48000, 100.0f};
  big.app.front->max_texture_2d = 2048;
  mirror::draw_mirror(big.app);
  // Drawn twice to show that a cut size does not stop the second frame's render and that
  // size_warned stays set.
  mirror::draw_mirror(big.app);
  const auto renders = commands_of<rf::OffscreenRenderCommand>(*big.app.front);
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(renders[0]->render->request.width, 2048u);
  EXPECT_EQ(renders[0]->render->request.height, 2048u);
  EXPECT_TRUE(big.app.scene_state.mirror_picture.size_warned);
}

TEST(RenderSceneReflections, CopiesAreLitFlatByWhite) {
  DrawItem d = item(7);
  d.material = 3;
  d.flags = 0x14;
  d.light = {0.5f, 0.25f, 1.0f, 1.0f};
  std::vector<DrawItem> out;
  refl::copy_world_draws(std::vector<const DrawItem*>{&d}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mesh, 7u);
  EXPECT_EQ(out[0].material, 3u);
  EXPECT_EQ(out[0].flags, 0x14);
  ASSERT_TRUE(out[0].layer_light.has_value());
  // White ambient and no diffuse part make the copy's light the same whichever way a surface
  // faces.
  EXPECT_EQ(out[0].layer_light->ambient, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(out[0].layer_light->diffuse, (std::array<float, 3>{0, 0, 0}));

  EXPECT_FALSE(d.layer_light.has_value()) << "the original keeps its own light";

  const std::vector<DrawItem> world{item(10), item(11), item(12)};
  // Each record holds a key, a near flag and a pointer into world, which therefore has to outlive
  // the records.
  const std::vector<refl::DrawRef> records{{5, 0, &world[0]}, {1, 1, &world[1]}, {3, 0, &world[2]}};
  out.clear();
  // Each pair is a key and an index into records, already sorted: the indices 1, 2, 0 pick meshes
  // 11, 12, 10.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs{{1, 1}, {3, 2}, {5, 0}};
  refl::take_sorted_world_draws(pairs, records, out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{11, 12, 10}));
  EXPECT_EQ(out[0].near, 1) << "the reference's near flag";
  EXPECT_TRUE(out[0].layer_light.has_value());
  // Index 3 is one past the three records.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> past{{1, 3}};
  EXPECT_THROW(refl::take_sorted_world_draws(past, records, out), kvq_base::Panic);

  // The world's keyed draws (white) and the cars' (their own light) by key
  // descending; an equal key keeps the world's first.
  const std::vector<KeyedDraw> cars{{3, item(20)}, {9, item(21)}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<std::uint32_t> keys, order;
  out.clear();
  refl::copy_keyed_draws_sorted(records, cars, scratch, keys, order, out);
  // The keys run 9, 5, 3, 3, 1. Mesh 12 comes before 20 at key 3 because the world's draw wins the
  // tie.
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{21, 10, 12, 20, 11}));
  EXPECT_TRUE(out[1].layer_light.has_value());
  EXPECT_FALSE(out[0].layer_light.has_value());
}

// The distance is measured from the previous call's origin, not from the last full render: 10 to
// 310 is exactly 300 and still one face, while 310 to 610.5 is just over and makes all six due.
TEST(RenderSceneReflections, FacesDueByCall) {
  struct Step {
    rs::Vec3 origin;
    bool nearby;
    std::uint32_t faces;
  };
  // Each step marks the faces it rendered valid, as the call does.
  const Step steps[] = {
      {{0, 0, 0}, false, 6},      // fresh: all six
      {{10, 0, 0}, false, 1},     // complete: one a frame
      {{310, 0, 0}, false, 1},    // 300 units: still one
      {{610.5f, 0, 0}, false, 6}, // 300.5 units: a jump
      {{610.5f, 0, 0}, true, 6},  // E49 switched on
      {{610.5f, 0, 0}, true, 1},
  };
  rs::EnvCubeState cube;
  for (const auto& st : steps) {
    EXPECT_EQ(refl::plan_faces(cube, st.origin, st.nearby), st.faces) << st.origin[0];
    EXPECT_EQ(cube.last_origin, st.origin);
    // 63 has the six face bits set, which is a complete cube.
    cube.valid_faces = 63;
  }
  // An incomplete cube renders six without a jump.
  cube.valid_faces = 0b011111;
  EXPECT_EQ(refl::plan_faces(cube, steps[5].origin, true), 6u);
}

TEST(RenderSceneReflections, FaceViewsAndFar) {
  EXPECT_EQ(refl::face_far(true, 900.0f, 2.0f), 100.0f);
  EXPECT_EQ(refl::face_far(false, 100.0f, 1.0f), 100.0f);
  // 450 is half of 600 * 1.5. The cases around it show a floor of 100, reached even at distance 0,
  // and that the nearby setting gives 100 even for 900 at a scale of 2.
  EXPECT_EQ(refl::face_far(false, 600.0f, 1.5f), 450.0f);
  EXPECT_EQ(refl::face_far(false, 0.0f, 1.0f), 100.0f);
  const rs::Vec3 o{1, 2, 3};
  const auto v0 = refl::face_view(0, o, 100.0f, 1.0f);
  EXPECT_EQ(v0.forward, (rs::Vec3{1, 0, 0}));
  EXPECT_EQ(v0.up, (rs::Vec3{0, 1, 0}));
  EXPECT_EQ(v0.right, (rs::Vec3{0, 0, 1}));
  // The tangent of 48 degrees: a face spans 96 degrees, not 90, so neighbouring faces overlap at
  // their edges. face_camera's fov below is the same angle in radians, 1.6755161.
  EXPECT_EQ(v0.tan_half_x, 1.1106125f);
  EXPECT_EQ(v0.tan_half_y, 1.1106125f);
  EXPECT_EQ(v0.near, 0.3f);
  const auto v4 = refl::face_view(4, o, 100.0f, 1.0f);
  // This face looks straight up, where an up axis of +y would be parallel to forward and leave no
  // right axis, so up lies along z instead.
  EXPECT_EQ(v4.forward, (rs::Vec3{0, 1, 0}));
  EXPECT_EQ(v4.up, (rs::Vec3{0, 0, 1}));
  const auto v5 = refl::face_view(5, o, 100.0f, 1.0f);
  EXPECT_EQ(v5.up, (rs::Vec3{0, 0, -1}));
  const auto c = refl::face_camera(3, o, 700.0f);
  // The target is one unit from the origin along the face's direction, here -z.
  EXPECT_EQ(c.target, (std::array<float, 3>{1, 2, 2}));
  EXPECT_EQ(c.fov, 1.6755161f);
}

TEST(RenderSceneReflections, EnhancementOffQueuesNoFace) {
  Rig rig;
  auto& s = rig.app.scene_state;
  rig.set_level("E8", 0);
  // A complete cube and a visible reflection are set first, so that their reset shows. With no
  // face valid, switching the enhancement on again starts with all six.
  s.env_cube.valid_faces = 63;
  s.scene.reflection = 0.5f;
  refl::prepare_scene_frame(rig.app);
  EXPECT_TRUE(rig.app.front->commands.empty());
  EXPECT_EQ(s.scene.reflection, 0.0f);
  EXPECT_EQ(s.env_cube.valid_faces, 0);
}

TEST(RenderSceneReflections, SixFacesThenOne) {
  Rig rig;
  rig.set_level("E8", 1);
  rig.set_level("E49", 0);
  auto& s = rig.app.scene_state;
  // Starting at 4 proves that the round wraps: 4, 5, then 0 to 3. After six faces it stands at 4
  // again, which is the single face the second call takes.
  s.env_cube.next_face = 4;
  s.scene.lamps.count = 3;
  s.scene.reflection = 0.0f;
  refl::prepare_scene_frame(rig.app);
  auto faces = commands_of<rf::EnvFaces>(*rig.app.front);
  ASSERT_EQ(faces.size(), 6u);
  const std::uint32_t order[] = {4, 5, 0, 1, 2, 3};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& r = *faces[i]->render;
    EXPECT_EQ(r.request.face, order[i]);
    EXPECT_EQ(r.request.face_size, 256u);
    EXPECT_EQ(r.request.far_plane, 700.0f);
    EXPECT_FALSE(r.second.has_value());
    // The main scene's reflection becomes 1, but each face's scene keeps 0; otherwise a face would
    // read the cube it is being drawn into.
    EXPECT_EQ(r.scene.reflection, 0.0f) << "a face never samples its own cube";
    EXPECT_EQ(r.scene.lamps.count, 0u) << "no lamps without E49";
    EXPECT_EQ(r.camera.eye, (std::array<float, 3>{0, 1.3f, 0}));
  }
  EXPECT_EQ(s.env_cube.valid_faces, 63);
  EXPECT_EQ(s.scene.reflection, 1.0f);
  EXPECT_EQ(s.scene.near_sky, kvq_renderer::scene::NearSky::Hue);

  rig.app.front->commands.clear();
  // A change to night alters the near sky but does not make the cube due again, so one face is
  // queued.
  rig.app.race.night_track = true;
  refl::prepare_scene_frame(rig.app);
  faces = commands_of<rf::EnvFaces>(*rig.app.front);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]->render->request.face, 4u);
  EXPECT_EQ(s.scene.near_sky, kvq_renderer::scene::NearSky::Night);
}

TEST(RenderSceneReflections, NoStoredViewOrHeadlessSkipsTheFaces) {
  Rig rig;
  rig.set_level("E8", 1);
  rig.app.scene_state.main_car_view_stored = false;
  refl::prepare_scene_frame(rig.app);
  EXPECT_TRUE(rig.app.front->commands.empty());
  rig.app.scene_state.main_car_view_stored = true;
  rig.app.front->headless = true;
  refl::prepare_scene_frame(rig.app);
  // Neither skipped call may touch the cube's record; a face marked valid or an origin moved here
  // would claim a render that never happened.
  EXPECT_EQ(rig.app.scene_state.env_cube, rs::EnvCubeState{});
}

TEST(RenderSceneReflections, ACarNearTheCubeTakesThePairCommand) {
  struct Case {
    float distance;
    bool pair;
  };
  // The limit for a car to count as near lies between 57 and 58 units from the cube's origin.
  for (const auto c : {Case{57.0f, true}, Case{58.0f, false}}) {
    ts::RaceShape shape;
    shape.opponents = 1;
    Rig rig(shape);
    rig.set_level("E8", 1);
    rig.set_level("E49", 1);
    ASSERT_EQ(rig.app.race.opponent_cars.size(), 1u);
    // The cube's origin is 0.3 above the draw position.
    rig.app.race.opponent_cars[0].vehicle.position = {c.distance, 1.3f, 0.0f};
    rig.app.scene_state.main_car_view_stored = true;
    refl::prepare_scene_frame(rig.app);
    const auto faces = commands_of<rf::EnvFaces>(*rig.app.front);
    ASSERT_EQ(faces.size(), 6u);
    for (const auto* f : faces) EXPECT_EQ(f->render->second.has_value(), c.pair) << c.distance;
  }
}

}  // namespace
}  // namespace render_scene_mirror_test
