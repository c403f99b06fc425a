/*
 * Checks the sending side of the mixer: the handle that posts commands to a ring, hands out
 * tickets and answers queries about them. A query is answered from the handle's log of posted
 * commands until the mixer's snapshot shows the command applied, and from the snapshot afterwards.
 * Most tests play the audio callback by hand on one thread, so they decide exactly when commands
 * are applied; one runs a real callback thread against several senders.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "mixer_fixture.hpp"

namespace handle_tests {

namespace rc = kvq_audio::mixer::rt_cmd;
namespace rt = kvq_audio::rt;
using mixer_fixture::constant_patch;

// Builds the handle's PatchStart, unlike the fixture's function of this name, which builds a
// StartRecord for the mixer itself. That is why only constant_patch is taken from the fixture.
rc::PatchStart start_of(kvq_audio::mixer::patch::SharedPatch p, bool looping = false) {
  rc::PatchStart s;
  s.patch = std::move(p);
  s.looping = looping;
  return s;
}

// Runs the real-time half as one callback would, without a device buffer.
void apply_and_publish(rt::MixerRt& m) {
  // Rendering is what takes the queued commands from the ring and applies them.
  rt::mixer_render(m);
  rt::retire_items(m);
}

TEST(MixerHandle, AFullRingWaitsOnceThenDropsAtOnceAndCountsUntilItDrains) {
  kvq_testkit::LogCapture log;
  auto [h, m] = rc::new_mixer(48000, false);
  // Exactly fills the ring, as nothing takes commands out yet.
  for (int i = 0; i < 4096; ++i) rc::audio_send_command(*h, rc::SetReverbLevel{1});
  EXPECT_EQ(h->sender.posted, 4096u);

  auto t0 = std::chrono::steady_clock::now();
  rc::audio_stop(*h, 7);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_EQ(h->sender.posted, 4096u);
  // A dropped command must leave no log entry, or queries would report a stop that the mixer never
  // receives.
  EXPECT_TRUE(h->sender.log.empty());
  EXPECT_EQ(log.count("audio command queue full: command dropped"), 1u);

  // The ring is still full: no second wait, and the start's patch is released.
  auto patch = constant_patch(100, 64);
  // The patch is moved into the call, so once the command is dropped no owner may remain and the
  // weak pointer must have expired.
  std::weak_ptr<const kvq_audio::mixer::patch::Patch> watch = patch;
  t0 = std::chrono::steady_clock::now();
  const rc::SoundTicket t = rc::audio_start_patch(*h, start_of(std::move(patch)));
  // The limit lies well below the 50 ms of the first wait, so a second wait would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
  EXPECT_EQ(t, 0u);  // a ticket is still handed out
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(h->sender.posted, 4096u);
  EXPECT_EQ(log.count("audio command queue full: command dropped"), 1u);

  apply_and_publish(*m);
  EXPECT_EQ(m->applied, 4096u);
  rc::audio_send_command(*h, rc::SilenceVoices{});
  // Only accepted commands are counted: the 4096 that filled the ring and this one, without the
  // two dropped.
  EXPECT_EQ(h->sender.posted, 4097u);
  EXPECT_EQ(log.count({"audio command queue full: command dropped", "dropped=1"}), 1u);
}

TEST(MixerHandle, PendingLogAnswersUntilTheSnapshotShowsTheCommand) {
  auto [h, m] = rc::new_mixer(22050, false);
  // Stop after start, neither applied: the newest pending entry wins.
  const rc::SoundTicket a = rc::audio_start_patch(*h, start_of(constant_patch(1000, 4410, 22050, 1)));
  EXPECT_TRUE(rc::audio_is_playing(*h, a));
  // A start still waiting in the log already counts as playing, at progress 0.
  EXPECT_EQ(rc::voice_progress(*h, a), std::make_pair(true, 0.0f));
  rc::audio_stop(*h, a);
  EXPECT_FALSE(rc::audio_is_playing(*h, a));
  apply_and_publish(*m);
  EXPECT_FALSE(rc::audio_is_playing(*h, a));
  EXPECT_TRUE(h->sender.log.empty());  // pruned by the query

  // Applied, then it ends by itself: the snapshot follows.
  const rc::SoundTicket b = rc::audio_start_patch(*h, start_of(constant_patch(1000, 441, 22050, 1)));
  apply_and_publish(*m);
  EXPECT_TRUE(rc::audio_is_playing(*h, b));
  {
    auto [playing, ms] = rc::voice_play_ms(*h, b);
    EXPECT_TRUE(playing);
    // Applied, but no device block has been rendered yet, so no time has been played.
    EXPECT_EQ(ms, 0u);
  }
  std::vector<float> buffer(2 * 220);
  rt::render_device_block(*m, buffer, 2, 22050.0);
  rt::retire_items(*m);
  {
    auto [playing, fraction] = rc::voice_progress(*h, b);
    EXPECT_TRUE(playing);
    EXPECT_GT(fraction, 0.3f);
    EXPECT_LE(fraction, 1.0f);
    auto [p2, ms] = rc::voice_play_ms(*h, b);
    EXPECT_TRUE(p2);
    EXPECT_GT(ms, 5u);
  }
  buffer.assign(2 * 2205, 0.0f);
  rt::render_device_block(*m, buffer, 2, 22050.0);
  rt::retire_items(*m);
  EXPECT_FALSE(rc::audio_is_playing(*h, b));
  EXPECT_EQ(rc::voice_play_ms(*h, b).first, false);

  // A stream start answers from the log with its volume, then from the list.
  auto queue = kvq_audio::mixer::stream::new_stream_queue(22050, 1);
  const rc::SoundTicket s = rc::audio_start_stream(*h, queue, 0.5f, 1.0f, 1.0f);
  {
    auto state = rc::audio_ticket_state(*h, s);
    EXPECT_EQ(state.pending, rc::kPendingStreamStart);
    // The log keeps the volume as the bit pattern of the float, so it is compared as bits.
    EXPECT_EQ(state.extra, std::bit_cast<std::uint32_t>(0.5f));
  }
  apply_and_publish(*m);
  EXPECT_TRUE(rc::audio_is_playing(*h, s));
  EXPECT_FALSE(rc::voice_progress(*h, s).first);  // no voice entry
}

TEST(MixerHandle, LogKeepsAtMost4096EntriesDroppingTheOldest) {
  {
    // Taken from the ring but not applied yet: the oldest entry makes room.
    auto [h, m] = rc::new_mixer(22050, false);
    for (std::uint32_t i = 0; i < 4096; ++i) rc::audio_stop(*h, i);
    // Empties the ring without applying anything. The next post then finds room at once, while no
    // entry of the log counts as applied.
    while (m->commands.pop()) {
    }
    rc::audio_stop(*h, 5000);
    EXPECT_EQ(h->sender.log.size(), 4096u);
    // Ticket 0 had the oldest entry and made room. Sequence numbers start at 1, so the stop of
    // ticket 5000 is number 4097.
    EXPECT_EQ(h->sender.log.front().ticket, 1u);
    EXPECT_EQ(h->sender.log.back().seq, 4097u);
    EXPECT_EQ(rc::audio_ticket_state(*h, 1).pending, rc::kPendingStop);
  }
  {
    // The log stays until a query or until it is full; then what the mixer
    // applied goes, and the newest entry is all that waits.
    auto [h, m] = rc::new_mixer(22050, false);
    for (std::uint32_t i = 0; i < 4096; ++i) rc::audio_stop(*h, i);
    apply_and_publish(*m);
    // Applying commands does not shorten the log by itself; the next post does, because it finds
    // the log full.
    EXPECT_EQ(h->sender.log.size(), 4096u);
    rc::audio_stop(*h, 5000);
    ASSERT_EQ(h->sender.log.size(), 1u);
    EXPECT_EQ(h->sender.log.front().ticket, 5000u);
    EXPECT_EQ(h->sender.log.front().seq, 4097u);
    EXPECT_EQ(rc::audio_ticket_state(*h, 1).pending, rc::kPendingNone);
  }
}

// The last row takes 5 as a value beyond the levels 0 to 2, which has settings of its own.
TEST(MixerHandle, QualityIsSentOnceAndReopensOnlyAfterAFirstOne) {
  struct Row {
    std::uint8_t q;
    std::uint32_t rate;
    std::uint64_t budget;
    std::uint8_t interp;
    std::uint32_t block_ms;
  };
  for (const Row r : {Row{0, 32000, 48, 1, 8}, Row{1, 22050, 24, 1, 20}, Row{2, 16000, 12, 0, 50},
                      Row{5, 22050, 24, 0, 10}}) {
    const auto s = rc::quality_settings(r.q);
    EXPECT_EQ(s.mix_rate, r.rate);
    EXPECT_EQ(s.voice_budget, r.budget);
    EXPECT_EQ(s.interpolation, r.interp);
    EXPECT_EQ(s.block_ms, r.block_ms);
  }
  auto [h, m] = rc::new_mixer(48000, false);
  // Returns true only when an earlier quality is replaced by a different one. The first call has
  // nothing to replace, and the repeated one is not even queued.
  EXPECT_FALSE(rc::set_audio_quality(*h, 1));
  EXPECT_FALSE(rc::set_audio_quality(*h, 1));
  EXPECT_EQ(rc::queued_commands(*h), 1u);
  EXPECT_TRUE(rc::set_audio_quality(*h, 2));
  EXPECT_EQ(rc::queued_commands(*h), 2u);
  rt::mixer_render(*m);
  // Both queued settings are applied in order, so the values of quality 2 remain.
  EXPECT_EQ(m->mix_rate, 16000u);
  EXPECT_EQ(m->voice_budget, 12u);
}

// A ticket is an unsigned 32-bit number, so the one after 4294967295 is 0, which is a valid ticket
// like any other.
TEST(MixerHandle, TicketsWrapAndTheDelayIsZeroBeforeAnyCallback) {
  auto [h, m] = rc::new_mixer(48000, false);
  EXPECT_EQ(rc::audio_output_delay_ms(*h), 0u);
  h->sender.next_ticket = std::numeric_limits<std::uint32_t>::max();
  auto p = constant_patch(1, 16);
  EXPECT_EQ(rc::audio_start_patch(*h, start_of(p)), 4294967295u);
  EXPECT_EQ(rc::audio_start_patch(*h, start_of(p)), 0u);
}

// In an offline run the handle owns the mixer and none is returned. Each post is applied before
// the call returns, so the voice list can be checked without rendering; the looping start keeps
// the voice from ending by itself.
TEST(MixerHandle, OfflineRunAppliesEachPostAtOnce) {
  auto [h, m] = rc::new_mixer(44100, true);
  ASSERT_EQ(m, nullptr);
  ASSERT_TRUE(h->offline);
  const rc::SoundTicket t = rc::audio_start_patch(*h, start_of(constant_patch(1000, 44100, 22050), true));
  EXPECT_EQ(h->offline->rt->voices.size(), 1u);
  EXPECT_EQ(h->offline->posts, 1u);
  EXPECT_TRUE(rc::audio_is_playing(*h, t));
  rc::audio_stop(*h, t);
  EXPECT_TRUE(h->offline->rt->voices.empty());
  EXPECT_FALSE(rc::audio_is_playing(*h, t));
}

TEST(MixerHandle, SendersAndQueriesFromSeveralThreadsWhileTheCallbackRuns) {
  auto [h, mixer] = rc::new_mixer(22050, false);
  rt::CallbackContext ctx;
  // From here on the callback thread alone touches the mixer; the senders work through the handle.
  ctx.mixer = std::move(mixer);
  ctx.channels = 2;
  ctx.device_rate = 22050.0;
  std::atomic<bool> stop{false};
  std::thread callback([&] {
    std::vector<float> buffer(2 * 256);
    while (!stop) rt::device_data_callback(ctx, buffer, {});
  });
  auto patch = constant_patch(500, 300);
  std::vector<std::thread> senders;
  for (int k = 0; k < 3; ++k) {
    senders.emplace_back([&, k] {
      for (int i = 0; i < 500; ++i) {
        const rc::SoundTicket t = rc::audio_start_patch(*h, start_of(patch, k == 0));
        rc::audio_send_command(*h, rc::SetPan{t, static_cast<std::uint16_t>(i)});
        (void)rc::audio_is_playing(*h, t);
        (void)rc::voice_progress(*h, t);
        if (i % 2 == 0) rc::audio_stop(*h, t);
        (void)rc::audio_output_delay_ms(*h);
      }
    });
  }
  for (auto& s : senders) s.join();
  // Stopped only after the senders have joined. With no callback to drain it the ring could fill,
  // and dropped commands would spoil the exact count below.
  stop = true;
  callback.join();
  // Three senders post 500 starts and 500 pans each, plus a stop for every even i: 3000 + 750 =
  // 3750. The equality also proves that no command was dropped.
  EXPECT_EQ(h->sender.posted, 3u * 500u * 2u + 3u * 250u);
  // Every start took one ticket, counted from 0, with none lost or given twice between threads.
  EXPECT_EQ(h->sender.next_ticket, 1500u);
}

// A guard destroyed while an exception unwinds marks the lock for good, since the data it covers
// may be half updated. Later callers get a refusal or a panic instead of that data.
TEST(MixerHandle, ALockLeftByAnUnwindingThreadStopsLaterLocks) {
  kvq_audio::mixer::PoisonLock lock;
  std::thread([&] {
    // Caught inside the thread, because an exception leaving a thread's function ends the whole
    // process.
    try {
      auto g = lock.lock();
      throw std::runtime_error("mid-update");
    } catch (const std::runtime_error&) {
    }
  }).join();
  EXPECT_TRUE(lock.poisoned());
  EXPECT_FALSE(lock.try_lock());
  EXPECT_THROW((void)lock.lock(), kvq_base::Panic);
}

}  // namespace handle_tests
