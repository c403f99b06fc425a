// The four-wide AVX forms of the maths layer, compiled with -mavx and called
// only where the processor has AVX. No C++ header here: an inline function
// compiled for AVX could otherwise stand in for everyone's copy.
#include <immintrin.h>
#include <sleef.h>

namespace kvq_physics::maths::avx {
namespace {

// The lanes loaded a double at a time: callers write their inputs so, and
// one wide load of them would wait for those stores to land (the empty asm
// keeps the compiler from joining the loads again).
__m256d load4(const double* x) {
  __m128d a = _mm_load_sd(x), b = _mm_load_sd(x + 1), c = _mm_load_sd(x + 2), d = _mm_load_sd(x + 3);
  asm("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(a, b)), _mm_unpacklo_pd(c, d), 1);
}

}  // namespace

void sincos4(const double* x, double* s, double* c) {
  const Sleef___m256d_2 r = Sleef_cinz_sincosd4_u10avx(load4(x));
  _mm256_storeu_pd(s, r.x);
  _mm256_storeu_pd(c, r.y);
}

void atan2_4(const double* y, const double* x, double* out) {
  _mm256_storeu_pd(out, Sleef_cinz_atan2d4_u10avx(load4(y), load4(x)));
}

}  // namespace kvq_physics::maths::avx
