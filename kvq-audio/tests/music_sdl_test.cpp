/*
 * Runs the whole music path on an SDL host: three generated songs are packed into an archive, the
 * player opens it, and repeated ticks carry it from song to song. The test watches the name of the
 * player's current stream, so it checks the change of songs and not the sound. The output has to
 * be started first, because both music_play_all and music_tick take it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/temp_dir.hpp"

// The music player over SDL2's own audio thread (dummy driver).
namespace music_sdl_tests {

namespace mp = kvq_audio::music::player;
using namespace std::chrono_literals;

TEST(MusicSdl, EndToEndThreeShortSongsPlayThroughOnTheDummyDriver) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  kvq_testkit::TempDir dir;
  std::vector<kvq_testkit::SongFile> songs;
  for (std::uint32_t i = 0; i < 3; ++i) {
    songs.push_back({"Menu-Song " + std::to_string(i) + "-Band",
                     kvq_testkit::schl_song({.rate = 22050, .blocks = 3, .frames_per_block = 20, .seed = i + 1})});
  }
  dir.write("Music/zzzymus.viv", kvq_testkit::song_archive(songs));
  kvq_platform::audio::SdlAudioHost host;
  auto out = kvq_audio::mixer::output::start_audio_output(host, kvq_platform::env::Environment::from_map({}),
                                                          false, false);
  ASSERT_TRUE(out) << out.error().full_message();
  kvq_audio::music::AudioSettings settings;
  settings.playlist = {0, 1, 2};
  auto player = mp::open_music_player(dir.path() / "Music", dir.path() / "Sounds", settings, false);
  ASSERT_TRUE(player) << player.error().message();
  mp::MusicRandom random(7);
  mp::music_play_all(*player, *out, random);

  std::vector<std::string> heard;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The deadline keeps a stalled player from hanging the run; a stall then shows as a short list
  // in the size check.
  while (heard.size() < 4 && std::chrono::steady_clock::now() < until) {
    // A song stays current over many ticks, so its name is added when it changes and not on each
    // pass.
    if (player->stream && (heard.empty() || heard.back() != player->stream->name)) {
      heard.push_back(player->stream->name);
    }
    mp::music_tick(*player, *out, random);
    std::this_thread::sleep_for(2ms);
  }
  // The playlist holds three songs, so a fourth name means the player went on past the end of the
  // list.
  ASSERT_EQ(heard.size(), 4u);
  // Every song ends and the next one starts: three different songs in a row.
  EXPECT_NE(heard[0], heard[1]);
  EXPECT_NE(heard[1], heard[2]);
  EXPECT_NE(heard[2], heard[3]);
}

}  // namespace music_sdl_tests
