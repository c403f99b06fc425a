// The simulation's maths routines against the C library's (which picks its
// routine by processor at run time), one call at a time over arguments of
// the physics' own ranges.
#include <array>
#include <cmath>
#include <span>

#include <benchmark/benchmark.h>

#include "kvq_physics/maths.hpp"

namespace {

namespace maths = kvq_physics::maths;

constexpr std::size_t kArgs = 1024;

// Angles of a few turns either way, slip pairs of either sign.
const std::array<double, kArgs>& angles() {
  static const std::array<double, kArgs> a = [] {
    std::array<double, kArgs> out{};
    for (std::size_t i = 0; i < kArgs; ++i) out[i] = -20.0 + 40.0 * static_cast<double>(i * 797 % kArgs) / kArgs;
    return out;
  }();
  return a;
}
const std::array<double, kArgs>& unit() {
  static const std::array<double, kArgs> a = [] {
    std::array<double, kArgs> out{};
    for (std::size_t i = 0; i < kArgs; ++i) out[i] = -0.999 + 1.998 * static_cast<double>(i * 389 % kArgs) / kArgs;
    return out;
  }();
  return a;
}

template <typename F>
void unary(benchmark::State& state, const std::array<double, kArgs>& args, F f) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(args[i]));
    i = (i + 1) % kArgs;
  }
}

void BM_sin_libc(benchmark::State& s) { unary(s, angles(), [](double x) { return std::sin(x); }); }
void BM_sin_maths(benchmark::State& s) { unary(s, angles(), [](double x) { return maths::sin(x); }); }
void BM_sincos_libc(benchmark::State& s) {
  unary(s, angles(), [](double x) { return std::sin(x) + std::cos(x); });
}
void BM_sincos_maths(benchmark::State& s) {
  unary(s, angles(), [](double x) {
    const maths::SinCos r = maths::sincos(x);
    return r.sin + r.cos;
  });
}
void BM_asin_libc(benchmark::State& s) { unary(s, unit(), [](double x) { return std::asin(x); }); }
void BM_asin_maths(benchmark::State& s) { unary(s, unit(), [](double x) { return maths::asin(x); }); }
void BM_atan2_libc(benchmark::State& s) {
  unary(s, angles(), [](double x) { return std::atan2(x, -0.7 * x + 3.0); });
}
void BM_atan2_maths(benchmark::State& s) {
  unary(s, angles(), [](double x) { return maths::atan2(x, -0.7 * x + 3.0); });
}
void BM_sinf_libc(benchmark::State& s) {
  unary(s, angles(), [](double x) { return std::sin(static_cast<float>(x)); });
}
void BM_sinf_maths(benchmark::State& s) {
  unary(s, angles(), [](double x) { return maths::sin(static_cast<float>(x)); });
}

// Four arguments per iteration: divide by four for the cost of one.
void BM_sincos_x4_maths(benchmark::State& state) {
  const auto& a = angles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(maths::sincos(maths::Double4{a[i], a[i + 1], a[i + 2], a[i + 3]}));
    i = (i + 4) % kArgs;
  }
}
void BM_atan2_x4_maths(benchmark::State& state) {
  const auto& a = angles();
  std::size_t i = 0;
  for (auto _ : state) {
    const maths::Double4 y{a[i], a[i + 1], a[i + 2], a[i + 3]};
    benchmark::DoNotOptimize(maths::atan2(y, maths::Double4{-0.7 * y[0] + 3.0, -0.7 * y[1] + 3.0,
                                                            -0.7 * y[2] + 3.0, -0.7 * y[3] + 3.0}));
    i = (i + 4) % kArgs;
  }
}

// Eight bodies' three turns a call (24 arguments): divide by 24 for one; the
// eight-wide form where the processor has AVX-512. Beside it the same 24
// through six four-wide calls, as the bodies took them one at a time.
void BM_sincos_24_maths(benchmark::State& state) {
  const auto& a = angles();
  std::array<double, 24> s, c;
  std::size_t i = 0;
  for (auto _ : state) {
    maths::sincos(std::span<const double>(a.data() + i, 24), s, c);
    benchmark::DoNotOptimize(s.data());
    benchmark::DoNotOptimize(c.data());
    i = (i + 24) % (kArgs - 24);
  }
}
void BM_sincos_24_as_x4_maths(benchmark::State& state) {
  const auto& a = angles();
  std::size_t i = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 24; k += 3) {
      benchmark::DoNotOptimize(maths::sincos(maths::Double4{a[i + k], a[i + k + 1], a[i + k + 2], 0.0}));
    }
    i = (i + 24) % (kArgs - 24);
  }
}

BENCHMARK(BM_sin_libc);
BENCHMARK(BM_sin_maths);
BENCHMARK(BM_sincos_libc);
BENCHMARK(BM_sincos_maths);
BENCHMARK(BM_asin_libc);
BENCHMARK(BM_asin_maths);
BENCHMARK(BM_atan2_libc);
BENCHMARK(BM_atan2_maths);
BENCHMARK(BM_sinf_libc);
BENCHMARK(BM_sinf_maths);
BENCHMARK(BM_sincos_x4_maths);
BENCHMARK(BM_atan2_x4_maths);
BENCHMARK(BM_sincos_24_maths);
BENCHMARK(BM_sincos_24_as_x4_maths);

}  // namespace

BENCHMARK_MAIN();
