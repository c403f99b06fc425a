// The eight-wide AVX-512 form of the maths layer's sincos, compiled with
// -mavx512f and called only where the processor has it (SLEEF's FMA-free
// build of the routine, as every other form).
#include <immintrin.h>
#include <sleef.h>

namespace kvq_physics::maths::avx512 {

void sincos8(const double* x, double* s, double* c) {
  const Sleef___m512d_2 r = Sleef_cinz_sincosd8_u10avx512fnofma(_mm512_loadu_pd(x));
  _mm512_storeu_pd(s, r.x);
  _mm512_storeu_pd(c, r.y);
}

}  // namespace kvq_physics::maths::avx512
