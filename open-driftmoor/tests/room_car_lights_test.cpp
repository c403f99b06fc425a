/*
 * Exercises the lights, morph tweens, sprites and track pictures of the front end's room on small
 * hand-made inputs. Most cases call a function and compare its result directly. The lamp drawing
 * case instead writes a car folder, loads it into a model and collects the draw items. Cases that
 * load or paint need a front first, over a recording core or headless, because textures and models
 * go through it. Where a function edits its argument in place, such as lamp damage or wall
 * painting, the case keeps a copy or builds a fresh object to compare with.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kvq_assets/car.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/car_lights/room.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/fe_room/track_display.hpp"
#include "open_driftmoor/app/state.hpp"

namespace room_car_lights_test {
namespace {

namespace cl = open_driftmoor::app::car_lights;
namespace room = open_driftmoor::app::fe_room;
namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;

kvq_formats::lc::LcElement car_element(std::optional<std::string> positiontype, bool damage = false) {
  // The optional properties are added just when asked for, so a car without a position type has no
  // such key at all, which differs from an empty value.
  kvq_formats::lc::LcElement e{"KVQ5.3DCAR", "car", {}};
  e.props.emplace("accessor", "OwnedCars.Car");
  if (positiontype) e.props.emplace("positiontype", *positiontype);
  if (damage) e.props.emplace("damage", "1");
  return e;
}

TEST(RoomCarViews, PositionTypeFourShowsTheRoomsCarLikeNone) {
  kvq_game::layout::screen::Screen s;
  // The label at index 0 is no car, so the list has three entries while its first entry still
  // carries index 1, its place among the screen's elements.
  s.elements = {{"KVQ5.LABEL", "", {}}, car_element("4"), car_element(std::nullopt, true), car_element("3")};
  const auto list = cl::car_view_elements(s);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].index, 1u);
  EXPECT_FALSE(cl::own_place(list[0].positiontype));
  EXPECT_FALSE(cl::own_place(list[1].positiontype));
  EXPECT_TRUE(list[1].damage);
  EXPECT_TRUE(cl::own_place(list[2].positiontype));
  EXPECT_EQ(list[0].accessor, "OwnedCars.Car");
  EXPECT_EQ(cl::own_place_position(3), (room::RoomVec3{2.4f, -1.2f, 6.2f}));
}

TEST(RoomCarLamps, FortyPercentZoneZeroDamagePutsOutTwoLamps) {
  // The damage is applied in place, so the untouched copy is what the other lamps are compared
  // with, both the on flag and the value beside it.
  auto lamps = cl::fe_car_lamps();
  const auto before = lamps;
  std::array<float, 10> damage{};
  damage[0] = 40.0f;
  cl::apply_lamp_damage(lamps, damage);
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    if (i == 0 || i == 4) EXPECT_FALSE(lamps[i].first) << i;
    else EXPECT_EQ(lamps[i], before[i]) << i;
  }
  // Lamp 8 is on although its value is 0, and lamp 12 is off before any damage. The flag therefore
  // can't be derived from the value.
  EXPECT_EQ(before[0], (std::pair{true, 0.8f}));
  EXPECT_EQ(before[8], (std::pair{true, 0.0f}));
  EXPECT_FALSE(before[12].first);
  // Every zone rule at once.
  std::array<float, 10> all{};
  // A level of 31 in every zone is enough to put out the thirteen lamps listed below, while lamp 9
  // stays on.
  all.fill(31.0f);
  auto none = cl::room_model_lamps();
  cl::apply_lamp_damage(none, all);
  for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u}) EXPECT_FALSE(none[i].first) << i;
  EXPECT_TRUE(none[9].first);
}

TEST(RoomCarLamps, SourcesWithoutACareerAreUndamaged) {
  AppState app;
  // With no career in the state, both a car accessor with an index and an accessor that names
  // nothing give ten zeros rather than an error.
  EXPECT_EQ(cl::car_source_damage(app, "OwnedCars.Car(1)"), (std::array<float, 10>{}));
  EXPECT_EQ(cl::car_source_damage(app, "Nothing.Car"), (std::array<float, 10>{}));
}

TEST(RoomCarMorph, ChannelLevelsPoseTheKeysAndTheFadeFollows) {
  // The target is level * top / 255, so level 128 with a top of 4 gives about 2.008, a pose just
  // past the middle key.
  EXPECT_EQ(cl::room_morph_target(255, 4), 4.0f);
  EXPECT_EQ(cl::room_morph_target(0, 4), 0.0f);
  EXPECT_NEAR(cl::room_morph_target(128, 4), 128.0f * 4.0f / 255.0f, 1e-6f);
  // The factor falls off near both ends: 3.5 is 0.5 from the top key 4, 0.25 is 0.25 from key 0,
  // and 2.0 is at least 1 from either, which gives full strength.
  EXPECT_EQ(cl::morph_fade_factor(3.5f, 4), 0.5f);
  EXPECT_EQ(cl::morph_fade_factor(0.25f, 4), 0.25f);
  EXPECT_EQ(cl::morph_fade_factor(2.0f, 4), 1.0f);
}

TEST(RoomCarMorph, TweensReachTheirEndAndAZeroLengthOneAtOnce) {
  room::RoomTween t{1.0f, 3.0f, 0, 1000, 0.0f};
  // A step sets the value from the time already elapsed and adds the new time afterwards. The
  // first 500 ms step thus shows the start value 1, the second the half way value 2, and the third
  // the end.
  cl::tween_step(t, 500);
  EXPECT_EQ(t.value, 1.0f);
  cl::tween_step(t, 500);
  EXPECT_EQ(t.value, 2.0f);
  cl::tween_step(t, 500);
  EXPECT_EQ(t.value, 3.0f);
  // A tween of length zero takes its end value on the first step, with no division by the length.
  room::RoomTween zero{1.0f, 5.0f, 0, 0, 0.0f};
  cl::tween_step(zero, 16);
  EXPECT_EQ(zero.value, 5.0f);
  // Here 16 ms are left before the 32-bit clock wraps. Adding 250 would leave 234 and make a
  // finished tween look newly begun, so the sum is held at the maximum.
  zero.elapsed_ms = 0xFFFFFFF0u;
  cl::tween_step(zero, 250);
  EXPECT_EQ(zero.elapsed_ms, 0xFFFFFFFFu);  // saturates
}

TEST(RoomCarLamps, TheTransformsRotationIsAUnitQuaternion) {
  const cl::RoomTransform half{-2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 1, 2, 3, 1};  // scaled axes
  const auto q = cl::transform_rotation(half);
  // The matrix is a half turn about y with a scale of 2 and a translation, neither of which may
  // reach the quaternion. The sign is dropped because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q[1]), 1.0f, 1e-6f);
  EXPECT_NEAR(q[0] * q[0] + q[2] * q[2] + q[3] * q[3], 0.0f, 1e-6f);
}

// The lamps of a car in the room use the room's sprites and camera; the
// race's stay as they were.
TEST(RoomCarLamps, TheRoomsSpriteDrawsTheLampsSeenFromTheRoomCamera) {
  AppState app;
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 16, 16);
  kvq_testkit::TempDir dir;
  kvq_testkit::car::PlainCarShape shape;
  shape.headlights = true;
  const auto plan = kvq_testkit::car::plain_car_plan(shape);
  const auto models = kvq_testkit::car::write_car_folder(dir.path(), plan);
  const auto files = kvq_assets::car::load_car_files(models, plan.name).value();
  const auto model = kvq_game::world::car_model::load_room_car_model(*app.front, files,
                                                                     kvq_assets::GameDataRoot{dir.path()}, 2, 0x2040C0, {})
                         .value();
  ASSERT_FALSE(model.lights.empty());
  // The sprite is given mesh 41 and material 42, numbers that the draw items below must carry. The
  // race's own sprite stays absent, so they can't come from there.
  app.room.carg = {true, 41, 42};
  app.scene_state.camera.eye = {5, 5, 5};
  const auto race_camera = app.scene_state.camera;
  const auto lamps = cl::fe_car_lamps();
  // The count runs over both facings, so the check holds whichever end of the car looks at the
  // camera at turn 0.
  std::size_t lit = 0;
  for (const float turn : {0.0f, 0.5f}) {
    const auto at = room::room_transform(room::room_orientation(0.0f, turn * 6.2831855f, 0.0f), {0.0f, -1.2f, 4.2f});
    std::vector<cl::DrawItem> out;
    cl::draw_room_car_lights(app, model, at, lamps, out);
    for (const auto& d : out) {
      EXPECT_EQ(d.material, 42u);
      EXPECT_EQ(d.mesh, 41u);
      EXPECT_NE(d.flags & cl::kRoomDraw, 0);
    }
    lit += out.size();
  }
  // The two headlamps face the camera on one side of the turn only.
  EXPECT_EQ(lit, 2u);
  EXPECT_EQ(app.race.visuals.carg.present, 0u);
  EXPECT_EQ(app.scene_state.camera.eye, race_camera.eye);
  // Without the room's sprite no lamp is drawn.
  app.room.carg = {};
  std::vector<cl::DrawItem> none;
  cl::draw_room_car_lights(app, model, room::room_transform({0, 0, 0, 1}, {0.0f, -1.2f, 4.2f}), lamps, none);
  // The car is also turned half round, since one of the two facings would draw nothing even with
  // the sprite.
  const auto half = room::room_transform(room::room_orientation(0.0f, 3.14159265f, 0.0f), {0.0f, -1.2f, 4.2f});
  cl::draw_room_car_lights(app, model, half, lamps, none);
  EXPECT_TRUE(none.empty());
}

TEST(RoomSprites, AnEntryIsFoundByItsTrimmedNameThenWithoutCase) {
  auto front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 16, 16);
  kvq_assets::texture::DecodedTexture a;
  a.name = "carg";
  a.width = a.height = 1;
  a.levels = {{1, 2, 3, 4}};
  auto b = a;
  // Trimmed, this name equals the one asked for exactly, while the first entry matches it just
  // when case is ignored.
  b.name = " CARG ";
  const std::vector<kvq_assets::texture::DecodedTexture> list{a, b};
  const std::uint8_t vertex[48 * 4] = {};
  const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  const fr::MeshResource quad{vertex, idx};
  const auto textures = front.next_texture_id;
  const auto found = cl::load_room_sprite(list, front, quad, "CARG");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->present);
  // Both entries could match, yet a single texture is made.
  EXPECT_EQ(front.next_texture_id, textures + 1);
  // With the list cut to its first entry, the lower-case name has to be found by the fallback.
  EXPECT_TRUE(cl::load_room_sprite(std::span(list).first(1), front, quad, "CARG"));
  EXPECT_FALSE(cl::load_room_sprite(list, front, quad, "SPIK"));
}

TEST(RoomSprites, AMissingCommonFileIsTriedAgainSilently) {
  AppState app;
  app.game_data_root = "/nonexistent/kvq-room-test";
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 16, 16);
  cl::load_room_sprites(app);
  // Neither call may throw when the root doesn't exist. The present flags stay false, so the
  // sprites still count as not loaded.
  cl::load_room_shadow_quad(app);
  EXPECT_FALSE(app.room.carg.present);
  EXPECT_FALSE(app.room.shadow_quad.present);
}

// ---- the track display ----

TEST(TrackDisplay, TheFlyInEndsAfterThreeHundredTicks) {
  // The arguments are the start tick and the current tick. At 399 the flight is 299 ticks old and
  // still running, and from 400 on the end pose is held without overshoot.
  const auto start = room::fly_in_pose(100, 100);
  EXPECT_FLOAT_EQ(start.position[1], -4.8f);
  EXPECT_FLOAT_EQ(start.position[2], 6.2f);
  EXPECT_FLOAT_EQ(start.pitch, -0.04f);
  EXPECT_FALSE(room::fly_in_pose(100, 399).finished);
  const auto end = room::fly_in_pose(100, 400);
  EXPECT_TRUE(end.finished);
  EXPECT_FLOAT_EQ(end.position[1], -3.2f);
  EXPECT_FLOAT_EQ(end.position[2], 1.9f);
  EXPECT_FLOAT_EQ(end.pitch, 0.0f);
  EXPECT_EQ(room::fly_in_pose(100, 100000).position, end.position);
}

TEST(TrackDisplay, TheMirrorReversesEachRow) {
  // Two rows of two pixels, four bytes each. The mirror swaps whole pixels within a row, so 1 2
  // becomes 2 1 and the bytes of a pixel stay together.
  const std::vector<std::uint8_t> px{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  EXPECT_EQ(room::mirrored_pixels(px, 2, 2, true), (std::vector<std::uint8_t>{2, 2, 2, 2, 1, 1, 1, 1, 4, 4, 4, 4,
                                                                               3, 3, 3, 3}));
  EXPECT_EQ(room::mirrored_pixels(px, 2, 2, false), px);
  // A width of 0 doesn't describe these 16 bytes, and they come back unchanged.
  EXPECT_EQ(room::mirrored_pixels(px, 0, 2, true), px);
}

// A wall model of one 4 x 2 page of 32-bit pixels.
kvq_game::world::car_model::CarModel wall_model() {
  kvq_game::world::car_model::CarModel m;
  kvq_game::world::car_model::pages::TexturePage page;
  page.image.width = 4;
  page.image.height = 2;
  page.image.pixels = std::vector<std::uint8_t>(4 * 2 * 4, 0);
  m.pages.push_back(page);
  // The texture list runs parallel to the pages, with one id for the one page.
  m.page_textures.push_back(1);
  return m;
}

TEST(TrackDisplay, TheFurtherImageIsClippedToThePage) {
  auto front = fr::new_headless_front(4, 4);
  auto wall = wall_model();
  room::TrackPicture picture{"t", {}};
  picture.images.push_back({std::vector<std::uint8_t>(4 * 2 * 4, 0x11), 4, 2, 0, 0});
  // Four empty images fill places 1 to 4, which puts the further image at index 5, where the
  // painting looks for it.
  for (int i = 1; i < 5; ++i) picture.images.push_back({});
  // Offsets that reach past the page on both sides.
  picture.images.push_back({std::vector<std::uint8_t>(3 * 1 * 4, 0x22), 3, 1, -3, 1});
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 0}};
  room::paint_track_walls(wall, front, picture, pairs, 0, false);
  const auto& px = *wall.pages[0].image.pixels;
  // Still 4 * 2 * 4 bytes: clipping must not grow the page.
  ASSERT_EQ(px.size(), 32u);
  // Row 1 from x = 3: one pixel of the further image, the rest as painted.
  EXPECT_EQ(px[(1 * 4 + 3) * 4], 0x22);
  EXPECT_EQ(px[(1 * 4 + 2) * 4], 0x11);
  EXPECT_EQ(px[0], 0x11);
  // Mirrored: at width + |own| - |x| - further width = 4 + 0 - 3 - 3 = -2.
  auto mirrored = wall_model();
  room::paint_track_walls(mirrored, front, picture, pairs, 0, true);
  // The three columns land at -2, -1 and 0, so just the last one shows, at column 0, and column 1
  // keeps the first picture.
  EXPECT_EQ((*mirrored.pages[0].image.pixels)[(1 * 4 + 0) * 4], 0x22);
  EXPECT_EQ((*mirrored.pages[0].image.pixels)[(1 * 4 + 1) * 4], 0x11);
  // A pair past the pictures paints nothing.
  auto untouched = wall_model();
  const std::pair<std::size_t, std::size_t> past[] = {{0, 9}};
  room::paint_track_walls(untouched, front, picture, past, 0, false);
  EXPECT_EQ((*untouched.pages[0].image.pixels)[0], 0);
}

TEST(TrackDisplay, ANameDifferingInCaseFindsTheRecord) {
  AppState app;
  app.game_data_root = "/nonexistent/kvq-room-test";
  // The id is the place in this list, 1 for the second record, and the name comes back in the
  // record's spelling rather than the setup's.
  app.room.track_records = std::vector<std::string>{"Alpine Pass", "Harbour"};
  open_driftmoor::app::race_setup::RaceSetupState setup;
  setup.tracks = {"HARBOUR"};
  setup.race_mirror = true;
  app.race_setup = setup;
  const auto track = room::chosen_track(app);
  ASSERT_TRUE(track);
  EXPECT_EQ(track->name, "Harbour");
  EXPECT_TRUE(track->mirror);
  EXPECT_EQ(track->id, 1);
  app.fe.fe_game_type = 4;  // a career type without a career
  EXPECT_FALSE(room::chosen_track(app));
}

}  // namespace
}  // namespace room_car_lights_test
