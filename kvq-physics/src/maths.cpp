/*
 * Supplies the trigonometric functions and hypot in double and float by forwarding to fixed SLEEF
 * routines. Single values go straight to one call; the four-wide and span forms choose a register
 * width from two flags read from the processor at start-up and use narrower steps for what is
 * left. Those flags are the only shared state and never change once set.
 */
#include "kvq_physics/maths.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sleef.h>

// SLEEF's deterministic ("cinz"), FMA-free, portable-C routines: the library
// never dispatches these by processor, so every machine computes the same bits.
namespace kvq_physics::maths {

#if defined(__x86_64__)
namespace avx {
// maths_avx.cpp
void sincos4(const double* x, double* s, double* c);
void atan2_4(const double* y, const double* x, double* out);
}  // namespace avx
namespace avx512 {
// maths_avx512.cpp
void sincos8(const double* x, double* s, double* c);
}  // namespace avx512

namespace {
// Set during dynamic initialisation: a static initialiser elsewhere that runs earlier sees false
// and takes the narrower path.
const bool kHasAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
const bool kHasAvx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}();
}  // namespace
#endif

double sin(double x) { return Sleef_cinz_sind1_u10purec(x); }
double cos(double x) { return Sleef_cinz_cosd1_u10purec(x); }
SinCos sincos(double x) {
  const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
  return {r.x, r.y};
}
SinCos4 sincos(const Double4& x) {
  SinCos4 r;
#if defined(__x86_64__)
  if (kHasAvx) {
    avx::sincos4(x.data(), r.sin.data(), r.cos.data());
    return r;
  }
  // Two SSE2 steps fill lanes 0-1 and 2-3; the unaligned loads and stores ask nothing of Double4's
  // alignment.
  for (std::size_t i = 0; i < 4; i += 2) {
    const Sleef___m128d_2 v = Sleef_cinz_sincosd2_u10sse2(_mm_loadu_pd(x.data() + i));
    _mm_storeu_pd(r.sin.data() + i, v.x);
    _mm_storeu_pd(r.cos.data() + i, v.y);
  }
#else
  for (std::size_t i = 0; i < 4; ++i) {
    const SinCos v = sincos(x[i]);
    r.sin[i] = v.sin;
    r.cos[i] = v.cos;
  }
#endif
  return r;
}

// s and c must each have room for x.size() values; an empty x writes nothing.
void sincos(std::span<const double> x, std::span<double> s, std::span<double> c) {
  const std::size_t n = x.size();
  std::size_t i = 0;
#if defined(__x86_64__)
  // The forms whose NaNs are the four-wide form's too: with AVX the eight-
  // and four-wide forms and the single call agree; the SSE2 form's NaNs
  // differ from theirs, so it takes every lane where it is the four-wide form.
  if (kHasAvx) {
    if (kHasAvx512) {
      // With both flags set, 15 values go as one step of eight, one of four and three single
      // calls.
      for (; i + 8 <= n; i += 8) avx512::sincos8(x.data() + i, s.data() + i, c.data() + i);
    }
    for (; i + 4 <= n; i += 4) avx::sincos4(x.data() + i, s.data() + i, c.data() + i);
  } else {
    for (; i + 2 <= n; i += 2) {
      const Sleef___m128d_2 v = Sleef_cinz_sincosd2_u10sse2(_mm_loadu_pd(x.data() + i));
      _mm_storeu_pd(s.data() + i, v.x);
      _mm_storeu_pd(c.data() + i, v.y);
    }
    if (i < n) {
      // The odd last value fills both lanes and the low one is kept: with 5 values, the fifth
      // comes this way.
      const Sleef___m128d_2 v = Sleef_cinz_sincosd2_u10sse2(_mm_set1_pd(x[i]));
      s[i] = _mm_cvtsd_f64(v.x);
      c[i] = _mm_cvtsd_f64(v.y);
      ++i;
    }
  }
#endif
  // Up to three values are left here with AVX and none after the SSE2 steps; other processors take
  // every value this way.
  for (; i < n; ++i) {
    const SinCos v = sincos(x[i]);
    s[i] = v.sin;
    c[i] = v.cos;
  }
}

Double4 atan2(const Double4& y, const Double4& x) {
  Double4 r;
#if defined(__x86_64__)
  if (kHasAvx) {
    avx::atan2_4(y.data(), x.data(), r.data());
    return r;
  }
  for (std::size_t i = 0; i < 4; i += 2) {
    _mm_storeu_pd(r.data() + i,
                  Sleef_cinz_atan2d2_u10sse2(_mm_loadu_pd(y.data() + i), _mm_loadu_pd(x.data() + i)));
  }
#else
  for (std::size_t i = 0; i < 4; ++i) r[i] = atan2(y[i], x[i]);
#endif
  return r;
}

double atan2(double y, double x) { return Sleef_cinz_atan2d1_u10purec(y, x); }
double asin(double x) { return Sleef_cinz_asind1_u10purec(x); }
double acos(double x) { return Sleef_cinz_acosd1_u10purec(x); }
double atan(double x) { return Sleef_cinz_atand1_u10purec(x); }
// u05 asks for a bound of 0.5 ULP, against 1.0 for the u10 routines.
double hypot(double x, double y) { return Sleef_cinz_hypotd1_u05purec(x, y); }

// The float forms run in single precision throughout, so a result can differ from the double one
// rounded to float.
float sin(float x) { return Sleef_cinz_sinf1_u10purec(x); }
float cos(float x) { return Sleef_cinz_cosf1_u10purec(x); }
SinCosF sincos(float x) {
  const Sleef_float_2 r = Sleef_cinz_sincosf1_u10purec(x);
  return {r.x, r.y};
}
float atan2(float y, float x) { return Sleef_cinz_atan2f1_u10purec(y, x); }
float asin(float x) { return Sleef_cinz_asinf1_u10purec(x); }
float acos(float x) { return Sleef_cinz_acosf1_u10purec(x); }
float atan(float x) { return Sleef_cinz_atanf1_u10purec(x); }
float hypot(float x, float y) { return Sleef_cinz_hypotf1_u05purec(x, y); }

}  // namespace kvq_physics::maths
