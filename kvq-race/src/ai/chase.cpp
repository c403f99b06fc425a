/*
 * Turns the last sample of a chased car into a correction for the chaser by carrying the sample
 * forward to this tick and measuring the signed gap along the route. A wide gap gives a heading; a
 * car slightly ahead may brake, and one level or slightly behind gets the default result.
 */
#include <algorithm>
#include <cmath>

#include "ai/common.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::ai {

using namespace detail;

ChaseCorrection chase_progress_target(const RaceTrack& track, const TargetSample& target, std::uint32_t tick,
                                      std::uint64_t hint, std::optional<std::uint64_t> chosen, Vec3 car_velocity,
                                      double car_lap_fraction) {
  ChaseCorrection out;
  const std::uint64_t n = track.slices.size();
  if (target.stamp == 0 || n == 0) return out;
  const float sigma = track.backwards ? -1.0f : 1.0f;
  const std::uint64_t h = std::min(hint, n - 1);
  const std::uint64_t g = std::min(race::car_slice_on_route(track, target.position, h, chosen), n - 1);
  const Vec3 f = track.slices[g].forward * sigma;
  const float t = kvq_physics::dot(target.velocity, f);

  // The unsigned difference read as signed lets a stamp 3 ticks ahead of tick give -3.
  const auto dt = static_cast<std::int32_t>(tick - target.stamp);
  const double span = 6.0 * static_cast<double>(track.route_length);
  // Positive when the target is ahead, at 6 units a slice: 32 ticks at speed 40 add 20 units.
  const double v = (static_cast<double>(dt) * static_cast<double>(t) / 64.0 / span +
                    race::slice_lap_fraction_precise(track, g) - car_lap_fraction) *
                   span;

  if (std::fabs(v) > 250.0) {
    const float steps = round_even_i32(static_cast<float>(v) * 0.16666667f);
    const auto k = static_cast<std::int32_t>(steps);
    const std::int32_t signed_steps = track.backwards ? -k : k;
    const std::uint64_t s = std::min(race::slice_ahead_on_branch(track, g, signed_steps, false, 0), n - 1);
    out.kind = ChaseCorrection::Kind::Heading;
    out.heading = track.slices[s].forward * sigma;
    out.speed = t;
    return out;
  }
  if (v >= 0.0) return out;
  const float b = kvq_physics::dot(car_velocity, track.slices[h].forward * sigma);
  const auto vf = static_cast<float>(v);
  // Both nearly standing: braking could not close the gap, so the car gets the target's road
  // direction.
  if (std::fabs(t - b) < 1.0f && std::fabs(b) < 1.0f && vf < -5.0f) {
    out.kind = ChaseCorrection::Kind::Heading;
    out.heading = f;
    out.speed = t;
  } else if (t - b <= 0.0f || t - b <= -0.5f * vf) {
    out.kind = ChaseCorrection::Kind::Brake;
    // A gap of -4 gives 102; from about 10 units on it stays at 255.
    out.brake = static_cast<std::uint8_t>(std::min(255, round_even_i32(25.5f * std::fabs(vf))));
  }
  return out;
}

}  // namespace kvq_game::ai
