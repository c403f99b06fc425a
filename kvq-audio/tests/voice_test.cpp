/*
 * Checks mixer voices through their life: starting a patch, mixing chunks, ticking envelopes and
 * fades, and ending. A start makes one voice for each matching region, all under one ticket, and
 * returns true when it is refused. Mixing a chunk returns false once the voice is over, while a
 * tick returns true in that case, so the two results read in opposite ways. Many tests write voice
 * fields directly between the start and the first chunk to set up a state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "mixer_fixture.hpp"

namespace voice_tests {

namespace km = kvq_audio::mixer;
namespace kv = kvq_audio::mixer::voice;
using mixer_fixture::constant_patch;
using mixer_fixture::new_test_mixer;
using mixer_fixture::start_of;

// Mixes one chunk of the first voice into `out` on the 16-bit scale.
bool chunk(km::MixerRt& m, std::vector<km::StereoFrame>& out, std::size_t n) {
  // The buffer is cleared on each call, so a test reads only the chunk just mixed. Once the voice
  // list is empty, at(0) throws.
  out.assign(n, {});
  return kv::mix_voice_chunk(m, m.voices.at(0), out, m.rate_or_default());
}

TEST(VoiceMix, PanLawAndStereoVoices) {
  struct Case {
    std::uint16_t channels;
    std::uint8_t pan;
    float left, right;
  };
  const Case cases[] = {
      {1, 64, 7480, 7480},   // 10000 * 95/127 on both sides
      {1, 0, 10000, 0},
      {1, 127, 0, 10000},
      {2, 0, 10000, 10000},  // a stereo voice ignores pan
      {2, 127, 10000, 10000},
  };
  for (const Case& c : cases) {
    auto m = new_test_mixer(22050);
    ASSERT_FALSE(kv::start_patch_voice(*m, 1, start_of(constant_patch(10000, 1000, 22050, c.channels), true)));
    m->voices[0].pan = c.pan;
    const auto out = mixer_fixture::mix(*m, 300);
    // The first, a middle and the last frame: the level must be there from frame 0, with no fade
    // in.
    for (std::size_t j : {0u, 150u, 299u}) {
      // The full mix gives samples on a scale of 1, so they are multiplied back to 16 bits; chunks
      // mixed directly need no such step.
      EXPECT_EQ(out[j].left * 32768.0f, c.left) << c.channels << " " << int(c.pan);
      EXPECT_EQ(out[j].right * 32768.0f, c.right) << c.channels << " " << int(c.pan);
    }
  }
}

TEST(VoiceMix, ChannelGainBelowTheThresholdLeavesThatChannelUntouched) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(10000, 1000), true));
  kv::Voice& v = m->voices[0];
  v.patch_volume = 5;  // level 5 of 127
  v.pan = 120;         // left share 7: 0.110 * 5/127 < 0.005
  // The buffer holds 0.25 on the left beforehand, so even a write of 0 there would show.
  std::vector<km::StereoFrame> out(64, {0.25f, 0.0f});
  ASSERT_TRUE(kv::mix_voice_chunk(*m, v, out, 22050));
  EXPECT_EQ(v.gain_left, 0.0f);
  for (const auto& f : out) {
    EXPECT_EQ(f.left, 0.25f);
    EXPECT_NEAR(f.right, 10000.0 * 5 / 127, 0.01);
  }
}

TEST(VoiceMix, VolumeChangesRampOverThirtyTwoFramesButNotBeforeTheFirstChunk) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(10000, 5000), true));
  m->voices[0].pan = 0;  // left gain 1
  m->voices[0].volume = 63 << 16;
  std::vector<km::StereoFrame> out;
  ASSERT_TRUE(chunk(*m, out, 64));
  // Volumes carry 16 fraction bits, so 63 << 16 is level 63 of 127 and gives about 4960.6.
  const double low = 10000.0 * 63 / 127;
  for (const auto& f : out) EXPECT_NEAR(f.left, low, 0.01);  // no ramp from nothing

  m->voices[0].volume = 127 << 16;
  m->voices[0].dirty = true;
  ASSERT_TRUE(chunk(*m, out, 64));
  const double step = (10000.0 - low) / 32;
  // Frame 0 is already one step along, about 157.5 above the old level, and frame 31 lands on the
  // new one.
  for (std::size_t j = 0; j < 32; ++j) EXPECT_NEAR(out[j].left, low + step * (j + 1), 0.05) << j;
  for (std::size_t j = 32; j < 64; ++j) EXPECT_NEAR(out[j].left, 10000.0, 0.01) << j;

  // A chunk shorter than 32 frames ramps over its own length.
  m->voices[0].volume = 0;
  ASSERT_TRUE(chunk(*m, out, 8));
  // With 8 frames the ramp takes 8 steps: the fourth frame is at 5000 and the last at 0. The voice
  // still counts as playing at volume 0.
  EXPECT_NEAR(out[3].left, 10000.0 * 4 / 8, 0.05);
  EXPECT_NEAR(out[7].left, 0.0, 0.01);
}

TEST(VoiceMix, StepsHoldAtZeroAndNeverPassFourFrames) {
  struct Case {
    std::uint16_t pitch;
    std::int64_t advance;  // frames over 100 mixed frames
  };
  for (const Case c : {Case{0, 0}, Case{4096, 100}, Case{2048, 50}, Case{65535, 400}}) {
    auto m = new_test_mixer(22050);
    auto s = start_of(constant_patch(1000, 10000), true);
    s.pitch = c.pitch;
    kv::start_patch_voice(*m, 1, s);
    // Starting away from 0 tells a voice that holds its place at pitch 0 from one that jumps back
    // to the start.
    m->voices[0].position = 20;
    std::vector<km::StereoFrame> out;
    ASSERT_TRUE(chunk(*m, out, 100));
    EXPECT_EQ(m->voices[0].position, 20 + c.advance) << c.pitch;
  }
  // Steps have 16 fraction bits and pitch 4096 is normal speed. 65535 would be almost 16 frames a
  // step, but the result stops at 4, which is 0x40000.
  EXPECT_EQ(kv::voice_step(22050, 22050, 65535), 0x40000u);
  // The patch rate comes first: 44100 played at 22050 moves two frames for each one mixed.
  EXPECT_EQ(kv::voice_step(44100, 22050, 4096), 0x20000u);
  EXPECT_EQ(kv::voice_step(22050, 22050, 0), 0u);
}

TEST(VoiceMix, AOneShotEndsAtItsLastFramesAndAnEmptyPatchAtOnce) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1000, 0)));
  std::vector<km::StereoFrame> out;
  EXPECT_FALSE(chunk(*m, out, 16));
  auto n = new_test_mixer(22050);  // linear: ends when position + 2 reaches the frames
  kv::start_patch_voice(*n, 1, start_of(constant_patch(1000, 40)));
  // The chunk that reaches the end still returns true. Position 38 + 2 = 40 is noticed only when
  // the next chunk begins.
  EXPECT_TRUE(chunk(*n, out, 38));
  EXPECT_EQ(n->voices[0].position, 38);
  EXPECT_FALSE(chunk(*n, out, 16));
}

// Each point is a pair of ticks and target level. The patch has a single region, so one voice
// starts and its envelope is the only one to follow.
km::patch::SharedPatch enveloped(std::int8_t segments, std::vector<std::pair<std::uint32_t, std::uint32_t>> points) {
  km::patch::Patch p;
  p.samples.assign(1000, 1000);
  p.regions.resize(1);
  p.regions[0].segment_count = segments;
  p.modulations.resize(1);
  p.modulations[0].points = std::move(points);
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

TEST(VoiceTick, EnvelopeSegmentsEndTheVoiceAndAZeroTickPointHolds) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(enveloped(1, {{3, 0}}), true));
  kv::Voice& v = m->voices.at(0);
  EXPECT_EQ(v.envelope.ticks_left, 3);
  // 127 << 16 is 8323072, and a third of it is cut to 2774357, so three ticks leave the level 1
  // above zero in fixed point. The end therefore has to come from the segment count, not from the
  // level.
  EXPECT_EQ(v.envelope.step, -(127 << 16) / 3);
  for (int t = 0; t < 3; ++t) EXPECT_FALSE(kv::voice_tick(v)) << t;
  EXPECT_TRUE(kv::voice_tick(v));  // the segment count is reached

  auto h = new_test_mixer(22050);
  kv::start_patch_voice(*h, 1, start_of(enveloped(3, {{10, 127}, {0, 50}}), true));
  kv::Voice& w = h->voices.at(0);
  // The first segment is over after 10 ticks. The second point has 0 ticks, so the envelope stays
  // on it at level 127 and never moves to its 50, and the third segment is not reached.
  for (int t = 0; t < 2000; ++t) ASSERT_FALSE(kv::voice_tick(w)) << t;
  EXPECT_EQ(w.envelope.level, 127 << 16);
  EXPECT_EQ(w.envelope.step, 0);
  EXPECT_EQ(w.envelope.segment, 1);
}

TEST(VoiceTick, FadesReachTheirTargetAndANegativeOneEndsTheTicket) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1000, 100), true));
  kv::Voice& v = m->voices[0];
  v.fade_step = -(60 << 16);
  v.fade_target = 20 << 16;
  EXPECT_FALSE(kv::voice_tick(v));
  // The volume starts at 127, so one step of 60 leaves 67.
  EXPECT_EQ(v.volume, 67 << 16);
  EXPECT_TRUE(v.dirty);
  EXPECT_FALSE(kv::voice_tick(v));
  // Another full step would give 7, past the target, so the volume stops at 20 and the fade is
  // cleared.
  EXPECT_EQ(v.volume, 20 << 16);
  EXPECT_EQ(v.fade_step, 0);
  v.fade_step = -(30 << 16);
  v.fade_target = -(1 << 16);
  // 20 - 30 passes the target of -1. A target below zero asks for the end of the voice, not just
  // for silence.
  EXPECT_TRUE(kv::voice_tick(v));
}

// A layered patch of `regions` regions covering every note, each playing the
// patch itself unless sub-patches are given.
km::patch::SharedPatch layered(std::size_t regions, std::uint8_t priority,
                               std::vector<km::patch::SharedPatch> subs = {}) {
  km::patch::Patch p;
  p.samples.assign(1000, 1000);
  p.priority = priority;
  p.regions.resize(regions);
  p.sub_patches = std::move(subs);
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

// Two voices of priority 101 leave room for two of the three regions. The third would have to push
// out a voice of lower priority, and an equal one does not count, so the whole ticket is taken
// back.
TEST(PatchStart, ARefusedThirdRegionLeavesNoVoiceOfTheTicket) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("trace"));
  auto m = new_test_mixer(22050);
  m->voice_budget = 4;
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1, 100, 22050, 1, 101)));
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1, 100, 22050, 1, 101)));
  // Events wait in a queue until they are emitted. Flushing here keeps the two setup starts out of
  // the log that is captured below.
  m->events->emit_pending();
  EXPECT_TRUE(kv::start_patch_voice(*m, 2, start_of(layered(3, 101))));
  ASSERT_EQ(m->voices.size(), 2u);
  for (const auto& v : m->voices) EXPECT_EQ(v.ticket, 1u);
  // The two voices that had already started end up in staging.
  EXPECT_EQ(m->staging.size(), 2u);
  kvq_testkit::LogCapture log;
  m->events->emit_pending();
  // The filter outlives this test, so it is set back before the checks, which read only what was
  // captured.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
  EXPECT_EQ(log.count({"TRACE", "kvq_audio::mixer::voice: patch start record=0"}), 1u);
  EXPECT_EQ(log.count({"TRACE", "kvq_audio::mixer::voice: patch start record=1"}), 1u);
  EXPECT_EQ(log.count({"TRACE", "kvq_audio::mixer::voice: patch start refused record=2 sel=127"}), 1u);
  EXPECT_EQ(log.count({"DEBUG", "voice start refused: no voice free or below 0x65 need=1 priority=101 budget=4"}), 1u);
}

TEST(PatchStart, RegionsByKeyAndVelocityWithTheLastAsLeader) {
  km::patch::Patch p;
  p.samples.assign(100, 1);
  p.regions.resize(4);
  p.regions[0].key_low = 61;                       // above the note
  p.regions[1].velocity_low = 61;                  // does not hold 60
  p.regions[2].root_key = 48;                      // an octave up
  p.regions[2].fine_tune = -5;
  p.regions[3].key_high = 60;
  p.regions[3].velocity_base = 64;
  p.regions[3].pan = 10;
  auto sub = constant_patch(7, 50, 11025);
  // Sub-patches are matched to regions by index. A null entry makes the region play the patch
  // itself, so only region 3 uses the other one.
  p.sub_patches = {nullptr, nullptr, nullptr, sub};
  auto m = new_test_mixer(22050);
  auto s = start_of(std::make_shared<const km::patch::Patch>(p));
  s.note = 60;
  ASSERT_FALSE(kv::start_patch_voice(*m, 9, s));
  ASSERT_EQ(m->voices.size(), 2u);
  // (60 - 48) * 100 cents, less 5 of fine tune. The other voice has 0 although its sub-patch has
  // half the rate: the rate is not part of this offset.
  EXPECT_EQ(m->voices[0].cents_offset, 1195);
  EXPECT_FALSE(m->voices[0].leader);
  EXPECT_EQ(m->voices[1].patch, sub);
  EXPECT_EQ(m->voices[1].cents_offset, 0);
  EXPECT_EQ(m->voices[1].patch_volume, 64);
  EXPECT_EQ(m->voices[1].patch_pan, 10);
  EXPECT_TRUE(m->voices[1].leader);
}

TEST(EndRule, AHeldLeaderEndsWithTheLastOtherVoiceOfItsGroup) {
  auto m = new_test_mixer(22050);
  // The second region starts last and so leads, but its patch is only 10 frames long against 1000
  // for the other.
  auto s = start_of(layered(2, 0, {constant_patch(100, 1000), constant_patch(100, 10)}));
  ASSERT_FALSE(kv::start_patch_voice(*m, 3, s));
  ASSERT_EQ(m->voices.size(), 2u);
  ASSERT_TRUE(m->voices[1].leader);
  mixer_fixture::mix(*m, 64);  // a first chunk always plays
  mixer_fixture::mix(*m, 64);  // the short leader is found at its end
  ASSERT_EQ(m->voices.size(), 2u);
  EXPECT_TRUE(m->voices[1].held);
  EXPECT_FALSE(m->voices[0].finished);
  // Together with the 128 frames before, this runs past frame 1000. The long voice ends and takes
  // the held leader with it.
  mixer_fixture::mix(*m, 1100);
  EXPECT_TRUE(m->voices.empty());
  EXPECT_EQ(m->staging.size(), 2u);
}

TEST(EndRule, Cases) {
  struct Case {
    std::vector<std::pair<bool, bool>> group;  // (leader, held) of voices of one ticket
    std::size_t ended;
    std::vector<std::pair<bool, bool>> after;  // (finished, held)
  };
  const Case cases[] = {
      {{{false, false}}, 0, {{true, false}}},                                  // alone
      {{{false, false}, {true, false}}, 1, {{false, false}, {false, true}}},   // leader held
      {{{false, false}, {true, false}}, 0, {{true, false}, {false, false}}},   // other ends
      {{{false, false}, {true, true}}, 0, {{true, false}, {true, true}}},      // last with a held leader
      {{{false, false}, {false, false}, {true, true}}, 0, {{true, false}, {false, false}, {false, true}}},
      {{{false, false}, {false, false}}, 1, {{false, false}, {true, false}}},  // no leader
  };
  for (const Case& c : cases) {
    std::vector<kv::Voice> vs(c.group.size());
    for (std::size_t i = 0; i < vs.size(); ++i) {
      vs[i].ticket = 4;
      vs[i].leader = c.group[i].first;
      vs[i].held = c.group[i].second;
    }
    // Ending only sets flags on the voices and removes none, so the indexes stay valid for the
    // checks. A held leader that finishes keeps its held flag as well.
    kv::end_voice(vs, c.ended);
    for (std::size_t i = 0; i < vs.size(); ++i) {
      EXPECT_EQ(vs[i].finished, c.after[i].first) << i;
      EXPECT_EQ(vs[i].held, c.after[i].second) << i;
    }
  }
}

}  // namespace voice_tests

namespace voice_tests {

// The chunk mix reads a window that lies inside the sample without tests
// per sample; a window reaching past the end takes the checked reads. Both
// give the same bits: a patch padded with zeros (read directly) against the
// same patch unpadded (read past its end as 0).
TEST(VoiceMix, DirectAndCheckedReadsGiveTheSameBits) {
  for (std::uint16_t channels : {1, 2}) {
    for (std::uint8_t mode : {0, 1}) {
      for (bool low_pass : {false, true}) {
        for (std::uint16_t pitch : {4096, 3001, 6007}) {
          std::vector<std::int16_t> d;
          // A fixed seed gives the same samples in every run and every combination, so a mismatch
          // can be repeated.
          std::uint32_t x = 12345;
          for (int i = 0; i < 300 * channels; ++i) {
            x = x * 1664525u + 1013904223u;
            d.push_back(static_cast<std::int16_t>(x >> 16));
          }
          std::vector<std::int16_t> padded = d;
          // At the fastest pitch the voice gets to about 100 + 290 * 6007 / 4096 = 525, inside the
          // 700 padded frames. At the slowest it gets to about 312, still past the 300 real ones.
          padded.resize(d.size() + 400 * channels, 0);
          std::vector<km::StereoFrame> outs[2];
          for (int k = 0; k < 2; ++k) {
            auto m = new_test_mixer(22050, mode);
            m->reverb_level = 127;
            auto s = start_of(mixer_fixture::simple_patch(k == 0 ? d : padded, 22050, channels));
            s.pitch = pitch;
            kv::start_patch_voice(*m, 1, s);
            kv::Voice& v = m->voices[0];
            v.position = 100;
            v.pan = 30;
            // Both runs start from the same filter history, which is not zero, so it must be
            // carried alike through direct and checked reads.
            v.low_pass = {low_pass, 0.25f, 0.75f, 3.0f, -7.0f};
            outs[k].assign(40, {});
            ASSERT_TRUE(kv::mix_voice_chunk(*m, v, outs[k], 22050));
            v.volume = 90 << 16;
            v.dirty = true;
            // A ramp, then the rest, past the end of the unpadded patch.
            std::vector<km::StereoFrame> more(250);
            ASSERT_TRUE(kv::mix_voice_chunk(*m, v, more, 22050));
            outs[k].insert(outs[k].end(), more.begin(), more.end());
          }
          ASSERT_EQ(outs[0].size(), outs[1].size());
          // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
          EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(km::StereoFrame)), 0)
              << channels << " " << int(mode) << " " << low_pass << " " << pitch;
        }
      }
    }
  }
}

}  // namespace voice_tests
