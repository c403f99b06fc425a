/*
 * Checks how a moving car picks trackside cameras and how the chosen camera is set up and zoomed.
 * Scene records built from small plans become triggers and camera descriptions; a probe with the
 * car's previous and current positions is tested against the triggers, and a hit makes the
 * trigger's camera current. TracksideCameras keeps that choice between calls, so probes have to be
 * fed in driving order. A RaceCamera is initialised from a description, after which
 * step_camera_zoom adjusts it by distance. The last test reads each car's list of views from
 * launch key text.
 */
#include "kvq_race/race/cameras.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kvq_testkit/traffic.hpp"

namespace kvq_game::race::cameras {
namespace {

using kvq_testkit::traffic::CameraPlan;
using kvq_testkit::traffic::TriggerPlan;

// Both tracked points make the same move here, so a test that needs them to differ overwrites the
// second pair. Velocity comes from the move, but speed is a separate argument: going from x = -1
// to 1 gives a velocity of 128 while speed stays 20.
TriggerProbe probe_from(Vec3 previous, Vec3 current, float speed = 20.0f) {
  TriggerProbe p;
  p.previous = previous;
  p.current = current;
  p.second_previous = previous;
  p.second_current = current;
  p.centre = current;
  p.velocity = (current - previous) * 64.0f;
  p.speed = speed;
  p.axis = {1.0f, 0.0f, 0.0f};
  return p;
}

CameraTrigger line_trigger() {
  TriggerPlan plan;
  plan.line_start = {0.0f, 0.0f, -5.0f};
  plan.line_end = {0.0f, 0.0f, 5.0f};
  // The two numbers are the record kind to accept and the position of the camera index among the
  // record's values.
  return *parse_camera_trigger(camera_scene_record(kvq_testkit::traffic::trigger_record(plan)), 6, 11);
}

TEST(TriggerHit, LineCrossings) {
  const CameraTrigger t = line_trigger();
  struct Case {
    const char* name;
    Vec3 from, to;
    bool hit;
  };
  // The line lies at x = 0 from z = -5 to 5. Both ends belong to it, a move parallel to it is no
  // crossing, and the height limit falls above 3.5 and no higher than 4.
  const Case cases[] = {
      {"across the middle", {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true},
      {"across at its end", {-1.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}, true},
      {"across at its start", {-1.0f, 0.0f, -5.0f}, {1.0f, 0.0f, -5.0f}, true},
      {"past its end", {-1.0f, 0.0f, 5.01f}, {1.0f, 0.0f, 5.01f}, false},
      {"along it", {0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 3.0f}, false},
      {"short of it", {-2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, false},
      {"3.5 above", {-1.0f, 3.5f, 0.0f}, {1.0f, 3.5f, 0.0f}, true},
      {"4 above", {-1.0f, 4.0f, 0.0f}, {1.0f, 4.0f, 0.0f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(trigger_hit(t, probe_from(c.from, c.to)), c.hit) << c.name;
  // The second point crossing is enough.
  TriggerProbe p = probe_from({-2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f});
  // The first point stops at x = -1, short of the line, so the hit can come only from this pair.
  p.second_previous = {-1.0f, 0.0f, 1.0f};
  p.second_current = {1.0f, 0.0f, 1.0f};
  EXPECT_TRUE(trigger_hit(t, p));
}

TEST(TriggerHit, SphereHeadingAndSpeedWindow) {
  TriggerPlan plan;
  plan.shape = 0;
  plan.radius = 10.0f;
  CameraTrigger t = *parse_camera_trigger(camera_scene_record(kvq_testkit::traffic::trigger_record(plan)), 6, 11);
  TriggerProbe p = probe_from({}, {});
  // The radius itself is outside: a centre 9.9 away hits and one exactly 10 away does not.
  p.centre = {9.9f, 0.0f, 0.0f};
  EXPECT_TRUE(trigger_hit(t, p));
  p.centre = {10.0f, 0.0f, 0.0f};
  EXPECT_FALSE(trigger_hit(t, p));

  p.centre = {};
  // The upper speed limit has a sharp edge: 200.09 is still inside the window and 200.1 is out.
  p.speed = 200.09f;
  EXPECT_TRUE(trigger_hit(t, p));
  p.speed = 200.1f;
  EXPECT_FALSE(trigger_hit(t, p));
  p.speed = 0.0f;

  // A car standing still counts as heading up.
  t.heading_dir = {1.0f, 0.0f, 0.0f};
  EXPECT_FALSE(trigger_hit(t, p));
  // With up (0, 1, 0) as the heading, the dot product is 0.6 here and 0.5 below. The first passes
  // and the second fails, as does the sideways direction above with 0.
  t.heading_dir = {0.0f, 0.6f, 0.0f};
  EXPECT_TRUE(trigger_hit(t, p));
  t.heading_dir = {0.0f, 0.5f, 0.0f};
  EXPECT_FALSE(trigger_hit(t, p));
  // The car is still at the centre of the sphere, yet a trigger of shape 2 gives no hit.
  t.shape = 2;
  t.heading_dir = {};
  EXPECT_FALSE(trigger_hit(t, p));
}

TEST(CameraTriggers, ParseRules) {
  TriggerPlan plan;
  plan.kind = 4;
  plan.camera_index = 9;
  const CameraSceneRecord audio = camera_scene_record(kvq_testkit::traffic::trigger_record(plan));
  EXPECT_FALSE(parse_camera_trigger(audio, 6, 11).has_value());
  // The same record is refused or accepted purely by what the caller asks for: its kind is 4, so
  // asking for 6 fails, and its camera index is read from position 9.
  ASSERT_TRUE(parse_camera_trigger(audio, 4, 9).has_value());
  CameraSceneRecord r;
  r.kind = CameraSceneRecord::Kind::Trigger;
  r.point = {1.0f, 2.0f, 3.0f};
  r.lines = {{6.0f}};
  EXPECT_FALSE(parse_camera_trigger(r, 6, 11).has_value());  // no camera value
  r.lines = {{6.0f, 0.0f, 4.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f}};
  EXPECT_FALSE(parse_camera_trigger(r, 6, 11).has_value());  // a negative camera
  // Keeps the first six values, adds a 0 and fills up to twelve with 3. Position 5 is then the
  // minimum speed 5, position 6 the maximum speed 0, and position 11 the camera 3.
  r.lines[0].resize(6);
  r.lines[0].push_back(0.0f);
  r.lines[0].resize(12, 3.0f);
  const auto t = parse_camera_trigger(r, 6, 11);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->camera, 3u);
  // The record has a single point, which serves as both ends of the line.
  EXPECT_EQ(t->line_start, r.point);
  EXPECT_EQ(t->line_end, r.point);
  EXPECT_FLOAT_EQ(t->min_speed, 5.0f);
  EXPECT_FLOAT_EQ(t->max_speed, 0.0f);
}

TEST(TracksideCameras, TwoTriggersOfOneCameraReinitialiseOnce) {
  std::vector<CameraSceneRecord> records;
  records.push_back(camera_scene_record(kvq_testkit::traffic::camera_record(CameraPlan{{5.0f, 1.0f, 5.0f}, 4, 0.0f, false, true, {}})));
  TriggerPlan a;
  a.line_start = {0.0f, 0.0f, -5.0f};
  a.line_end = {0.0f, 0.0f, 5.0f};
  TriggerPlan b = a;
  b.line_start.x = b.line_end.x = 10.0f;
  records.push_back(camera_scene_record(kvq_testkit::traffic::trigger_record(a)));
  records.push_back(camera_scene_record(kvq_testkit::traffic::trigger_record(b)));
  TracksideCameras c = build_camera_triggers(records);
  ASSERT_EQ(c.triggers.size(), 2u);
  ASSERT_EQ(c.descriptions.size(), 1u);
  // The map has an entry for each input record, cameras and triggers alike, while the descriptions
  // count cameras only.
  ASSERT_EQ(c.record_map.size(), 3u);
  EXPECT_TRUE(c.record_map[0].is_camera);

  // A car driving across both lines: the first re-initialises with a reset, the second not at all.
  std::vector<std::uint64_t> resets;
  std::optional<std::uint64_t> shown;
  const auto steps = kvq_testkit::traffic::straight_probe_steps({-5.0f, 0.0f, 0.0f}, {15.0f, 0.0f, 0.0f}, 40, 20.0f);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    TriggerProbe p = probe_from(steps[k].previous, steps[k].current, steps[k].speed);
    // Replaces the velocity that probe_from derived with the one belonging to the step.
    p.velocity = steps[k].velocity;
    const CameraSwitch sw = switch_trackside_camera(c, p, true);
    if (sw.reset) resets.push_back(k);
    shown = sw.camera;
  }
  EXPECT_EQ(resets.size(), 1u);
  EXPECT_EQ(shown, 0u);
  // The generation counts initialisations of the camera, so crossing the second line, which names
  // the same camera, leaves it at 1.
  EXPECT_EQ(c.camera.generation, 1u);
  // Without the apply flag only the current camera changes.
  TracksideCameras quiet = build_camera_triggers(records);
  EXPECT_FALSE(switch_trackside_camera(quiet, probe_from({-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}), false).reset);
  EXPECT_EQ(quiet.current, 0u);
  EXPECT_EQ(quiet.camera.generation, 0u);
  EXPECT_EQ(c.camera.fixed_point, (Vec3{5.0f, 1.0f, 5.0f}));
}

TEST(RaceCamera, KindElevenLiftsTheRaisedPoint) {
  for (auto [kind, lifted] : {std::pair<std::int32_t, bool>{11, true}, {4, false}}) {
    CameraPlan plan{{1.0f, 2.0f, 3.0f}, kind, 6.0f, true, true, {}};
    const CameraDescription d =
        camera_description(camera_scene_record(kvq_testkit::traffic::camera_record(plan)));
    EXPECT_EQ(d.kind, kind);
    RaceCamera cam;
    init_race_camera(cam, d);
    // The lift is added to the height for kind 11 only: 2 + 6 = 8, against 2 for kind 4.
    EXPECT_FLOAT_EQ(cam.raised_point.y, lifted ? 8.0f : 2.0f);
    EXPECT_FLOAT_EQ(cam.lift, 6.0f);  // the 3.0 of the reset never survives
    EXPECT_EQ(cam.kind_valid, 1);
  }
}

TEST(RaceCamera, DescriptionDefaults) {
  CameraSceneRecord r;
  r.kind = CameraSceneRecord::Kind::Camera;
  const CameraDescription d = camera_description(r);
  EXPECT_EQ(d.kind, 12);
  EXPECT_EQ(d.reset, 1u);
  EXPECT_EQ(d.fixed, 1u);
  EXPECT_EQ(d.zoom_given, 0u);
  EXPECT_FLOAT_EQ(d.zoom, default_zoom());
}

TEST(RaceCamera, ZoomSteps) {
  // Zoom by distance: a zero distance or one inside the zoom distance changes nothing.
  RaceCamera cam;
  cam.zoom_by_distance = 1;
  // With both distances 0 the ratio would be 0 / 0, so the step has to leave the whole camera
  // untouched.
  cam.zoom_distance = 0.0f;
  const RaceCamera before = cam;
  step_camera_zoom(cam, 0.0f);
  EXPECT_EQ(cam, before);
  step_camera_zoom(cam, -3.0f);
  EXPECT_EQ(cam, before);
  cam.zoom_distance = 20.0f;
  const RaceCamera inside = cam;
  step_camera_zoom(cam, 10.0f);
  EXPECT_EQ(cam, inside);
  step_camera_zoom(cam, 40.0f);
  EXPECT_TRUE(std::isfinite(cam.zoom));
  // Beyond the zoom distance the zoom shrinks in proportion: 37.5 x 20 / 40 = 18.75.
  EXPECT_FLOAT_EQ(cam.zoom, 37.5f * 20.0f / 40.0f);

  // A given zoom moves one step toward its target.
  RaceCamera given;
  given.zoom_given = 1;
  given.zoom_target = 37.0f;
  step_camera_zoom(given, 10.0f);
  // Still well short of the target 37, so a single call does not jump there.
  EXPECT_FLOAT_EQ(given.zoom, 37.48f);
  EXPECT_EQ(given.blend, 0.0f);

  RaceCamera plain;
  // With neither zoom mode set, one step puts any other value straight back to the default.
  plain.zoom = 5.0f;
  step_camera_zoom(plain, 10.0f);
  EXPECT_FLOAT_EQ(plain.zoom, default_zoom());
}

TEST(CarCamera, ViewsFromTheLaunchKeys) {
  const std::string text = "car[3].camera=3,16,30,-1,5\ncar[4].camera=16,22\n";
  const auto table = kvq_formats::fetxt::parse_fetxt(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {}, {});
  // Entries 16, 30 and -1 are dropped and the rest keep their order.
  EXPECT_EQ(car_camera_from_launch_keys(table, 3), (std::vector<std::uint16_t>{3, 5}));
  // Both entries of car 4 are out of range, which leaves nothing, so it gets the same default
  // views as car 5, which has no key at all.
  EXPECT_EQ(car_camera_from_launch_keys(table, 4), (std::vector<std::uint16_t>{1, 0, 2, 7}));
  EXPECT_EQ(car_camera_from_launch_keys(table, 5), (std::vector<std::uint16_t>{1, 0, 2, 7}));
}

}  // namespace
}  // namespace kvq_game::race::cameras
