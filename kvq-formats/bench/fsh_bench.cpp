/*
 * Times the decoding of 512 x 512 images, one palette-indexed and one 32-bit, and the parsing of
 * the directory alone. The testkit writes each file in memory once, from fixed pseudo-random
 * pixels, and the static locals keep it across calls. The two decode benchmarks share one routine
 * that parses the directory before its timed loop, so only the work on entry 0 is measured.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq_formats/fsh.hpp"
#include "kvq_testkit/fsh.hpp"

namespace {

namespace tk = kvq_testkit::fsh;
using namespace kvq_formats::fsh;

constexpr std::uint16_t kSide = 512;

// A linear congruential generator with a fixed seed, so every run decodes the same pixels. The top
// byte is taken because the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 0x12345678;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

std::vector<std::uint8_t> indexed_file() {
  std::vector<tk::Rgba> colours;
  for (unsigned i = 0; i < 256; ++i) {
    // The green value wraps modulo 256: i = 100 gives 300, stored as 44.
    colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                       static_cast<std::uint8_t>(255 - i), 255});
  }
  tk::ShpiFilePlan plan;
  plan.entries.push_back(
      {"tex0",
       {tk::image_block(tk::PixelFormat::Indexed8, kSide, kSide, noise(std::size_t{kSide} * kSide)),
        tk::palette_block(tk::PaletteKind::Argb32, colours)},
       {}});
  return tk::write_shpi(plan).bytes;
}

std::vector<std::uint8_t> argb_file() {
  tk::ShpiFilePlan plan;
  const auto pixels = noise(std::size_t{kSide} * kSide * 4);
  plan.entries.push_back(
      {"tex0", {tk::image_block(tk::PixelFormat::Argb32, kSide, kSide, pixels)}, {}});
  return tk::write_shpi(plan).bytes;
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  const auto file = parse_shpi_directory(bytes);
  if (!file) {
    state.SkipWithError(file.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto image = decode_shpi_entry_plain(*file, bytes, 0);
    benchmark::DoNotOptimize(image);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  // Four output bytes a pixel for both formats, so the indexed image is rated by its expanded size
  // and not its one byte a pixel on file.
  state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}

void BM_ShpiDecodeIndexed8Palette2A_512(benchmark::State& state) {
  static const auto bytes = indexed_file();
  decode(state, bytes);
}
BENCHMARK(BM_ShpiDecodeIndexed8Palette2A_512);

void BM_ShpiDecodeArgb32_512(benchmark::State& state) {
  static const auto bytes = argb_file();
  decode(state, bytes);
}
BENCHMARK(BM_ShpiDecodeArgb32_512);

void BM_ShpiParseDirectory(benchmark::State& state) {
  static const auto bytes = indexed_file();
  for (auto _ : state) {
    auto file = parse_shpi_directory(bytes);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_ShpiParseDirectory);

}  // namespace

BENCHMARK_MAIN();
