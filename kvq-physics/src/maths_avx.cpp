// The four-wide AVX forms of the maths layer, compiled with -mavx and called
// only where the processor has AVX. No C++ header here: an inline function
// compiled for AVX could otherwise stand in for everyone's copy.
#include <immintrin.h>
#include <sleef.h>

namespace kvq_physics::maths::avx {

void sincos4(const double* x, double* s, double* c) {
  const Sleef___m256d_2 r = Sleef_cinz_sincosd4_u10avx(_mm256_loadu_pd(x));
  _mm256_storeu_pd(s, r.x);
  _mm256_storeu_pd(c, r.y);
}

void atan2_4(const double* y, const double* x, double* out) {
  _mm256_storeu_pd(out, Sleef_cinz_atan2d4_u10avx(_mm256_loadu_pd(y), _mm256_loadu_pd(x)));
}

}  // namespace kvq_physics::maths::avx
