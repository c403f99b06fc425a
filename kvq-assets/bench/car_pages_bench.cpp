// Ten car pages at scale 4 with 200 tinted blits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "kvq_assets/car.hpp"

namespace {

using namespace kvq_assets::car;

// The 32-pixel image fits whole even at the largest offset: 119 × 4 + 32 = 508, inside a page side
// of 128 × 4 = 512.
void BM_TenPagesScale4With200Blits(benchmark::State& state) {
  std::vector<CarPageDescriptor> descs(10, CarPageDescriptor{kKind32, 128, 128, 0});
  std::vector<std::uint8_t> image(32 * 32 * 4);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  BandColours bands;
  for (std::size_t i = 0; i < 18; ++i) bands.bands[i] = {static_cast<std::uint8_t>(i * 14), 90, 200};
  for (auto _ : state) {
    // Allocated inside the timed loop, so each pass also pays for zero-filling ten 512 × 512
    // pages, and no pass draws over the last one's pixels.
    auto set = alloc_car_texture_pages(4, descs);
    if (!set) std::abort();
    for (std::size_t n = 0; n < 200; ++n) {
      // Every third blit, 67 of the 200, is a mode 2 copy.
      copy_texture_page_block(*set, n % 10, static_cast<std::int64_t>(n * 13 % 120),
                              static_cast<std::int64_t>(n * 29 % 120), RgbaView{image, 32, 32},
                              n % 3 == 0 ? 2 : 1, bands);
    }
    benchmark::DoNotOptimize(set->pages[0].pixels->data());
  }
}
BENCHMARK(BM_TenPagesScale4With200Blits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
