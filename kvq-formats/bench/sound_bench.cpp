// QZ-XA and SCHl decoding throughput in samples per second; the music
// decoder needs 2 × 44100 per second on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_formats/bnk.hpp"
#include "kvq_formats/schl.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/sound.hpp"

namespace {

// One frame gives 28 samples, so a block holds 64 frames, or 1792 samples.
constexpr std::uint32_t kBlockSamples = 28 * 64;  // per channel
constexpr int kBlocks = 64;

// The header's data_position is an offset into file, so the two must stay paired.
struct Stream {
  std::vector<std::uint8_t> file;
  kvq_formats::schl::SchlStream header;
};

const Stream& stereo_stream() {
  static const Stream s = [] {
    kvq_testkit::ByteBuilder h;
    kvq_testkit::pt_start(h);
    kvq_testkit::pt_value(h, 0x82, 2, 1);
    kvq_testkit::pt_value(h, 0x84, 44100, 4);
    // Equals what the loop below appends, 1792 × 64 = 114688 samples per channel, so the two must
    // change together.
    kvq_testkit::pt_value(h, 0x85, kBlockSamples * kBlocks, 4);
    kvq_testkit::pt_mark(h, 0xFF);
    std::vector<std::uint8_t> file = kvq_testkit::schl_block(h.span());
    for (int b = 0; b < kBlocks; ++b) {
      // The last argument of qzxa_noise differs for every channel of every block, from 1 and 2 in
      // the first up to 127 and 128 in the last.
      const std::vector<std::vector<std::uint8_t>> chans = {
          kvq_testkit::scdl_channel(0, 0, kvq_testkit::qzxa_noise(kBlockSamples / 28, 2 * b + 1)),
          kvq_testkit::scdl_channel(0, 0, kvq_testkit::qzxa_noise(kBlockSamples / 28, 2 * b + 2))};
      const auto block = kvq_testkit::scdl_block(kBlockSamples, chans);
      file.insert(file.end(), block.begin(), block.end());
    }
    const auto end = kvq_testkit::scel_block();
    file.insert(file.end(), end.begin(), end.end());
    Stream out{file, kvq_formats::schl::parse_schl_header(file).value()};
    return out;
  }();
  return s;
}

void BM_QzxaChannel(benchmark::State& state) {
  const auto frames = kvq_testkit::qzxa_noise(4096, 7);
  std::vector<std::int16_t> out;
  // Room for all 114688 samples is made up front and clear() keeps it, so the vector need not grow
  // while timed.
  out.reserve(4096 * 28);
  for (auto _ : state) {
    out.clear();
    auto r = kvq_formats::bnk::decode_qzxa_channel(frames, 0, 4096 * 28, {}, out, "bench");
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096 * 28);
}
BENCHMARK(BM_QzxaChannel);

// Block by block into one reused buffer, as the music thread does.
void BM_SchlBlocks(benchmark::State& state) {
  const Stream& s = stereo_stream();
  std::vector<std::int16_t> out;
  out.reserve(kBlockSamples * 2);
  for (auto _ : state) {
    std::uint64_t at = s.header.data_position;
    for (;;) {
      // Each block's end is where the next read starts. The walk stops at a failed read or at the
      // first block that is not a ScdlBlock, and the next pass starts over from data_position.
      auto block = kvq_formats::schl::read_scxl_block(s.file, at, 2);
      if (!block) break;
      at = block->end;
      const auto* d = std::get_if<kvq_formats::schl::ScdlBlock>(&block->kind);
      if (!d) break;
      out.clear();
      (void)kvq_formats::schl::decode_qzxa_block(s.file, *d, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Both channels count: 1792 × 64 × 2 = 229376 samples per pass.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockSamples * kBlocks * 2);
}
BENCHMARK(BM_SchlBlocks);

void BM_SchlWholeStream(benchmark::State& state) {
  const Stream& s = stereo_stream();
  for (auto _ : state) {
    auto p = kvq_formats::schl::decode_schl_stream(s.header, s.file);
    if (!p) {
      // The return leaves before the rate is set, so a failed decode reports an error and no
      // throughput.
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(p->samples.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockSamples * kBlocks * 2);
}
BENCHMARK(BM_SchlWholeStream);

}  // namespace

BENCHMARK_MAIN();
