// RefPack decompression throughput against a plain memcpy of the same output
// size. Bytes processed are output bytes, so both report MB/s of output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kvq_formats/refpack.hpp"
#include "kvq_testkit/refpack.hpp"

namespace {

constexpr std::size_t kSize = 8u << 20;

struct Fixture {
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> packed;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    x.plain = kvq_testkit::compressible_bytes(kSize, 2024);
    x.packed = kvq_testkit::refpack_compress(x.plain);
    return x;
  }();
  return f;
}

void BM_RefPackDecompress(benchmark::State& state) {
  const Fixture& f = fixture();
  if (kvq_formats::refpack::refpack_decompress(f.packed).value() != f.plain) {
    state.SkipWithError("round trip failed");
    return;
  }
  for (auto _ : state) {
    auto out = kvq_formats::refpack::refpack_decompress(f.packed);
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.plain.size()));
  state.counters["ratio"] =
      static_cast<double>(f.plain.size()) / static_cast<double>(f.packed.size());
}
BENCHMARK(BM_RefPackDecompress)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<std::uint8_t> dst(f.plain.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), f.plain.data(), f.plain.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.plain.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
