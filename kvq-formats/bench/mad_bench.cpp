// MAD decode plus RGBA conversion of a 640 × 480 frame; a movie frame lasts
// 1/15 to 1/30 s, so one must take well under 33 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_formats/mad.hpp"
#include "kvq_testkit/mad.hpp"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

struct Frames {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> inter;
};

// Builds one key and one inter frame on first use and keeps them, so all benchmarks decode
// identical data.
const Frames& frames() {
  static const Frames f = [] {
    const auto book = kvq_testkit::invented_mad_codebook();
    std::uint32_t x = 12345;
    auto next = [&] {
      // A xorshift generator; its seed must not be zero, since zero would only ever yield zero.
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    auto coded_block = [&](kvq_testkit::MadBitWriter& w) {
      // The subtraction wraps in unsigned arithmetic and the cast brings it back: a remainder of 0
      // becomes -60, so the range is -60 to 59.
      w.dc(static_cast<std::int8_t>(next() % 120 - 60));
      // A handful of AC codes, as a textured picture has.
      const int n = static_cast<int>(next() % 10);
      for (int i = 0; i < n; ++i) {
        // Needs at least 11 entries in the codebook.
        const auto& c = book[next() % 11];
        w.coef(c.run, c.level);
      }
      w.end_of_block();
    };
    kvq_testkit::MadBitWriter key;
    // 40 x 30 macroblocks of six blocks each, 7200 coded blocks in the frame.
    for (int mb = 0; mb < (kW / 16) * (kH / 16); ++mb)
      for (int b = 0; b < 6; ++b) coded_block(key);
    kvq_testkit::MadBitWriter inter;
    for (int mb = 0; mb < (kW / 16) * (kH / 16); ++mb) {
      // About a third of the macroblocks each are fully coded, fully copied or mixed.
      switch (next() % 3) {
        case 0:
          inter.mode_coded();
          for (int b = 0; b < 6; ++b) coded_block(inter);
          break;
        case 1:
          inter.mode_all_copied().small(static_cast<int>(next() % 7) - 3).small(static_cast<int>(next() % 5) - 2);
          for (int b = 0; b < 6; ++b) inter.small(static_cast<int>(next() % 3) - 1);
          break;
        default:
          // The four low mask bits go with blocks 0 to 3, which get one small value each; blocks 4
          // and 5 are coded in full.
          inter.mode_copy_mask(0x0F).small(1).small(0);
          for (int b = 0; b < 6; ++b) {
            if (b < 4) inter.small(0);
            else coded_block(inter);
          }
      }
    }
    return Frames{kvq_testkit::mad_frame_chunk('k', kW, kH, 4, 0x1000, key.finish()),
                  kvq_testkit::mad_frame_chunk('m', kW, kH, 4, 0x1000, inter.finish())};
  }();
  return f;
}

kvq_formats::mad::MadDecoder make_decoder() {
  // The last argument is the sum of both chunk sizes, so it is at least as large as either frame.
  return kvq_formats::mad::new_mad_decoder(kvq_testkit::invented_mad_tables(),
                                           kvq_formats::mad::parse_mad_header(frames().key).value(),
                                           frames().key.size() + frames().inter.size())
      .value();
}

void BM_MadKeyFrameToRgba(benchmark::State& state) {
  auto d = make_decoder();
  std::vector<std::uint8_t> rgba;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvq_formats::mad::mad_decode_frame(d, frames().key));
    kvq_formats::mad::mad_frame_to_rgba(d, rgba);
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_MadKeyFrameToRgba)->Unit(benchmark::kMillisecond);

void BM_MadInterFrameToRgba(benchmark::State& state) {
  // An inter frame copies from an earlier picture, so the key frame is decoded first, outside the
  // timed loop.
  auto d = make_decoder();
  (void)kvq_formats::mad::mad_decode_frame(d, frames().key);
  // Declared outside the loop, so its storage can be reused from frame to frame.
  std::vector<std::uint8_t> rgba;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvq_formats::mad::mad_decode_frame(d, frames().inter));
    kvq_formats::mad::mad_frame_to_rgba(d, rgba);
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_MadInterFrameToRgba)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
