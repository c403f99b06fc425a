// Decoding a song ahead block by block against the whole-stream decode of
// the same song (one run, side by side), the voice codec's frame, and the
// music and speech ticks with nothing to do.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_audio/music/stream.hpp"
#include "kvq_audio/speech.hpp"
#include "kvq_audio/voicechat/codec.hpp"
#include "kvq_formats/schl.hpp"
#include "kvq_testkit/music.hpp"

namespace {

namespace ms = kvq_audio::music::stream;
namespace mp = kvq_audio::music::player;
namespace vc = kvq_audio::voicechat::codec;

// Two seconds of 44.1 kHz stereo: 63 blocks of 50 frames (1400 samples) a channel.
const std::vector<std::uint8_t>& two_seconds() {
  // Built on the first call and kept, so the benchmarks decode the same bytes and only the first
  // caller pays for making them.
  static const std::vector<std::uint8_t> song =
      kvq_testkit::schl_song({.rate = 44100, .channels = 2, .blocks = 63, .frames_per_block = 50, .seed = 3});
  return song;
}

void BM_DecodeAheadBlockByBlock(benchmark::State& state) {
  const auto& song = two_seconds();
  auto queue = kvq_audio::mixer::stream::new_stream_queue(44100, 2);
  ms::DecoderSignal signal;
  for (auto _ : state) {
    // The queue is reused, so its positions and end flag go back to the start before each pass.
    // Without this the sample counter below would not stand for a single song.
    queue->write.store(0);
    queue->read.store(0);
    queue->finished.store(false);
    auto keep = queue;  // the player's reference
    // Called directly, not on a thread of its own, so the decode is timed in full. Nothing in this
    // loop drains the queue meanwhile.
    ms::music_decoder_thread(song, queue, 44100, signal);
    benchmark::DoNotOptimize(queue->write.load());
  }
  state.counters["samples"] = static_cast<double>(queue->write.load());
}
BENCHMARK(BM_DecodeAheadBlockByBlock)->Unit(benchmark::kMillisecond);

void BM_DecodeWholeStream(benchmark::State& state) {
  const auto& song = two_seconds();
  // Parsed once outside the loop, so only the decode is timed.
  const auto header = kvq_formats::schl::parse_schl_header(song);
  for (auto _ : state) {
    // The result is created and freed in each pass, so its memory handling is part of the time.
    auto p = kvq_formats::schl::decode_schl_stream(*header, song);
    benchmark::DoNotOptimize(p->samples.data());
  }
}
BENCHMARK(BM_DecodeWholeStream)->Unit(benchmark::kMillisecond);

void BM_VoiceEncodeDecodeFrame(benchmark::State& state) {
  vc::VoiceEncoder e = vc::new_voice_encoder();
  vc::VoiceDecoder d;
  std::array<std::int16_t, vc::kFrameSamples> x{};
  std::array<float, vc::kFrameSamples> out{};
  vc::VoiceFrame f{};
  std::size_t t = 0;
  for (auto _ : state) {
    // t runs on across frames, so the sine has no jump at a frame border, and encoder and decoder
    // keep their state from frame to frame. The peak of 8000 fits 16 bits. Making the tone is
    // inside the timing.
    for (auto& s : x) s = static_cast<std::int16_t>(8000.0 * std::sin(0.03 * static_cast<double>(t++)));
    vc::voice_encode_frame(e, x, f);
    vc::voice_decode_frame(d, f, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_VoiceEncodeDecodeFrame)->Unit(benchmark::kMicrosecond);

// Draws a constant 0, so the tick's random choices cannot vary between runs.
class NoDraws final : public mp::RandomSource {
 public:
  std::int32_t next() override { return 0; }
};

void BM_MusicTickIdle(benchmark::State& state) {
  auto [h, m] = kvq_audio::mixer::rt_cmd::new_mixer(44100, false);
  kvq_audio::mixer::output::AudioOutput out;
  out.handle = h;
  mp::MusicPlayer p;
  NoDraws random;
  for (auto _ : state) {
    mp::music_tick(p, out, random);
    // The tick returns nothing used here; the clobber makes the compiler treat its writes to
    // memory as observed.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MusicTickIdle);

// The player stays as constructed, with no speech requested, and the mixer is held but not
// rendered, so the time is that of the tick alone.
void BM_SpeechTickIdle(benchmark::State& state) {
  auto [h, m] = kvq_audio::mixer::rt_cmd::new_mixer(44100, false);
  kvq_audio::mixer::output::AudioOutput out;
  out.handle = h;
  kvq_audio::speech::SpeechPlayer p;
  for (auto _ : state) {
    kvq_audio::speech::speech_tick(p, out, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SpeechTickIdle);

}  // namespace
BENCHMARK_MAIN();
