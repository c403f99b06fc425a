// The block mix at the three audio qualities, beside a bare loop that only
// sums the same samples at the same positions, and the voice budget's gate
// at a full budget.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kvq_audio/mixer.hpp"

namespace {

namespace km = kvq_audio::mixer;
namespace kv = kvq_audio::mixer::voice;
namespace ks = kvq_audio::mixer::stream;

km::patch::SharedPatch noise_patch(std::uint16_t channels, std::uint32_t frames, std::uint32_t seed,
                                   std::uint8_t priority = 0) {
  km::patch::Patch p;
  p.channels = channels;
  p.sample_rate = 22050;
  p.reverb_send = 100;
  p.priority = priority;
  p.has_loop = 1;
  p.loop_start = frames / 4;
  p.loop_end = frames;
  std::uint32_t x = seed;
  p.samples.resize(static_cast<std::size_t>(frames) * channels);
  for (auto& s : p.samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(x >> 17) - 8192;
  }
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

struct Setup {
  std::unique_ptr<km::MixerRt> mixer;
  std::vector<std::shared_ptr<ks::StreamQueue>> queues;
  std::uint32_t rate;
  std::uint32_t frames;
};

// `voices` looping voices, mono and stereo in turn, every second one
// low-passed, all sending to the reverb, at pitches around unity; and
// `streams` stereo 44100 Hz streams.
Setup make_setup(std::uint32_t rate, std::uint8_t interpolation, std::size_t voices, std::size_t streams) {
  Setup s;
  s.rate = rate;
  s.frames = rate / 100;
  s.mixer = std::make_unique<km::MixerRt>();
  km::MixerRt& m = *s.mixer;
  m.mix_rate = rate;
  m.interpolation = interpolation;
  m.reverb_level = 127;
  m.voice_budget = 1000;  // the budget is not what is measured here
  km::reserve_mixer_buffers(m);
  for (std::size_t i = 0; i < voices; ++i) {
    kv::StartRecord r;
    r.patch = noise_patch(static_cast<std::uint16_t>(1 + i % 2), 22050, static_cast<std::uint32_t>(i + 1));
    r.loop = 1;
    r.pitch = static_cast<std::uint16_t>(3000 + (i * 397) % 3000);
    kv::start_patch_voice(m, static_cast<std::uint32_t>(i), r);
    kv::Voice& v = m.voices.back();
    v.pan = static_cast<std::uint8_t>((i * 37) % 128);
    if (i % 2 == 1) v.low_pass = {true, 0.4f, 0.6f, 0.0f, 0.0f};
  }
  for (std::size_t i = 0; i < streams; ++i) {
    auto q = ks::new_stream_queue(44100, 2);
    std::vector<std::int16_t> music(ks::kQueueCapacity - 1);
    for (std::size_t k = 0; k < music.size(); ++k) music[k] = static_cast<std::int16_t>((k * 31) % 8000);
    ks::push_stream_block(*q, music);
    ks::Stream st;
    st.ticket = static_cast<std::uint32_t>(1000 + i);
    st.queue = q;
    st.volume = 0.5f;
    m.streams.push_back(std::move(st));
    s.queues.push_back(q);
  }
  return s;
}

void keep_streams_fed(Setup& s) {
  for (const auto& q : s.queues) {
    // The ring already holds music everywhere: mark it full again.
    q->write.store(q->read.load() + q->capacity - 1);
  }
}

void run_mix(benchmark::State& state, std::uint32_t rate, std::uint8_t interpolation, std::size_t voices,
             std::size_t streams) {
  Setup s = make_setup(rate, interpolation, voices, streams);
  std::vector<km::StereoFrame> out;
  out.reserve(km::kReservedFrames);
  for (auto _ : state) {
    km::mix_block(*s.mixer, out, s.frames, s.rate);
    benchmark::DoNotOptimize(out.data());
    keep_streams_fed(s);
  }
  state.counters["voices"] = static_cast<double>(s.mixer->voices.size());
}

// The same voices' samples read at the same positions and summed, without
// interpolation, gains, filters, reverb or ticks.
void run_bare(benchmark::State& state, std::uint32_t rate, std::size_t voices) {
  Setup s = make_setup(rate, 1, voices, 0);
  std::vector<km::StereoFrame> out(s.frames);
  for (auto _ : state) {
    for (auto& f : out) f = {};
    for (kv::Voice& v : s.mixer->voices) {
      const km::patch::Patch& p = *v.patch;
      const std::uint32_t c = p.channels;
      const std::uint32_t step = kv::voice_step(p.sample_rate, rate, kv::pitch_step_ratio(v));
      const std::int64_t end = p.loop_end;
      const std::int64_t len = p.loop_end - p.loop_start;
      const std::int16_t* smp = p.samples.data();
      std::int64_t pos = v.position;
      std::uint32_t frac = v.fraction;
      for (auto& f : out) {
        const std::size_t at = static_cast<std::size_t>(pos) * c;
        f.left += smp[at];
        f.right += smp[at + c - 1];
        frac += step;
        pos += frac >> 16;
        frac &= 0xFFFF;
        if (pos >= end) pos -= len;
      }
      v.position = pos;
      v.fraction = frac;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_MixBlock_32k_Cubic_48Voices_2Streams(benchmark::State& state) { run_mix(state, 32000, 1, 48, 2); }
void BM_BareSum_32k_48Voices(benchmark::State& state) { run_bare(state, 32000, 48); }
void BM_MixBlock_32k_Cubic_64Voices_2Streams(benchmark::State& state) { run_mix(state, 32000, 1, 64, 2); }
void BM_BareSum_32k_64Voices(benchmark::State& state) { run_bare(state, 32000, 64); }
void BM_MixBlock_16k_Linear_12Voices(benchmark::State& state) { run_mix(state, 16000, 0, 12, 0); }
void BM_BareSum_16k_12Voices(benchmark::State& state) { run_bare(state, 16000, 12); }

// A full budget of 48 stealable voices: each call sorts the candidates and
// steals the oldest; a new voice then fills the budget again.
void BM_AllocateVoice_FullBudget48(benchmark::State& state) {
  km::MixerRt m;
  m.mix_rate = 32000;
  m.voice_budget = 48;
  km::reserve_mixer_buffers(m);
  m.events.reset();  // no log ring: the lines are not what is measured
  auto patch = noise_patch(1, 1000, 7, 50);
  std::uint32_t ticket = 0;
  kv::StartRecord r;
  r.patch = patch;
  for (int i = 0; i < 48; ++i) kv::start_patch_voice(m, ticket++, r);
  for (auto _ : state) {
    const bool ok = km::budget::allocate_voice(m, 1, 50, true, ticket);
    benchmark::DoNotOptimize(ok);
    kv::Voice v;
    kv::init_voice_playback(v, patch, 4096, 1.0f, false, ticket);
    v.ticket = ticket++;
    m.voices.push_back(std::move(v));
    m.staging.clear();
  }
}

}  // namespace

BENCHMARK(BM_MixBlock_32k_Cubic_48Voices_2Streams);
BENCHMARK(BM_BareSum_32k_48Voices);
BENCHMARK(BM_MixBlock_32k_Cubic_64Voices_2Streams);
BENCHMARK(BM_BareSum_32k_64Voices);
BENCHMARK(BM_MixBlock_16k_Linear_12Voices);
BENCHMARK(BM_BareSum_16k_12Voices);
BENCHMARK(BM_AllocateVoice_FullBudget48);

BENCHMARK_MAIN();
