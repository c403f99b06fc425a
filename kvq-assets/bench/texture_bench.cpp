/*
 * Times the decoding of one synthetic 64-entry texture file, with a single worker and with as many
 * as there are usable processors. The file is built in memory before the timed loop, so neither
 * packing nor disk reads count.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_testkit/fsh.hpp"

namespace {

namespace tk = kvq_testkit::fsh;

// 64 entries of 128 × 128 32-bit pixels, packed, as track texture files come.
std::vector<std::uint8_t> file64() {
  tk::ShpiFilePlan plan;
  std::uint32_t x = 0x2545F491;
  for (int e = 0; e < 64; ++e) {
    std::vector<std::uint8_t> rgba(128 * 128 * 4);
    for (auto& b : rgba) {
      // Unsigned overflow wraps, so every run gets the same bytes; x carries on between entries,
      // which gives them different pictures.
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 28);  // small values: something to pack
    }
    tk::ShpiEntryPlan entry;
    entry.name = "t" + std::to_string(e);
    entry.blocks = {tk::compressed(tk::image_block_rgba(tk::PixelFormat::Argb32, 128, 128, rgba))};
    plan.entries.push_back(std::move(entry));
  }
  return tk::write_shpi(plan).bytes;
}

void BM_DecodeFsh64(benchmark::State& state) {
  const auto file = file64();
  // Argument 0 stands for the processor count, and the label below shows the number it became.
  const std::size_t workers = state.range(0) == 0 ? kvq_base::usable_processors()
                                                  : static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto textures = kvq_assets::texture::decode_fsh_textures("bench.fsh", file, workers);
    benchmark::DoNotOptimize(textures);
  }
  state.SetLabel(std::to_string(workers) + " processors");
}
BENCHMARK(BM_DecodeFsh64)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
