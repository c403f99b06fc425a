// RefPack decompression side by side with LZ4 on the same output bytes: for
// each data shape, refpack_decompress (a fresh result per call),
// refpack_decompress_into (one reused buffer), LZ4_decompress_safe of the
// same bytes compressed by LZ4 at the default level and by LZ4-HC at level 9,
// and memcpy. Bytes processed are output bytes. After the runs the program
// prints each decoder's speed as a ratio to LZ4-HC9 and to LZ4.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvq_formats/refpack.hpp"
#include "kvq_testkit/refpack.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One data set and its packed forms. shapes() fills plain first and derives the other three from
// it, so all decoders must reproduce the same bytes.
struct Shape {
  std::string name;
  Bytes plain;
  Bytes refpack;
  Bytes lz4;
  Bytes lz4hc;
};

// A 512 x 512 8-bit image: smooth gradients, a few tiles repeated across it
// and a little noise, as a palette texture looks.
Bytes image_like() {
  constexpr std::size_t kSide = 512;
  Bytes img(kSide * kSide);
  std::uint32_t noise = 12345;
  for (std::size_t y = 0; y < kSide; ++y) {
    for (std::size_t x = 0; x < kSide; ++x) {
      std::uint8_t v;
      // Squares of 64 pixels take one of four patterns along diagonals: x = 130, y = 70 gives (2 +
      // 1) % 4 = 3, the last branch.
      const std::size_t tile = (x / 64 + y / 64) % 4;
      if (tile == 0) {
        // The largest value is (511 + 1022) / 6 = 255, so the gradient never wraps.
        v = static_cast<std::uint8_t>((x + 2 * y) / 6);  // gradient
      } else if (tile == 1) {
        v = static_cast<std::uint8_t>(((x % 16) ^ (y % 16)) * 9);  // repeated 16x16 tile
      } else if (tile == 2) {
        v = static_cast<std::uint8_t>(128 + 60 * std::sin(static_cast<double>(x) / 23.0) *
                                                std::cos(static_cast<double>(y) / 31.0));
      } else {
        v = static_cast<std::uint8_t>(((x % 64) / 8) * 30 + ((y % 64) / 8) * 2);
      }
      noise = noise * 1103515245u + 12345u;
      // The top byte picks about 6 pixels in 256, and other bits of the same number choose 0 to 7
      // to add. The cast wraps a sum above 255.
      if ((noise >> 24) < 6) v = static_cast<std::uint8_t>(v + ((noise >> 16) & 7));
      img[y * kSide + x] = v;
    }
  }
  return img;
}

// Mesh streams: positions on a wavy grid, normals, texture coordinates and
// packed colours, interleaved 36 bytes a vertex, as geometry files hold them.
Bytes mesh_like() {
  constexpr std::size_t kSide = 256;
  Bytes out;
  // 65536 vertices of 36 bytes, 2359296 in all: eight floats and one four-byte colour.
  out.reserve(kSide * kSide * 36);
  auto put_f = [&out](float f) {
    std::uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  };
  for (std::size_t j = 0; j < kSide; ++j) {
    for (std::size_t i = 0; i < kSide; ++i) {
      const float x = static_cast<float>(i) * 0.5f;
      const float z = static_cast<float>(j) * 0.5f;
      // Heights are rounded to steps of 1/64. Such a float needs at most eight significant bits,
      // so its two low bytes are zero and give the compressors something to match.
      const float y = std::round(4.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f) * 64.0f) / 64.0f;
      put_f(x);
      put_f(y);
      put_f(z);
      put_f(0.0f);
      put_f(1.0f);
      put_f(0.0f);
      put_f(static_cast<float>(i % 32) / 32.0f);
      put_f(static_cast<float>(j % 32) / 32.0f);
      // i / 64 runs from 0 to 3 and lands in the third byte, so the last quarter of each row has
      // colour 0xFF838080.
      const std::uint32_t colour = 0xFF808080u | ((i / 64) << 16);
      // Written lowest byte first by shifting, whatever the byte order of the machine.
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(colour >> (8 * k)));
    }
  }
  return out;
}

// Level 0 selects the default LZ4 compressor, a positive level the HC one.
Bytes lz4_pack(const Bytes& plain, int hc_level) {
  const int src = static_cast<int>(plain.size());
  // LZ4_compressBound gives the worst-case size, so incompressible input still fits.
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(src)));
  const auto* in = reinterpret_cast<const char*>(plain.data());
  auto* dst = reinterpret_cast<char*>(out.data());
  const int n = hc_level > 0
                    ? LZ4_compress_HC(in, dst, src, static_cast<int>(out.size()), hc_level)
                    : LZ4_compress_default(in, dst, src, static_cast<int>(out.size()));
  // Cut down to the bytes written: the decoder needs the exact compressed length, and finish()
  // takes the ratio from it.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Generated and compressed on the first call, which each benchmark makes before its timed loop.
// The order text, image, mesh must match the names array in main, which passes shapes by index.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    std::vector<Shape> v;
    v.push_back({"text", kvq_testkit::compressible_bytes(4u << 20, 2024), {}, {}, {}});
    v.push_back({"image", image_like(), {}, {}, {}});
    v.push_back({"mesh", mesh_like(), {}, {}, {}});
    // Taken by reference, so the packed forms are stored in the vector's own elements.
    for (Shape& s : v) {
      s.refpack = kvq_testkit::refpack_compress(s.plain);
      s.lz4 = lz4_pack(s.plain, 0);
      s.lz4hc = lz4_pack(s.plain, 9);
    }
    return v;
  }();
  return all;
}

// The ratio is plain size over packed size; memcpy passes the plain size and so shows 1.
void finish(benchmark::State& state, const Shape& s, std::size_t packed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.plain.size()));
  state.counters["ratio"] = static_cast<double>(s.plain.size()) / static_cast<double>(packed);
}

void BM_RefPack(benchmark::State& state, std::size_t shape) {
  const Shape& s = shapes()[shape];
  // One checked decode before timing: the output must equal the plain bytes, or the run is marked
  // as failed and no speed is kept for it. The loop then dereferences its result without a check.
  const auto check = kvq_formats::refpack::refpack_decompress(s.refpack);
  if (!check || !std::equal(check->begin(), check->end(), s.plain.begin(), s.plain.end())) {
    state.SkipWithError("round trip failed");
    return;
  }
  for (auto _ : state) {
    auto out = kvq_formats::refpack::refpack_decompress(s.refpack);
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  finish(state, s, s.refpack.size());
}

void BM_RefPackInto(benchmark::State& state, std::size_t shape) {
  const Shape& s = shapes()[shape];
  // Lives outside the loop, so later passes can reuse the storage of the first; that is the
  // difference from BM_RefPack.
  kvq_formats::refpack::RefPackBytes out;
  for (auto _ : state) {
    if (!kvq_formats::refpack::refpack_decompress_into(s.refpack, out)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, s, s.refpack.size());
}

void lz4_run(benchmark::State& state, const Shape& s, const Bytes& packed) {
  Bytes out(s.plain.size());
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                    reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(packed.size()), static_cast<int>(out.size()));
  // LZ4_decompress_safe returns the decoded size, or a negative number on bad input, so both the
  // length and the bytes are compared.
  if (n != static_cast<int>(s.plain.size()) || out != s.plain) {
    state.SkipWithError("LZ4 round trip failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(LZ4_decompress_safe(
        reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()),
        static_cast<int>(packed.size()), static_cast<int>(out.size())));
    // Tells the compiler that memory may be read here, so the writes to the output buffer cannot
    // be dropped.
    benchmark::ClobberMemory();
  }
  finish(state, s, packed.size());
}

void BM_Lz4(benchmark::State& state, std::size_t shape) {
  lz4_run(state, shapes()[shape], shapes()[shape].lz4);
}
void BM_Lz4Hc9(benchmark::State& state, std::size_t shape) {
  lz4_run(state, shapes()[shape], shapes()[shape].lz4hc);
}

// Copies the plain bytes with no decoding at all, as a reference point for the decoders.
void BM_Memcpy(benchmark::State& state, std::size_t shape) {
  const Shape& s = shapes()[shape];
  Bytes dst(s.plain.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), s.plain.data(), s.plain.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  finish(state, s, s.plain.size());
}

// Keeps each run's output speed for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class still prints its usual lines; this override only collects speeds on top.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Skips failed runs and the aggregates, such as mean and median, that repetitions add, so
      // only measured speeds are kept.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const auto it = r.counters.find("bytes_per_second");
      // The library derives this counter from SetBytesProcessed. Repetitions share a name, so the
      // last one wins.
      if (it != r.counters.end()) speed_[r.benchmark_name()] = it->second.value;
    }
  }
  void print_ratios() const {
    std::printf("\n%-8s %-12s %12s %10s %10s\n", "shape", "decoder", "GB/s", "/LZ4-HC9", "/LZ4");
    for (const Shape& s : shapes()) {
      const double hc = speed("Lz4Hc9/" + s.name);
      const double lz = speed("Lz4/" + s.name);
      for (const char* d : {"RefPack", "RefPackInto", "Lz4", "Lz4Hc9", "Memcpy"}) {
        const double v = speed(std::string(d) + "/" + s.name);
        // A decoder that was filtered out or failed has speed 0 and gets no row.
        if (v <= 0) continue;
        std::printf("%-8s %-12s %12.2f %9.2fx %9.2fx\n", s.name.c_str(), d, v / 1e9,
                    hc > 0 ? v / hc : 0.0, lz > 0 ? v / lz : 0.0);
      }
    }
  }

 private:
  double speed(const std::string& prefix) const {
    for (const auto& [name, v] : speed_) {
      // Compares only the start, since the library may append suffixes to a name. The slash in the
      // prefix keeps "RefPack/text" from matching "RefPackInto/text".
      if (name.rfind("BM_" + prefix, 0) == 0) return v;
    }
    return 0;
  }
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  // Same order as the entries of shapes(), because i is both the index here and the one handed to
  // the benchmark.
  const char* names[] = {"text", "image", "mesh"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = names[i];
    benchmark::RegisterBenchmark(("BM_RefPack/" + n).c_str(), BM_RefPack, i)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_RefPackInto/" + n).c_str(), BM_RefPackInto, i)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Lz4/" + n).c_str(), BM_Lz4, i)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Lz4Hc9/" + n).c_str(), BM_Lz4Hc9, i)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Memcpy/" + n).c_str(), BM_Memcpy, i)->Unit(benchmark::kMicrosecond);
  }
  // Reads the library's flags from the command line; the filter among them decides which
  // registered benchmarks run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, since the reporter collects its speeds while the benchmarks report.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
