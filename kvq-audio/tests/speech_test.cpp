/*
 * Tests the speech player, which queues spoken lines by id or bank name and starts them one at a
 * time. A rig builds a speech archive, a name list and a level file in a temporary folder and
 * loads the player from them. Tests then alternate between ticking the player, which may send a
 * start, and taking the commands from the queue in the mixer's place. The first sample of a
 * started patch tells which bank it came from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kvq_audio/speech.hpp"
#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/sound.hpp"
#include "music_fixture.hpp"

namespace speech_tests {

namespace sp = kvq_audio::speech;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace tk = kvq_testkit;
using Bytes = std::vector<std::uint8_t>;

// A bank whose one sound starts with `first`.
Bytes speech_bank(std::int16_t first) {
  std::vector<tk::BnkSlot> slots(2);
  slots[0].empty = true;
  slots[1].data = tk::pcm16_bytes(std::vector<std::int16_t>{first, 2, 3, 4});
  slots[1].header = [](std::uint32_t at) { return tk::pt_patch({.codec_83 = 8, .sample_count = 4, .data_offsets = {at}}); };
  return tk::bnk_bank(slots);
}

struct Started {
  std::int16_t first;
  float volume;
};

// Holds five good banks whose first samples are 100 to 104, one broken bank, and a name list whose
// last entry, gone.bnk, has no bank in the archive.
struct SpeechRig : music_fixture::MusicRig {
  std::unique_ptr<sp::SpeechPlayer> player;
  explicit SpeechRig(std::uint32_t scale = 127, bool with_names = true) {
    std::vector<std::string> names = {"Count3.bnk", "count2.bnk", "count1.bnk", "go.bnk", "lap.bnk", "gone.bnk"};
    std::vector<tk::BigfFile> files;
    for (std::size_t i = 0; i < 5; ++i) {
      // The first entry is stored in capitals while the list spells it Count3.bnk, so finding it
      // needs a lookup that ignores case.
      files.push_back({i == 0 ? "COUNT3.BNK" : names[i], speech_bank(static_cast<std::int16_t>(100 + i))});
    }
    files.push_back({"broken.bnk", Bytes{1, 2, 3}});
    const std::string list = tk::oneshots_txt(names);
    if (with_names) files.push_back({"OneShots.TXT", Bytes(list.begin(), list.end())});
    dir.write("Speech/zzzxeng.viv", tk::bigf_archive(files));
    // Only entries 1 and 4 carry the scale. The other values differ from it, so reading a wrong
    // entry would show up in the loaded scales.
    const std::uint32_t levels[15] = {80, scale, 1, 1, scale, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    dir.write("SOUNDS/Game.spl", tk::spl_file(levels));
    auto p = sp::load_speech_banks(dir.path() / "Speech", false);
    EXPECT_TRUE(p) << p.error().message();
    player = std::move(*p);
  }
  // Takes the sent commands as if the mixer had applied them and the voices
  // had ended at once.
  std::vector<Started> take() {
    std::vector<Started> out;
    while (auto c = rt->commands.pop()) {
      ++rt->applied;
      if (auto* s = std::get_if<rc::StartPatch>(&*c)) {
        // These settings are the same for each spoken line; only the patch and the volume vary.
        EXPECT_EQ(s->start.pitch, 4096);
        EXPECT_EQ(s->start.angle, 0);
        EXPECT_FALSE(s->start.looping);
        EXPECT_TRUE(s->start.pausable);
        EXPECT_EQ(s->start.bend, 64);
        EXPECT_EQ(s->start.key, 127);
        EXPECT_FALSE(s->start.low_pass);
        out.push_back({s->start.patch->samples[0], s->start.volume});
      }
    }
    kvq_audio::rt::retire_items(*rt);
    return out;
  }
  void tick(bool skip = false) { sp::speech_tick(*player, out, skip); }
};

TEST(Speech, LoadsNamesAndScales) {
  SpeechRig r(90);
  EXPECT_EQ(r.player->speech_names.size(), 6u);
  EXPECT_EQ(r.player->speech_names[4], "lap.bnk");
  EXPECT_EQ(r.player->normal_scale, 90u);
  EXPECT_EQ(r.player->priority_scale, 90u);
  // The second name has no closing quote and is dropped.
  EXPECT_EQ(sp::parse_oneshots(Bytes{'"', 'a', '"', ' ', '"', 'b'}), (std::vector<std::string>{"a"}));
  kvq_testkit::LogCapture log;
  // Without a name list the load still succeeds, but an id then leads to no name, so nothing is
  // queued.
  SpeechRig none(127, false);
  sp::say_speech_id(*none.player, 0);
  EXPECT_FALSE(sp::speech_busy(*none.player));
  EXPECT_FALSE(sp::load_speech_banks(r.dir.path() / "nowhere", false));
}

TEST(Speech, OneAtATimeInRequestOrderWithTheirLevels) {
  kvq_testkit::LogCapture log;
  SpeechRig r;
  sp::say_speech_id(*r.player, 0);   // "Count3.bnk": entry COUNT3.BNK, priority
  sp::say_speech_id(*r.player, 4);   // lap, normal
  sp::say_speech_id(*r.player, 5);   // missing
  sp::queue_speech(*r.player, "GONE.bnk", false);  // missing, same key
  sp::queue_speech(*r.player, "broken.bnk", true);
  sp::say_speech_id(*r.player, 3);
  // An id past the six names is ignored.
  sp::say_speech_id(*r.player, 99);
  EXPECT_TRUE(sp::speech_busy(*r.player));
  std::vector<Started> heard;
  // Eight rounds are enough for the six queued requests, including those whose bank cannot be
  // played.
  for (int i = 0; i < 8; ++i) {
    r.tick();
    for (const Started& s : r.take()) heard.push_back(s);
  }
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].first, 100);
  EXPECT_EQ(heard[1].first, 104);
  EXPECT_EQ(heard[2].first, 103);
  // Priority and normal lines are equally loud here because the rig gives both the scale 127.
  for (const Started& s : heard) EXPECT_EQ(s.volume, 83.0f / 127.0f);
  // gone.bnk is asked for twice, by id and in other capitals, but reported once.
  EXPECT_EQ(log.count({"speech bank missing", "gone.bnk"}), 1u);
  EXPECT_EQ(log.count({"speech bank missing", "broken.bnk"}), 1u);
  EXPECT_FALSE(sp::speech_busy(*r.player));

  r.player->speech_level = 0;  // silent, still started
  sp::queue_speech(*r.player, "lap.bnk", false);
  r.tick();
  auto silent = r.take();
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].volume, 0.0f);
}

TEST(Speech, QueueLimitSkipBusyAndStop) {
  SpeechRig r;
  for (int i = 0; i < 33; ++i) sp::queue_speech(*r.player, i % 2 == 0 ? "lap.bnk" : "go.bnk", false);
  EXPECT_EQ(r.player->queue.size(), 32u);  // the 33rd dropped
  // A tick with skip set takes one line off the queue without starting it: 32 - 3 = 29.
  for (int i = 0; i < 3; ++i) r.tick(true);
  EXPECT_EQ(r.player->queue.size(), 29u);
  EXPECT_TRUE(r.take().empty());

  r.tick();
  // The voice plays: nothing more starts until it has ended.
  kvq_audio::rt::mixer_render(*r.rt);
  kvq_audio::rt::retire_items(*r.rt);
  r.tick();
  EXPECT_EQ(r.player->queue.size(), 28u);

  // Stopping drops the waiting lines and sends a single stop for the voice that plays.
  sp::speech_stop(*r.player, r.out);
  EXPECT_TRUE(r.player->queue.empty());
  std::size_t stops = 0;
  while (auto c = r.rt->commands.pop()) {
    ++r.rt->applied;
    stops += std::holds_alternative<rc::Stop>(*c) ? 1 : 0;
  }
  EXPECT_EQ(stops, 1u);
  EXPECT_FALSE(sp::speech_busy(*r.player));

  // Busy stays true after the voice ends until a tick clears the ticket.
  sp::queue_speech(*r.player, "lap.bnk", false);
  r.tick();
  r.take();
  // take has already ended the voice, but the player still holds its ticket until the next tick.
  EXPECT_TRUE(sp::speech_busy(*r.player));
  r.tick();
  EXPECT_FALSE(sp::speech_busy(*r.player));
}

TEST(Speech, VolumeLevels) {
  EXPECT_EQ(sp::speech_volume_level(127, 127), 83);
  EXPECT_EQ(sp::speech_volume_level(0, 127), 0);
  // A scale of 1000 would go past the top of the range, so the level is held at 127.
  EXPECT_EQ(sp::speech_volume_level(127, 1000), 127);
}

}  // namespace speech_tests
