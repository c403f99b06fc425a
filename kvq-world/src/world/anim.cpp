/*
 * Blends two neighbouring keys of an animation track into one matrix in row-vector form: scaled
 * rotation axes in rows 0 to 2, translation in row 3. Time first becomes a key pair and a
 * fraction, then the keys are blended and the matrix is built. An empty track gives the identity.
 */
#include "kvq_world/world/anim.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kvq_base/numeric.hpp"

namespace kvq_game::world::anim {

Matrix4 sample_anim_track(std::span<const AnimKey> track, float time, float key_duration,
                          bool looping) noexcept {
  const std::size_t n = track.size();
  if (n == 0) return kIdentity;
  std::size_t k = 0;
  std::size_t k2 = 0;
  float f = 0;
  const bool usable = key_duration > 0 && std::isfinite(key_duration) && std::isfinite(time);
  // Looping wraps with whole % (n - 2), which two keys would turn into a division by zero. That
  // case, like an unusable time, shows key 0.
  if (usable && n >= 2 && !(looping && n == 2)) {
    float s = std::max(time, 0.0f) / key_duration;
    s = std::max(s, 0.0f);
    if (std::isfinite(s)) {
      const auto whole = kvq_base::saturating_cast<std::uint64_t>(s);
      // s - k, kept in [0, 1) when k saturates.
      f = s - std::trunc(s);
      if (looping) {
        // With five keys k runs over 0 to 2: 4.5 durations give whole = 4, k = 1, f = 0.5, a blend
        // of keys 1 and 2.
        k = static_cast<std::size_t>(whole % (n - 2));
      } else if (whole >= n - 2) {
        k = n - 1;
        f = 0;
      } else {
        k = static_cast<std::size_t>(whole);
      }
      k2 = std::min(k + 1, n - 1);
    }
  }
  const AnimKey& a = track[k];
  const AnimKey& b = track[k2];
  std::array<float, 4> q;
  for (int i = 0; i < 4; ++i) q[i] = a.rotation[i] + (b.rotation[i] - a.rotation[i]) * f;
  std::array<float, 3> t, sc;
  for (int i = 0; i < 3; ++i) {
    t[i] = a.translation[i] * (1 - f) + b.translation[i] * f;
    sc[i] = a.scale[i] * (1 - f) + b.scale[i] * f;
  }
  // One axis at or near zero resets all three scales.
  if (std::min({sc[0], sc[1], sc[2]}) <= 0.0001f) sc = {1, 1, 1};
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Matrix4 m;
  m[0] = {(1 - 2 * y * y - 2 * z * z) * sc[0], (2 * x * y + 2 * z * w) * sc[0],
          (2 * x * z - 2 * y * w) * sc[0], 0};
  m[1] = {(2 * x * y - 2 * z * w) * sc[1], (1 - 2 * x * x - 2 * z * z) * sc[1],
          (2 * y * z + 2 * x * w) * sc[1], 0};
  m[2] = {(2 * x * z + 2 * y * w) * sc[2], (2 * y * z - 2 * x * w) * sc[2],
          (1 - 2 * x * x - 2 * y * y) * sc[2], 0};
  m[3] = {t[0], t[1], t[2], 1};
  return m;
}

}  // namespace kvq_game::world::anim
