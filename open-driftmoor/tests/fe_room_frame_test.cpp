#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "career_session_fixture.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/fe_room/car_view_events.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/fe_room/rooms.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_room_frame_test {
namespace {

namespace room = open_driftmoor::app::fe_room;
namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;
using room::RoomPhase;

kvq_game::layout::screen::Screen screen_with_room(std::optional<std::string> id,
                                                  std::vector<kvq_formats::lc::LcElement> more = {}) {
  kvq_game::layout::screen::Screen s;
  kvq_formats::lc::LcElement root{"KVQ5.SCREEN", "root", {}};
  if (id) root.props.emplace("room", *id);
  s.elements.push_back(std::move(root));
  for (auto& e : more) s.elements.push_back(std::move(e));
  return s;
}

void set_level(AppState& app, std::string_view id, std::uint8_t v) {
  app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row(id)] = v;
}

void show(AppState& app, std::optional<std::string> id) {
  app.fe.fe_screen = screen_with_room(std::move(id));
  room::request_fe_room(app);
}

// Frames until the phase leaves `phase`, at most `limit`.
int frames_in(AppState& app, RoomPhase phase, std::uint32_t ms, int limit = 100) {
  int n = 0;
  while (app.room.fe_room_phase.phase == phase && n < limit) {
    room::fe_room_kind(app, ms);
    ++n;
  }
  return n;
}

TEST(FeRoomPhase, TheFirstScreenFadesItsRoomInAfterThreeFrames) {
  AppState app;
  show(app, std::nullopt);  // no "room" property: the empty stage
  ASSERT_NE(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_NONE");
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::fading_in);
  EXPECT_EQ(room::room_fade_cover(app.room.fe_room_phase), 512u);
  // 0 ms frames keep it waiting; the first three frames never run its clock.
  for (int i = 0; i < 10; ++i) room::fe_room_kind(app, 0);
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::fading_in);
  EXPECT_EQ(app.room.fe_room_phase.elapsed_ms, 0u);
  AppState fresh;
  show(fresh, std::nullopt);
  for (int i = 0; i < 3; ++i) room::fe_room_kind(fresh, 100);
  EXPECT_EQ(fresh.room.fe_room_phase.elapsed_ms, 0u);
  room::fe_room_kind(fresh, 100);
  EXPECT_EQ(fresh.room.fe_room_phase.elapsed_ms, 100u);
  EXPECT_EQ(room::room_fade_cover(fresh.room.fe_room_phase), 512u - 102u);
  EXPECT_EQ(frames_in(fresh, RoomPhase::fading_in, 100), 4);
  EXPECT_EQ(fresh.room.fe_room_phase.phase, RoomPhase::shown);
}

TEST(FeRoomPhase, UnknownAndRepeatedIdsLeaveTheRoomAndAChangeFadesOutThenIn) {
  AppState app;
  show(app, "ID_SHOWROOM");
  EXPECT_EQ(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::none);
  room::fe_room_kind(app, 16);  // the none step picks nothing either
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::none);

  show(app, "ID_GARAGE");
  frames_in(app, RoomPhase::fading_in, 100);
  ASSERT_EQ(app.room.fe_room_phase.phase, RoomPhase::shown);
  show(app, "ID_GARAGE");  // the same id: no fade
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::shown);
  show(app, "ID_SHOWROOM");  // unknown: the shown room stays
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::shown);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_GARAGE");

  show(app, "ID_FACTORY");
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::fading_out);
  for (int i = 0; i < 5; ++i) room::fe_room_kind(app, 100);
  const auto during = app.room.fe_room_phase;
  show(app, "ID_VICTORY");  // a change during the fade-out does not restart it
  EXPECT_EQ(app.room.fe_room_phase, during);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_GARAGE");
  frames_in(app, RoomPhase::fading_out, 100);
  // The new room is read when the fade-out ends.
  ASSERT_NE(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_VICTORY");
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::fading_in);

  app.fe.fe_screen.reset();
  room::request_fe_room(app);
  EXPECT_EQ(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room_phase.phase, RoomPhase::none);
}

TEST(FeRoomPhase, TheOldestCoveredScreenDecides) {
  AppState app;
  app.fe.layout_stack.push_back({"base", screen_with_room("ID_DEALER")});
  show(app, "ID_GARAGE");
  ASSERT_NE(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_DEALER");
}

// The menus wait while the dealer's row slides or the track room's camera
// flies in; a slide or fly-in left from a room shown before holds nothing.
TEST(FeRoomPhase, TheRoomIsBusyWhileTheDealersRowSlidesOrTheCameraFliesIn) {
  struct Case {
    const char* what;
    RoomPhase phase;
    bool slide, slide_restart;
    std::uint8_t tag;
    bool started, finished;
    bool busy;
  };
  const Case cases[] = {
      {"a room at rest", RoomPhase::shown, false, false, 2, false, false, false},
      {"the dealer's row slides", RoomPhase::shown, true, false, 2, false, false, true},
      {"a slide waiting for its restart", RoomPhase::shown, true, true, 2, false, false, false},
      {"no room shown", RoomPhase::none, true, false, 0, true, false, false},
      {"the camera flies in", RoomPhase::shown, false, false, 0, true, false, true},
      {"while the room fades in", RoomPhase::fading_in, false, false, 0, true, false, true},
      {"the fly-in is over", RoomPhase::shown, false, false, 0, true, true, false},
      {"a fly-in waiting for its reset", RoomPhase::shown, false, false, 2, true, false, false},
  };
  for (const Case& c : cases) {
    AppState app;
    auto& r = app.room;
    r.fe_room_phase.phase = c.phase;
    r.dealer_slide.active = c.slide;
    r.dealer_slide_restart = c.slide_restart;
    r.track_turntable.tag = c.tag;
    r.track_turntable.started = c.started;
    r.track_turntable.finished = c.finished;
    EXPECT_EQ(app.fe.services->fe_room_busy(app), c.busy) << c.what;
  }
}

TEST(FeRoomCamera, WideWindowsKeepTheDefaultRoomsVerticalView) {
  const float wide = 16.0f / 9.0f, four_three = 4.0f / 3.0f;
  EXPECT_NEAR(room::fe_half_angle(four_three), 37.5f, 1e-4f);
  EXPECT_NEAR(room::room_fov(37.5f, wide), room::room_fov(37.5f, four_three), 1e-5f);
  // Rooms with their own angle keep the horizontal view and show less height.
  for (const float h : {32.0f, 25.0f}) {
    const float narrow = room::room_fov(h, wide);
    EXPECT_LT(narrow, room::room_fov(h, four_three));
    EXPECT_NEAR(std::tan(narrow / 2.0f) * wide, std::tan(room::room_fov(h, four_three) / 2.0f) * four_three, 1e-5f);
  }
}

TEST(FeRoomCamera, TurntableStillWithoutAPeriodAndTheDealerAtHalfATurn) {
  auto still = *kvq_game::room::room_kind_for_screen("ID_GARAGE");
  still.turn_period = 0.0f;
  EXPECT_EQ(room::room_spin(still, 123456), 0.0f);
  EXPECT_FLOAT_EQ(room::room_spin(*kvq_game::room::room_kind_for_screen("ID_GARAGE"), 15000), 0.5f);
  // A half turn about y maps x to -x and z to -z.
  const auto m = room::room_transform(room::room_orientation(0.0f, 3.14159265f, 0.0f), {1, 2, 3});
  EXPECT_NEAR(m[0], -1.0f, 1e-6f);
  EXPECT_NEAR(m[10], -1.0f, 1e-6f);
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[14], 3.0f);
}

struct RoomCar {
  kvq_testkit::TempDir dir;
  std::optional<kvq_game::world::car_model::CarModel> model;
  explicit RoomCar(fr::RendererFront& front) {
    const auto plan = kvq_testkit::car::plain_car_plan();
    const auto models = kvq_testkit::car::write_car_folder(dir.path(), plan);
    auto files = kvq_assets::car::load_car_files(models, plan.name).value();
    kvq_game::world::car_model::CarLoadFlags flags;
    flags.headless = front.headless;
    model = kvq_game::world::car_model::load_room_car_model(front, files, kvq_assets::GameDataRoot{dir.path()}, 2,
                                                            0x2040C0, flags)
                .value();
  }
};

TEST(FeRoomPrepare, TheEmptyStageOnAHeadlessFrontBuildsDrawsAndCreatesNothing) {
  AppState app;
  app.front = fr::new_headless_front(64, 48);
  RoomCar car(*app.front);
  room::CarView view;
  view.model = std::move(*car.model);
  app.room.car_views.push_back(std::move(view));
  show(app, std::nullopt);
  const auto textures = app.front->next_texture_id;
  const auto commands = app.front->commands.size();
  app.frame.fe_clock_ms = 7500;
  room::prepare_fe_room(app);
  EXPECT_FALSE(app.room.room_draws.empty());
  ASSERT_TRUE(app.room.room_car_anchor);
  EXPECT_EQ(*app.room.room_car_anchor, (room::RoomVec3{0.0f, -1.2f, 4.2f}));
  EXPECT_EQ(app.front->next_texture_id, textures);
  EXPECT_EQ(app.front->commands.size(), commands);
  EXPECT_FALSE(app.room.room_probe.room_reflections_on);
  EXPECT_FALSE(app.room.carg.present);
  EXPECT_NEAR(app.room.room_ambient_level, 192.0f / 765.0f, 1e-6f);
  EXPECT_EQ(app.room.fe_camera.near, 0.15f);
  EXPECT_EQ(app.room.fe_camera.far, 700.0f);
  // The car stands at a quarter turn after a quarter of the period.
  const auto& first = app.room.room_draws.back().model;
  EXPECT_NEAR(std::hypot(first[0], first[2]), 1.0f, 1e-4f);
}

// The fade reaches the car only through its light set: a part whose material
// takes the car's light darkens with the cover, the others keep no light.
TEST(FeRoomPrepare, TheFadeDimsTheLightOfTheCarsLitMaterials) {
  AppState app;
  app.front = fr::new_headless_front(64, 48);
  RoomCar car(*app.front);
  room::CarView view;
  view.model = std::move(*car.model);
  app.room.car_views.push_back(std::move(view));
  show(app, std::nullopt);
  app.room.fe_room_phase.phase = RoomPhase::shown;
  room::prepare_fe_room(app);
  ASSERT_FALSE(app.room.room_draws.empty());
  for (const auto& d : app.room.room_draws) EXPECT_FALSE(d.layer_light) << "the testkit body takes no light";
  const auto lit = app.room.room_draws.front().material;
  app.room.car_views.front().model.material_lights[lit] = {1.0f, 0.0f, 0};

  const auto light_of = [&](RoomPhase phase, std::uint32_t elapsed) {
    app.room.fe_room_phase.phase = phase;
    app.room.fe_room_phase.countdown = 0;
    app.room.fe_room_phase.elapsed_ms = elapsed;
    room::prepare_fe_room(app);
    std::optional<kvq_renderer::scene::LayerLight> found;
    for (const auto& d : app.room.room_draws)
      if (d.material == lit) found = d.layer_light;
    return found;
  };
  const auto full = light_of(RoomPhase::shown, 0);
  const auto half = light_of(RoomPhase::fading_out, 250);  // cover 256 of 512
  const auto dark = light_of(RoomPhase::fading_out, 500);
  ASSERT_TRUE(full && half && dark);
  EXPECT_GT(full->ambient[0], 0.0f);
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(half->ambient[c], 0.5f * full->ambient[c]);
    EXPECT_EQ(dark->ambient[c], 0.0f);
  }
}

TEST(FeRoomPrepare, NothingIsBuiltWithoutARoom) {
  AppState app;
  app.room.room_probe.room_reflections_on = true;
  room::prepare_fe_room(app);
  EXPECT_FALSE(app.room.room_probe.room_reflections_on);
  EXPECT_TRUE(app.room.room_draws.empty());
}

TEST(FeRoomPrepare, MissingPiecesAreSkippedAndTriedAgainSilently) {
  AppState app;
  app.game_data_root = "/nonexistent/kvq-room-test";
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
  app.room.room_models.emplace_back();  // the victory room's one model
  show(app, "ID_VICTORY");
  for (int i = 0; i < 2; ++i) room::prepare_fe_room(app);
  EXPECT_FALSE(app.room.victory_movie.movie);
  EXPECT_FALSE(app.room.carg.present);
  EXPECT_FALSE(app.room.shadow_quad.present);
  // The dealer needs three models and the track display two: with one,
  // their own steps are skipped.
  for (const char* id : {"ID_DEALER", "ID_TRACK"}) {
    AppState other;
    other.room.room_models.emplace_back();
    show(other, id);
    room::prepare_fe_room(other);
    EXPECT_TRUE(other.room.room_draws.empty()) << id;
    EXPECT_FALSE(other.room.room_car_anchor) << id;
  }
}

std::size_t count_cubes(const fr::RendererFront& front) {
  std::size_t n = 0;
  for (const auto& c : front.commands) n += std::holds_alternative<fr::EnvCubeFromFaces>(c) ? 1 : 0;
  return n;
}

TEST(FeRoomPrepare, ReflectionsWithoutACarMakeOnePlainCubeOnce) {
  AppState app;
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
  set_level(app, "E8", 1);
  show(app, "ID_GARAGE");
  room::prepare_fe_room(app);
  room::prepare_fe_room(app);
  EXPECT_EQ(count_cubes(*app.front), 1u);
  EXPECT_EQ(app.room.room_probe.probe_state, 2);
  EXPECT_TRUE(app.room.room_probe.room_reflections_on);
  set_level(app, "E8", 0);
  room::prepare_fe_room(app);
  EXPECT_FALSE(app.room.room_probe.room_reflections_on);
}

// Back in the menus after a race (its track still loaded, the player's car
// gone), the room's reflections and the car's shadow lamp are as on the
// first visit; during a race they are off.
TEST(FeRoomPrepare, TheRoomsEffectsOnTheVisitAfterARaceEqualTheFirst) {
  AppState app;
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
  app.fe.started = true;
  set_level(app, "E8", 1);
  set_level(app, "E9", 1);
  show(app, "ID_GARAGE");
  room::CarView car;
  car.element = -1;
  app.room.car_views.push_back(std::move(car));
  room::prepare_fe_room(app);
  const auto first = app.room.enhancements;
  ASSERT_TRUE(first.shadow_lamp);
  EXPECT_EQ(first.refl, 1.0f);
  EXPECT_TRUE(app.room.room_probe.room_reflections_on);

  app.race.track.emplace();  // the race's track stays loaded after it
  room::prepare_fe_room(app);
  ASSERT_TRUE(app.room.enhancements.shadow_lamp);
  EXPECT_EQ(app.room.enhancements.shadow_lamp->position, first.shadow_lamp->position);
  EXPECT_EQ(app.room.enhancements.shadow_lamp->direction, first.shadow_lamp->direction);
  EXPECT_EQ(app.room.enhancements.refl, first.refl);
  EXPECT_TRUE(app.room.room_probe.room_reflections_on);

  app.fe.started = false;  // a race of the command line: no menus
  room::prepare_fe_room(app);
  EXPECT_FALSE(app.room.enhancements.shadow_lamp);
  EXPECT_FALSE(app.room.room_probe.room_reflections_on);
}

// The room's effects reach the renderer with the scene: the car's shadow
// lamp as the sun slot's focus light (its place, direction and values), the
// reflection strength and the corner shading; with E9, E8 and E14 off none.
TEST(FeRoomPrepare, TheShadowLampReflectionsAndCornerShadingGoToTheScene) {
  AppState app;
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
  app.fe.started = true;
  set_level(app, "E8", 1);
  set_level(app, "E9", 1);
  set_level(app, "E14", 1);
  show(app, "ID_GARAGE");
  room::CarView car;
  car.element = -1;
  app.room.car_views.push_back(std::move(car));
  room::prepare_fe_room(app);
  auto scene = kvq_renderer::scene::default_scene();
  room::hand_room_enhancements(app.room.enhancements, scene);
  EXPECT_EQ(scene.ao_allowed, 0) << "nothing drawn: no corner shading";
  scene.draws.emplace_back();
  room::hand_room_enhancements(app.room.enhancements, scene);
  ASSERT_TRUE(app.room.enhancements.shadow_lamp);
  const auto& lamp = *app.room.enhancements.shadow_lamp;
  const auto& sun = scene.sun_sources.sun;
  EXPECT_EQ(sun.tag, kvq_renderer::scene::kLightFocus);
  EXPECT_EQ(sun.dir, (kvq_renderer::scene::Vec3{lamp.direction[0], lamp.direction[1], lamp.direction[2]}));
  EXPECT_EQ(sun.focus_data, (std::array<float, 9>{lamp.position[0], lamp.position[1], lamp.position[2], 3.4f, 0.14f,
                                                  0.78f, 0.04f, 0.55f, 1.0f}));
  EXPECT_EQ(sun.reaches, 1);
  EXPECT_EQ(scene.reflection, 1.0f);
  EXPECT_EQ(scene.ao_allowed, 1);

  for (const char* id : {"E8", "E9", "E14"}) set_level(app, id, 0);
  room::prepare_fe_room(app);
  auto off = kvq_renderer::scene::default_scene();
  off.draws.emplace_back();
  room::hand_room_enhancements(app.room.enhancements, off);
  EXPECT_EQ(off.sun_sources.sun.tag, kvq_renderer::scene::kLightAbsent);
  EXPECT_EQ(off.reflection, 0.0f);
  EXPECT_EQ(off.ao_allowed, 0);
}

// The dealer's row has a place per car of the career's dealer list and
// stands at the dealer's selection (held to the list); without a career,
// one place, the first.
TEST(FeRoomPrepare, TheDealerRowIsTheCareersDealerList) {
  const auto row_at = [](AppState& app) {
    for (int i = 0; i < 3; ++i) app.room.room_models.emplace_back();
    show(app, "ID_DEALER");
    room::prepare_fe_room(app);
    return app.room.dealer_slide.value;
  };
  AppState plain;
  plain.dealer_index = 2;
  EXPECT_EQ(row_at(plain), 0) << "no career: one place";

  AppState app;
  const auto session = open_driftmoor::testing::dealer_career(3);
  app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  app.dealer_index = 2;
  EXPECT_EQ(row_at(app), 2) << "the third of three dealer cars";
  AppState past;
  past.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  past.dealer_index = 9;
  EXPECT_EQ(row_at(past), 2) << "a selection past the list: the last";
}

// While the dealer's row slides to the next car, the car it leaves stands
// one stand away (10.53 across, 2.1 deep), drawn in both passes; once the
// slide ends it is gone.
TEST(FeRoomPrepare, TheDealersOutgoingCarStandsBesideTheRowWhileItSlides) {
  const auto session = open_driftmoor::testing::dealer_career(2);
  const auto row = [&](bool with_outgoing) {
    AppState app;
    app.front = fr::new_headless_front(64, 48);
    app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
    for (int i = 0; i < 3; ++i) app.room.room_models.emplace_back();
    RoomCar own(*app.front), old(*app.front);
    room::CarView view;
    view.model = std::move(*own.model);
    view.tilt = {0.25f, -0.5f};
    app.room.car_views.push_back(std::move(view));
    if (with_outgoing) {
      room::CarView leaving;
      leaving.model = std::move(*old.model);
      room::room_loads(app).outgoing = std::move(leaving);
    }
    show(app, "ID_DEALER");
    app.room.fe_room_phase.phase = RoomPhase::shown;
    room::prepare_fe_room(app);
    app.dealer_index = 1;  // the next car: the row slides
    app.frame.fe_clock_ms += 500;
    room::prepare_fe_room(app);
    EXPECT_TRUE(app.room.dealer_slide.active);
    std::vector<kvq_renderer::scene::Mat4> during;
    for (const auto& d : app.room.room_draws) during.push_back(d.model);
    if (with_outgoing) {
      EXPECT_EQ(room::room_loads(app).outgoing->tilt, (std::array<float, 2>{0.25f, -0.5f}));
    }
    app.frame.fe_clock_ms += 5000;  // the slide is over
    room::prepare_fe_room(app);
    room::prepare_fe_room(app);
    EXPECT_FALSE(app.room.dealer_slide.active);
    return std::pair{during, app.room.room_draws.size()};
  };
  const auto [alone, alone_after] = row(false);
  const auto [both, both_after] = row(true);
  ASSERT_GT(both.size(), alone.size());
  EXPECT_EQ(both_after, alone_after) << "no second car once the slide ends";
  // The extra draws: at least the car's plain and mirrored items.
  EXPECT_GE(both.size() - alone.size(), 2u);
  // Each stands one stand off the matching item of the room car (the same
  // car, turned alike), in both passes.
  std::size_t beside = 0;
  for (const auto& m : both) {
    beside += std::any_of(alone.begin(), alone.end(), [&](const kvq_renderer::scene::Mat4& a) {
      return std::fabs(std::fabs(m[12] - a[12]) - 10.53f) < 0.01f && std::fabs(std::fabs(m[14] - a[14]) - 2.1f) < 0.01f &&
             std::fabs(m[13] - a[13]) < 0.001f;
    });
  }
  EXPECT_EQ(beside, both.size() - alone.size());
}

TEST(FeRoomPrepare, ReflectionFacesSpreadOverFrames) {
  room::RoomProbe p;
  EXPECT_EQ(room::reflection_faces_due(p, {0, 0, 0}), 6u);
  p.faces_done = 63;
  EXPECT_EQ(room::reflection_faces_due(p, {1, 0, 0}), 1u);
  EXPECT_EQ(room::reflection_faces_due(p, {1.6f, 0, 0}), 6u);  // moved more than 1.5
  EXPECT_EQ(p.faces_done, 0);
  EXPECT_EQ(room::reflection_faces_due(p, {1.6f, 0, 0}), 6u);  // not all six done yet
}

// ---- car view events ----

struct Played : open_driftmoor::app::fe::FeServices {
  std::vector<std::uint32_t>* sounds = nullptr;
  void play_fe_sound(AppState&, std::uint32_t index) override { sounds->push_back(index); }
};

AppState car_view_app(std::vector<std::uint32_t>& sounds) {
  AppState app;
  kvq_formats::lc::LcElement own{"KVQ5.3DCAR", "own", {}};
  own.props.emplace("positiontype", "2");
  kvq_formats::lc::LcElement shared{"KVQ5.3DCAR", "shared", {}};
  shared.props.emplace("positiontype", "0");
  app.fe.fe_screen = screen_with_room(std::nullopt, {std::move(own), std::move(shared)});
  room::CarView room_car;
  room_car.open_value = {0.7f, 0.9f};
  app.room.car_views.push_back(std::move(room_car));
  room::CarView element_car;
  element_car.element = 1;
  app.room.car_views.push_back(std::move(element_car));
  auto services = std::make_unique<Played>();
  services->sounds = &sounds;
  app.fe.services = std::move(services);
  return app;
}

TEST(FeRoomCarViewEvents, ElementsFindTheirViews) {
  std::vector<std::uint32_t> sounds;
  AppState app = car_view_app(sounds);
  EXPECT_EQ(room::room_car_for_view(app, 1), std::optional<std::size_t>{1});  // positiontype 2: its own
  EXPECT_EQ(room::room_car_for_view(app, 2), std::optional<std::size_t>{0});  // positiontype 0: the room's
  EXPECT_EQ(room::room_car_for_view(app, 0), std::nullopt);                   // no 3-D car element
  EXPECT_EQ(room::room_car_for_view(app, 9), std::nullopt);
}

TEST(FeRoomCarViewEvents, EventsRunInOrderAndARunningTransitionIsKept) {
  std::vector<std::uint32_t> sounds;
  AppState app = car_view_app(sounds);
  const kvq_game::layout::car_view::CarViewEvent events[] = {{0, 7}, {3, 1}, {1, 1}, {1, 0}};
  room::apply_car_view_events(app, 2, events);
  EXPECT_EQ(sounds, (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(app.fe_settings.at("Car.Roof"), 1u);
  auto& t = app.room.car_views[0].tweens[0];
  EXPECT_EQ(t.to, 0.7f);  // the second event came within the second
  EXPECT_EQ(t.duration_ms, 1000u);
  t.elapsed_ms = 1000;
  const kvq_game::layout::car_view::CarViewEvent close[] = {{1, 0}};
  room::apply_car_view_events(app, 2, close);
  EXPECT_EQ(t.from, 0.7f);
  EXPECT_EQ(t.to, 0.0f);
  // The element with its own car drives only that view.
  const kvq_game::layout::car_view::CarViewEvent open_second[] = {{2, 1}};
  room::apply_car_view_events(app, 1, open_second);
  EXPECT_EQ(app.room.car_views[1].tweens[1].to, 1.0f);
  EXPECT_EQ(app.room.car_views[0].tweens[1].to, 0.0f);
}

// The program's callbacks: a click on the car element's end (the car seen
// head on) opens that view's second channel with its sound.
TEST(FeRoomCarViewEvents, AClickOnTheCarElementOpensItsView) {
  std::vector<std::uint32_t> sounds;
  AppState app = car_view_app(sounds);
  auto& own = app.fe.fe_screen->elements[1];
  own.props.emplace("pos", "0,0");
  own.props.emplace("size", "100,100");
  app.fe.fe_screen->pointer = std::pair{50.0f, 50.0f};
  app.room.car_views[1].open_value = {0.5f, 0.8f};
  open_driftmoor::app::fe_flow::ProgramCallbackServices callbacks;
  callbacks.handle_3d_car_events(app, 1);
  EXPECT_EQ(app.room.car_views[1].tweens[1].to, 0.8f);
  EXPECT_EQ(sounds, (std::vector<std::uint32_t>{52}));
  // A click off the element does nothing.
  app.fe.fe_screen->pointer = std::pair{150.0f, 50.0f};
  callbacks.handle_3d_car_events(app, 1);
  EXPECT_EQ(sounds.size(), 1u);
}

}  // namespace
}  // namespace fe_room_frame_test
