/*
 * Checks what is said and counted in and after a race: speech ids for a placing, the gates that
 * hold back speech or the records entry, cone hit events and the status cue. Speech picks draw
 * from the game's random generator, so many checks compare generator states: equal states after a
 * call show that the expected number of draws was made. The cone and cue tests feed one value
 * after another and count the events that result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "open_driftmoor/app/results/post_race_speech.hpp"
#include "race_capture.hpp"

namespace post_race_speech_test {

namespace rr = open_driftmoor::app::results;
namespace ra = open_driftmoor::app::race_audio;
using kvq_game::race::GameRandom;
using kvq_game::race::seed_game_random;

// The fixed seed makes the picks repeat from run to run. Only the first count entries of the id
// array are filled, so the rest is cut off.
std::vector<std::uint32_t> ids(std::uint32_t kind, std::uint32_t place, std::uint64_t opponents) {
  GameRandom g = seed_game_random(7);
  const rr::PlacingSpeech s = rr::placing_speech_ids(kind, place, opponents, g);
  return {s.ids.begin(), s.ids.begin() + static_cast<std::ptrdiff_t>(s.count)};
}

TEST(PlacingSpeech, TablesByRaceKind) {
  EXPECT_EQ(ids(0, 3, 4), (std::vector<std::uint32_t>{10}));
  // Place 5 with four opponents is last: its fixed id 12 comes first, then a consolation drawn
  // from 17 and 18.
  const auto last = ids(0, 5, 4);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], 12u);
  EXPECT_TRUE(last[1] == 17 || last[1] == 18);
  // In kind 2 the winner draws 98 or 99, second of three has the fixed 97, and the last car draws
  // from 100 to 106.
  const auto win = ids(2, 1, 1);
  ASSERT_EQ(win.size(), 1u);
  EXPECT_TRUE(win[0] == 98 || win[0] == 99);
  EXPECT_EQ(ids(2, 2, 2), (std::vector<std::uint32_t>{97}));
  const auto out = ids(2, 3, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0], 100u);
  EXPECT_LE(out[0], 106u);
  // Kind 10 and place 0 have no speech, and the result is empty.
  EXPECT_TRUE(ids(10, 1, 3).empty());
  EXPECT_TRUE(ids(0, 0, 3).empty());
  // Eighth of eight: its own pair, then the last car's consolation.
  const auto eighth = ids(3, 8, 7);
  ASSERT_EQ(eighth.size(), 2u);
  EXPECT_TRUE(eighth[0] == 15 || eighth[0] == 16);
}

TEST(PlacingSpeech, EachVaryingIdDrawsOnce) {
  // The fields are kind, place, opponents and expected draws. Place 5 of five has two ids but a
  // single draw, since 12 is fixed and just the consolation varies. An extra or a skipped draw
  // would shift every later result taken from the same generator.
  for (const auto& [kind, place, opponents, draws] :
       std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, int>>{
           {0, 3, 4, 0}, {0, 5, 4, 1}, {0, 1, 0, 0 + 1}, {1, 2, 3, 1}, {2, 2, 2, 0}, {0, 1, 1, 1}}) {
    GameRandom g = seed_game_random(3);
    GameRandom expect = g;
    for (int i = 0; i < draws; ++i) kvq_game::race::game_random(expect);
    rr::placing_speech_ids(kind, place, opponents, g);
    EXPECT_EQ(g, expect) << kind << " " << place;
  }
}

struct Outcome {
  GameRandom random;
  int filed = 0;
  std::size_t speech_queue = 0;
};

// Fields not set here keep their defaults, so a test changes just the gate it is about.
rr::PostRaceInput placed(std::optional<std::uint32_t> place, std::uint64_t opponents = 0) {
  rr::PostRaceInput in;
  in.place = place;
  in.opponents = opponents;
  return in;
}

// Each run starts again from seed 11, so a result equal to a fresh generator with that seed means
// that nothing was drawn.
Outcome run(const rr::PostRaceInput& in, ra::RaceAudioBinding* sound) {
  Outcome o{seed_game_random(11)};
  rr::post_race_speech(in, o.random, sound, [&] { ++o.filed; });
  return o;
}

TEST(PostRaceSpeech, CheatAndNetworkPlacesAndTheGates) {
  // Cheat bit 7: the winner's pair whatever the result (no opponents: no consolation).
  rr::PostRaceInput cheat = placed(4);
  cheat.cheat_place = true;
  GameRandom g = seed_game_random(11);
  kvq_game::race::game_random(g);
  EXPECT_EQ(run(cheat, nullptr).random, g);
  // Out of the race under the cheat: place 8.
  cheat.player_out = true;
  cheat.opponents = 7;
  g = seed_game_random(11);
  kvq_game::race::game_random(g);  // 15 or 16
  kvq_game::race::game_random(g);  // and the last car's pair
  EXPECT_EQ(run(cheat, nullptr).random, g);

  // No place and no mission: nothing at all, not even the records entry.
  EXPECT_EQ(run(placed(0), nullptr).filed, 0);
  EXPECT_EQ(run(placed(std::nullopt), nullptr).filed, 0);
  // A mission or an existing entry files nothing; game type 5 says nothing.
  rr::PostRaceInput mission = placed(2);
  mission.mission_active = true;
  EXPECT_EQ(run(mission, nullptr).filed, 0);
  rr::PostRaceInput entered = placed(2);
  entered.has_records_entry = true;
  EXPECT_EQ(run(entered, nullptr).filed, 0);
  rr::PostRaceInput typed = placed(1, 3);
  typed.game_type = 5;
  const Outcome t = run(typed, nullptr);
  EXPECT_EQ(t.filed, 1);
  EXPECT_EQ(t.random, seed_game_random(11));
  // A pending front-end event holds the speech back.
  rr::PostRaceInput pending = placed(1, 3);
  pending.pending_event_cleared = false;
  EXPECT_EQ(run(pending, nullptr).random, seed_game_random(11));
  // A knockout winner of two draws once; a second of three draws nothing.
  rr::PostRaceInput knockout = placed(2, 2);
  knockout.knockout = true;
  EXPECT_EQ(run(knockout, nullptr).random, seed_game_random(11));
}

TEST(PostRaceSpeech, TheGeneratorEndsEqualWithAndWithoutASpeechPlayer) {
  race_capture::Capture cap;
  ra::RaceAudioComponents c;
  kvq_audio::mixer::output::AudioOutput out;
  out.handle = cap.audio.handle;
  c.output = std::move(out);
  ra::RaceAudioBinding with_output(std::move(c));
  const rr::PostRaceInput in = placed(4, 3);  // last of four: two ids
  const Outcome silent = run(in, nullptr);
  const Outcome heard = run(in, &with_output);
  // Equality alone would also hold if neither run had drawn; the next check rules that out.
  EXPECT_EQ(silent.random, heard.random);
  EXPECT_NE(silent.random, seed_game_random(11));
  EXPECT_EQ(silent.filed, 1);
}

TEST(ConeHits, OneEventPerChangeAndTheGates) {
  std::vector<kvq_physics::vehicle::Vehicle> cones(4);
  rr::ConeHitState st;
  // The input views the vector and does not copy it, so cones knocked over later are seen through
  // it.
  rr::ConeHitInput in{.hud_loaded = true, .player_car = true, .mission_active = true, .cones = cones};
  rr::count_cone_hits(st, in, nullptr);
  EXPECT_EQ(st.events, 0u);
  cones[0].knocked_over = true;
  cones[2].knocked_over = true;
  // Two cones fall between calls but make one event, because an event marks a change of the count
  // and not a single cone.
  rr::count_cone_hits(st, in, nullptr);
  EXPECT_EQ(st.last_count, 2u);
  EXPECT_EQ(st.events, 1u);
  EXPECT_EQ(st.flash, 16);
  rr::count_cone_hits(st, in, nullptr);
  EXPECT_EQ(st.events, 1u);
  // Rule 2 or a replay playing back: not counted.
  cones[1].knocked_over = true;
  rr::ConeHitInput rule = in;
  rule.cone_rule = 2;
  rr::count_cone_hits(st, rule, nullptr);
  rr::ConeHitInput replay = in;
  replay.playback = true;
  rr::count_cone_hits(st, replay, nullptr);
  EXPECT_EQ(st.events, 1u);
  // The cone that fell while the gates were closed is not lost: last_count stayed at 2, so the
  // next open call sees 3 and makes an event.
  rr::count_cone_hits(st, in, nullptr);
  EXPECT_EQ(st.events, 2u);
  EXPECT_EQ(st.last_count, 3u);
}

TEST(ConeHits, VolumeInSixtyFourBits) {
  // 127 x 65536 x 10795 overflows 32 bits; in range values are unchanged.
  EXPECT_NEAR(rr::cone_hit_volume(127, 65536), static_cast<float>(((127ull * 65536 * 10795) >> 21) / 127.0), 1e-6);
  EXPECT_EQ(rr::cone_hit_volume(0, 65536), 0.0f);
  // The shift drops the remainder before the division: 100 * 2 * 10795 = 2159000, shifted right by
  // 21 leaves 1, and the volume is 1 / 127.
  EXPECT_NEAR(rr::cone_hit_volume(100, 2), static_cast<float>(((100u * 2u * 10795u) >> 21) / 127.0), 1e-9);
}

TEST(RaceStatusCue, PlaysOnEveryChangeOfTheValue) {
  std::uint32_t cue = 0;
  int played = 0;
  const auto play = [&] { ++played; };
  rr::race_status_cue(cue, {}, play);
  EXPECT_EQ(played, 0);
  // An open menu gives its item plus one and wins over a notice: item 0 gives 1, and item 2 gives
  // 3 although notice 5 is shown, which alone gives 15.
  rr::race_status_cue(cue, {.menu_open = true, .menu_item = 0}, play);
  EXPECT_EQ(cue, 1u);
  rr::race_status_cue(cue, {.menu_open = true, .menu_item = 2, .notice_shown = true, .notice_text = 5}, play);
  EXPECT_EQ(cue, 3u);
  // Closing the menu with no notice shown: the cue once.
  rr::race_status_cue(cue, {}, play);
  rr::race_status_cue(cue, {}, play);
  EXPECT_EQ(cue, 0u);
  // Three changes so far, 0 to 1, 1 to 3 and 3 to 0; the second call with everything closed adds
  // none.
  EXPECT_EQ(played, 3);
  rr::race_status_cue(cue, {.notice_shown = true, .notice_text = 5}, play);
  EXPECT_EQ(cue, 15u);
}

}  // namespace post_race_speech_test
