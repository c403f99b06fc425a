/*
 * Places a moving sound on its path of points at a given tick, blending linearly between two
 * neighbours.
 */
#include "kvq_world/world/sound_path.hpp"

#include <cmath>

namespace kvq_game::world::sound_path {

Vec3 sample_anim_path(const AnimSoundPath& path, std::uint64_t tick) noexcept {
  const auto& p = path.points;
  if (p.empty()) return Vec3{};
  if (p.size() == 1 || !(path.period > 0.0f)) return p.front();
  // period is the time per leg: with period 2, tick 192 gives 1.5, halfway from point 1 to point
  // 2.
  const double t = static_cast<double>(tick) / 64.0 / static_cast<double>(path.period);
  if (!std::isfinite(t)) return p.front();
  const double whole = std::floor(t);
  const auto frac = static_cast<float>(t - whole);
  const std::size_t n = p.size();
  std::size_t i = 0;
  std::size_t j = 0;
  if (path.loops) {
    i = static_cast<std::size_t>(std::fmod(whole, static_cast<double>(n)));
    j = (i + 1) % n;
  } else {
    // Past the last leg the sound rests at the end, which also keeps i + 1 in range.
    if (whole >= static_cast<double>(n - 1)) return p.back();
    i = static_cast<std::size_t>(whole);
    j = i + 1;
  }
  const Vec3 a = p[i];
  const Vec3 b = p[j];
  return Vec3{a.x + (b.x - a.x) * frac, a.y + (b.y - a.y) * frac, a.z + (b.z - a.z) * frac};
}

}  // namespace kvq_game::world::sound_path
