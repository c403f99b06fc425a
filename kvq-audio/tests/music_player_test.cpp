/*
 * Runs the music player on song archives written to a temporary folder, with the test standing in
 * for the audio device. The player decodes on a thread of its own and sends commands to the mixer;
 * the test applies them or mixes a block, which publishes the stream's state, and then ticks the
 * player so that it reacts. That order matters, as a tick sees only what was last published. Since
 * decoding runs at its own pace, waits poll with a time limit, while song choice is fixed by
 * scripted draws.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "kvq_audio/music/player.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "music_fixture.hpp"

namespace music_player_tests {

namespace mp = kvq_audio::music::player;
namespace rc = kvq_audio::mixer::rt_cmd;
using music_fixture::eventually;
using music_fixture::MusicRig;
using music_fixture::short_song;
using mp::MusicStateKind;

// Hands out the given draws and counts the calls.
class ScriptedRandom final : public mp::RandomSource {
 public:
  explicit ScriptedRandom(std::deque<std::int32_t> draws = {}) : draws_(std::move(draws)) {}
  std::int32_t next() override {
    ++calls;
    // A script that has run out yields 0 instead of failing, and such draws are counted too, so
    // calls can prove that no draw was made.
    if (draws_.empty()) return 0;
    const std::int32_t v = draws_.front();
    draws_.pop_front();
    return v;
  }
  void push(std::int32_t v) { draws_.push_back(v); }
  int calls = 0;

 private:
  std::deque<std::int32_t> draws_;
};

// Empties the queue in order without applying anything: commands taken here do not reach the
// mixer. Tests also call it to clear earlier commands before counting new ones.
std::vector<rc::MixerCommand> take_commands(MusicRig& rig) {
  std::vector<rc::MixerCommand> out;
  while (auto c = rig.rt->commands.pop()) out.push_back(std::move(*c));
  return out;
}

// A player over songs named `names`, each a short song, playlist all of them.
struct PlayerRig : MusicRig {
  // As a member of the derived struct, the player is destroyed before the mixer and the temporary
  // folder in the base, which it works with until then.
  mp::MusicPlayer player;
  ScriptedRandom random;
  explicit PlayerRig(const std::vector<std::string>& names, std::uint8_t level = 100,
                     std::vector<std::uint8_t> bad_rates = {}) {
    std::vector<kvq_testkit::SongFile> songs;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool zero = std::find(bad_rates.begin(), bad_rates.end(), i) != bad_rates.end();
      songs.push_back({names[i], short_song(static_cast<std::uint32_t>(i + 1), zero ? 0 : 22050)});
    }
    write_songs(songs);
    kvq_audio::music::AudioSettings settings;
    for (std::size_t i = 0; i < names.size(); ++i) settings.playlist.push_back(i);
    settings.music = level;
    auto p = mp::open_music_player(music(), sounds(), settings, false);
    EXPECT_TRUE(p) << p.error().message();
    player = std::move(*p);
  }
  void tick() { mp::music_tick(player, out, random); }
  // Ticks (applying and mixing) until the song has been raised.
  bool until_raised() {
    return eventually([&] {
      apply();
      tick();
      return !player.starting;
    });
  }
  // Mixes until the playing song has ended and the tick has moved on.
  bool until_next_song() {
    // Kept for comparison only and not dereferenced. A one-song loop restarts with the same name
    // and position, so the new queue is what shows that a song has started over.
    const auto* before = player.stream ? player.stream->queue.get() : nullptr;
    return eventually([&] {
      mix();
      tick();
      return !player.stream || player.stream->queue.get() != before;
    });
  }
  std::size_t song() const { return player.order[player.current]; }
};

TEST(MusicLevels, EffectiveLevelsVolumesAndAudibility) {
  struct Case {
    std::uint8_t level;
    std::uint32_t scale;
    const char* name;
    std::uint8_t effective;
    bool audible;
    std::uint8_t volume;
  };
  // The scale lowers a level and the result is rounded down: 100 at scale 80 gives 62, and 1 gives
  // 0, which counts as inaudible. The win, lose and victory names, in whatever case, skip the
  // scale and play at the level itself, so 100 stays 100. Both results stop at 127.
  const Case cases[] = {
      {1, 80, "Menu-a-b", 0, false, 0},
      {2, 80, "Menu-a-b", 1, true, 1},
      {100, 80, "Menu-a-b", 62, true, 62},
      {100, 80, "WIN-a-b", 62, true, 100},
      {100, 80, "Lose-a", 62, true, 100},
      {100, 80, "vicTory", 62, true, 100},
      {255, 0xFFFFFFFFu, "Menu", 127, true, 127},  // no 32-bit wrap, clamped
      {255, 0xFFFFFFFFu, "win", 127, true, 127},
      {0, 0xFFFFFFFFu, "Menu", 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mp::effective_level(c.level, c.scale), c.effective) << int(c.level) << " " << c.name;
    EXPECT_EQ(mp::music_audible(c.level, c.scale), c.audible) << int(c.level);
    EXPECT_EQ(mp::song_volume(c.name, c.level, c.scale), c.volume) << c.name;
  }
}

TEST(MusicNames, PatternsAndTitles) {
  struct Match {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // A pattern must cover the whole name, which is why "*-ban" fails. The four question marks stand
  // for "Song"; their literal is split because two of them before a dash would form a trigraph.
  // "abcab" fits "*ab" only if the star can give up the first "ab" and stretch to the second.
  const Match matches[] = {
      {"Menu-Song-Band", "menu*", true},   {"Menu-Song-Band", "MENU-?" "??" "?-band", true},
      {"Menu-Song-Band", "*-band", true},  {"Menu-Song-Band", "*-ban", false},
      {"Menu", "menu?", false},            {"", "*", true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9*", true},  // full Unicode lower case
      {"\xC3\xA9t\xC3\xA9", "??\xC3\xA9", true},   // "?" is one character
      {"abcab", "*ab", true},              {"abcabd", "*ab", false},
  };
  for (const Match& m : matches) EXPECT_EQ(mp::song_name_matches(m.name, m.pattern), m.matches) << m.name << " ~ " << m.pattern;
  // Exponential for a backtracking matcher; finishes at once here.
  EXPECT_FALSE(mp::song_name_matches(std::string(60, 'a'), "*a*a*a*a*a*a*a*b"));
  std::string ends_in_b(61, 'a');
  ends_in_b.back() = 'b';
  EXPECT_TRUE(mp::song_name_matches(ends_in_b, "*a*a*a*a*a*a*a*b"));

  struct Title {
    const char* name;
    const char* title;
    const char* artist;
  };
  // The part before the first dash is dropped, the next is the title and the rest, further dashes
  // included, is the artist; outer spaces are trimmed. A name without a dash is all title.
  const Title titles[] = {
      {"Menu- Song -Band-X ", "Song", "Band-X"},
      {"Menu-Only title ", "Only title", ""},
      {" plain ", "plain", ""},
  };
  for (const Title& t : titles) {
    EXPECT_EQ(mp::split_song_title(t.name), (std::pair<std::string, std::string>{t.title, t.artist})) << t.name;
  }
}

TEST(MusicPlayer, OpenReadsTheArchiveThePlaylistAndTheScale) {
  MusicRig rig;
  // The songs are plain zero bytes: opening lists the archive and does not need a song to be
  // decodable.
  rig.write_songs({{"a", std::vector<std::uint8_t>(348)}, {"b", std::vector<std::uint8_t>(35)}});
  const std::uint32_t game[15] = {90, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::uint32_t replay[15] = {40, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  kvq_audio::music::AudioSettings settings;
  // With two songs, 5 and 2 are out of range and dropped. The order and the repeated 1 are kept,
  // leaving 1, 0, 1.
  settings.playlist = {1, 5, 0, 1, 2};
  settings.random = true;
  settings.music = 77;
  auto missing = mp::open_music_player(rig.music(), rig.sounds(), settings, false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->music_scale, 80u);
  rig.dir.write("Sounds/GAME.SPL", kvq_testkit::spl_file(game));
  rig.dir.write("Sounds/replay.spl", kvq_testkit::spl_file(replay));
  for (bool replay_active : {false, true}) {
    auto p = mp::open_music_player(rig.music(), rig.sounds(), settings, replay_active);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->songs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p->playlist, (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_EQ(p->music_scale, replay_active ? 40u : 90u);
    EXPECT_TRUE(p->random_setting);
    EXPECT_EQ(p->music_level, 77);
    EXPECT_FALSE(p->stream);
  }
  EXPECT_EQ(*mp::music_song_lengths(rig.music()), (std::vector<std::uint32_t>{10, 1}));
  // The archive lies in the Music folder below this one, so none is found here and opening fails.
  EXPECT_FALSE(mp::open_music_player(rig.dir.path(), rig.sounds(), settings, false));
}

TEST(MusicPlayer, FirstSongChoice) {
  {
    PlayerRig r({"Menu-a"});
    mp::music_play_all(r.player, r.out, r.random);
    EXPECT_EQ(r.random.calls, 0);  // one song: position 0, no draw
    EXPECT_EQ(r.player.current, 0u);
    EXPECT_TRUE(r.player.stream);
    EXPECT_TRUE(r.player.starting);
    EXPECT_EQ(r.player.start_level, 62);
  }
  PlayerRig r({"Menu-a", "Menu-b", "Menu-c", "Menu-d"});
  r.random.push(-6);  // |g| = 6; from a standstill (6 mod 3) = 0
  mp::music_play_all(r.player, r.out, r.random);
  EXPECT_EQ(r.player.current, 0u);
  ASSERT_TRUE(r.until_raised());
  // The playing position is left out of the draw, so four songs leave three choices. The smallest
  // 32-bit value is included because its magnitude does not fit in the same signed type.
  for (std::int32_t g : {0, 1, 2, 5, std::numeric_limits<std::int32_t>::min()}) {
    const std::size_t was = r.player.current;
    r.random.push(g);
    EXPECT_TRUE(mp::music_play(r.player, r.out, r.random));
    EXPECT_NE(r.player.current, was) << g;  // never the playing position
    EXPECT_EQ(r.player.state.kind, MusicStateKind::Switching);
    // Each switch must finish and its song be raised before the next draw, or the next round would
    // start from a player still switching.
    ASSERT_TRUE(eventually([&] {
      r.mix();
      r.tick();
      return r.player.state.kind == MusicStateKind::Steady && r.player.stream && !r.player.starting;
    }));
  }
}

TEST(MusicPlayer, ARaisedSongGetsOneFiveMillisecondFadeToItsLevel) {
  PlayerRig r({"Menu-a", "win-b"});
  r.random.push(1);
  mp::music_set_playlist(r.player, r.out, "win*", 0, r.random);
  ASSERT_TRUE(r.player.stream);
  EXPECT_EQ(r.player.start_level, 100);
  // The decoder thread fills the queue, and the song is raised only once it has samples. Waiting
  // here lets the single tick below be enough.
  ASSERT_TRUE(eventually([&] { return r.player.stream->queue->write.load() > 0; }));
  auto first = take_commands(r);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<rc::StartStream>(first[0]));
  r.tick();  // pending start counts as playing
  auto cmds = take_commands(r);
  ASSERT_EQ(cmds.size(), 1u);
  const auto& fade = std::get<rc::FadeStream>(cmds[0]);
  EXPECT_EQ(fade.time_ms, 5);
  EXPECT_EQ(fade.target, 100);
  EXPECT_FALSE(r.player.starting);
}

TEST(MusicPlayer, EmptyPlaylistAndSelections) {
  kvq_testkit::LogCapture log;
  {
    PlayerRig r({});
    mp::music_play_all(r.player, r.out, r.random);
    EXPECT_EQ(r.player.order_len, 0u);
    EXPECT_FALSE(mp::music_play(r.player, r.out, r.random));
    EXPECT_EQ(log.count({"MusicPlay(NULL, 0): no playlist or no volume, nothing plays", "listed", "0"}), 1u);
  }
  PlayerRig r({"Menu-x-Band", "Race-y-band", "Race-z-Other", "band"});
  mp::music_set_playlist(r.player, r.out, "BAND", 0, r.random);  // matches "band" itself
  EXPECT_EQ(r.player.order_len, 1u);
  EXPECT_EQ(r.random.calls, 0);
  mp::music_stop(r.player, r.out);
  r.random.push(1);
  // No song is called just "Other", so the word is tried as a last part and finds "Race-z-Other"
  // at index 2. "BAND" above matched a whole name, so the two songs ending in that word were not
  // added.
  mp::music_set_playlist(r.player, r.out, "Other", 0, r.random);
  EXPECT_EQ(r.player.order_len, 1u);
  EXPECT_EQ(r.player.order[0], 2u);
  mp::music_stop(r.player, r.out);
  const std::string long_pattern(61, 'q');
  mp::music_set_playlist(r.player, r.out, long_pattern, 0, r.random);
  EXPECT_EQ(r.player.order_len, 0u);
  EXPECT_FALSE(r.player.active);
  EXPECT_FALSE(mp::music_play(r.player, r.out, r.random));
}

TEST(MusicPlayer, ModeOneReturnsToTheKeptOrderAndModeTwoEndsInSilence) {
  PlayerRig r({"Menu-a", "Menu-b", "win-c", "win-d"});
  r.random.push(0);
  mp::music_set_playlist(r.player, r.out, "menu*", 0, r.random);
  ASSERT_TRUE(r.until_raised());
  r.random.push(1);  // the second "win" song
  mp::music_set_playlist(r.player, r.out, "win*", 1, r.random);
  // The kept order still counts two songs; the one-off song sits just behind it at position 2,
  // outside the counted length. The draw of 1 picks the second match, song 3.
  EXPECT_EQ(r.player.order_len, 2u);
  EXPECT_EQ(r.player.order[2], 3u);
  EXPECT_EQ(r.player.current, 2u);
  EXPECT_EQ(r.player.state, (mp::MusicState{MusicStateKind::Switching, 2}));
  ASSERT_TRUE(eventually([&] {
    r.mix();
    r.tick();
    return r.player.state.kind == MusicStateKind::Steady && r.player.stream;
  }));
  EXPECT_EQ(r.player.stream->name, "win-d");
  ASSERT_TRUE(r.until_raised());
  ASSERT_TRUE(r.until_next_song());
  EXPECT_EQ(r.player.current, 1u);  // (2 + 1) mod 2: on in the kept order
  ASSERT_TRUE(r.player.stream);
  EXPECT_EQ(r.player.stream->name, "Menu-b");

  mp::music_stop(r.player, r.out);
  // The bar is no alternative sign but an ordinary character, so "win-c" is not found either.
  mp::music_set_playlist(r.player, r.out, "vic*|win-c", 2, r.random);  // nothing: order empty
  EXPECT_FALSE(r.player.stream);
  // Two songs match, and 3 mod 2 = 1 picks the second. In this mode the order stays empty, so when
  // the song ends there is nothing to move on to, though the player remains active.
  r.random.push(3);
  mp::music_set_playlist(r.player, r.out, "win*", 2, r.random);
  EXPECT_EQ(r.player.order_len, 0u);
  ASSERT_TRUE(r.player.stream);
  EXPECT_EQ(r.player.stream->name, "win-d");
  ASSERT_TRUE(r.until_raised());
  ASSERT_TRUE(r.until_next_song());
  EXPECT_FALSE(r.player.stream);  // released; nothing follows
  EXPECT_TRUE(r.player.active);
  for (int i = 0; i < 5; ++i) r.tick();
  EXPECT_FALSE(r.player.stream);
}

TEST(MusicPlayer, StopsFadesAndLevels) {
  PlayerRig r({"Menu-a", "Menu-b"});
  mp::music_fade(r.player, r.out, 500);  // inactive: nothing
  EXPECT_EQ(r.player.state.kind, MusicStateKind::Steady);
  EXPECT_TRUE(take_commands(r).empty());

  mp::music_play_all(r.player, r.out, r.random);
  ASSERT_TRUE(r.until_raised());
  mp::music_fade(r.player, r.out, 0);  // a stop
  EXPECT_FALSE(r.player.active);
  EXPECT_FALSE(r.player.stream);
  r.apply();

  mp::music_play_all(r.player, r.out, r.random);
  ASSERT_TRUE(r.until_raised());
  mp::music_set_level(r.player, r.out, 0, r.random);  // level 0 stops
  EXPECT_FALSE(r.player.active);
  EXPECT_FALSE(r.player.stream);
  mp::music_set_level(r.player, r.out, 100, r.random);  // raised from 0: plays
  EXPECT_TRUE(r.player.active);
  EXPECT_TRUE(r.player.stream);

  ASSERT_TRUE(r.until_raised());
  r.apply();
  mp::music_fade(r.player, r.out, 1500);
  EXPECT_EQ(r.player.state.kind, MusicStateKind::FadingOut);
  EXPECT_EQ(r.player.fade_ms, 1500u);
  auto fade = take_commands(r);
  ASSERT_EQ(fade.size(), 1u);
  EXPECT_EQ(std::get<rc::FadeStream>(fade[0]).time_ms, 1500);
  // The fade has reached 31 of 62 when the level drops to effective 31.
  rc::audio_send_command(*r.out.handle, rc::SetStreamVolume{r.player.stream->ticket, 31});
  r.apply();
  mp::music_set_level(r.player, r.out, 50, r.random);
  auto retimed = take_commands(r);
  ASSERT_EQ(retimed.size(), 2u);
  EXPECT_EQ(std::get<rc::SetStreamVolume>(retimed[0]).level, 15);
  EXPECT_EQ(std::get<rc::FadeStream>(retimed[1]).time_ms, 750);
  EXPECT_EQ(std::get<rc::FadeStream>(retimed[1]).target, 0);

  // A silent stream ends the fade-out.
  rc::audio_send_command(*r.out.handle, rc::SetStreamVolume{r.player.stream->ticket, 0});
  r.apply();
  r.tick();
  EXPECT_EQ(r.player.state.kind, MusicStateKind::Steady);
  EXPECT_FALSE(r.player.stream);
}

TEST(MusicPlayer, SwitchTurnsMusicOffAndOn) {
  PlayerRig r({"Menu-a", "Menu-b"});
  mp::music_play_all(r.player, r.out, r.random);
  ASSERT_TRUE(r.until_raised());
  // Clears the start and the raising fade, so that the one command counted below is the switch's
  // own fade-out.
  take_commands(r);
  mp::music_switch(r.player, r.out, r.random);
  EXPECT_EQ(r.player.state.kind, MusicStateKind::FadingOut);
  EXPECT_FALSE(r.player.music_on);
  EXPECT_EQ(r.player.fade_ms, 500u);
  auto cmds = take_commands(r);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(std::get<rc::FadeStream>(cmds[0]).time_ms, 500);
  // Switching back on during the fade-out picks a new song instead of resuming the old one. With
  // two songs and position 0 excluded, that is position 1.
  r.random.push(1);
  mp::music_switch(r.player, r.out, r.random);
  EXPECT_TRUE(r.player.music_on);
  EXPECT_EQ(r.player.state, (mp::MusicState{MusicStateKind::Switching, 1}));
}

TEST(MusicPlayer, FailedStartsLeaveTheMusicSilent) {
  kvq_testkit::LogCapture log;
  {
    PlayerRig r({"Menu-a"}, 100, {0});  // rate 0
    mp::music_play_all(r.player, r.out, r.random);
    EXPECT_FALSE(r.player.stream);
    EXPECT_EQ(log.count({"music stream failed", "song sample rate 0"}), 1u);
    EXPECT_EQ(r.player.state.kind, MusicStateKind::Steady);
  }
  PlayerRig r({"Menu-a"});
  // The player cannot know of the refusal when it starts the song, so it holds a stream at first.
  // The apply publishes the refusal and the next tick releases the stream.
  r.rt->voice_budget = 0;  // the mixer refuses every stream
  mp::music_play_all(r.player, r.out, r.random);
  ASSERT_TRUE(r.player.stream);
  r.apply();
  r.tick();
  EXPECT_FALSE(r.player.starting);
  EXPECT_FALSE(r.player.stream);
  EXPECT_EQ(log.count({"music stream failed", "the mixer refused the stream"}), 1u);
}

// A menu loop of one short song restarts many times a minute: its line is
// a song's start, logged once, not once per restart. A new start logs again.
TEST(MusicPlayer, ALoopingSongIsLoggedAtItsStartOnly) {
  kvq_testkit::LogCapture log;
  const auto started = [&] { return log.count({" INFO ", ": music title=\"a\" artist=\"Band\""}); };
  PlayerRig r({"Menu-a-Band"});
  mp::music_play_all(r.player, r.out, r.random);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(r.until_raised());
    ASSERT_TRUE(r.until_next_song());
    ASSERT_TRUE(r.player.stream);  // it started over
  }
  EXPECT_EQ(started(), 1u);
  mp::music_stop(r.player, r.out);
  mp::music_set_playlist(r.player, r.out, "Menu*", 0, r.random);
  EXPECT_EQ(started(), 2u);
}

TEST(MusicPlayer, ThreeSongsPlayThroughInOrderAndEveryDecoderIsJoined) {
  // A weak pointer does not keep the queue alive, so its expiry at the end proves that player,
  // mixer and decoder thread have all let go. The inner scope destroys them before that check.
  std::weak_ptr<kvq_audio::mixer::stream::StreamQueue> last;
  {
    PlayerRig r({"Menu-a", "Menu-b", "Menu-c"});
    r.random.push(0);
    mp::music_play_all(r.player, r.out, r.random);
    std::vector<std::string> heard;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(r.player.stream);
      heard.push_back(r.player.stream->name);
      last = r.player.stream->queue;
      ASSERT_TRUE(r.until_raised());
      ASSERT_TRUE(r.until_next_song());
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"Menu-a", "Menu-b", "Menu-c", "Menu-a"}));
    EXPECT_LE(r.player.retired.size(), 1u);  // ended decoders are joined by the tick
    // A slow song mid-sleep: dropping the player wakes and joins its thread.
    r.write_songs({{"slow", kvq_testkit::schl_song({.rate = 100, .blocks = 20})}});
    // The player was opened on the earlier archive, so its song list and order are set by hand to
    // match the rewritten one.
    r.player.songs = {"slow"};
    r.player.order = {0};
    r.player.order_len = 1;
    r.player.current = 0;
    mp::music_stop(r.player, r.out);
    mp::music_play(r.player, r.out, r.random);
    ASSERT_TRUE(r.player.stream);
    // At 100 samples a second, 224 samples are over two seconds of sound, so the decoder is well
    // ahead of playback when the scope ends.
    ASSERT_TRUE(eventually([&] { return r.player.stream->queue->write.load() >= 224; }));
    r.apply();
    last = r.player.stream->queue;
  }
  // The player and the mixer are gone: the decoder's reference went with its thread.
  EXPECT_TRUE(last.expired());
}

}  // namespace music_player_tests
