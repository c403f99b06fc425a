/*
 * Checks what pausing, reopening the front-end sound and stopping do to race audio. The tests work
 * on two parts: the state, with levels, mute, slots and queues, and the components, with the
 * output and the engine sounds. Capture's handle goes into the output, so commands posted to it
 * can be read back by kind. Pausing and stopping are also run without an output, where the state
 * must change all the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "open_driftmoor/app/audio.hpp"
#include "race_capture.hpp"

namespace race_audio_stop_test {

namespace au = open_driftmoor::app::audio;
namespace ra = open_driftmoor::app::race_audio;
namespace sl = kvq_audio::slots;
using race_capture::Capture;

ra::RaceAudioComponents with_output(const Capture& cap) {
  ra::RaceAudioComponents c;
  kvq_audio::mixer::output::AudioOutput out;
  out.handle = cap.audio.handle;
  c.output = std::move(out);
  return c;
}

// The variant indices of the posted commands.
std::vector<std::size_t> kinds(Capture& cap) {
  std::vector<std::size_t> out;
  // Popping empties the capture, so each call reports just what was posted since the one before.
  for (const auto& c : cap.pop_all()) out.push_back(c.index());
  return out;
}

// These are positions in the command variant; they must follow if its alternatives are reordered.
constexpr std::size_t kSilence = 2;
constexpr std::size_t kStop = 8;
constexpr std::size_t kReverb = 9;

TEST(RaceAudioPause, EdgeTriggeredSilence) {
  Capture cap;
  auto c = with_output(cap);
  ra::RaceAudioState st;
  st.reverb_changed = true;
  st.reverb_level = 68;
  // The change from running to paused posts the silence. The same call sets the reverb level to 0
  // and clears the pending change, so the 68 does not linger.
  au::pause_race_audio(st, c, {.paused = true});
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>{kSilence, kReverb}));
  EXPECT_EQ(st.reverb_level, 0);
  EXPECT_FALSE(st.reverb_changed);
  au::pause_race_audio(st, c, {.paused = true});
  EXPECT_TRUE(kinds(cap).empty());
  au::pause_race_audio(st, c, {.paused = false});
  EXPECT_TRUE(kinds(cap).empty());  // no music player: nothing to resume
  // Quitting to the results counts as paused.
  au::pause_race_audio(st, c, {.paused = false, .quit_to_results = true});
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>{kSilence}));
}

TEST(RaceAudioPause, PauseStopsTheEngineLayersAndKeepsItsState) {
  Capture cap;
  auto c = with_output(cap);
  c.engine.emplace();
  // Three active voices, so three stops follow the silence. Pausing clears the voices and levels
  // but keeps the engine object, which a full stop drops.
  c.engine->voice_a[3] = {true, 41};
  c.engine->voice_b[0] = {true, 42};
  c.engine->run_sound = {true, 43};
  c.engine->levels[3] = 90;
  ra::RaceAudioState st;
  au::pause_race_audio(st, c, {.paused = true});
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>{kSilence, kStop, kStop, kStop}));
  ASSERT_TRUE(c.engine.has_value());
  EXPECT_FALSE(c.engine->voice_a[3].active);
  EXPECT_EQ(c.engine->levels[3], 0);
}

TEST(RaceAudioPause, MutedPauseAndResumeLeaveTheRaceAudibleStillMuted) {
  Capture cap;
  auto c = with_output(cap);
  ra::RaceAudioState st;
  // While muted the live levels are 0 and the wanted ones wait in saved_levels, in the order sfx,
  // engine, speech, ambient. Pausing puts them back into the live levels.
  st.muted = true;
  st.saved_levels = {10, 20, 30, 40};
  st.levels.sfxlevel = st.levels.enginelevel = st.levels.speechlevel = st.levels.ambientlevel = 0;
  au::pause_race_audio(st, c, {.paused = true});
  EXPECT_EQ(st.levels.sfxlevel, 10);
  EXPECT_EQ(st.levels.ambientlevel, 40);
  // A level changed during the pause has to last: resuming saves the live levels again, so 77
  // replaces the 20.
  st.levels.enginelevel = 77;
  au::pause_race_audio(st, c, {.paused = false});
  EXPECT_TRUE(st.muted);
  EXPECT_EQ(st.levels.sfxlevel, 10);
  EXPECT_EQ(st.saved_levels, (std::array<std::uint8_t, 4>{10, 77, 30, 40}));
  // Without an output the levels follow all the same.
  ra::RaceAudioComponents none;
  ra::RaceAudioState quiet;
  quiet.muted = true;
  quiet.saved_levels = {1, 2, 3, 4};
  au::pause_race_audio(quiet, none, {.paused = true});
  EXPECT_EQ(quiet.levels.speechlevel, 3);
}

TEST(RaceAudioReopen, FirstReopenSetsTheStartQualityThenOnlyChangesAct) {
  Capture cap;
  auto c = with_output(cap);
  ra::RaceAudioState st;
  // The two qualities agree, yet the first reopen still posts a command. After that a reopen posts
  // one only if the quality has changed, as from 1 to 2 below.
  st.startup_quality = 1;
  st.levels.audioquality = 1;
  au::reopen_fe_sound(st, c);
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>{0}));
  au::reopen_fe_sound(st, c);
  EXPECT_TRUE(kinds(cap).empty());
  st.levels.audioquality = 2;
  au::reopen_fe_sound(st, c);
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>{0}));
}

// Dirties the fields that expect_cleared looks at, so the two functions belong together: a field
// added to one needs its counterpart in the other.
void fill(ra::RaceAudioState& st) {
  st.slot_table[0].state = sl::SlotState::Held;
  st.slot_table[2].state = sl::SlotState::Released;
  st.queues[ra::QueueKey{0, 1}].events.resize(3);
  st.own_queue.events.resize(2);
  st.own_queue.loops_on = ra::kFrontLoopOn;
  st.own_queue.marker = 3;
  st.muted = true;
  st.saved_levels = {5, 6, 7, 8};
}

void expect_cleared(const ra::RaceAudioState& st) {
  EXPECT_TRUE(std::all_of(st.slot_table.begin(), st.slot_table.end(),
                          [](const sl::CarSoundSlot& s) { return s.state == sl::SlotState::Free; }));
  EXPECT_TRUE(st.queues.empty());
  EXPECT_TRUE(st.own_queue.events.empty());
  // The cleared marker is 255 and not 0.
  EXPECT_EQ(st.own_queue.marker, 255);
  EXPECT_EQ(st.own_queue.loops_on, 0u);
  EXPECT_FALSE(st.muted);
  // Stopping ends the mute and brings the saved levels back; 6 is the second of the four set in
  // fill.
  EXPECT_EQ(st.levels.enginelevel, 6);
}

TEST(RaceAudioStop, WithoutAnOutputSlotsAndQueuesAreFreed) {
  ra::RaceAudioState st;
  fill(st);
  ra::RaceAudioComponents none;
  au::stop_race_audio(st, none);
  expect_cleared(st);
}

TEST(RaceAudioStop, EveryVoiceStoppedAndTheEngineDropped) {
  Capture cap;
  auto c = with_output(cap);
  c.engine.emplace();
  c.engine->voice_b[7] = {true, 11};
  c.engine->stop_sound = {true, 12};
  c.engine->horn = {true, 13, 0};
  c.ai_engine.emplace();
  c.ai_engine->cars.resize(2);
  c.ai_engine->cars[1].far_voice = {true, 21};
  c.ai_engine->cars[1].extra_voice = {true, 22};
  ra::RaceAudioState st;
  fill(st);
  au::stop_race_audio(st, c);
  expect_cleared(st);
  // The player's engine object goes away, while the one for the other cars stays with its voices
  // inactive.
  EXPECT_FALSE(c.engine.has_value());
  EXPECT_FALSE(c.ai_engine->cars[1].far_voice.active);
  // Five stops for five active voices: three of the player's engine and two of car 1. Car 0 has
  // none and adds no command.
  EXPECT_EQ(kinds(cap), (std::vector<std::size_t>(5, kStop)));
}

}  // namespace race_audio_stop_test
