/*
 * Checks photo mode in two halves: the mode itself (pose arithmetic, camera stepping, key
 * handling, entering and leaving) and the stills it saves (file names, the PNG writer, the notice
 * shown to the player). The pure functions are called directly, while the rest run on a paused
 * fixture race whose photo controls and window loop hold the shared state. A still goes from a
 * frame read-back to a writer, whose outcome comes back over a channel and may replace the notice.
 * The last test needs a real headless GPU device, since the plain headless front yields no pixels.
 */
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/photo/mode.hpp"
#include "open_driftmoor/app/photo/still.hpp"
#include "open_driftmoor/app/state.hpp"
#include "gpu_front.hpp"
#include "race_fixture.hpp"

namespace photo_mode_test {
namespace {

namespace pm = open_driftmoor::app::photo::mode;
namespace ps = open_driftmoor::app::photo::still;
namespace ts = open_driftmoor::testing;
namespace settings = kvq_game::enhanced::settings;
using open_driftmoor::app::photo::PhotoInput;
using open_driftmoor::app::photo::PhotoPose;
using open_driftmoor::app::state::AppState;
using K = kvq_platform::keys::KeyCode;
using kvq_renderer::camera::Camera;

// The lookup result is dereferenced unchecked, so the id must name an existing row.
void set_level(AppState& app, std::string_view id, std::uint8_t level) {
  app.enhancements.level[*settings::find_enhancement_row(id)] = level;
}

// A small race without a track world, with a headless front and a camera of known values. The eye,
// the field of view and slice 7 are distinctive, so a test can tell a restored camera from a
// default one.
struct PhotoRace {
  AppState app;
  PhotoRace() {
    ts::build_race(app, {.opponents = 1, .track_world = false});
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    auto& cam = app.scene_state.camera;
    cam.eye = {1.0f, 2.0f, 3.0f};
    cam.target = {1.0f, 2.0f, 13.0f};
    cam.up = {0.0f, 1.0f, 0.0f};
    cam.fov = 0.9f;
    app.scene_state.camera_slice = 7;
  }
};

TEST(PhotoMode, PoseFromCameraAndBack) {
  Camera c;
  c.eye = {0, 0, 0};
  c.target = {1, 0, 1};
  c.up = {0, 1, 0};
  c.fov = 0.8f;
  const PhotoPose p = pm::camera_to_photo_pose(c);
  // The target lies equally far along x and z, which is a yaw of 45 degrees; yaw 0 looks along +z.
  EXPECT_NEAR(p.yaw, std::numbers::pi_v<float> / 4, 1e-6f);
  EXPECT_NEAR(p.pitch, 0.0f, 1e-6f);
  EXPECT_NEAR(p.roll, 0.0f, 1e-6f);
  const Camera back = pm::photo_pose_camera(p, c);
  // The rebuilt target sits one unit from the eye, not at the old distance: (1, 0, 1) has length
  // 1.414, so x becomes 0.707.
  EXPECT_NEAR(back.target[0], std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(back.up[1], 1.0f, 1e-5f);
  // Straight down, an up vector of zero, the eye at the target.
  c.target = {0, -5, 0};
  // With no up vector there is nothing to measure roll against, so it must come out as exactly 0.
  c.up = {0, 0, 0};
  const PhotoPose down = pm::camera_to_photo_pose(c);
  EXPECT_NEAR(down.pitch, -std::numbers::pi_v<float> / 2, 1e-5f);
  EXPECT_EQ(down.roll, 0.0f);
  // A view direction of zero length must give plain zeros; a NaN from normalising it would fail
  // these comparisons.
  c.target = c.eye;
  const PhotoPose none = pm::camera_to_photo_pose(c);
  EXPECT_EQ(none.yaw, 0.0f);
  EXPECT_EQ(none.pitch, 0.0f);
}

TEST(PhotoMode, CameraStepClampsAndWraps) {
  PhotoPose p;
  p.fov = 1.0f;
  PhotoInput in;
  in.forward = 1.0f;
  // Half a second counts as 0.1 s: 0.8 units at the normal speed.
  pm::step_photo_camera(p, 0.5f, in);
  // The step is capped at 0.1 s, so a long frame cannot throw the camera far: 0.1 s at 8 units per
  // second is 0.8.
  EXPECT_NEAR(p.position[2], 0.8f, 1e-5f);
  in.fast = 1;
  in.slow = 1;  // fast wins
  pm::step_photo_camera(p, 0.1f, in);
  // The fast speed is 40 units per second: 0.8 + 0.1 * 40 = 4.8.
  EXPECT_NEAR(p.position[2], 4.8f, 1e-4f);
  PhotoPose q;
  q.yaw = -0.1f;
  q.pitch = 3.0f;
  q.roll = 3.2f;
  q.fov = 5.0f;
  // Even a step of no time and no input brings the pose into range. Yaw wraps into 0 to 2 pi and
  // roll into -pi to pi, while pitch and field of view clamp, here to 89 and 110 degrees in
  // radians.
  pm::step_photo_camera(q, 0.0f, PhotoInput{});
  EXPECT_NEAR(q.yaw, 2 * std::numbers::pi_v<float> - 0.1f, 1e-5f);
  EXPECT_FLOAT_EQ(q.pitch, 1.553343f);
  EXPECT_NEAR(q.roll, 3.2f - 2 * std::numbers::pi_v<float>, 1e-5f);
  EXPECT_FLOAT_EQ(q.fov, 1.9198622f);
}

TEST(PhotoMode, ParseTrimmedFloat) {
  struct Case {
    std::string_view text;
    bool valid;
    float value;
  };
  // Blanks around the number are dropped, but the rest must parse whole: "1.5x" fails although it
  // starts with a number.
  for (const Case c : {Case{" 2.5\t", true, 2.5f}, Case{"12", true, 12.0f}, Case{"-0.5", true, -0.5f},
                       Case{"", false, 0.0f}, Case{"  ", false, 0.0f}, Case{"1.5x", false, 0.0f},
                       Case{"x", false, 0.0f}}) {
    const auto [valid, value] = pm::parse_trimmed_f32(c.text);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(PhotoMode, KeyKNeedsThePauseMenuAndLeavingRestores) {
  PhotoRace r;
  auto& app = r.app;
  // Racing: K does nothing.
  EXPECT_FALSE(pm::photo_mode_key(app, K::KeyK, true, false));
  EXPECT_FALSE(app.window_loop.photo.on);
  app.race.pause.paused = true;
  // The last two arguments are pressed and repeat; a held key must not enter the mode.
  EXPECT_FALSE(pm::photo_mode_key(app, K::KeyK, true, true));  // a repeat
  EXPECT_TRUE(pm::photo_mode_key(app, K::KeyK, true, false));
  ASSERT_TRUE(app.window_loop.photo.on);
  const auto& p = app.photo_controls;
  EXPECT_FLOAT_EQ(p.aperture, 2.8f);
  EXPECT_TRUE(p.hint_shown);
  ASSERT_TRUE(p.pose);
  EXPECT_EQ(p.pose->position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_GE(p.focus_distance, 0.3f);
  // A second entry is refused.
  EXPECT_FALSE(pm::enter_photo_mode(app));
  // The frame draws from the pose; leaving gives the camera and slice back.
  app.photo_controls.pose->position = {9.0f, 9.0f, 9.0f};
  // This phase copies the pose into the scene camera, overwriting the race's view; that is why
  // entering has to save the old one.
  pm::photo_camera_phase(app);
  EXPECT_EQ(app.scene_state.camera.eye, (std::array<float, 3>{9.0f, 9.0f, 9.0f}));
  // Stands for a slice changed during photo mode; leaving must put back the saved 7.
  app.scene_state.camera_slice = 99;
  EXPECT_TRUE(pm::photo_mode_key(app, K::Escape, true, false));
  EXPECT_FALSE(app.window_loop.photo.on);
  EXPECT_EQ(app.scene_state.camera.eye, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(app.scene_state.camera_slice, std::optional<std::uint64_t>{7});
  // Escape leaves photo mode only, and the race stays paused beneath it.
  EXPECT_TRUE(app.race.pause.paused);
}

TEST(PhotoMode, PauseMenuItemAndQuitConfirmation) {
  PhotoRace r;
  auto& app = r.app;
  app.race.pause.paused = true;
  // An open quit confirmation blocks the pause menu's entry even though the race is paused.
  app.replay_state.pause_menu.pause_confirm = true;
  open_driftmoor::app::camera::enter_photo_mode(app);
  EXPECT_FALSE(app.window_loop.photo.on);
  app.replay_state.pause_menu.pause_confirm = false;
  open_driftmoor::app::camera::enter_photo_mode(app);
  EXPECT_TRUE(app.window_loop.photo.on);
  // No renderer front: refused.
  PhotoRace r2;
  r2.app.front.reset();
  // Paused as required, so the absent front is the only reason left for the refusal.
  r2.app.race.pause.paused = true;
  EXPECT_FALSE(pm::enter_photo_mode(r2.app));
}

TEST(PhotoMode, KeysWhileActive) {
  PhotoRace r;
  auto& app = r.app;
  app.race.pause.paused = true;
  ASSERT_TRUE(pm::enter_photo_mode(app));
  auto& p = app.photo_controls;
  // Digit6 cycles the still size; any key is consumed, releases too.
  for (std::uint8_t want : {1, 2, 0}) {
    EXPECT_TRUE(pm::photo_mode_key(app, K::Digit6, true, false));
    EXPECT_TRUE(pm::photo_mode_key(app, K::Digit6, false, false));
    EXPECT_EQ(p.still_scale_index, want);
  }
  EXPECT_TRUE(pm::photo_mode_key(app, K::KeyW, true, false));
  EXPECT_TRUE(p.held_keys.contains(K::KeyW));
  EXPECT_TRUE(pm::photo_mode_key(app, K::KeyW, false, false));
  EXPECT_FALSE(p.held_keys.contains(K::KeyW));
  // E7 off: F and Digit5 do nothing; on: they act.
  set_level(app, "E7", 0);
  // A marker value, so that any refocusing shows up as a change.
  p.focus_distance = 123.0f;
  pm::photo_mode_key(app, K::KeyF, true, false);
  pm::photo_mode_key(app, K::Digit5, true, false);
  EXPECT_FALSE(p.f_flag);
  EXPECT_EQ(p.focus_distance, 123.0f);
  set_level(app, "E7", 1);
  pm::photo_mode_key(app, K::KeyF, true, false);
  pm::photo_mode_key(app, K::Digit5, true, false);
  EXPECT_TRUE(p.f_flag);
  EXPECT_NE(p.focus_distance, 123.0f);
  // KeyR gives the entry pose back; Tab, H and Enter flip their flags.
  const auto entry = *p.pose;
  p.pose->yaw += 1.0f;
  pm::photo_mode_key(app, K::KeyR, true, false);
  EXPECT_EQ(*p.pose, entry);
  pm::photo_mode_key(app, K::Tab, true, false);
  EXPECT_FALSE(p.hint_shown);
  pm::photo_mode_key(app, K::KeyH, true, false);
  EXPECT_TRUE(p.h_flag);
  pm::photo_mode_key(app, K::NumpadEnter, true, false);
  // The key only raises a request; no still is taken here.
  EXPECT_TRUE(p.still_request);
}

TEST(PhotoStill, FileNames) {
  using namespace std::chrono;
  const sys_seconds t = sys_days{year{2024} / 1 / 5} + hours{7} + minutes{8} + seconds{9};
  // Each character outside the allowed set becomes one underscore, so " #" gives two. The scale
  // and the number close the name.
  EXPECT_EQ(ps::still_file_name("Alpine Pass #2", t, 2, 3),
            "TorvaneDriftmoor_Alpine_Pass__2_2024-01-05_07-08-09_2x_3.png");
  // Three accented letters of two UTF-8 bytes each give three underscores: one per character, not
  // per byte.
  EXPECT_EQ(ps::still_file_track_name("\xC3\xA9\xC3\xA0\xC3\xBC"), "___");
  EXPECT_EQ(ps::still_file_track_name(""), "track");
  // Dots and slashes are replaced too, so a track name cannot add a folder to the path.
  EXPECT_EQ(ps::still_file_track_name("../x"), "___x");
  // Times before 1970 are held at the epoch.
  EXPECT_EQ(ps::utc_file_time(system_clock::time_point{} - hours{5}), "1970-01-01_00-00-00");
}

TEST(PhotoStill, WriterWritesAPngOrReportsTheFailure) {
  kvq_testkit::TempDir dir;
  // The pixels are RGB, three bytes each, so the buffer must hold width * height * 3. The "deep"
  // folder does not exist yet and the writer has to create it.
  ps::StillJob job{dir.path() / "deep" / "a.png", std::vector<std::uint8_t>(1280 * 800 * 3, 0x40), 1280, 800};
  const auto ok = ps::still_writer_main(job);
  EXPECT_TRUE(ok.written);
  std::ifstream in(job.path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto header = kvq_platform::image::read_png_header(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 1280u);
  EXPECT_EQ(header->height, 800u);
  // After a successful write only the final name remains, not the temporary one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "deep" / "a.png.tmp"));
  // A folder that is a file cannot be made.
  dir.write("file", "x");
  job.path = dir.path() / "file" / "b.png";
  const auto bad = ps::still_writer_main(job);
  // The failure comes back in the outcome, with a text, rather than as an exception.
  EXPECT_FALSE(bad.written);
  EXPECT_FALSE(bad.error.empty());
}

TEST(PhotoStill, HeadlessStillGivesTheFailureNotice) {
  PhotoRace r;
  ps::capture_photo_still(r.app, 1);
  ASSERT_TRUE(r.app.photo_controls.notice);
  EXPECT_EQ(r.app.photo_controls.notice->first, ps::kNotSavedLabel);
  // A failed capture does not use up a still number.
  EXPECT_EQ(r.app.photo_controls.still_counter, 0u);
  // No front: nothing, no notice.
  PhotoRace none;
  none.app.front.reset();
  ps::capture_photo_still(none.app, 1);
  EXPECT_FALSE(none.app.photo_controls.notice);
}

TEST(PhotoStill, AFailedWriterTurnsTheNotice) {
  PhotoRace r;
  auto& p = r.app.photo_controls;
  auto [tx, rx] = kvq_base::Channel<open_driftmoor::app::photo::StillOutcome>::open();
  // A default thread id matches no running thread, so the entry exercises the channel alone.
  p.writers.emplace_back(std::thread::id{}, std::move(rx));
  // The notice already says "saved" while the writer is still busy, which is why a later failure
  // has to replace it.
  p.notice = {"saved: x.png (1x1)", std::chrono::steady_clock::now()};
  ps::drain_still_outcomes(r.app, std::chrono::steady_clock::now());
  EXPECT_EQ(p.writers.size(), 1u);  // nothing yet
  tx.send({"x.png", false, "disk full"});
  ps::drain_still_outcomes(r.app, std::chrono::steady_clock::now());
  EXPECT_TRUE(p.writers.empty());
  EXPECT_EQ(p.notice->first, ps::kNotSavedLabel);
}

// Lavapipe: a scripted still is the frame's read-back on disk when the call
// returns; normal stills go to writer threads, one each.
TEST(PhotoStill, StillsOnTheHeadlessDevice) {
  auto front = ts::headless_gpu_front(64, 48);
  ASSERT_TRUE(front) << front.error().full_message();
  PhotoRace r;
  auto& app = r.app;
  app.front = std::move(*front);
  app.scene_state.scene.clear_colour = {0.25, 0.5, 0.75, 1.0};
  kvq_testkit::TempDir dir;
  // A scripted still is written before the call returns, so the folder can be listed at once.
  app.photo_controls.scripted_still = true;
  ps::capture_photo_still(app, 1, dir.path());
  ASSERT_TRUE(app.photo_controls.notice);
  EXPECT_TRUE(app.photo_controls.notice->first.starts_with("saved: TorvaneDriftmoor_"));
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto image = kvq_platform::image::decode_png_rgba(bytes);
  ASSERT_TRUE(image);
  const auto& size = app.photo_controls.notice->first;
  // The still has its own size, independent of the 64x48 front.
  EXPECT_NE(size.find("(1280x800)"), std::string::npos) << size;
  auto& f = *app.front;
  auto scene = app.scene_state.scene;
  scene.sprites.clear();  // a still keeps only the HUD's sprites, none here
  const auto want = kvq_renderer::front::read_frame_pixels(f, scene, app.scene_state.camera, image->width,
                                                           image->height);
  ASSERT_TRUE(want);
  // Alpha is dropped on both sides because the still is saved as RGB.
  EXPECT_EQ(ps::rgba_to_rgb(image->pixels), ps::rgba_to_rgb(*want));

  app.photo_controls.scripted_still = false;
  ps::capture_photo_still(app, 1, dir.path());
  ps::capture_photo_still(app, 1, dir.path());
  // The first writer may have reported already (it is then joined); the last has not been asked.
  EXPECT_GE(app.photo_controls.writers.size(), 1u);
  // Each running writer has an entry in both lists, its channel in one and its thread in the
  // other, and they must shrink together.
  EXPECT_EQ(app.photo_controls.writers.size(), app.window_loop.pending_writers.size());
  EXPECT_EQ(app.photo_controls.still_counter, 3u);
  // Join before counting, since a file may not have its final name until its writer ends. The
  // temporary folder is also removed before the race is destroyed.
  for (auto& t : app.window_loop.pending_writers) t.join();
  app.window_loop.pending_writers.clear();
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
  // One scripted and two threaded stills, possibly within the same second, must not overwrite each
  // other.
  EXPECT_EQ(count, 3u);
}

}  // namespace
}  // namespace photo_mode_test
