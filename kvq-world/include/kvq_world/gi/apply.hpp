#pragma once

// How baked samples light a vertex: a tint towards the sky's hue where the
// vertex sees sky, the vertex's luminance kept, and a bounded brightness gain
// from the bounce (never below 0.97, never above 1 + 0.3 × strength).

#include <array>
#include <span>

#include "kvq_world/gi.hpp"
#include "kvq_world/gi/bake.hpp"

namespace kvq_game::gi {

using Rgba = std::array<float, 4>;

struct BounceLevels {
  Vec3 tint{};          // the sky colour at luminance 1, each channel limited
  float highlight = 0;  // 0.8 × the median
  float median = 0;     // median luminance of the receiving vertex colours
  Vec3 mean_bounce{};
  bool fade_on = false;  // bright and sunlit vertices take less tint
};

// Strength and sky weight of an E32 level.
struct BounceStrength {
  float strength = 0;
  float sky_weight = 0;
};
// (0.6, 0.35) at level 1, (1.0, 0.6) above.
BounceStrength bounce_strength(unsigned level) noexcept;

float luminance(float r, float g, float b) noexcept;

BounceLevels bounce_light_levels(const Vec3& sky_colour, std::span<const Rgba> vertex_colours,
                                 std::span<const GiSample> samples, bool fade_on);

Rgba bounce_light_vertex_color(const Rgba& colour, const GiSample& sample, const BounceStrength& strength,
                               const BounceLevels& levels);

}  // namespace kvq_game::gi
