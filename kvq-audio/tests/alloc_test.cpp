/*
 * Plays 10,000 short blocks through one mixer and compares the allocation count before and after.
 * Patches, queues and the output buffer are all built before the first count, so the loop may only
 * reuse memory it already has. Periods of 3, 11, 13, 50 and 4 blocks make starts, fades, stops,
 * streams and pushes overlap in changing combinations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "mixer_fixture.hpp"

namespace alloc_tests {

namespace km = kvq_audio::mixer;
namespace kv = kvq_audio::mixer::voice;
namespace ks = kvq_audio::mixer::stream;

// 10,000 blocks with voices starting, stealing, fading, ending and being
// stopped, streams running dry and ending: nothing allocates once the mixer
// is made. The game side empties the retire buffer between blocks, as the
// return ring would.
TEST(Allocation, TenThousandBlocksAllocateNothing) {
  auto m = mixer_fixture::new_test_mixer(32000, 1);
  m->voice_budget = 48;
  m->reverb_level = 90;
  std::vector<km::patch::SharedPatch> patches;
  for (int i = 0; i < 4; ++i) {
    km::patch::Patch p;
    p.channels = static_cast<std::uint16_t>(1 + i % 2);
    for (int k = 0; k < 400 * (i + 1) * p.channels; ++k) {
      p.samples.push_back(static_cast<std::int16_t>((k * 4409) % 30000 - 15000));
    }
    p.sample_rate = 22050;
    p.reverb_send = 100;
    p.priority = static_cast<std::uint8_t>(i * 30);
    // Only the last patch has regions, detune and a modulation, so those paths run inside the
    // counted loop too. cycle_a matches the three entries of table_a.
    if (i == 3) {
      p.regions.resize(3);
      p.regions[0].detune_range = 100;
      p.modulations.resize(1);
      p.modulations[0].points = {{5, 100}, {20, 0}};
      p.modulations[0].table_a = std::vector<std::int8_t>{127, 100, 80};
      p.regions[0].cycle_a = 3;
      p.regions[0].segment_count = 3;
    }
    patches.push_back(std::make_shared<const km::patch::Patch>(std::move(p)));
  }
  std::vector<std::shared_ptr<ks::StreamQueue>> queues;
  for (int i = 0; i < 2; ++i) queues.push_back(ks::new_stream_queue(22050, 2));
  std::vector<std::int16_t> block(882, 100);
  std::vector<km::StereoFrame> out;
  // Reserved up front, so that mix_block can fill it without growing it.
  out.reserve(km::kReservedFrames);

  const std::uint64_t before = kvq_testkit::allocation_count();
  std::uint32_t ticket = 0;
  std::size_t started = 0;
  std::size_t retired = 0;
  for (std::uint32_t b = 0; b < 10000; ++b) {
    if (b % 3 == 0) {
      kv::StartRecord s;
      s.patch = patches[b % patches.size()];
      s.loop = b % 7 == 0 ? 1 : 0;
      s.note = 60;
      // Voices and streams draw from one ticket counter, so a ticket names a single sound when
      // voices are retired by it.
      kv::start_patch_voice(*m, ticket++, s);
      ++started;
    }
    if (b % 11 == 0 && !m->voices.empty()) {
      m->voices.front().fade_step = -(40 << 16);
      m->voices.front().fade_target = -(1 << 16);
    }
    if (b % 13 == 0 && !m->voices.empty()) km::retire_voices_of_ticket(*m, m->voices.back().ticket);
    if (b % 50 == 0 && m->streams.size() < 2) {
      ks::Stream st;
      st.ticket = ticket++;
      st.queue = queues[b % 2];
      st.volume = 0.5f;
      // A stream joins only if the voice budget grants it a place; otherwise it is dropped and its
      // ticket stays unused.
      if (km::budget::allocate_voice(*m, 2, 101, false, st.ticket)) m->streams.push_back(std::move(st));
    }
    if (b % 4 == 0) {
      // As a decoder does: push only what fits.
      for (const auto& q : queues) {
        // The counters' difference is what is still unread. A block is 441 stereo frames, 20 ms at
        // 22050 Hz, but four mixed blocks last 40 ms, so a playing queue runs dry between pushes.
        if (q->capacity - (q->write.load() - q->read.load()) >= block.size()) ks::push_stream_block(*q, block);
      }
    }
    if (b % 500 == 0) {
      // True at 0, 1000, 2000 and so on, false at the 500s between, so the queues switch between
      // ended and live.
      for (const auto& q : queues) q->finished = b % 1000 == 0;
    }
    km::mix_block(*m, out, 320, 32000);
    // Counted before the clear, so no retired item is counted twice.
    retired += m->staging.size();
    m->staging.clear();
  }
  EXPECT_EQ(kvq_testkit::allocation_count() - before, 0u);
  // One start every third block makes 3334; the two bounds show that the loop really started and
  // retired voices, without which zero allocations would prove little.
  EXPECT_GT(started, 3000u);
  EXPECT_GT(retired, 3000u);
}

}  // namespace alloc_tests
