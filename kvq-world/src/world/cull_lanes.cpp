#include "kvq_world/world/cull_lanes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kvq_game::world::cull {
// Named, so that its names stay apart from the cull's own in a unity build.
namespace frustum_columns {
namespace {

using FrustumView = car_model::view_bounds::FrustumView;

// The test's per-view factors, worked out as FrustumTest works them out.
struct Terms {
  explicit Terms(const FrustumView& v) noexcept
      : view(v),
        far(700.0f * v.far_scale),
        kx(1.0f / std::sqrt(v.slope_x * v.slope_x + 1.0f)),
        ky(1.0f / std::sqrt(v.slope_y * v.slope_y + 1.0f)) {}
  const FrustumView& view;
  float far, kx, ky;
};

using Lanes4 = float __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));

// Lane l's mask bit at bit l.
inline unsigned lane_bits(const Mask4& m) noexcept {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<const __m128&>(m)));
#else
  unsigned bits = 0;
  for (std::size_t l = 0; l < 4; ++l) bits |= (static_cast<unsigned>(m[l]) & 1u) << l;
  return bits;
#endif
}

#if defined(__x86_64__)
// Taken only inside the AVX path (inlined there).
[[gnu::target("avx")]] inline unsigned lane_bits(const Mask8& m) noexcept {
  return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<const __m256&>(m)));
}
#endif

// One step of W spheres from `at`: bit l set when sphere at + l is kept.
// Each lane takes sphere_in's operations in its order (no contraction) and
// every test is worked out, so each answer is its bits.
template <class V, class M, std::size_t W>
[[gnu::always_inline]] inline unsigned step_in(const Terms& t, const float* x, const float* y, const float* z,
                                               const float* r) noexcept {
  const FrustumView& f = t.view;
  V vx, vy, vz, rad;
  std::memcpy(&vx, x, sizeof vx);
  std::memcpy(&vy, y, sizeof vy);
  std::memcpy(&vz, z, sizeof vz);
  std::memcpy(&rad, r, sizeof rad);
  vx -= f.eye[0];
  vy -= f.eye[1];
  vz -= f.eye[2];
  const V d = vx * f.forward[0] + vy * f.forward[1] + vz * f.forward[2];
  const V before = f.near - d;
  const M ahead = before > 0;
  M out = (ahead & (before > rad)) | (~ahead & (d - t.far > rad));
  // The plane pairs of the side and top axes.
  const V o1 = vx * f.right[0] + vy * f.right[1] + vz * f.right[2];
  const V t1 = d * f.slope_x;
  const V over1 = o1 - t1, under1 = o1 + t1;
  const M high1 = over1 > 0;
  out |= (high1 & (over1 * t.kx > rad)) | (~high1 & (under1 < 0) & (-under1 * t.kx > rad));
  const V o2 = vx * f.up[0] + vy * f.up[1] + vz * f.up[2];
  const V t2 = d * f.slope_y;
  const V over2 = o2 - t2, under2 = o2 + t2;
  const M high2 = over2 > 0;
  out |= (high2 & (over2 * t.ky > rad)) | (~high2 & (under2 < 0) & (-under2 * t.ky > rad));
  return ~lane_bits(out) & ((1u << W) - 1);
}

template <class V, class M, std::size_t W>
[[gnu::always_inline]] inline std::size_t survivors(const FrustumView& view, const float* x, const float* y,
                                                    const float* z, const float* r, std::size_t n,
                                                    std::uint32_t* in) noexcept {
  const Terms t(view);
  std::size_t count = 0;
  auto take = [&](unsigned kept, std::size_t at) {
    for (; kept != 0; kept &= kept - 1) in[count++] = static_cast<std::uint32_t>(at + std::countr_zero(kept));
  };
  std::size_t i = 0;
  for (; i + W <= n; i += W) take(step_in<V, M, W>(t, x + i, y + i, z + i, r + i), i);
  if (i < n) {
    // The last few through zeroed lanes; those past n are dropped.
    alignas(32) float cx[W] = {}, cy[W] = {}, cz[W] = {}, cr[W] = {};
    const std::size_t left = n - i;
    std::copy_n(x + i, left, cx);
    std::copy_n(y + i, left, cy);
    std::copy_n(z + i, left, cz);
    std::copy_n(r + i, left, cr);
    take(step_in<V, M, W>(t, cx, cy, cz, cr) & ((1u << left) - 1), i);
  }
  return count;
}

#if defined(__x86_64__)
[[gnu::target("avx")]] std::size_t survivors_avx(const FrustumView& view, const float* x, const float* y,
                                                 const float* z, const float* r, std::size_t n,
                                                 std::uint32_t* in) noexcept {
  return survivors<Lanes8, Mask8, 8>(view, x, y, z, r, n, in);
}

const bool kHasAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
#endif

}  // namespace
}  // namespace frustum_columns

std::size_t spheres_in_frustum_narrow(const car_model::view_bounds::FrustumView& view, const float* x,
                                      const float* y, const float* z, const float* r, std::size_t n,
                                      std::uint32_t* in) noexcept {
  return frustum_columns::survivors<frustum_columns::Lanes4, frustum_columns::Mask4, 4>(view, x, y, z, r, n, in);
}

std::size_t spheres_in_frustum(const car_model::view_bounds::FrustumView& view, const float* x, const float* y,
                               const float* z, const float* r, std::size_t n, std::uint32_t* in) noexcept {
#if defined(__x86_64__)
  if (frustum_columns::kHasAvx) return frustum_columns::survivors_avx(view, x, y, z, r, n, in);
#endif
  return spheres_in_frustum_narrow(view, x, y, z, r, n, in);
}

}  // namespace kvq_game::world::cull
