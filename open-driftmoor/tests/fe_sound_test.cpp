// The menus' clicks on the audio engine's recorded command ring: the first
// click opens the output and the bank, the bank follows the quality, the
// volume follows the effects level and the bank's level, a failed start is
// tried again, and a scripted run stays silent.
#include <gtest/gtest.h>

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
  int outputs = 0;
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
    return ka::music::player::MusicPlayer{};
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

}  // namespace fe_sound_test
