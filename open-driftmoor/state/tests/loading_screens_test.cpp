/*
 * Checks the loading screens before and after a race: the logical layout size, the switches for a
 * wait and a saved still, the stepped race loading screen and the one shown on the way back to the
 * front end. LoadingRig supplies art, screens, renderer front and host to the drawing tests, and
 * its sleep moves an invented clock, so waits take no real time. A race loading screen has to be
 * opened by step 0 before other steps draw. FakeFeAudio records the order in which the sound is
 * brought back.
 */
#include "open_driftmoor/app/loading.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/loading_art.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace loading_screens_test {

using namespace open_driftmoor::app::loading;
using kvq_platform::env::Environment;
namespace fs = std::filesystem;
namespace art = kvq_testkit::loading_art;

TEST(LoadingScreens, LogicalSizeFromTheSurfaceTheWindowAndTheOverride) {
  auto front = kvq_renderer::front::new_headless_front(1920, 1080);
  // Read and written by the calls: a window factor is stored here, and a case without one uses
  // what an earlier case left. The order of the cases therefore matters.
  float remembered = 1.0f;
  struct Case {
    std::uint32_t sw, sh;
    std::optional<LayoutOverride> over;
    std::optional<float> window;
    std::uint32_t w, h;
  };
  // The size is the surface divided by the factor, rounded and never below 1. An override replaces
  // surface and window factor together: 640 / 0.5 = 1280 and 480 / 0.5 = 960, with the window's
  // 3.0 ignored.
  const Case cases[] = {
      {0, 0, std::nullopt, 1.0f, 1, 1},
      {1920, 1080, std::nullopt, 0.5f, 1920, 1080},  // below 1 counts as 1
      {1920, 1080, std::nullopt, 2.0f, 960, 540},
      {1920, 1080, std::nullopt, std::nullopt, 960, 540},  // the remembered factor
      {1001, 1080, std::nullopt, 2.0f, 501, 540},           // 500.5 away from zero
      {1920, 1080, LayoutOverride{640, 480, 0.5f}, 3.0f, 1280, 960},
      {1920, 1080, LayoutOverride{0, 0, 1.0f}, std::nullopt, 1, 1},
  };
  for (const auto& c : cases) {
    front.surface_width = c.sw;
    front.surface_height = c.sh;
    const auto [w, h] = logical_screen_size(front, c.over, c.window, remembered);
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh;
  }
  EXPECT_EQ(remembered, 2.0f);  // the override does not touch it
}

TEST(LoadingScreens, WaitSwitchValues) {
  // The whole text must be digits with at most one plus in front; otherwise the wait is the
  // default 3000. The number 18446744073709551616 is one too large for 64 bits, and the largest
  // that does fit falls back to 3000 as well.
  const struct {
    std::optional<std::string> raw;
    std::uint64_t ms;
  } cases[] = {{std::nullopt, 3000}, {"+250", 250}, {"250", 250}, {"0", 0}, {"250ms", 3000}, {"-5", 3000},
               {"", 3000}, {"+", 3000}, {"-", 3000}, {"++5", 3000}, {" 5", 3000}, {"\xFF", 3000},
               {"18446744073709551616", 3000}, {"18446744073709551615", 3000}};
  for (const auto& c : cases) EXPECT_EQ(loading_wait_ms(c.raw), c.ms) << c.raw.value_or("<unset>");
}

// The host points at this rig's own members and its lambdas capture this, so a rig must not be
// copied or moved once built. In a headless rig core stays null.
struct LoadingRig {
  kvq_testkit::TempDir dir;
  LoadingScreens screens;
  kvq_testkit::RecordingCore* core = nullptr;
  RendererFront front;
  RaceLoadingHost host;
  std::chrono::steady_clock::time_point clock{};
  int sleeps = 0;
  Environment env = Environment::from_map({});

  explicit LoadingRig(bool headless = false) {
    const auto fe = dir.path() / "FEData" / "Art";
    // The sprite counts in the tests rest on these numbers: 45 picture tiles plus the bar make 46,
    // and a text tile makes 47.
    kvq_testkit::car::write_bytes(fe / "era0.fsh", art::plain_tiles_fsh(45));
    kvq_testkit::car::write_bytes(fe / "loadtext.fsh", art::plain_tiles_fsh(2));
    if (headless) {
      front = kvq_renderer::front::new_headless_front(800, 600);
    } else {
      auto c = std::make_unique<kvq_testkit::RecordingCore>();
      core = c.get();
      front = kvq_renderer::front::front_with_core(std::move(c), 800, 600);
    }
    host.root = GameDataRoot{dir.path()};
    host.screens = &screens;
    host.env = &env;
    host.now = [this] { return clock; };
    host.sleep = [this](std::chrono::milliseconds d) {
      ++sleeps;
      clock += d;
    };
  }
};

TEST(RaceLoadingSteps, OnlyARunningScreenIsDrawn) {
  LoadingRig rig;
  kvq_testkit::LogCapture logs;
  show_race_loading_step(rig.host, rig.front, 3);
  EXPECT_EQ(rig.core->frames, 0u) << "a step before step 0";
  show_race_loading_step(rig.host, rig.front, 0);
  EXPECT_EQ(rig.core->frames, 1u);
  EXPECT_EQ(rig.screens.sprites.size(), 45u + 1u);
  // Makes the next encode fail; the step logs the error and returns, so loading can go on.
  rig.core->encode_errors.push_back(kvq_base::Error("device lost"));
  show_race_loading_step(rig.host, rig.front, 1);
  EXPECT_EQ(logs.count({"ERROR", "race loading screen render failed", "device lost"}), 1u);
  show_race_loading_step(rig.host, rig.front, 10);
  show_race_loading_step(rig.host, rig.front, 4);
  EXPECT_EQ(rig.core->frames, 2u);
  // With an empty environment none of these steps waits.
  EXPECT_EQ(rig.sleeps, 0);
}

// A still can end in three ways here: a headless renderer has no picture to save, a folder that
// does not exist cannot be written to, and the last case leaves a file. The wait is taken in all
// three.
TEST(RaceLoadingSteps, TheStillAfterItsWait) {
  struct Case {
    bool headless;
    const char* folder;  // below the rig's folder
    const char* expect;
  };
  for (const Case c : {Case{true, "", "loading still failed"}, Case{false, "missing/", "loading still failed"},
                       Case{false, "", "loading screen still written (KVQ_LOADING_SHOT)"}}) {
    LoadingRig rig(c.headless);
    const auto path = rig.dir.path() / (std::string(c.folder) + "still.png");
    rig.env = Environment::from_map(
        {{"KVQ_LOADING_SHOT", path.string()}, {"KVQ_LOADING_WAIT", "+250"}, {"KVQ_SHOT_SIZE", "64x48"}});
    kvq_testkit::LogCapture logs;
    show_race_loading_step(rig.host, rig.front, 0);
    show_race_loading_step(rig.host, rig.front, 9);
    // Twelve sleeps reach 240 ms, so a thirteenth is needed.
    EXPECT_EQ(rig.sleeps, 13) << "250 ms in steps of 20";
    EXPECT_EQ(logs.count(c.expect), 1u) << c.expect;
    if (c.headless) {
      EXPECT_EQ(logs.count("a headless renderer draws nothing"), 1u);
    }
    if (std::string(c.expect).starts_with("loading screen")) {
      std::ifstream f(path, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
      // The still has the size from KVQ_SHOT_SIZE, not that of the 800 x 600 surface.
      EXPECT_EQ(kvq_platform::image::read_png_header(bytes), (kvq_platform::image::PngHeader{64, 48}));
    }
  }
}

// Logs each call by name. The output counts as present only after a start that succeeded, so a
// failed start leaves has_output false for the calls that follow.
class FakeFeAudio final : public FeReturnAudio {
 public:
  bool output = false, music = false, output_fails = false;
  std::vector<std::string> calls;
  bool has_output() const override { return output; }
  std::optional<kvq_base::Error> start_output() override {
    calls.push_back("start");
    if (output_fails) return kvq_base::Error("no device");
    output = true;
    return std::nullopt;
  }
  void reopen_fe_sound() override { calls.push_back("reopen"); }
  bool has_music() const override { return music; }
  std::optional<kvq_base::Error> open_music() override {
    calls.push_back("music");
    music = true;
    return std::nullopt;
  }
  void settle_music_fade() override { calls.push_back("fade"); }
};

TEST(FeReturnLoading, SoundComesBackAndTheFrameIsDrawn) {
  LoadingRig rig;
  FakeFeAudio audio;
  // The third value picks the text, with 0 for none, and the fourth is scripted_frames_pending.
  FeLoadingHost host{rig.host.root, &rig.screens, 0, false, &audio, {}};
  show_fe_return_loading(host, &rig.front, 0);
  // The order is checked too: the output comes first, then the sounds that need it, then the
  // music, whose fade is settled last.
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"start", "reopen", "music", "fade"}));
  EXPECT_EQ(rig.core->frames, 1u);
  // Text 0: the picture and the bar; step 9's bar is 124 units.
  const auto sprites = fe_loading_sprites(host, &rig.front, 9);
  ASSERT_EQ(sprites.size(), 46u);
  // The bar is the last sprite. Its size is in units of the 480-high layout, so the factor turns
  // it back into layout units.
  EXPECT_FLOAT_EQ(sprites.back().size[0] * 480.0f, 124.0f);
}

TEST(FeReturnLoading, ScriptedFramesLeaveTheSoundAloneAndFailuresAreWarned) {
  LoadingRig rig;
  FakeFeAudio audio;
  FeLoadingHost host{rig.host.root, &rig.screens, 1, true, &audio, {}};
  show_fe_return_loading(host, &rig.front, 0);
  EXPECT_TRUE(audio.calls.empty());
  EXPECT_EQ(rig.core->frames, 1u);
  EXPECT_EQ(fe_loading_sprites(host, &rig.front, 0).size(), 47u);  // with the text tile
  host.scripted_frames_pending = false;
  audio.output_fails = true;
  kvq_testkit::LogCapture logs;
  show_fe_return_loading(host, &rig.front, 0);
  EXPECT_EQ(logs.count({"WARN", "open_driftmoor::app::audio", "audio disabled", "no device"}), 1u);
  // A failed start does not stop the sounds and the music from being reopened, but the fade is
  // left alone.
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"start", "reopen", "music"}));
  // No front: nothing drawn, nothing logged.
  FeLoadingHost bare{rig.host.root, &rig.screens, 0, true, nullptr, {}};
  show_fe_return_loading(bare, nullptr, 0);
  EXPECT_EQ(logs.count("ERROR"), 0u);
}

}  // namespace loading_screens_test
