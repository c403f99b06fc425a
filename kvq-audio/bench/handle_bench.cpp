// The game side and the device callback of the mixer: the callback's cost
// against its buffer's period, the cost of a post (one sender and three
// contending), and a muted race second of posts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace rc = kvq_audio::mixer::rt_cmd;
namespace rt = kvq_audio::rt;
namespace km = kvq_audio::mixer;

km::patch::SharedPatch noise_patch(std::size_t frames) {
  km::patch::Patch p;
  p.samples.resize(frames);
  std::uint32_t x = 1;
  for (auto& s : p.samples) {
    x = x * 1664525u + 1013904223u;
    // The shift keeps the top 14 bits, 0 to 16383, so the cast fits and no sample is negative.
    s = static_cast<std::int16_t>(x >> 18);
  }
  p.has_loop = 1;
  p.loop_end = static_cast<std::uint32_t>(frames);
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

// The voices share one patch, so 48 of them hold a single sample buffer. Looping keeps them from
// ending once 32000 frames have played.
std::vector<rc::SoundTicket> start_voices(rc::MixerHandleState& h, int n) {
  auto patch = noise_patch(32000);
  std::vector<rc::SoundTicket> tickets;
  for (int i = 0; i < n; ++i) {
    rc::PatchStart s;
    s.patch = patch;
    s.looping = true;
    s.angle = static_cast<std::uint16_t>(i * 1000);
    tickets.push_back(rc::audio_start_patch(h, s));
  }
  return tickets;
}

// One race tick's worth of updates.
void queue_tick(rc::MixerHandleState& h, const std::vector<rc::SoundTicket>& tickets, int commands) {
  for (int i = 0; i < commands; ++i) {
    // The list must not be empty, or the modulo divides by zero. With an even number of tickets,
    // as in the 48 and 4 used here, index and i share parity: even tickets get only volume and
    // pitch, odd ones only pan.
    const rc::SoundTicket t = tickets[static_cast<std::size_t>(i) % tickets.size()];
    if (i % 2 == 0) {
      rc::audio_send_command(h, rc::SetVolumePitch{t, 0.8f, static_cast<std::uint16_t>(4000 + i), 64});
    } else {
      // The cast wraps at 65536: i = 219 gives 65700, sent as 164. A 200-command tick stops at
      // 59700 and does not wrap.
      rc::audio_send_command(h, rc::SetPan{t, static_cast<std::uint16_t>(i * 300)});
    }
  }
}

void BM_DeviceCallback(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  auto [h, mixer] = rc::new_mixer(48000, false);
  rt::CallbackContext ctx;
  ctx.mixer = std::move(mixer);
  ctx.channels = 2;
  ctx.device_rate = 48000.0;
  rc::set_audio_quality(*h, 0);
  rc::audio_send_command(*h, rc::SetReverbLevel{127});
  const auto tickets = start_voices(*h, 48);
  std::vector<float> buffer(2 * frames);
  kvq_platform::audio::CallbackInfo info{};
  // These callbacks run before the loop, so their time and allocations enter neither total.
  for (int i = 0; i < 8; ++i) rt::device_data_callback(ctx, buffer, info);
  std::uint64_t allocations = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    queue_tick(*h, tickets, 200);
    // Read before t0 and again after t1, so counting stays outside the timed span, as does the
    // posting above.
    const std::uint64_t a = kvq_testkit::allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    rt::device_data_callback(ctx, buffer, info);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += kvq_testkit::allocation_count() - a;
    const double s = std::chrono::duration<double>(t1 - t0).count();
    seconds += s;
    state.SetIterationTime(s);
    benchmark::DoNotOptimize(buffer.data());
  }
  const double period = static_cast<double>(frames) / 48000.0;
  // Mean callback time as a share of the time its buffer plays. 256 frames last 5.33 ms, so a mean
  // of 0.0533 ms reports 1; at 100 the callback would use up its whole period.
  state.counters["period_pct"] = 100.0 * seconds / static_cast<double>(state.iterations()) / period;
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["voices"] = static_cast<double>(ctx.mixer->voices.size());
}
// The times given to SetIterationTime count only with UseManualTime.
BENCHMARK(BM_DeviceCallback)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime();

// Posts drained by a stand-in for the callback on its own thread.
struct PostRig {
  rc::MixerHandle handle;
  std::unique_ptr<km::MixerRt> mixer;
  std::atomic<bool> stop{false};
  std::thread drain;
};
// Thread 0 creates and deletes the rig; the others touch it only inside the benchmark loop, whose
// start and end wait for all threads.
PostRig* g_rig = nullptr;

void BM_AudioPost(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_rig = new PostRig;
    std::tie(g_rig->handle, g_rig->mixer) = rc::new_mixer(48000, false);
    g_rig->drain = std::thread([rig = g_rig] {
      // Relaxed is enough, as the flag publishes no other data; the join does the final
      // synchronising.
      while (!rig->stop.load(std::memory_order_relaxed)) {
        rt::mixer_render(*rig->mixer);
        rt::retire_items(*rig->mixer);
        std::this_thread::yield();
      }
    });
  }
  for (auto _ : state) {
    rc::audio_send_command(*g_rig->handle, rc::SetReverbLevel{static_cast<std::int8_t>(state.thread_index())});
  }
  if (state.thread_index() == 0) {
    // Set by thread 0 alone, since the library sums a counter over the threads.
    state.counters["dropped_posts"] = static_cast<double>(g_rig->handle->sender.dropped_quietly);
    // Stop, join, delete, in this order: the join would not return without the flag, and
    // destroying a joinable thread terminates the program.
    g_rig->stop = true;
    g_rig->drain.join();
    delete g_rig;
    g_rig = nullptr;
  }
}
BENCHMARK(BM_AudioPost)->Threads(1)->Threads(3)->UseRealTime();

// 16 ticks of 200 commands between two callbacks: the ring's spare room.
void BM_RingHeadroom(benchmark::State& state) {
  std::uint64_t occupied = 0;
  for (auto _ : state) {
    // A new mixer in each pass, so no commands are left over from the last one.
    auto [h, mixer] = rc::new_mixer(48000, false);
    const std::vector<rc::SoundTicket> tickets{0, 1, 2, 3};
    for (int tick = 0; tick < 16; ++tick) queue_tick(*h, tickets, 200);
    // Counted before the render, after 16 * 200 = 3200 posts with none in between.
    occupied = rc::queued_commands(*h);
    rt::mixer_render(*mixer);
  }
  state.counters["queued"] = static_cast<double>(occupied);
  state.counters["headroom"] = static_cast<double>(rc::kCommandRingSize - occupied);
  state.counters["headroom_pct"] = 100.0 * static_cast<double>(rc::kCommandRingSize - occupied) /
                                   static_cast<double>(rc::kCommandRingSize);
}
BENCHMARK(BM_RingHeadroom)->Iterations(20);

// A muted race second: 13,000 posts, a 441-frame mix after every 4th.
void BM_MutedRaceSecond(benchmark::State& state) {
  auto [h, none] = rc::new_mixer(km::output::kOfflineRate, true);
  rc::set_audio_quality(*h, 0);
  const auto tickets = start_voices(*h, 48);
  std::uint32_t posts_before = 0;
  for (auto _ : state) {
    // Overwritten in each pass, so the difference below covers the last pass only and leaves out
    // the posts that started the voices.
    posts_before = h->offline->posts;
    queue_tick(*h, tickets, 13000);
  }
  // One mix per four posts: 13000 posts make 3250 mixes.
  const double mixes = static_cast<double>(h->offline->posts - posts_before) / 4.0;
  state.counters["mixes"] = mixes;
  state.counters["audio_s_per_race_s"] = mixes * km::output::kPostDumpFrames / km::output::kOfflineRate;
  state.counters["voices"] = static_cast<double>(h->offline->rt->voices.size());
}
BENCHMARK(BM_MutedRaceSecond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
