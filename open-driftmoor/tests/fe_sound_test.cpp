// The menus' clicks on the audio engine's recorded command ring: the first
// click opens the output and the bank, the bank follows the quality, the
// volume follows the effects level and the bank's level, a failed start is
// tried again, and a scripted run stays silent.
#include <gtest/gtest.h>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_capture.hpp"

namespace fe_sound_test {

namespace au = open_driftmoor::app::audio;
namespace ka = kvq_audio;
using open_driftmoor::app::state::AppState;

struct ClickLoaders : open_driftmoor::app::race_start::audio::RaceAudioLoaders {
  bool no_device = false;
  bool no_music = false;
  int outputs = 0;
  int musics = 0;
  race_capture::Capture capture;
  std::expected<ka::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    ++outputs;
    if (no_device) return std::unexpected(kvq_base::Error("no audio device"));
    ka::mixer::output::AudioOutput out;
    out.handle = capture.audio.handle;
    return out;
  }
  std::expected<ka::music::player::MusicPlayer, kvq_base::Error> music(const std::filesystem::path&,
                                                                       const std::filesystem::path&,
                                                                       const ka::music::AudioSettings&, bool) override {
    ++musics;
    if (no_music) return std::unexpected(kvq_base::Error("no music archive"));
    ka::music::player::MusicPlayer p;
    p.songs = {"game-a", "menu-b", "menu-c"};
    return p;
  }
  // Only the starts of patches: the quality set-up posts its own commands.
  std::vector<std::string> starts() {
    std::vector<std::string> out;
    for (auto& t : capture.pop_texts())
      if (t.starts_with("4 ")) out.push_back(t.substr(t.find(" v=") + 1, 7));
    return out;
  }
};

struct FeSound : ::testing::Test {
  kvq_testkit::TempDir dir;
  AppState app;
  ClickLoaders loaders;
  std::filesystem::path sounds = dir.path() / "GameData" / "Sounds";
  FeSound() {
    app.game_data_root = dir.path();
    // fesfx with thirteen slots, lilfesfx with the first three only.
    std::vector<std::uint32_t> all(13), few{0, 1, 2};
    for (std::uint32_t i = 0; i < 13; ++i) all[i] = i;
    kvq_testkit::car::write_bytes(sounds / "fesfx.bnk", kvq_testkit::tone_slot_bank(all, 13, 50, 4000, 2));
    kvq_testkit::car::write_bytes(sounds / "lilfesfx.bnk", kvq_testkit::tone_slot_bank(few, 13, 50, 4000, 2));
    au::set_fe_audio_loaders(&loaders);
  }
  ~FeSound() override { au::set_fe_audio_loaders(nullptr); }
  void level_file(std::uint32_t fe_level) {
    std::vector<std::uint32_t> levels(15, 127);
    levels[2] = fe_level;
    kvq_testkit::car::write_bytes(sounds / "game.spl", kvq_testkit::spl_file(levels));
  }
};

TEST_F(FeSound, TheFirstClickOpensOutputAndBankLaterClicksOnlyPost) {
  au::play_fe_sound(app, 5);
  EXPECT_EQ(loaders.outputs, 1);
  ASSERT_TRUE(app.fe_audio.bank);
  // No level file: the front-end level is 127, and 127 x 127 x 127 x 85 >> 21 = 83.
  EXPECT_EQ(loaders.starts(), std::vector<std::string>{"v=0.654"});
  au::play_fe_sound(app, 6);
  au::play_fe_sound(app, 6);
  EXPECT_EQ(loaders.outputs, 1);
  EXPECT_EQ(loaders.starts().size(), 2u);
}

TEST_F(FeSound, TheBankFollowsTheQualityAndQualityThreeIsSilent) {
  app.prepared.config.audio.quality = 1;
  au::play_fe_sound(app, 7);
  EXPECT_EQ(loaders.starts().size(), 1u);
  // Quality 2: the small bank, which has no slot 7.
  app.prepared.config.audio.quality = 2;
  au::play_fe_sound(app, 7);
  EXPECT_TRUE(loaders.starts().empty());
  au::play_fe_sound(app, 1);
  EXPECT_EQ(loaders.starts().size(), 1u);
  app.prepared.config.audio.quality = 3;
  au::play_fe_sound(app, 1);
  EXPECT_TRUE(loaders.starts().empty());
  EXPECT_TRUE(app.fe_audio.bank);
}

TEST_F(FeSound, VolumesOfTheLevelsAndLevelWords) {
  struct Case {
    std::uint8_t sfx;
    std::uint32_t bank;
    float volume;
  };
  const Case cases[] = {
      {127, 127, 83.0f / 127.0f}, {0, 127, 0.0f},  {127, 194, 126.0f / 127.0f}, {127, 195, 1.0f},
      {127, 65536, 1.0f},         {127, 3133, 1.0f}, {64, 127, 21.0f / 127.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(au::fe_sound_volume(c.sfx, c.bank), c.volume) << int(c.sfx) << " " << c.bank;
  // Through the click: level 0 still starts the sound; a level word of 65,536 plays at 1.
  app.audio_levels.sfx_level = 0;
  au::play_fe_sound(app, 0);
  EXPECT_EQ(loaders.starts(), std::vector<std::string>{"v=0.000"});
  app.fe_audio.bank.reset();
  level_file(65536);
  app.audio_levels.sfx_level = 127;
  au::play_fe_sound(app, 0);
  EXPECT_EQ(loaders.starts(), std::vector<std::string>{"v=1.000"});
}

TEST_F(FeSound, AMissingSlotOrBankIsSilentAndAMissingDeviceIsTriedAgain) {
  kvq_testkit::LogCapture log;
  au::play_fe_sound(app, 40);
  EXPECT_TRUE(loaders.starts().empty());
  EXPECT_EQ(log.count({"WARN"}), 0u);

  std::filesystem::remove(sounds / "fesfx.bnk");
  app.fe_audio.bank.reset();
  au::play_fe_sound(app, 1);
  EXPECT_EQ(log.count("front-end sounds unavailable"), 1u);

  AppState other;
  other.game_data_root = dir.path();
  loaders.no_device = true;
  au::play_fe_sound(other, 1);
  au::play_fe_sound(other, 1);
  EXPECT_EQ(log.count("audio disabled"), 2u);
  EXPECT_FALSE(other.fe_audio.output);
}

TEST_F(FeSound, AScriptedRunOpensNoAudio) {
  app.options.screenshot = std::string("shot.png");
  au::play_fe_sound(app, 5);
  EXPECT_EQ(loaders.outputs, 0);
  EXPECT_FALSE(app.fe_audio.bank);
}

// The front-end frame's sound start and clock, called every frame.
TEST_F(FeSound, TheFramesSoundStartAsksOnceAndTheClockRuns) {
  kvq_testkit::LogCapture log;
  namespace mp = ka::music::player;
  // The first frame opens the output and the music and selects the menus' songs.
  au::fe_audio_and_clock(app);
  EXPECT_EQ(loaders.outputs, 1);
  ASSERT_TRUE(app.fe_audio.music);
  EXPECT_EQ(app.fe_audio.music->order_len, 2u);  // "Menu*": the two menu songs
  // Later frames leave the choice to the screens and the music panel.
  app.fe_audio.music->order_len = 0;
  for (int i = 0; i < 3; ++i) au::fe_audio_and_clock(app);
  EXPECT_EQ(app.fe_audio.music->order_len, 0u);
  EXPECT_EQ(loaders.outputs, 1);
  EXPECT_EQ(loaders.musics, 1);

  // No device: one try and one warning however many frames run; a click
  // still tries again.
  AppState silent;
  silent.game_data_root = dir.path();
  loaders.no_device = true;
  for (int i = 0; i < 60; ++i) au::fe_audio_and_clock(silent);
  EXPECT_EQ(loaders.outputs, 2);
  EXPECT_EQ(log.count("audio disabled"), 1u);
  au::play_fe_sound(silent, 1);
  EXPECT_EQ(loaders.outputs, 3);
  EXPECT_EQ(log.count("audio disabled"), 2u);
  // The device back: a click opens it, and the frames go on from there.
  loaders.no_device = false;
  au::play_fe_sound(silent, 1);
  ASSERT_TRUE(silent.fe_audio.output);
  au::fe_audio_and_clock(silent);
  EXPECT_EQ(loaders.outputs, 4);
  EXPECT_FALSE(silent.fe_audio.output_failed_logged);

  // No music archive: asked once by the frames, the output opened once.
  AppState mute;
  mute.game_data_root = dir.path();
  loaders.no_music = true;
  const int musics = loaders.musics;
  for (int i = 0; i < 30; ++i) au::fe_audio_and_clock(mute);
  EXPECT_EQ(loaders.musics, musics + 1);
  EXPECT_EQ(log.count("music unavailable"), 1u);
  EXPECT_TRUE(mute.fe_audio.output);
  EXPECT_EQ(loaders.outputs, 5);
}

TEST_F(FeSound, WhileAMoviePlaysOrAScriptedRunWaitsNoSoundStartsButTheClockRuns) {
  app.fe.fe_start_time = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  app.window_loop.movie.emplace();
  au::fe_audio_and_clock(app);
  EXPECT_EQ(loaders.outputs, 0);
  EXPECT_GE(app.fe_music.fe_ticks, 256u);
  EXPECT_LT(app.fe_music.fe_ticks, 256u + 128u);
  app.window_loop.movie.reset();
  app.options.screenshot = std::string("shot.png");
  au::fe_audio_and_clock(app);
  EXPECT_EQ(loaders.outputs, 0);
  // A start in the future reads as 0.
  app.fe.fe_start_time = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  au::fe_audio_and_clock(app);
  EXPECT_EQ(app.fe_music.fe_ticks, 0u);
}

// With a tick-clocked dump the menus' frames write their mix: one tick's
// share for each whole 1/64 s of the frames added up; a dump clocked by the
// posts takes nothing from them.
TEST_F(FeSound, TheMenusFramesClockATickDump) {
  namespace out = ka::mixer::output;
  for (const bool tick_clock : {true, false}) {
    SCOPED_TRACE(tick_clock);
    AppState menus;
    const auto path = dir.path() / (tick_clock ? "ticks.raw" : "posts.raw");
    auto [handle, rt] = ka::mixer::rt_cmd::new_mixer(out::kOfflineRate, true);
    handle->offline->tick_clock = tick_clock;
    handle->offline->dump = std::make_shared<out::DumpFile>(path);
    const std::uint64_t rate = handle->offline->rt->rate_or_default();
    out::AudioOutput output;
    output.handle = handle;
    menus.fe_audio.output = std::move(output);
    au::dump_fe_audio(menus, 15);  // under one tick
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    for (int i = 0; i < 63; ++i) au::dump_fe_audio(menus, 16);  // 1023 ms: 65 ticks
    const std::uint64_t ticks = tick_clock ? 65 : 0;
    EXPECT_EQ(menus.fe_audio.dump_ticks, ticks);
    EXPECT_EQ(std::filesystem::file_size(path), ((rate * ticks) >> 6) * 4);
  }
  // No output: nothing to do.
  au::dump_fe_audio(app, 1000);
  EXPECT_EQ(app.fe_audio.dump_ticks, 0u);
}

}  // namespace fe_sound_test
