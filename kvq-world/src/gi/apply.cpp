/*
 * Applies baked light samples to vertex colours. bounce_light_levels first condenses the whole set
 * into shared reference values (median brightness, sky tint, mean bounce), and
 * bounce_light_vertex_color then combines these with one vertex's own sample. The levels must
 * therefore be computed before the first vertex is recoloured.
 */
#include "kvq_world/gi/apply.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "total_order.hpp"

namespace kvq_game::gi {

BounceStrength bounce_strength(unsigned level) noexcept {
  return level <= 1 ? BounceStrength{0.6f, 0.35f} : BounceStrength{1.0f, 0.6f};
}

float luminance(float r, float g, float b) noexcept { return 0.299f * r + 0.587f * g + 0.114f * b; }

BounceLevels bounce_light_levels(const Vec3& sky_colour, std::span<const Rgba> vertex_colours,
                                 std::span<const GiSample> samples, bool fade_on) {
  BounceLevels out;
  // Stands in for the median when there are no vertex colours.
  out.median = 0.6f;
  if (!vertex_colours.empty()) {
    std::vector<float> lum;
    lum.reserve(vertex_colours.size());
    for (const auto& c : vertex_colours) lum.push_back(luminance(c[0], c[1], c[2]));
    // For an even count this is the upper middle: of 4 values, the third smallest.
    const auto mid = lum.begin() + static_cast<std::ptrdiff_t>(lum.size() / 2);
    // Float total order, so that a NaN colour cannot break the partition.
    std::nth_element(lum.begin(), mid, lum.end(),
                     [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    out.median = *mid;
  }
  const float c = std::max(luminance(sky_colour[0], sky_colour[1], sky_colour[2]), 0.001f);
  Vec3 d;
  // Dividing by luminance leaves only the hue, and the clamp limits strong skies. Sky (0.5, 0.6,
  // 1.0) gives about (0.81, 0.97, 1.3), and the second division below brings it to luminance 1,
  // about (0.84, 1.01, 1.35). A black sky clamps to equal parts and ends as a neutral tint.
  for (std::size_t i = 0; i < 3; ++i) d[i] = std::clamp(sky_colour[i] / c, 0.75f, 1.3f);
  const float g = std::max(luminance(d[0], d[1], d[2]), 0.001f);
  for (std::size_t i = 0; i < 3; ++i) out.tint[i] = d[i] / g;
  out.highlight = 0.8f * out.median;
  Vec3 sum{0.0f, 0.0f, 0.0f};
  for (const auto& s : samples) {
    sum[0] += s.bounce_red;
    sum[1] += s.bounce_green;
    sum[2] += s.bounce_blue;
  }
  const auto n = static_cast<float>(std::max<std::size_t>(1, samples.size()));
  for (std::size_t i = 0; i < 3; ++i) out.mean_bounce[i] = sum[i] / n;
  out.fade_on = fade_on;
  return out;
}

Rgba bounce_light_vertex_color(const Rgba& colour, const GiSample& sample, const BounceStrength& strength,
                               const BounceLevels& levels) {
  const float y = luminance(colour[0], colour[1], colour[2]);
  float fade = 0.25f;
  if (levels.fade_on) {
    const float h = levels.highlight, lo = 0.6f * h;
    // Full effect up to 0.6 of the highlight, none from the highlight on, with a smooth curve
    // between. A median of 0.6 gives highlight 0.48 and lo 0.288, so y = 0.384 gives t = 0.5 and a
    // fade of 0.5 before the sun's share is taken off.
    const float t = std::clamp((y - lo) / std::max(h - lo, 1e-6f), 0.0f, 1.0f);
    fade = (1.0f - t * t * (3.0f - 2.0f * t)) * (1.0f - sample.sun);
  }
  const float k = std::clamp(fade * strength.sky_weight * sample.sky, 0.0f, 1.0f);
  const Vec3 tinted{colour[0] * (1.0f + k * (levels.tint[0] - 1.0f)), colour[1] * (1.0f + k * (levels.tint[1] - 1.0f)),
                    colour[2] * (1.0f + k * (levels.tint[2] - 1.0f))};
  // Undoes the brightness change of the tint, so the sky shifts only the hue. The floor avoids
  // dividing by zero on black.
  const float q = y / std::max(luminance(tinted[0], tinted[1], tinted[2]), 1e-4f);
  const float m = std::max(levels.median, 0.2f);
  const std::array<float, 3> bounce{sample.bounce_red, sample.bounce_green, sample.bounce_blue};
  Rgba out;
  for (std::size_t i = 0; i < 3; ++i) {
    // Bounce is judged against half the mean. With strength 1, bounce 0.3, mean 0.4 and m 0.5 the
    // gain is 1.2, under the cap of 1.3. Dark spots lose at most 3 percent.
    const float gain = std::min(1.0f + 0.3f * strength.strength,
                                std::max(0.97f, 1.0f + strength.strength * (bounce[i] - 0.5f * levels.mean_bounce[i]) / m));
    out[i] = gain * q * tinted[i];
  }
  out[3] = colour[3];
  return out;
}

}  // namespace kvq_game::gi
