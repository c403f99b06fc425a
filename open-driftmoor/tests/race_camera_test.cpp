/*
 * Checks the race camera without a window: the field of view, look-around yaw, choice of view, eye
 * placement, wall clipping and the small pose helpers. A test fills an AppState by hand, runs a
 * build and reads the result back from race.camera_context, whose state part carries easing,
 * settle counts and clip slots from one build to the next. Tick builds advance that state, while
 * frame builds pass a blend factor and place the eye between ticks. Where a feed is used, the
 * record for a tick is pushed before the build that reaches that tick. Expected values are worked
 * out by hand, mostly for a car at the origin facing +z, so "behind" is negative z.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_physics/track_tree.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/camera/placement.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"

namespace race_camera_test {
namespace {

namespace cam = open_driftmoor::app::camera;
namespace ts = open_driftmoor::testing;
using kvq_game::enhanced::EnvSwitches;
using kvq_physics::Vec3;
using open_driftmoor::app::state::AppState;

constexpr float kRadToDeg = 57.29578f;

// Returned by reference to a function-local static, so it outlives every test. Holding no entries,
// it forces no view, and the view then comes from the AppState.
const EnvSwitches& no_switches() {
  static const EnvSwitches s;
  return s;
}
// Goes through from_map, so the text takes the same parsing path as a real KVQ_VIEW setting,
// malformed text included.
EnvSwitches view_switch(const std::string& v) { return EnvSwitches::from_map({{"KVQ_VIEW", v}}); }

float length(Vec3 v) { return std::sqrt(kvq_physics::dot(v, v)); }
Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// One tick of the race and a tick build, as the race tick runs it.
void tick_build(AppState& app, const EnvSwitches& sw, bool look_behind = false) {
  // Raised before the build, so the first call on a fresh AppState builds tick 1. Feed records
  // pushed for that call therefore carry tick 1, not 0.
  app.race.race_tick += 1;
  // The true after look_behind marks a tick build, which may advance easing and counters. The
  // tests' frame builds pass false there, with a blend factor such as 0.5.
  cam::build_camera(app, {}, {}, look_behind, true, 1.0f, sw);
}

// Appends a record and keeps the earlier ones. The defaults describe an upright car standing at
// the origin on slice 0; a low tilt such as 0.2 is what brings in the side view on a valid slice.
void push_feed(AppState& app, std::uint64_t tick, Vec3 position = {}, std::uint64_t slice = 0, float tilt = 1.0f) {
  cam::CameraFeedRecord r;
  r.tick = tick;
  r.position = position;
  r.slice = slice;
  r.tilt = tilt;
  app.race.camera_context.feed.push_back(r);
}

// ---- field of view ----

TEST(RaceCamera, FieldOfViewByWindowShapeAndZoom) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t e4;
    float base_half, vertical_degrees;
  };
  // The vertical angle is 2 * atan(tan(half) * h / w). At 640x480: tan(37.5) = 0.767, times 0.75 =
  // 0.576, whose atan is 29.92 degrees, doubled 59.84. At 1280x1024 the factor is 0.8, which gives
  // 63.1.
  const Case cases[] = {
      {640, 480, 0, 37.5f, 59.84f},    // 4:3
      {1920, 1080, 0, 45.65f, 59.84f}, // 16:9: wider half-angle, the same vertical angle
      {1280, 1024, 0, 37.5f, 63.1f},   // 5:4 keeps 37.5, the vertical angle grows
  };
  for (const auto& c : cases) {
    AppState app;
    app.front = kvq_renderer::front::new_headless_front(c.w, c.h);
    app.race.view_codes = {cam::BumperCam};
    cam::build_camera(app, {}, {}, false, false, 1.0f, no_switches());
    // The half-angle is horizontal and in degrees, while camera.fov below is the full vertical
    // angle in radians, hence the conversion there.
    EXPECT_NEAR(cam::fov_values(app).base_half_angle, c.base_half, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(app.race.camera_context.camera.fov * kRadToDeg, c.vertical_degrees, 0.05f) << c.w << "x" << c.h;
  }
  // E4 "+20 deg" adds 10 degrees to the half-angle at 4:3.
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  app.enhancements.level[3] = 4;
  cam::build_camera(app, {}, {}, false, false, 1.0f, no_switches());
  // 47.5 is the 4:3 half-angle 37.5 plus 10. The zoom is added before the aspect ratio is applied:
  // tan(47.5) * 0.75 = 0.818, so the vertical angle comes to about 78.6 degrees.
  const float expected = 2.0f * std::atan(std::tan(47.5f / kRadToDeg) * 0.75f) * kRadToDeg;
  EXPECT_NEAR(app.race.camera_context.camera.fov * kRadToDeg, expected, 0.05f);
}

// ---- look-around ----

TEST(RaceCamera, LookRightEasesTowardNinetyAndStopsShort) {
  AppState app;
  app.race.view_codes = {cam::BumperCam};
  app.race_menu_open = true;  // the frozen look bits are used
  app.race.camera_context.state.look_keys = {0, 1, 0};
  // Each tick adds a quarter of the remaining angle, cut to a whole degree: 90 / 4 gives 22, then
  // 68 / 4 gives 17 for 39, then 51 / 4 gives 12 for 51. At 87 the remaining 3 / 4 cuts to 0, so
  // the yaw rests there and does not reach 90.
  const std::vector<int> expected{22, 39, 51, 60, 67, 72, 76, 79, 81, 83, 84, 85, 86, 87, 87, 87};
  std::vector<int> seen;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    tick_build(app, no_switches());
    seen.push_back(app.race.camera_context.state.look_yaw);
  }
  EXPECT_EQ(seen, expected);
  // A frame build between two ticks leaves the yaw where the tick put it.
  cam::build_camera(app, {}, {}, false, false, 0.5f, no_switches());
  EXPECT_EQ(app.race.camera_context.state.look_yaw, 87);
  // Released: back to within 3 degrees of 0, and it stays there.
  app.race.camera_context.state.look_keys = {0, 0, 0};
  // The same cut quarter works on the way down: 87, 66, 50, 38 and so on, reaching 3 after 13
  // ticks. Thirty ticks leave ample room to show that it then rests.
  for (int i = 0; i < 30; ++i) tick_build(app, no_switches());
  EXPECT_LE(app.race.camera_context.state.look_yaw, 3);
}

TEST(RaceCamera, LookTargetsByKeysAndLookingBehind) {
  struct Case {
    std::array<std::uint8_t, 3> keys;  // left, right, forward
    bool behind;
    // Yaw is kept in 0 to 359, so a first step of -22 from 0 reads as 338.
    int first_yaw;  // a quarter of the shorter way to the target
  };
  // Targets in degrees, turning right from straight ahead. With a side key, looking behind gives a
  // diagonal: left and behind is 225, which is 135 away going down, and 135 / 4 cuts to 33, so 360
  // - 33 = 327.
  const Case cases[] = {
      {{1, 0, 0}, false, 338},  // -90
      {{1, 1, 0}, false, 22},   // right wins
      {{1, 0, 0}, true, 327},   // 225: the shorter way is down through 0
      {{0, 1, 0}, true, 33},    // 135
      {{0, 1, 1}, false, 11},   // 45
      {{0, 0, 0}, true, 45},    // 180
  };
  for (const auto& c : cases) {
    // A fresh AppState per case starts the yaw at 0; a reused one would ease on from the previous
    // case's angle.
    AppState app;
    app.race.view_codes = {cam::BumperCam};
    app.race_menu_open = true;
    app.race.camera_context.state.look_keys = c.keys;
    tick_build(app, no_switches(), c.behind);
    EXPECT_EQ(app.race.camera_context.state.look_yaw, c.first_yaw)
        << int(c.keys[0]) << int(c.keys[1]) << int(c.keys[2]) << c.behind;
  }
}

// ---- view choice ----

TEST(RaceCameraViews, ViewSwitchText) {
  struct Case {
    const char* text;
    std::optional<cam::CameraView> view;
  };
  // The whole text must be a decimal number that fits 16 bits. One leading plus is accepted, but a
  // minus, trailing letters, a bare plus or an empty text yield no view. Leading zeros do not mean
  // octal: "0014" is 14. No check is made that a view of that number exists, so 65535 parses.
  const Case cases[] = {{"+7", cam::HeliCam2}, {"-7", std::nullopt}, {"7a", std::nullopt}, {"", std::nullopt},
                        {"65536", std::nullopt}, {"65535", 65535}, {"+", std::nullopt}, {"0014", cam::AnimCam}};
  for (const auto& c : cases) EXPECT_EQ(cam::parse_view_switch(c.text), c.view) << '"' << c.text << '"';
}

TEST(RaceCameraViews, ViewInForce) {
  AppState app;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::TailCam0);  // empty list
  app.race.view_codes = {cam::BumperCam, cam::HeliCam1};
  // The index picks from view_codes, so 1 is the second entry; 2 is then one past the end of the
  // two-entry list.
  app.race.view_index = 1;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::HeliCam1);
  app.race.view_index = 2;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::TailCam0);  // past the end
  // A forced number wins over the list and comes back unchanged, even one as high as 300.
  EXPECT_EQ(cam::current_camera_view(app, view_switch("300")), 300);
  EXPECT_TRUE(cam::has_forced_view(view_switch("3")));
  // Text that does not parse counts as no switch at all, so the normal choice of view stays in
  // force.
  EXPECT_FALSE(cam::has_forced_view(view_switch("x")));

  // A replay playing back takes the replay view table; choice 0 without a
  // trackside camera is TailCam1.
  auto* replay = ts::install<ts::RecordingReplay>(app.services.replay);
  // install hands back the fake it placed in the services, so the test can go on changing it while
  // the app uses it. Mode 2 is playback, which makes replay_view_index count instead of
  // view_index.
  replay->mode = 2;
  replay->camera_mode = 1;  // the playback speed: no say in the view
  app.replay_state.replay_view_index = 0;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::TailCam1);
  // The optional starts empty, which is why choice 0 gave TailCam1 above. Once it holds a value
  // with a current camera, the same choice 0 gives LastCam.
  app.race.trackside_cameras.emplace();
  app.race.trackside_cameras->current = 3;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::LastCam);
  app.replay_state.replay_view_index = 5;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::HeliCam1);
  app.replay_state.replay_view_index = 9;
  EXPECT_EQ(cam::current_camera_view(app, no_switches()), cam::TailCam0);
}

// Key words hold the raw bits of floats, so bit_cast is needed: 1.0f must be stored as 0x3F800000,
// where a plain conversion would store the integer 1. With w at 1 and the other rotation words
// untouched, the key does not rotate, and only its x position varies.
kvq_game::world::record_blocks::RecordKey key_at(float x) {
  kvq_game::world::record_blocks::RecordKey k;
  k.words[3] = std::bit_cast<std::uint32_t>(1.0f);  // w
  k.words[4] = std::bit_cast<std::uint32_t>(x);
  return k;
}

// The cycle steps before it is used, so with three clips the first pick is 1, not 0: 1, 2, then 3
// wraps to 0, then 1.
TEST(RaceCameraViews, PicksCycleThroughClips) {
  AppState app;
  app.race.anim_cameras.assign(3, {key_at(0.0f), key_at(1.0f)});
  std::vector<std::uint64_t> clips;
  for (int i = 0; i < 4; ++i) {
    cam::anim_cam_pick(app, 0);
    clips.push_back(app.race.camera_context.state.anim.clip);
  }
  EXPECT_EQ(clips, (std::vector<std::uint64_t>{1, 2, 0, 1}));
  app.race.anim_cameras.resize(1);
  // Reset so the one-clip case starts from a known count. With a single clip the wrap must land on
  // 0, whatever the step.
  app.race.camera_context.state.anim.cycle = 0;
  cam::anim_cam_pick(app, 0);
  EXPECT_EQ(app.race.camera_context.state.anim.clip, 0u);
  app.race.anim_cameras.clear();
  cam::anim_cam_pick(app, 0);
  // With no clips there is nothing to index, so the pick must leave the slot idle and not keep the
  // old clip number.
  EXPECT_EQ(app.race.camera_context.state.anim.state, cam::AnimCamSlot::kIdle);
}

// Finishing at all is part of this check: a forced view that kept picking until some clip sampled
// would never return when none can.
TEST(RaceCameraViews, ForcedAnimCamWithAOneKeyClipReturns) {
  AppState app;
  app.race.anim_cameras = {{key_at(0.0f)}};  // never samples
  const auto sw = view_switch("14");
  const auto s = cam::anim_cam_sample(app, 5, {}, {}, sw);
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(app.race.camera_context.state.anim.state, cam::AnimCamSlot::kIdle);
  // A whole build over several ticks returns too, falling back to trackside.
  app.race.race_tick = 10;
  const auto r = cam::build_camera(app, {}, {}, false, true, 1.0f, sw);
  // The reported view stays AnimCam even though the eye was placed by other means, so callers see
  // the view that was asked for.
  EXPECT_EQ(r.view, cam::AnimCam);
  // ... and a clip that samples plays, a just-picked clip at local time 0.
  app.race.anim_cameras = {{key_at(2.0f), key_at(4.0f), key_at(6.0f)}};
  // Clears what the failed attempts left in the slot, so the next sample has to pick a clip
  // afresh.
  app.race.camera_context.state.anim = {};
  const auto good = cam::anim_cam_sample(app, 7, {}, {}, sw);
  EXPECT_TRUE(good.valid);
}

TEST(RaceCameraViews, UnforcedClipPlaysOnceAndAReplayStopsIt) {
  AppState app;
  app.race.anim_cameras = {{key_at(0.0f), key_at(1.0f), key_at(2.0f)}};  // the last pair never samples
  // A reference into the app, so the slot changes made by anim_cam_sample show up in the checks
  // below.
  auto& slot = app.race.camera_context.state.anim;
  slot.state = cam::AnimCamSlot::kPlaying;
  slot.clip = 0;
  slot.start_tick = 0;
  EXPECT_TRUE(cam::anim_cam_sample(app, 1, {}, {}, no_switches()).valid);
  EXPECT_FALSE(cam::anim_cam_sample(app, 1000, {}, {}, no_switches()).valid);  // over
  // Without a forced view, the end of a clip idles the slot and no new clip is picked.
  EXPECT_EQ(slot.state, cam::AnimCamSlot::kIdle);
  // Set to playing again because the slot has just gone idle. Tick 1 sampled well above with the
  // same start tick, so the playback is the one thing that can stop it here.
  slot.state = cam::AnimCamSlot::kPlaying;
  auto* replay = ts::install<ts::RecordingReplay>(app.services.replay);
  replay->mode = 2;
  EXPECT_FALSE(cam::anim_cam_sample(app, 1, {}, {}, no_switches()).valid);
  EXPECT_EQ(slot.state, cam::AnimCamSlot::kIdle);
}

// ---- placement ----

TEST(RaceCameraPlacement, ChaseFromBumperSettlesThenLags) {
  AppState app;
  app.race.view_codes = {cam::BumperCam, cam::TailCam1};
  const auto sw = no_switches();
  // This first tick runs in BumperCam, so the switch to TailCam1 that follows is a real change of
  // view.
  push_feed(app, 1);
  tick_build(app, sw);
  // Switch to TailCam1: the offset starts 4 behind the car.
  app.race.view_index = 1;
  app.race.view_key_count = 1;
  push_feed(app, 2);
  tick_build(app, sw);
  auto& st = app.race.camera_context.state;
  const Vec3 goal{0.0f, 1.35f, -4.5f};
  // First eased step: 0.1 of the way from (0, 0, -4) to the goal.
  EXPECT_NEAR(st.chase_offset.z, -4.0f + (-4.5f + 4.0f) * 0.1f, 1e-5f);
  // From (0, 0, -4) one step gives z = -4.05 and y = 0.135.
  EXPECT_NEAR(st.chase_offset.y, 1.35f * 0.1f, 1e-5f);
  // The settle count starts at 50 and this tick has used one. The loop below runs ticks 3 to 51,
  // which is 49 more, and brings it to 0.
  EXPECT_EQ(st.settle, 49);
  for (std::uint64_t t = 3; t <= 51; ++t) {
    push_feed(app, t);
    tick_build(app, sw);
  }
  EXPECT_EQ(st.settle, 0);
  // After the settle phase the offset is never shorter than 4.94.
  st.chase_offset = {0.0f, 0.0f, -1.0f};
  // The offset was just set to length 1. The car has not moved, so the stretch to 4.94 comes from
  // the minimum length and not from lag.
  push_feed(app, 52);
  tick_build(app, sw);
  EXPECT_NEAR(length(st.chase_offset), 4.94f, 1e-4f);
  (void)goal;
}

TEST(RaceCameraPlacement, LookingBehindPutsTheEyeInFrontAtOnce) {
  AppState app;
  app.race.view_codes = {cam::TailCam0};
  push_feed(app, 1);
  tick_build(app, no_switches(), true);
  const Vec3 eye = vec(app.race.camera_context.camera.eye);
  // Positive z is ahead of the car. The full 3.3 is there on the first tick, where the normal
  // chase view would still be easing toward its goal.
  EXPECT_NEAR(eye.z, 3.3f, 1e-5f);
  EXPECT_NEAR(eye.y, 1.15f, 1e-5f);
  // With interpolation invalid, a frame build has no earlier offset to blend from, so the eye does
  // not sweep through the car as it jumps to the other side.
  EXPECT_FALSE(app.race.camera_context.state.interpolation.valid);
}

TEST(RaceCameraPlacement, CircleCamTurnsOncePer1024Ticks) {
  AppState app;
  app.race.view_codes = {cam::CircleCam};
  tick_build(app, no_switches());
  const Vec3 first = vec(app.race.camera_context.camera.eye);
  // One tick ran before the loop, so this compares tick 1 with tick 1025, exactly one turn apart.
  for (int i = 0; i < 1024; ++i) tick_build(app, no_switches());
  const auto& st = app.race.camera_context.state;
  EXPECT_EQ(st.circle_counter, 1025);
  EXPECT_EQ(st.circle_level, 2);  // 255 and 767: two height changes
  const Vec3 again = vec(app.race.camera_context.camera.eye);
  // Only x and z are compared, since the two height changes along the way may leave the eye at
  // another height.
  EXPECT_NEAR(again.x, first.x, 1e-3f);
  EXPECT_NEAR(again.z, first.z, 1e-3f);
  // A tick in another view, and the circle starts over.
  app.race.view_codes = {cam::TailCam0};
  tick_build(app, no_switches());
  app.race.view_codes = {cam::CircleCam};
  tick_build(app, no_switches());
  EXPECT_EQ(st.circle_counter, 1);
  EXPECT_EQ(st.circle_level, 0);
}

TEST(RaceCameraPlacement, FarTracksideCameraAndHighViewsFallBack) {
  struct Case {
    cam::CameraView view;
    bool far_camera;
  };
  // Three ways to end up without a usable camera: a trackside camera 400 away, a view number with
  // no placement of its own, and SplineCam with no track loaded. All three must give the same spot
  // behind the car.
  for (const Case c : {Case{cam::TVCam, true}, Case{21, false}, Case{cam::SplineCam, false}}) {
    AppState app;
    app.race.view_codes = {c.view};
    if (c.far_camera) {
      app.race.trackside_cameras.emplace();
      app.race.trackside_cameras->camera.fixed = 1;
      app.race.trackside_cameras->camera.fixed_point = {400.0f, 0.0f, 0.0f};
    }
    tick_build(app, no_switches());
    const auto& camera = app.race.camera_context.camera;
    EXPECT_NEAR(camera.eye[1], 2.3f, 1e-5f) << c.view;
    EXPECT_NEAR(camera.eye[2], -7.5f, 1e-5f) << c.view;
    EXPECT_NEAR(camera.target[1], 0.9f, 1e-5f) << c.view;
  }
}

// Distances from the reference point are 30, 20 and 20. A later camera must be strictly nearer to
// replace the chosen one, so the second wins over the third.
TEST(RaceCameraPlacement, SceneCamerasTakeTheNearestEarlierOnTies) {
  AppState app;
  app.race.view_codes = {cam::TVCam};
  app.race.camera_target.reference = {0.0f, 0.0f, 0.0f};
  auto& tc = app.race.trackside_cameras.emplace();
  tc.descriptions.resize(3);
  tc.descriptions[0].point = {30.0f, 0.0f, 0.0f};
  tc.descriptions[1].point = {0.0f, 0.0f, 20.0f};
  tc.descriptions[2].point = {20.0f, 0.0f, 0.0f};  // as near as the one before
  tick_build(app, no_switches());
  EXPECT_EQ(vec(app.race.camera_context.camera.eye), (Vec3{0.0f, 0.0f, 20.0f}));
  EXPECT_EQ(vec(app.race.camera_context.camera.target), (Vec3{}));
}

TEST(RaceCameraPlacement, FrameAtHalfAlphaIsHalfwayBetweenTicks) {
  AppState app;
  app.race.view_codes = {cam::TailCam0};
  auto& ctx = app.race.camera_context;
  // Blending needs the offsets of two successive ticks. The car also moves, so the chase offset
  // differs from tick to tick.
  for (std::uint64_t t = 1; t <= 3; ++t) {
    push_feed(app, t, {static_cast<float>(t), 0.0f, 0.0f});
    tick_build(app, no_switches());
  }
  const auto& ip = ctx.state.interpolation;
  ASSERT_TRUE(ip.valid);
  const Vec3 mid = (ip.offset_before + ip.offset_last) * 0.5f;
  const Vec3 frame_car{10.0f, 0.0f, 0.0f};
  // The frame's car is at x = 10 while the last tick had it at 3. The expected eye is this car
  // position plus the halfway offset, so the blend works on offsets from the car and not on world
  // positions of the eye.
  cam::build_camera(app, frame_car, {}, false, false, 0.5f, no_switches());
  const Vec3 eye = vec(ctx.camera.eye);
  EXPECT_NEAR(eye.x, frame_car.x + mid.x, 1e-4f);
  EXPECT_NEAR(eye.z, frame_car.z + mid.z, 1e-4f);
}

TEST(RaceCameraPlacement, SideViewSlicePastTheTableIsNoSideView) {
  AppState app;
  app.race.view_codes = {cam::TailCam0};
  app.race.track.emplace();
  // Two slices make 0 and 1 the valid indices. Only slice 0 gets axes, and they match the world's,
  // so 10 behind and 3 up is simply (0, 3, -10).
  app.race.track->slices.resize(2);
  app.race.track->slices[0].forward = {0.0f, 0.0f, 1.0f};
  app.race.track->slices[0].up = {0.0f, 1.0f, 0.0f};
  push_feed(app, 1, {}, 0, 0.2f);  // a valid slice: the side view
  tick_build(app, no_switches());
  // From the offset 4 behind the car, 0.02 of the way to 10 behind and 3 up.
  EXPECT_NEAR(app.race.camera_context.state.chase_offset.y, 0.02f * 3.0f, 1e-5f);
  EXPECT_NEAR(app.race.camera_context.state.chase_offset.z, -4.0f - 0.02f * 6.0f, 1e-5f);
  EXPECT_FALSE(app.race.camera_context.state.bad_slice_reported);

  AppState bad;
  bad.race.view_codes = {cam::TailCam0};
  // A copy of the same track, so the slice number in the feed is the one thing that differs from
  // the first half.
  bad.race.track = app.race.track;
  push_feed(bad, 1, {}, 99, 0.2f);  // past the table: chase view, one warning
  tick_build(bad, no_switches());
  EXPECT_TRUE(bad.race.camera_context.state.bad_slice_reported);
  EXPECT_NEAR(bad.race.camera_context.camera.eye[1], 0.1f * 1.15f, 1e-5f);  // first settle step of the chase
  push_feed(bad, 2, {}, 99, 0.2f);
  tick_build(bad, no_switches());  // no stop
}

// ---- walls, the SplineCam's jump and the trackside aim ----

// A race whose track world holds one wall across z = -1.5 (x -10 to 10).
void wall_race(AppState& app, float low, float high) {
  auto& world = app.race.track_world.emplace();
  kvq_physics::walls::WallSegment w;
  // Wall points are (x, z) pairs; the heights are kept apart in low and high.
  w.start = {-10.0f, -1.5f};
  w.end = {10.0f, -1.5f};
  w.low = low;
  w.high = high;
  world.wall_grid.segments = {w};
  // The item names a wall by its index in wall_grid.segments, so the segments must be filled in
  // before the tree is built, and in the same order.
  const std::vector<kvq_physics::quadtree::TreeItem> items{{kvq_physics::quadtree::kWallItem, 0}};
  world.track_tree = *kvq_physics::track_tree::build_track_tree({}, {}, world.wall_grid.segments, items);
}

TEST(RaceCameraWalls, EyeStaysOnTheCarsSideOfWalls) {
  struct Case {
    const char* name;
    cam::CameraView view;
    float low, high;
    const char* track;
    bool clipped;
  };
  // The car is at the origin and the eye would sit beyond z = -1.5. When clipped, it goes to the
  // crossing at -1.5 plus 1, so -0.5. The upper-case "CASTLE" also shows that the track name is
  // matched without regard to case.
  for (const Case c : {Case{"chase behind a wall", cam::TailCam0, -1.0f, 3.0f, "alps", true},
                       Case{"blimp: not a wall-tested view", cam::BlimpCam, -1.0f, 3.0f, "alps", false},
                       Case{"wall far above the car", cam::TailCam0, 10.0f, 12.0f, "alps", false},
                       Case{"every height on castle", cam::TailCam0, 10.0f, 12.0f, "CASTLE", true}}) {
    AppState app;
    app.race.view_codes = {c.view};
    app.race.settings.track = c.track;
    wall_race(app, c.low, c.high);
    tick_build(app, no_switches());
    const Vec3 eye = vec(app.race.camera_context.camera.eye);
    if (c.clipped) {
      EXPECT_NEAR(eye.x, 0.0f, 1e-5f) << c.name;
      EXPECT_NEAR(eye.z, -0.5f, 1e-5f) << c.name;  // the crossing, 1 toward the wall's road side
    } else {
      EXPECT_LT(eye.z, -1.5f) << c.name;
    }
  }
}

TEST(RaceCameraWalls, NoWallTestWithoutInput) {
  AppState resim;  // a re-simulation
  resim.race.view_codes = {cam::TailCam0};
  // The same wall and view as the clipped chase case above, so only the resim value can account
  // for the eye staying behind the wall.
  wall_race(resim, -1.0f, 3.0f);
  resim.resim.emplace();
  tick_build(resim, no_switches());
  EXPECT_LT(resim.race.camera_context.camera.eye[2], -1.5f);
}

TEST(RaceCameraSpline, JumpStopsWhereTheCarsBranchMeetsAJunction) {
  kvq_game::race::RaceTrack track;
  track.slices.resize(20);
  track.branches.resize(2);
  track.branches[0].first_slice = 0;
  track.branches[0].last_slice = 9;
  track.branches[1].first_slice = 10;
  track.branches[1].last_slice = 19;
  track.slice_junction.assign(20, std::nullopt);
  struct Case {
    const char* name;
    std::uint64_t car;
    int n;
    bool backwards;
    std::vector<std::uint64_t> junction_ends;
    int expected;
  };
  // From slice 7 a jump of 5 would reach 12, but branch 0 ends at 9. With a junction at 9, the
  // jump shrinks to 3, the first offset outside the branch (7 + 3 = 10). Backwards from slice 2,
  // the first offset outside is also 3 (2 - 3 = -1).
  const Case cases[] = {
      {"forward into a junction", 7, 5, false, {9}, 3},
      {"forward past a dead end", 7, 5, false, {}, 5},
      {"inside the branch", 2, 5, false, {9}, 5},
      {"backwards race leaves by the first slice", 2, 5, true, {0}, 3},
      // Travel against the slices tries the farthest offset first, so the jump keeps its length.
      {"against the slices", 2, -5, false, {0}, -5},
      {"slice of no branch", 25, 5, false, {9}, 5},
  };
  for (const Case& c : cases) {
    track.backwards = c.backwards;
    // The track is shared by the cases, so junctions left by the one before must be cleared.
    track.slice_junction.assign(20, std::nullopt);
    // Here 0 is a junction index. What marks the junction is that the optional holds a value.
    for (const auto e : c.junction_ends) track.slice_junction[e] = 0;
    EXPECT_EQ(cam::spline_jump_length(track, c.car, c.n), c.expected) << c.name;
  }
}

TEST(RaceCameraPlacement, TracksideAimModes) {
  struct Case {
    const char* name;
    cam::TracksideAim aim;
    bool scene_camera;
    Vec3 eye, target;
    bool chase;
    float near;
  };
  const Vec3 north{0.0f, 0.0f, 1.0f};
  // Unlike the car's position and every fixed-direction target, so a match can only come from the
  // kept aim.
  const Vec3 last_target{5.0f, 5.0f, 5.0f};
  // A fixed direction aims 20 ahead of the eye: (10, 0, 0) + 20 * (0, 0, 1) = (10, 0, 20). The
  // trackside camera supplies its own near distance of 0.25; aim mode 2 passes over that camera,
  // and its near distance gives way to 0.5.
  const Case cases[] = {
      {"at the car", {0, false, north, 0.25f}, false, {10.0f, 0.0f, 0.0f}, {}, true, 0.25f},
      {"fixed direction", {1, false, north, 0.25f}, false, {10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 20.0f}, false, 0.25f},
      {"fixed direction over keep-aim", {1, true, north, 0.25f}, false, {10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 20.0f},
       false, 0.25f},
      {"keep-aim", {0, true, north, 0.25f}, false, {10.0f, 0.0f, 0.0f}, last_target, false, 0.25f},
      {"no camera: the scene's", {2, false, north, 0.25f}, true, {0.0f, 0.0f, 30.0f}, {}, true, 0.5f},
      {"no camera, no scene camera", {2, false, north, 0.25f}, false, {0.0f, 2.3f, -7.5f}, {0.0f, 0.9f, 0.0f}, false,
       0.5f},
  };
  for (const Case& c : cases) {
    AppState app;
    auto& tc = app.race.trackside_cameras.emplace();
    tc.camera.fixed = 1;
    tc.camera.fixed_point = {10.0f, 0.0f, 0.0f};
    // Without lift the eye equals fixed_point exactly, which the exact comparison below relies on.
    tc.camera.lift = 0.0f;
    if (c.scene_camera) {
      tc.descriptions.resize(1);
      tc.descriptions[0].point = {0.0f, 0.0f, 30.0f};
    }
    cam::PlacementInput in;
    in.view = cam::TVCam;
    in.requested = cam::TVCam;
    in.smoothing = 1;
    in.last_target = last_target;
    in.trackside_aim = c.aim;
    // Called directly, without build_camera, so last_target and the aim can be set freely and need
    // no earlier ticks.
    const cam::Placement p = cam::place_camera(app, app.race.camera_context.state, in);
    EXPECT_EQ(p.eye, c.eye) << c.name;
    EXPECT_EQ(p.target, c.target) << c.name;
    EXPECT_EQ(p.chase, c.chase) << c.name;
    EXPECT_FLOAT_EQ(p.near, c.near) << c.name;
  }
}

// ---- helpers ----

TEST(RaceCameraHelpers, QuatMulAndBlendPose) {
  const cam::Quat a{0.0f, 0.70710677f, 0.0f, 0.70710677f};  // 90 degrees about y
  // Two turns of 90 degrees make 180 about y, which is (0, 1, 0, 0).
  const cam::Quat aa = cam::quat_mul(a, a);
  EXPECT_NEAR(aa.y, 1.0f, 1e-6f);
  EXPECT_NEAR(aa.w, 0.0f, 1e-6f);
  const cam::Pose cur{{1.0f, 0.0f, 0.0f}, aa};
  const cam::Pose prev{{0.0f, 0.0f, 0.0f}, {}};
  const auto half = cam::blend_pose(prev, cur, 0.5f);
  EXPECT_NEAR(half.position.x, 0.5f, 1e-6f);
  // Halfway between no turn and 180 degrees is 90, so y is sin(45) = 0.7071, the same as in a.
  EXPECT_NEAR(half.orientation.y, a.y, 1e-5f);
  // Compares exactly, because an unblended pose must come back as it was given, not rebuilt with
  // rounding.
  const auto same = [](const cam::Pose& p, const cam::Pose& q) {
    return p.position == q.position && p.orientation.x == q.orientation.x && p.orientation.y == q.orientation.y &&
           p.orientation.z == q.orientation.z && p.orientation.w == q.orientation.w;
  };
  EXPECT_TRUE(same(cam::blend_pose(std::nullopt, cur, 0.5f), cur));
  // The distance runs from x = -4 to x = 1. Past such a jump the current pose is used whole, while
  // the pair above, 1 apart, does blend.
  const cam::Pose far{{-4.0f, 0.0f, 0.0f}, {}};  // 5 away: no blend
  EXPECT_TRUE(same(cam::blend_pose(far, cur, 0.5f), cur));
}

TEST(RaceCameraHelpers, WanderHoldsThreeToSixTicksAndPausesTheOffset) {
  cam::WanderState s;
  // A fixed starting value makes every run of the test see the same sequence.
  std::uint32_t word = 12345;
  for (std::int32_t t = 1; t < 200; ++t) {
    cam::replay_aim_wander(s, t, 40.0f, 0.005f, false, word);
    EXPECT_GE(s.hold, 3);
    EXPECT_LE(s.hold, 6);
  }
  const Vec3 before = s.current;
  // Tick 1000 is far past any hold that began before 200, so an unpaused call would be due for a
  // change. The true argument is what keeps the offset still.
  cam::replay_aim_wander(s, 1000, 40.0f, 0.005f, true, word);
  EXPECT_EQ(s.current, before);
}

}  // namespace
}  // namespace race_camera_test
