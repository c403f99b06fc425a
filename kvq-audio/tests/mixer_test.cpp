/*
 * Drives the mixer directly, without an audio device, and checks its tick clock, sample output,
 * streams, retirement and published state. A test puts voices or streams into the mixer's lists
 * and calls mix_block, which runs a tick when the current one has no frames left. Whatever ends
 * moves into the staging buffer, which nothing here drains, so its size counts what has retired.
 * Fields are also set by hand between blocks, so those tests rely on knowing at which frame the
 * next tick falls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "mixer_fixture.hpp"

namespace mixer_tests {

namespace km = kvq_audio::mixer;
namespace kv = kvq_audio::mixer::voice;
namespace ks = kvq_audio::mixer::stream;
using mixer_fixture::constant_patch;
using mixer_fixture::new_test_mixer;
using mixer_fixture::start_of;

// Runs exactly one tick's worth of frames; returns that tick's length.
std::uint32_t one_tick(km::MixerRt& m, std::uint32_t rate, std::vector<km::StereoFrame>& out) {
  // Call this on a tick boundary only: the first frame then starts the tick, and frames_left says
  // how many of its frames are still to come. Afterwards out holds just the second block.
  km::mix_block(m, out, 1, rate);
  const std::uint32_t left = m.slice_clock.frames_left;
  km::mix_block(m, out, left, rate);
  return left + 1;
}

TEST(MixBlock, TickLengthsAtTheThreeRates) {
  struct Case {
    std::uint32_t rate;
    std::vector<std::uint32_t> lengths;
  };
  // A tick ends at the last multiple of 16 not past its due frame, t * rate / 100. At 22050 Hz
  // tick 1 is due at 220 and gets 208 frames; tick 2 is due at 441, 233 later, and gets 224. Tick
  // 5 is due at 1102 with 880 played, so 222 remain and it drops back to 208.
  const Case cases[] = {{22050, {208, 224, 224, 224, 208, 224, 224, 224}},
                        {32000, {320, 320, 320, 320, 320}},
                        {16000, {160, 160, 160, 160, 160}}};
  for (const Case& c : cases) {
    auto m = new_test_mixer(c.rate);
    std::vector<km::StereoFrame> out;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(one_tick(*m, c.rate, out), c.lengths[i]) << c.rate << " " << i;
    EXPECT_EQ(m->slice_clock.tick_counter, c.lengths.size());
  }
}

TEST(MixBlock, TheAccountingRestartsAfterTick30001) {
  auto m = new_test_mixer(22050);
  std::vector<km::StereoFrame> out;
  out.reserve(256);
  std::uint64_t sum = 0;
  for (std::uint32_t t = 1; t <= 30000; ++t) sum += one_tick(*m, 22050, out);
  // The first 30000 ticks add up to 6614992 frames and tick 30001 is due at 6615220, so 228 remain
  // and the mask cuts them to 224.
  const std::uint64_t due = 30001ull * 22050 / 100;
  EXPECT_EQ(one_tick(*m, 22050, out), (due - sum) & 0x0FFFFFF0u);  // computed as usual
  EXPECT_EQ(m->slice_clock.ticks, 0u);
  EXPECT_EQ(one_tick(*m, 22050, out), 208u);  // then like a first tick
  EXPECT_EQ(m->slice_clock.tick_counter, 30002u);
}

TEST(MixBlock, ZeroFramesAndShortBlocksRunNoTick) {
  auto m = new_test_mixer(22050);
  std::vector<km::StereoFrame> out(5);
  km::mix_block(*m, out, 0, 22050);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m->slice_clock.tick_counter, 0u);
  km::mix_block(*m, out, 100, 22050);
  EXPECT_EQ(m->slice_clock.tick_counter, 1u);
  km::mix_block(*m, out, 108, 22050);
  EXPECT_EQ(m->slice_clock.tick_counter, 1u);
  for (const auto& f : out) EXPECT_EQ(f, km::StereoFrame{});
  km::mix_block(*m, out, 1, 22050);
  EXPECT_EQ(m->slice_clock.tick_counter, 2u);
}

TEST(MixBlock, TheTickRunsAtItsExactFrame) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(10000, 100000), true));
  m->voices[0].pan = 0;
  mixer_fixture::mix(*m, 100);  // tick 1 at frame 0; 108 frames left in it
  // Levels are 16.16 fixed point, so this step takes off 200, more than a full level of 127, in
  // one tick. The target below zero lets the level pass under 0, which ends the voice.
  m->voices[0].fade_step = -(200 << 16);
  m->voices[0].fade_target = -(1 << 16);
  const auto out = mixer_fixture::mix(*m, 300);
  // The block starts at frame 100, so out[107] is frame 207, the last of the 208-frame tick, and
  // out[108] opens tick 2.
  EXPECT_EQ(out[107].left, 10000.0f / 32768.0f);
  EXPECT_EQ(out[108].left, 0.0f);  // tick 2 faded the voice out and removed it
  EXPECT_TRUE(m->voices.empty());
  ASSERT_EQ(m->staging.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<kv::Voice>(m->staging[0]));
}

TEST(OutputForm, RoundingAndClipping) {
  struct Case {
    float in, out;
  };
  // Halves round to the even neighbour, so 1.5 and 2.5 both give 2. The limits are those of 16-bit
  // samples: 32767 / 32768 at the top, exactly -1 at the bottom.
  const Case cases[] = {{0.0f, 0.0f},          {0.5f, 0.0f},
                        {1.5f, 2.0f / 32768},  {2.5f, 2.0f / 32768},
                        {-1.5f, -2.0f / 32768}, {32767.4f, 32767.0f / 32768},
                        {32767.5f, 0.999969482421875f}, {40000.0f, 0.999969482421875f},
                        {-32768.0f, -1.0f},    {-32768.5f, -1.0f},
                        {-32769.0f, -1.0f},    {-1e9f, -1.0f}};
  for (const Case& c : cases) EXPECT_EQ(km::output_sample(c.in), c.out) << c.in;

  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 1, start_of(constant_patch(30000, 1000, 22050, 2), true));
  kv::start_patch_voice(*m, 2, start_of(constant_patch(30000, 1000, 22050, 2), true));
  auto out = mixer_fixture::mix(*m, 64);
  EXPECT_EQ(out[10].left, 0.999969482421875f);
  auto n = new_test_mixer(22050);
  kv::start_patch_voice(*n, 1, start_of(constant_patch(-30000, 1000, 22050, 2), true));
  kv::start_patch_voice(*n, 2, start_of(constant_patch(-30000, 1000, 22050, 2), true));
  out = mixer_fixture::mix(*n, 64);
  EXPECT_EQ(out[10].right, -1.0f);
}

ks::Stream stream_of(std::shared_ptr<ks::StreamQueue> q, std::uint32_t ticket, float volume = 1.0f,
                     float gl = 1.0f, float gr = 1.0f) {
  ks::Stream s;
  s.ticket = ticket;
  s.queue = std::move(q);
  s.volume = volume;
  s.gain_left = gl;
  s.gain_right = gr;
  return s;
}

TEST(Streams, PlayTheQueueWithGainsAndVolume) {
  auto m = new_test_mixer(22050);
  auto q = ks::new_stream_queue(22050, 1);
  std::vector<std::int16_t> ramp(400);
  // Queue and mixer share one rate, so frame j plays sample j, worth 10 * j. Multiples of 10 stay
  // whole at the right gain of 0.5, which allows exact comparison.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 10);
  ks::push_stream_block(*q, ramp);
  m->streams.push_back(stream_of(q, 4, 1.0f, 1.0f, 0.5f));
  const auto out = mixer_fixture::mix(*m, 300);
  for (std::size_t j : {0u, 1u, 100u, 299u}) {
    EXPECT_EQ(out[j].left * 32768.0f, j * 10.0f) << j;
    EXPECT_EQ(out[j].right * 32768.0f, j * 5.0f) << j;
  }
  EXPECT_EQ(q->read.load(), 303u);  // three ahead for the history
}

TEST(Streams, AShortQueuePlaysSilenceAndKeepsItsPlace) {
  auto m = new_test_mixer(22050);
  auto q = ks::new_stream_queue(22050, 2);
  const std::int16_t one[] = {1234};
  ks::push_stream_block(*q, one);
  m->streams.push_back(stream_of(q, 1));
  // One sample is too few to interpolate from. The stream is not marked finished, so it stays in
  // the list with nothing consumed.
  const auto out = mixer_fixture::mix(*m, 100);
  for (const auto& f : out) EXPECT_EQ(f, km::StereoFrame{});
  EXPECT_EQ(q->read.load(), 0u);
  EXPECT_EQ(q->write.load(), 1u);
  EXPECT_EQ(m->streams.size(), 1u);
}

TEST(Streams, EndWhenFinishedAndEmptyOrFadedBelowZero) {
  auto m = new_test_mixer(22050);
  auto done = ks::new_stream_queue(22050, 1);
  done->finished = true;
  m->streams.push_back(stream_of(done, 1));
  auto faded = ks::new_stream_queue(22050, 1);
  m->streams.push_back(stream_of(faded, 2));
  // Taken after both pushes, since a push may reallocate the vector, and not used past the first
  // mix, which removes the first stream and shifts this one down.
  ks::Stream& f = m->streams[1];
  f.fading = true;
  // The fade steps once a tick: 20 - 15 leaves 5, a volume of 5 / 127, then 5 - 15 falls below
  // zero and ends the stream. Its queue is empty throughout but not finished, so emptiness alone
  // does not remove it.
  f.fade_level = 20 << 16;
  f.fade_step = -(15 << 16);
  f.fade_target = -(1 << 16);
  mixer_fixture::mix(*m, 1);  // tick 1
  ASSERT_EQ(m->streams.size(), 1u);
  EXPECT_EQ(m->streams[0].ticket, 2u);
  EXPECT_FLOAT_EQ(m->streams[0].volume, 5.0f / 127.0f);
  ASSERT_EQ(m->staging.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ks::Stream>(m->staging[0]));
  mixer_fixture::mix(*m, 207);
  EXPECT_EQ(m->streams.size(), 1u);
  mixer_fixture::mix(*m, 1);  // tick 2: the level goes below 0
  EXPECT_TRUE(m->streams.empty());
  EXPECT_EQ(m->staging.size(), 2u);
}

TEST(Streams, PushStoresWhatFitsAndWarns) {
  auto q = ks::new_stream_queue(8000, 1);
  std::vector<std::int16_t> fill(ks::kQueueCapacity - 4, 1);
  ks::push_stream_block(*q, fill);
  const std::int16_t ten[10] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  ks::push_stream_block(*q, ten);
  EXPECT_EQ(q->write.load(), ks::kQueueCapacity);
  EXPECT_EQ(q->samples[ks::kQueueCapacity - 1], 5);
  // The step is the rate ratio in 16.16 fixed point: 8000 / 16000 is 0.5, or 0x8000. 192000 /
  // 22050 is about 8.7 and is capped at 4.
  EXPECT_EQ(ks::stream_step(8000, 16000), 0x8000u);
  EXPECT_EQ(ks::stream_step(192000, 22050), 0x40000u);
  EXPECT_EQ(ks::stream_step(0, 22050), 0u);
}

TEST(Retiring, StopsKeepOrderAndAFullBufferDropsOnTheSpot) {
  auto m = new_test_mixer(22050);
  auto p = constant_patch(1, 100);
  for (std::uint32_t t : {1u, 2u, 1u, 3u}) kv::start_patch_voice(*m, t, start_of(p));
  km::retire_voices_of_ticket(*m, 1);
  ASSERT_EQ(m->voices.size(), 2u);
  EXPECT_EQ(m->voices[0].ticket, 2u);
  EXPECT_EQ(m->voices[1].ticket, 3u);
  EXPECT_EQ(m->staging.size(), 2u);
  km::retire_all_voices(*m);
  EXPECT_TRUE(m->voices.empty());
  EXPECT_EQ(m->staging.size(), 4u);
  // The test's own reference plus one for each of the four retired voices: a voice in staging
  // still holds its patch.
  EXPECT_EQ(p.use_count(), 5);

  while (m->staging.size() < m->staging.capacity()) m->staging.emplace_back(km::reverb::new_reverb(16000));
  // Staging is now filled to its capacity, so this voice will have nowhere to go. Dropping it
  // keeps the vector from growing past its reserved size.
  kv::start_patch_voice(*m, 9, start_of(p));
  EXPECT_EQ(p.use_count(), 6);
  km::retire_voices_of_ticket(*m, 9);
  EXPECT_EQ(p.use_count(), 5);  // released here, the buffer being full
  EXPECT_EQ(m->staging.size(), km::kReservedRetired);
}

TEST(Publishing, VoicesAndStreamsInListOrder) {
  auto m = new_test_mixer(22050);
  kv::start_patch_voice(*m, 7, start_of(constant_patch(1, 50, 11025), true));
  // This lies past the end of the 50-sample patch. 0x4000 / 0x10000 is 0.25, and 60.25 is
  // published wrapped, as 60.25 - 50 = 10.25.
  m->voices[0].position = 60;
  m->voices[0].fraction = 0x4000;
  m->streams.push_back(stream_of(ks::new_stream_queue(8000, 1), 8, 0.25f));
  km::PublishedState st;
  km::reserve_published_state(st);
  EXPECT_GE(st.streams.capacity(), 64u);
  st.voices.resize(3);
  km::publish_voice_state(*m, st);
  ASSERT_EQ(st.voices.size(), 1u);
  EXPECT_DOUBLE_EQ(st.voices[0].position, 10.25);
  EXPECT_EQ(st.voices[0].length, 50u);
  EXPECT_EQ(st.voices[0].ticket, 7u);
  EXPECT_EQ(st.voices[0].rate, 11025u);
  ASSERT_EQ(st.streams.size(), 1u);
  EXPECT_EQ(st.streams[0].ticket, 8u);
  EXPECT_EQ(st.streams[0].volume, 0.25f);
}

// What a run leaves of its voices and streams after each block: ticket,
// position and fraction of each voice, the stream's queue position, the
// retired count.
using Trace = std::vector<std::vector<std::int64_t>>;

// Layered random starts, cubic, low-pass, reverb and a stream: two mixers fed
// the same calls give the same bits.
std::vector<km::StereoFrame> busy_run(bool silent = false, Trace* trace = nullptr) {
  auto m = new_test_mixer(32000, 1);
  m->silent = silent;
  m->reverb_level = 100;
  km::patch::Patch lp;
  for (int i = 0; i < 3000; ++i) lp.samples.push_back(static_cast<std::int16_t>((i * 7919) % 20000 - 10000));
  lp.regions.resize(2);
  lp.regions[0].detune_range = 300;
  lp.regions[0].pitch_range = 50;
  lp.regions[1].velocity_range = 40;
  lp.reverb_send = 90;
  lp.sample_rate = 22050;
  auto layered = std::make_shared<const km::patch::Patch>(lp);
  auto q = ks::new_stream_queue(44100, 2);
  std::vector<std::int16_t> music(20000);
  for (std::size_t i = 0; i < music.size(); ++i) music[i] = static_cast<std::int16_t>((i * 31) % 4000);
  ks::push_stream_block(*q, music);
  m->streams.push_back(stream_of(q, 99, 0.5f));
  std::vector<km::StereoFrame> all;
  std::vector<km::StereoFrame> out;
  for (std::uint32_t b = 0; b < 40; ++b) {
    // A voice starts every fifth block, looping at multiples of 10 and one-shot otherwise. At
    // 22050 Hz the 3000 samples last about 136 ms, near 14 blocks of 10 ms, so the early one-shots
    // end within the run.
    if (b % 5 == 0) {
      kv::start_patch_voice(*m, b, start_of(layered, b % 10 == 0));
      m->voices.back().low_pass = {true, 0.3f, 0.7f, 0.0f, 0.0f};
      m->voices.back().pan = static_cast<std::uint8_t>(b * 3);
    }
    km::mix_block(*m, out, 320, 32000);
    all.insert(all.end(), out.begin(), out.end());
    if (trace != nullptr) {
      // Rows vary in length with the number of voices, so the queue position and retired count go
      // last, where the silence test finds them from the end.
      auto& row = trace->emplace_back();
      for (const kv::Voice& v : m->voices) row.insert(row.end(), {v.ticket, v.position, v.fraction, v.finished});
      row.push_back(static_cast<std::int64_t>(q->read.load()));
      row.push_back(static_cast<std::int64_t>(m->staging.size()));
    }
  }
  return all;
}

TEST(Determinism, TheSameCallsGiveTheSameBits) {
  const auto a = busy_run();
  const auto b = busy_run();
  ASSERT_EQ(a.size(), b.size());
  // Compares bytes, not values, since 0.0f == -0.0f would hide a difference. The energy check
  // below rules out two runs that are equal only because both are silent.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(km::StereoFrame)), 0);
  double energy = 0;
  for (const auto& f : a) energy += std::abs(f.left) + std::abs(f.right);
  EXPECT_GT(energy, 10.0);
}

// A muted run's silent mixer: every voice and the stream move on, end and
// retire block by block as in the mix, and not a sample is summed.
TEST(Silence, StepsVoicesAndStreamsAsTheMixDoes) {
  Trace mixed;
  Trace silent;
  busy_run(false, &mixed);
  const auto quiet = busy_run(true, &silent);
  EXPECT_EQ(silent, mixed);
  ASSERT_FALSE(mixed.empty());
  EXPECT_GT(mixed.back().back(), 0);  // one-shot voices have ended and retired
  EXPECT_GT(mixed.back()[mixed.back().size() - 2], 0);  // the stream was read
  for (const auto& f : quiet) ASSERT_EQ(f, km::StereoFrame{});
}

}  // namespace mixer_tests
