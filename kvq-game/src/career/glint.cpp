/*
 * Advances two time-driven animations, a position sweeping across a width and a value ramping
 * between two ends, and fills a list of random points. Both steps take the current time and keep
 * their state in the struct passed in; between runs they wait for a delay drawn from glint_rand.
 * That generator's seed is kept per thread, so its sequence depends on the earlier calls on the
 * same thread. The points draw from the race::GameRandom passed in instead.
 */
#include "kvq_game/career/glint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_race/opponents.hpp"

namespace kvq_game::career::glint {
namespace {

thread_local std::uint32_t t_glint_seed = 1;

// Nearest integer, ties to even; NaN 0; out of range saturates.
std::int32_t round_even_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);  // default rounding mode: ties to even
  // The limits are tested before the cast because converting a double outside the int32 range is
  // undefined behaviour.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::uint32_t glint_rand() noexcept { return opponents::title_rand(t_glint_seed); }
void set_glint_seed(std::uint32_t seed) noexcept { t_glint_seed = seed; }

std::pair<bool, std::int64_t> glint_sweep_step(GlintSweep& s, std::int64_t now, std::int64_t idle) {
  if (!s.active) {
    if (now <= s.last + s.delay) return {false, idle};
    s.active = true;
    s.margin = s.width / 5;
    s.speed = static_cast<std::int64_t>(glint_rand() % 3) + 3;
    if (glint_rand() & 1u) {
      s.direction = 1;
      s.position = -(s.width / 5);
    } else {
      s.direction = -1;
      s.position = s.width + s.width / 5;
    }
    // Starting the clock now makes the first step zero long, so a sweep begins at its edge however
    // late the call comes: with width 100, at -20 or 120.
    s.last = now;
  }
  s.position += s.speed * s.direction * (now - s.last);
  s.last = now;
  // Only the far edge in the direction of travel ends the sweep, since it starts right on the near
  // one.
  const bool inside = s.direction < 0 ? s.position >= -s.margin : s.position <= s.width + s.margin;
  if (inside) return {true, s.position};
  s.active = false;
  s.delay = static_cast<std::int64_t>(glint_rand() & 127u);
  return {false, s.position};
}

std::int64_t glint_ramp_step(GlintRamp& r, std::int64_t now, std::int64_t from, std::int64_t to,
                             std::int64_t duration, std::int64_t min_delay, std::int64_t max_delay) {
  if (!r.active) {
    if (now <= r.start + r.delay) return from;
    r.active = true;
    r.start = now;
  }
  if (now > r.start + duration) {
    // With max_delay at 0 or below the ramp never rests and loops from now. Otherwise delays of 50
    // and 80 give a rest of 50 to 79.
    if (max_delay > 0) {
      r.active = false;
      const std::int64_t extra =
          min_delay < max_delay ? static_cast<std::int64_t>(glint_rand()) % (max_delay - min_delay) : 0;
      r.delay = min_delay + extra;
      r.start = now;
      return from;
    }
    r.start = now;
  }
  // A zero duration has no middle: it is at its end at once.
  if (duration == 0) return to;
  // Integer division: 0 to 255 over 100, 50 units in, gives 127. The clamp needs from to be no
  // greater than to.
  const std::int64_t v = from + (to - from) * (now - r.start) / duration;
  return std::min(std::max(v, from), to);
}

void scatter_sky_points(std::vector<SkyPoint>& points, const SkyPointParams& p, race::GameRandom& random) {
  points.clear();
  points.reserve(kSkyPointCount);
  for (std::size_t i = 0; i < kSkyPointCount; ++i) {
    const std::uint32_t r1 = race::game_random(random);
    const std::uint32_t r2 = race::game_random(random);
    const float x = static_cast<float>(static_cast<double>(r1 & 0xFFFFu) * (1.0 / 65536.0) * p.range);
    const double s = static_cast<double>(r2 & 0xFFFFu) * (1.0 / 65536.0) * p.spread * static_cast<double>(p.scale);
    // The divisor is at least 2, so a zero spread or scale cannot divide by zero.
    const float q = static_cast<float>(2.0 * static_cast<double>(x) / std::max(2.0, s));
    SkyPoint pt;
    pt.column = round_even_i32(x);
    pt.row = -1;
    pt.size = q < 0.99999997f ? 1 : round_even_i32(q);
    points.push_back(pt);
  }
}

}  // namespace kvq_game::career::glint
