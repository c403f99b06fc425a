/*
 * Measures BC7 decoding speed over 4096 generated blocks, 512 for each of the eight modes. The
 * blocks are made before the timed loop, and the fixed seed gives every run the same input.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq_platform/image/bc7.hpp"

namespace {

using namespace kvq_platform::image;

// Blocks of every mode with noise in the fields.
std::vector<std::array<std::uint8_t, 16>> blocks() {
  std::vector<std::array<std::uint8_t, 16>> out(4096);
  std::uint32_t x = 0x9E3779B9;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (auto& b : out[i]) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    // Forces the mode: clears bits 0 to i % 8 of the first byte, then sets the highest of them.
    // For i % 8 = 3 the low four bits become 1000, which is mode 3.
    out[i][0] = static_cast<std::uint8_t>((out[i][0] & ~((2u << (i % 8)) - 1)) | (1u << (i % 8)));
  }
  return out;
}

void BM_Bc7Blocks(benchmark::State& state) {
  const auto in = blocks();
  Bc7Pixels out{};
  for (auto _ : state) {
    for (const auto& b : in) {
      decode_bc7_block(b, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["blocks/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * in.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bc7Blocks);

}  // namespace
BENCHMARK_MAIN();
