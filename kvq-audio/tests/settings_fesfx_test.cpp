/*
 * Checks how the audio settings are read from key and value text, and how the front-end sound bank
 * is picked and loaded. The settings tests mostly feed small tables straight to the parser, and
 * one goes through a file in a temporary folder. The bank tests write small banks and level files,
 * then look at the loaded slots, the level, the log lines and the error text. A shared theme is
 * that bad settings text falls back to defaults, while a bad bank is an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvq_audio/fesfx.hpp"
#include "kvq_audio/music.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/sound.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace settings_fesfx_tests {

namespace music = kvq_audio::music;
namespace fesfx = kvq_audio::fesfx;
namespace tk = kvq_testkit;
using Table = kvq_formats::fetxt::FeTextTable;
using List = std::vector<std::uint64_t>;

List default_list() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }

TEST(AudioSettings, Playlist) {
  struct Case {
    Table table;
    List expected;
  };
  // Playlist entries are trimmed, a plus sign is accepted and unreadable entries are dropped; if
  // none is left, the eleven default songs are used. The song count then cuts the list: 4 keeps 0
  // to 3 and 0 empties it, while 20 exceeds the eleven songs and changes nothing. Negative or
  // unreadable counts are ignored.
  const std::vector<Case> cases{
      {{}, default_list()},
      {{{"playlist", "3, x, ,5 , +7"}}, {3, 5, 7}},
      {{{"playlist", "abc,def"}}, default_list()},
      {{{"numplaylistsongs", "4"}}, {0, 1, 2, 3}},
      {{{"numplaylistsongs", "0"}}, {}},
      {{{"numplaylistsongs", "20"}}, default_list()},
      {{{"numplaylistsongs", "-3"}}, default_list()},
      {{{"numplaylistsongs", "x"}}, default_list()},
      {{{"playlist", "9,8,7"}, {"numplaylistsongs", "+2"}}, {9, 8}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(music::audio_settings_from_table(cases[i].table).playlist, cases[i].expected) << i;
  }
  // Never more than 128 songs.
  std::string many;
  for (int i = 0; i < 200; ++i) many += std::to_string(i) + ",";
  EXPECT_EQ(music::audio_settings_from_table({{"playlist", many}}).playlist.size(), 128u);
  // A count of 150 does not lift the limit of 128.
  EXPECT_EQ(music::audio_settings_from_table({{"playlist", many}, {"numplaylistsongs", "150"}}).playlist.size(),
            128u);
}

TEST(AudioSettings, FlagLevelsAndQuality) {
  struct Case {
    std::string value;
    bool random;
  };
  // Just the exact text "0" turns the flag off. "00" and an empty value turn it on, but an absent
  // key leaves it off.
  for (const Case& c : std::vector<Case>{{"0", false}, {"00", true}, {"", true}, {"1", true}}) {
    EXPECT_EQ(music::audio_settings_from_table({{"randomplaylist", c.value}}).random, c.random) << c.value;
  }
  EXPECT_FALSE(music::audio_settings_from_table({}).random);

  struct Level {
    std::string value;
    std::uint8_t level;
  };
  // A level must be a whole number that fits a byte. "256", "-5", "+" and "12a" fall back to 127,
  // while "+5" and the bounds 0 and 255 are taken as they are.
  for (const Level& l : std::vector<Level>{{"200", 200}, {"256", 127}, {"+5", 5}, {"-5", 127}, {"+", 127},
                                           {"", 127}, {"12a", 127}, {"0", 0}, {"255", 255}}) {
    const auto s = music::audio_settings_from_table({{"musiclevel", l.value}, {"sfxlevel", l.value},
                                                     {"enginelevel", l.value}, {"speechlevel", l.value},
                                                     {"ambientlevel", l.value}});
    EXPECT_EQ(s.music, l.level) << l.value;
    EXPECT_EQ(s.sfx, l.level) << l.value;
    EXPECT_EQ(s.engine, l.level) << l.value;
    EXPECT_EQ(s.speech, l.level) << l.value;
    EXPECT_EQ(s.ambient, l.level) << l.value;
  }
  EXPECT_EQ(music::audio_settings_from_table({}).quality, 0);
  EXPECT_EQ(music::audio_settings_from_table({{"audioquality", "2"}}).quality, 2);
  // 300 does not fit the quality's range and gives the default 0, not a wrapped value.
  EXPECT_EQ(music::audio_settings_from_table({{"audioquality", "300"}}).quality, 0);
}

TEST(AudioSettings, ReadFromTheFolder) {
  tk::TempDir dir;
  // A folder without the settings file counts as an empty table, not as an error.
  EXPECT_EQ(music::read_audio_settings(dir.path()), music::audio_settings_from_table({}));
  // The key is written in mixed case here, yet it has to match the lower-case "audioquality" of
  // the tables above.
  dir.write("FE.TXT", "musiclevel=200\nAudioQuality=1\n");
  const auto s = music::read_audio_settings(dir.path());
  EXPECT_EQ(s.music, 200);
  EXPECT_EQ(s.quality, 1);
}

// Builds a bank of two slots, the first with four 16-bit samples and the second empty. The header
// callback receives the data's offset and stores it in the patch.
std::vector<std::uint8_t> one_slot_bank() {
  std::vector<tk::BnkSlot> slots(2);
  slots[0].data = tk::pcm16_bytes(std::vector<std::int16_t>{1, 2, 3, 4});
  slots[0].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 8, .sample_count = 4, .data_offsets = {at}});
  };
  slots[1].empty = true;
  return tk::bnk_bank(slots);
}

TEST(FeSoundBank, LoadsTheBankOfTheQualityWithItsLevel) {
  kvq_testkit::LogCapture log;
  tk::TempDir dir;
  dir.write("fesfx.bnk", one_slot_bank());
  // The name on disk differs in case from the name the loader asks for, so the lookup has to
  // ignore case.
  dir.write("LilFeSfx.BNK", one_slot_bank());
  // The two level files differ only in their third entry, 33 against 44. The level that comes back
  // therefore shows both which entry was read and which file the last argument chose.
  const std::vector<std::uint32_t> game{1, 2, 33, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<std::uint32_t> replay{1, 2, 44, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  dir.write("game.spl", tk::spl_file(game));
  dir.write("replay.spl", tk::spl_file(replay));

  EXPECT_EQ(fesfx::fe_bank_name(0), "fesfx.bnk");
  EXPECT_EQ(fesfx::fe_bank_name(1), "fesfx.bnk");
  EXPECT_EQ(fesfx::fe_bank_name(2), "lilfesfx.bnk");
  EXPECT_EQ(fesfx::fe_bank_name(3), "lilfesfx.bnk");
  auto b = fesfx::load_fe_sound_bank(dir.path(), 1, false);
  ASSERT_TRUE(b) << b.error().full_message();
  // The empty slot is counted too, so slot numbers keep their places.
  EXPECT_EQ(b->bank.slots.size(), 2u);
  EXPECT_EQ(b->level, 33u);
  EXPECT_FALSE(b->flag);
  EXPECT_TRUE(b->patches.entries.empty());
  EXPECT_EQ(log.count({"front-end sound bank loaded", "slots=2", "name=fesfx.bnk"}), 1u);
  auto r = fesfx::load_fe_sound_bank(dir.path(), 3, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->level, 44u);
  EXPECT_EQ(log.count("name=lilfesfx.bnk"), 1u);
}

TEST(FeSoundBank, MissingAndBrokenBanksAreErrors) {
  tk::TempDir dir;
  auto missing = fesfx::load_fe_sound_bank(dir.path(), 2, false);
  ASSERT_FALSE(missing);
  // The message starts with the full path that was asked for, then a colon and a space.
  EXPECT_TRUE(missing.error().message().starts_with((dir.path() / "lilfesfx.bnk").string() + ": "))
      << missing.error().message();
  dir.write("fesfx.bnk", "not a bank");
  EXPECT_FALSE(fesfx::load_fe_sound_bank(dir.path(), 0, false));
}

TEST(FeSoundBank, Latin1Text) {
  const std::vector<std::uint8_t> bytes{0x41, 0xE9};
  // Bytes below 0x80 stay as they are and higher ones become two UTF-8 bytes: 0xE9 turns into C3
  // A9.
  EXPECT_EQ(fesfx::latin1_to_string(bytes), "A\xC3\xA9");
  EXPECT_EQ(fesfx::latin1_to_string({}), "");
  const std::vector<std::uint8_t> high{0x80, 0xFF, 0x7F};
  EXPECT_EQ(fesfx::latin1_to_string(high), "\xC2\x80\xC3\xBF\x7F");
}

}  // namespace settings_fesfx_tests
