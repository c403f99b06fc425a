#include "kvq_audio/ambience.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "kvq_audio/rt.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "race_capture.hpp"

namespace ambience_test {

namespace am = kvq_audio::ambience;
namespace tk = kvq_testkit;
using race_capture::Capture;
using race_capture::rc::StartPatch;
using Texts = std::vector<std::string>;

// values: kind, patch, radius, inner, interval, random, replays, replay random, -, -, volume %.
am::AmbienceTrigger trigger(float x, float z, std::vector<float> values, std::string label = "src") {
  return am::AmbienceTrigger{std::move(label), {x, 0.0f, z}, std::move(values)};
}

struct AmbFolder {
  tk::TempDir dir;
  AmbFolder() {
    const std::vector<tk::TrackBankPlan> banks{{"amb123.bnk", 123}, {"amb+07.bnk", 7, true},
                                               {"amb1x3.bnk", 13}, {"thn991.bnk", 991}};
    dir.write("Track.viv", tk::track_sound_archive(banks));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 127)));
  }
  am::TrackAmbience load(std::vector<am::AmbienceTrigger> triggers, std::uint8_t level = 127) {
    const std::vector<std::vector<am::AmbienceTrigger>> groups{std::move(triggers)};
    return am::load_ambience(dir.path(), groups, level, false).value();
  }
};

am::Listener at_origin() {
  am::Listener l;
  l.axis_a = {1.0f, 0.0f, 0.0f};
  l.axis_b = {0.0f, 0.0f, 1.0f};
  return l;
}

std::vector<StartPatch> starts(Capture& cap) {
  std::vector<StartPatch> out;
  for (auto& c : cap.pop_all()) {
    if (auto* s = std::get_if<StartPatch>(&c)) out.push_back(std::move(*s));
  }
  return out;
}

// Lets the mixer play what was started for a block, so ended one-shots show.
void play_a_block(Capture& cap) {
  kvq_audio::rt::mixer_render(*cap.rt);
  kvq_audio::rt::render_ahead(*cap.rt);
  kvq_audio::rt::retire_items(*cap.rt);
}

TEST(TrackAmbience, BankNamesAndElementsFromTriggers) {
  struct Case {
    std::string_view name;
    std::optional<std::uint16_t> id;
  };
  for (const Case& c : {Case{"amb+07.bnk", 7}, Case{"amb1x3.bnk", std::nullopt}, Case{"amb123.bnk", 123},
                        Case{"123.bnk", 123}, Case{"23.bnk", std::nullopt}, Case{"ab+7x.bnk", std::nullopt}}) {
    EXPECT_EQ(am::ambience_bank_id(c.name), c.id) << c.name;
  }
  tk::LogCapture log;
  AmbFolder f;
  const std::vector<am::AmbienceTrigger> g1{trigger(1, 2, {0, 123, 50, 5, 1, 2, 3, 4, 0, 0, 80}),
                                            trigger(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})};
  const std::vector<am::AmbienceTrigger> g2{trigger(0, 0, {2, 1e9f, 1, 0, 0, 0, 0, 0, 0, 0, 1e12f})};
  const std::vector<std::vector<am::AmbienceTrigger>> groups{g1, g2};
  const am::TrackAmbience a = am::load_ambience(f.dir.path(), groups, 90, false).value();
  ASSERT_EQ(a.elements.size(), 2u);  // ten values make no element
  EXPECT_EQ(a.elements[0].patch, 123);
  EXPECT_EQ(a.elements[0].replay_random, 4);
  EXPECT_EQ(a.elements[0].volume_percent, 80);
  EXPECT_EQ(a.elements[1].element, 2u);  // numbers run on across groups
  EXPECT_EQ(a.elements[1].patch, 32767);
  EXPECT_EQ(a.elements[1].volume_percent, INT32_MAX);
  EXPECT_EQ(a.banks.size(), 3u);
  EXPECT_EQ(log.count({"ambience loaded", "elements=2", "banks=3", "ambient_level=90"}), 1u);
  tk::TempDir empty;
  EXPECT_FALSE(am::load_ambience(empty.path(), groups, 90, false));
}

TEST(TrackAmbience, ReadinessQueuePacesNewSamples) {
  am::ReadinessQueue q;
  EXPECT_FALSE(am::request_ambience_patch(q, 1, 0));
  EXPECT_FALSE(am::request_ambience_patch(q, 2, 0));
  am::next_bank_preload(q);
  EXPECT_FALSE(am::request_ambience_patch(q, 1, 0));
  am::next_bank_preload(q);  // two calls later, one at a time
  EXPECT_TRUE(am::request_ambience_patch(q, 1, 0));
  EXPECT_FALSE(am::request_ambience_patch(q, 2, 0));
  am::next_bank_preload(q);
  EXPECT_TRUE(am::request_ambience_patch(q, 2, 0));
  // At most six outstanding.
  for (std::int16_t id = 10; id < 20; ++id) am::request_ambience_patch(q, id, 0);
  EXPECT_EQ(q.queued_count, 6u);

  // A full table at tick 0 reuses nothing: no stamp is older than 0.
  am::ReadinessQueue full;
  for (auto& e : full.table) e = am::ReadinessEntry{0, 5, 1};
  for (std::size_t i = 0; i < full.table.size(); ++i) full.table[i].patch = static_cast<std::int16_t>(100 + i);
  EXPECT_FALSE(am::request_ambience_patch(full, 7, 0));
  EXPECT_EQ(full.queued_count, 0u);
  EXPECT_FALSE(am::request_ambience_patch(full, 7, 16));
  EXPECT_EQ(full.queued_count, 0u);
  full.table[3].stamp = 5;
  full.table[9].stamp = 2;  // older than tick - 16 and the oldest
  EXPECT_FALSE(am::request_ambience_patch(full, 7, 18));
  EXPECT_EQ(full.queued_count, 1u);
  // The stamp-0 entries are older still: the first of them is taken.
  EXPECT_EQ(full.table[0].stamp, 18u);
  EXPECT_EQ(full.table[0].patch, 7);
}

TEST(TrackAmbience, SeventeenSourcesShareSixteenSlots) {
  Capture cap;
  AmbFolder f;
  std::vector<am::AmbienceTrigger> t;
  for (int i = 0; i < 17; ++i) t.push_back(trigger(static_cast<float>(i), 1, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100}));
  am::TrackAmbience a = f.load(std::move(t));
  am::preload_track_banks(a, 0, 0);
  EXPECT_EQ(a.readiness.table[0].state, 1);
  const am::Listener l = at_origin();
  for (std::uint64_t tick = 0; tick < 16; ++tick) am::ambience_tick_quarter(a, cap.audio, tick, l);
  EXPECT_EQ(starts(cap).size(), 16u);
  EXPECT_EQ(a.elements[16].voice_slot, -1);
  // The looping voices all still play: none is given up for the last one.
  for (std::uint64_t tick = 16; tick < 32; ++tick) am::ambience_tick_quarter(a, cap.audio, tick, l);
  EXPECT_EQ(a.elements[16].voice_slot, -1);
  cap.pop_all();
  am::stop_all_ambience(a, cap.audio);
  EXPECT_EQ(cap.pop_all().size(), 16u);
  for (const auto& s : a.slots) EXPECT_EQ(s.list, 2);
}

// Sixteen slots held by sources at 10..25 whose voices have ended, and two
// sources visited before any holder. A nearer source takes the farthest
// slot, finds its voice ended and gives the slot back at once, so the next
// source takes that slot as a free one, whatever its distance; sources
// beyond every holder take none.
TEST(TrackAmbience, NearerSourcesTakeTheFarthestEndedSlots) {
  struct Case {
    float first, second;
    std::int32_t first_slot, second_slot;
  };
  for (const Case& c : {Case{5, 6, -1, 15}, Case{30, 31, -1, -1}, Case{5, 40, -1, 15}, Case{30, 5, -1, -1}}) {
    Capture cap;
    AmbFolder f;
    std::vector<am::AmbienceTrigger> t{trigger(c.first, 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100}),
                                       trigger(c.second, 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100})};
    for (int s = 0; s < 16; ++s) t.push_back(trigger(10.0f + static_cast<float>(s), 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100}));
    am::TrackAmbience a = f.load(std::move(t));
    am::preload_track_banks(a, 0, 0);
    for (std::size_t s = 0; s < am::kAmbienceSlots; ++s) {
      // Tickets never started: not playing.
      a.slots[s] = am::AmbienceSlot{true, static_cast<am::SoundTicket>(1000 + s), 0, 2 + s, 0, 7};
      a.elements[2 + s].voice_slot = static_cast<std::int32_t>(s);
    }
    am::ambience_tick_quarter(a, cap.audio, 0, at_origin());
    EXPECT_EQ(a.elements[0].voice_slot, c.first_slot) << c.first;
    EXPECT_EQ(a.elements[1].voice_slot, c.second_slot) << c.second;
  }
}

// The device's mixer publishes whenever it runs, here while the call is
// between two sources (at the triggered source's line): the farthest slot's
// one-shot, seen playing by the first source, has ended by then, so the
// later, nearer source takes that slot and not the nearer ended one.
TEST(TrackAmbience, AnEndPublishedDuringTheCallCountsForLaterSources) {
  namespace rc = race_capture::rc;
  struct PublishAt : kvq_base::log::Sink {
    kvq_audio::mixer::MixerRt* rt = nullptr;
    int published = 0;
    void write(std::string_view line) override {
      if (line.find("ambience: triggered element plays") == std::string_view::npos) return;
      kvq_audio::rt::retire_items(*rt);
      ++published;
    }
  };
  Capture cap;
  AmbFolder f;
  std::vector<am::AmbienceTrigger> t{trigger(90, 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100}),
                                     trigger(50, 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100})};
  for (int s = 2; s < 16; ++s) t.push_back(trigger(30, 0, {0, 7, 60, 0, 0, 0, 0, 0, 0, 0, 100}));
  am::TrackAmbience a = f.load(std::move(t));
  am::preload_track_banks(a, 0, 0);
  rc::MixerHandleState& h = *cap.audio.handle;
  rc::PatchStart st;
  st.patch = kvq_audio::mixer::patch::load_ambience_patch(a.patch_cache, 123, a.banks, a.archive);
  ASSERT_TRUE(st.patch);
  st.volume = 1.0f;
  st.pitch = 4096;
  st.key = 127;
  const am::SoundTicket one_shot = rc::audio_start_patch(h, std::move(st));
  cap.apply();
  // The mixer plays it to its end, and has not published that yet.
  const auto ended = [&] {
    return std::none_of(cap.rt->voices.begin(), cap.rt->voices.end(),
                        [&](const auto& v) { return v.ticket == one_shot && !v.finished; });
  };
  ASSERT_FALSE(ended());
  for (int i = 0; i < 1000 && !ended(); ++i) kvq_audio::rt::render_ahead(*cap.rt);
  ASSERT_TRUE(ended());
  ASSERT_TRUE(rc::audio_is_playing(h, one_shot));
  // Slot 0 plays the one-shot at 90, slot 1 has ended at 50, slot 2 is the
  // triggered source's, the others are held without a voice.
  for (std::size_t s = 0; s < am::kAmbienceSlots; ++s) {
    a.slots[s] = am::AmbienceSlot{false, 0, 0, s, 0, 7};
    a.elements[s].voice_slot = static_cast<std::int32_t>(s);
  }
  a.slots[0] = am::AmbienceSlot{true, one_shot, 0, 0, 0, 7};
  a.slots[1] = am::AmbienceSlot{true, 1001, 0, 1, 0, 7};
  a.slots[2] = am::AmbienceSlot{false, 0, 1, 1, 0, 123};
  a.elements[2].voice_slot = -1;
  // At 60 (sees slot 0 playing, can take nothing), the triggered source at 5
  // (its sample not yet ready), then one at 20.
  for (const auto& [x, values] : {std::pair{60.0f, std::vector<float>{0, 7, 100, 0, 0, 0, 0, 0, 0, 0, 100}},
                                  std::pair{5.0f, std::vector<float>{1, 123, 60, 0, 0, 0, 0, 0, 0, 0, 100}},
                                  std::pair{20.0f, std::vector<float>{0, 7, 100, 0, 0, 0, 0, 0, 0, 0, 100}}}) {
    a.moving_elements.push_back(*am::element_from_trigger(trigger(x, 0, values), 0));
  }
  a.moving_elements[1].voice_slot = 2;
  a.moving_elements[1].pending = 1;
  auto sink = std::make_shared<PublishAt>();
  sink->rt = cap.rt.get();
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,kvq_audio::ambience=debug"));
  kvq_base::log::add_sink(sink);
  am::ambience_tick_all(a, cap.audio, 0, at_origin());
  kvq_base::log::remove_sink(sink);
  kvq_base::log::set_filter(kvq_base::log::Filter::from_environment());
  ASSERT_EQ(sink->published, 1);
  // The source at 20 took slot 0, found its voice ended and gave it back.
  EXPECT_EQ(a.slots[0].list, 2);
  EXPECT_EQ(a.slots[1].list, 0);
  EXPECT_EQ(a.slots[1].index, 1u);
  EXPECT_EQ(a.elements[1].voice_slot, 1);
  EXPECT_EQ(a.moving_elements[2].voice_slot, -1);
  EXPECT_EQ(cap.pop_texts(), Texts{"6 t=0 n=5 to=-1"});
}

TEST(TrackAmbience, OneShotReplaysThenFreesItsSlot) {
  Capture cap;
  AmbFolder f;
  am::TrackAmbience a = f.load({});
  am::AmbienceElement e = *am::element_from_trigger(trigger(3, 4, {0, 123, 60, 0, 0, 0, 2, 0, 0, 0, 100}), 0);
  a.moving_elements.push_back(e);
  const am::Listener l = at_origin();
  // Each start takes a ticket; the mixer applies them, so none are popped here.
  std::optional<std::uint64_t> freed_after;
  for (std::uint64_t tick = 0; tick < 30 && !freed_after; ++tick) {
    am::next_bank_preload(a.readiness);
    am::ambience_tick_all(a, cap.audio, tick, l);
    if (tick > 2 && a.moving_elements[0].voice_slot == -1) freed_after = cap.audio.handle->sender.next_ticket;
    play_a_block(cap);
    play_a_block(cap);
  }
  // Three plays in a row, then the slot is given back (an element without a
  // schedule takes one again on its next visit).
  EXPECT_EQ(freed_after, 3u);
  EXPECT_EQ(a.slots[0].list, 2);
}

TEST(TrackAmbience, LevelPanAndDoppler) {
  struct Case {
    const char* what;
    std::vector<float> values;
    am::Vec3 at;
    am::Vec3 velocity;
    std::uint16_t angle;
    int level;
    std::uint16_t pitch;
    std::uint16_t pan;
  };
  // 127 x 127 x 127 x 85 >> 21 = 83 at full level.
  const std::vector<Case> cases{
      {"inside the inner radius, ahead", {0, 7, 50, 20, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 10}, {}, 0, 83, 4096, 0},
      {"moving away at 34: 340 / 374", {0, 7, 50, 20, 0, 0, 0, 0, 0, 0, 100}, {10, 0, 0}, {34, 0, 0}, 0, 83, 3723,
       0x4000},
      {"approaching faster than sound", {0, 7, 50, 20, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 10}, {0, 0, -400}, 0, 83,
       40960, 0},
      {"centred, half volume", {2, 7, 50, 0, 0, 0, 0, 0, 0, 0, 50}, {30, 0, 0}, {}, 0, 26, 4096, 0},
      {"fixed left of the listener", {3, 7, 50, 0, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 10}, {}, 0x1000, 79, 4096, 0xD000},
      {"beyond the radius: silent", {6, 7, 5, 0, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 10}, {}, 0, 0, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture cap;
    AmbFolder f;
    am::TrackAmbience a = f.load({});
    am::AmbienceElement e = *am::element_from_trigger(trigger(0, 0, c.values), 0);
    e.position = c.at;
    e.velocity = c.velocity;
    a.moving_elements.push_back(e);
    am::Listener l = at_origin();
    l.angle = c.angle;
    std::vector<StartPatch> s;
    for (std::uint64_t tick = 0; tick < 4 && s.empty(); ++tick) {
      am::next_bank_preload(a.readiness);
      am::ambience_tick_all(a, cap.audio, tick, l);
      s = starts(cap);
    }
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(std::lround(s[0].start.volume * 127), c.level);
    EXPECT_EQ(s[0].start.pitch, c.pitch);
    EXPECT_EQ(s[0].start.angle, c.pan);
    EXPECT_TRUE(s[0].start.looping);  // the bank's own loop
  }
}

TEST(TrackAmbience, TriggeredAndScheduledSources) {
  Capture cap;
  AmbFolder f;
  am::TrackAmbience a = f.load({trigger(0, 5, {1, 7, 50, 0, 0, 0, 0, 0, 0, 0, 100}),
                                trigger(0, 5, {0, 7, 50, 0, 3, 0, 0, 0, 0, 0, 100})});
  am::preload_track_banks(a, 0, 0);
  const am::Listener l = at_origin();
  // The scheduled one starts on the unit its next_time names (now + 3).
  std::vector<std::uint64_t> started_at;
  for (std::uint64_t tick = 0; tick < 64; ++tick) {
    am::ambience_tick_quarter(a, cap.audio, tick, l);
    if (!starts(cap).empty()) started_at.push_back(tick);
  }
  ASSERT_EQ(started_at.size(), 1u);
  EXPECT_EQ(started_at[0] >> 3, static_cast<std::uint64_t>(a.elements[1].next_time));
  // The triggered one waits for its trigger.
  a.elements[0].pending = 1;
  for (std::uint64_t tick = 64; tick < 72; ++tick) am::ambience_tick_quarter(a, cap.audio, tick, l);
  EXPECT_EQ(starts(cap).size(), 1u);
  EXPECT_EQ(a.elements[0].pending, 0);
}

TEST(TrackAmbience, ThunderAfterItsDelay) {
  tk::LogCapture log;
  Capture cap;
  AmbFolder f;
  am::TrackAmbience a = f.load({});
  a.thunder_patch = 991;
  a.thunder_delay = 3;
  a.thunder_pan = 0x2000;
  for (int t = 0; t < 3; ++t) am::play_thunder(a, cap.audio);
  EXPECT_TRUE(cap.pop_all().empty());
  EXPECT_EQ(a.patch_cache.entries.count(991), 1u);
  am::play_thunder(a, cap.audio);
  EXPECT_EQ(cap.pop_texts(), Texts{"4 t=0 v=0.654 p=4096 a=0x2000 loop=0 b=64 k=127 lp=-1"});
  EXPECT_EQ(a.thunder_patch, -1);
  am::play_thunder(a, cap.audio);
  EXPECT_TRUE(cap.pop_all().empty());
  a.thunder_patch = 995;
  am::play_thunder(a, cap.audio);
  EXPECT_EQ(log.count({"thunder: patch missing from track.viv", "patch=995"}), 1u);
}

TEST(TrackAmbience, TriggerValuesAtTheirLimitsKeepLevelsInRange) {
  Capture cap;
  AmbFolder f;
  const float big = 2147483647.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  am::TrackAmbience a = f.load({trigger(0, 1, {0, 7, 60, 0, big, big, big, big, 0, 0, big}),
                                trigger(0, 2, {7, 123, big, big, -big, big, 0, big, 0, 0, -big}),
                                trigger(0, 3, {4, 7, nan, nan, nan, nan, nan, nan, 0, 0, nan})});
  am::preload_track_banks(a, 0, 0);
  const am::Listener l = at_origin();
  for (std::uint64_t tick = 0; tick < 200; ++tick) {
    am::next_bank_preload(a.readiness);
    am::ambience_tick_quarter(a, cap.audio, tick, l);
    for (const auto& c : cap.pop_all()) {
      if (const auto* s = std::get_if<StartPatch>(&c)) {
        EXPECT_GE(s->start.volume, 0.0f);
        EXPECT_LE(s->start.volume, 1.0f);
      }
    }
  }
}

}  // namespace ambience_test
