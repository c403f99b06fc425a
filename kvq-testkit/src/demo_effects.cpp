// The demo tree's effect images: the cars' shadow, skid marks, glints,
// flares, the sun and the particles, each shaped as its draw uses it. The
// alpha-blended ones are clear outside their shape, the additive ones black.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"

namespace kvq_testkit::demo {
namespace {

struct Texel {
  float r, g, b, a;
};

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// A soft round glow: 1 at the centre, 0 from radius 1 on.
float glow(float r) {
  const float k = 1.0f - smooth(0.0f, 1.0f, r);
  return k * k;
}

// An n x n image from a shade of (x, y), both -1 to 1 across the image.
template <class Shade>
fsh::ShpiEntryPlan image(const char* name, int n, Shade shade) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(n * n * 4));
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
      const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
      const Texel t = shade(fx, fy);
      rgba.insert(rgba.end(), {byte(t.r), byte(t.g), byte(t.b), byte(t.a)});
    }
  fsh::ShpiEntryPlan e;
  e.name = name;
  const auto side = static_cast<std::uint16_t>(n);
  e.blocks.push_back(fsh::image_block_rgba(fsh::PixelFormat::Argb32, side, side, rgba));
  return e;
}

// An additive image: its light in colour and alpha alike.
Texel light(float i, float r = 1.0f, float g = 1.0f, float b = 1.0f) { return {i * r, i * g, i * b, i}; }

float radius(float x, float y) { return std::sqrt(x * x + y * y); }

// Thin rays along both axes, fading toward the ends.
float spikes(float x, float y, float sharpness) {
  return std::max(std::exp(-std::fabs(y) * sharpness) * (1.0f - std::fabs(x)),
                  std::exp(-std::fabs(x) * sharpness) * (1.0f - std::fabs(y)));
}

}  // namespace

fsh::ShpiFilePlan common_effect_images() {
  fsh::ShpiFilePlan plan;
  // Across the mark (u) a dark band with soft sides, the same along it.
  plan.entries.push_back(image("SKDP", 16, [](float x, float) {
    return Texel{0.2f, 0.2f, 0.2f, 0.8f * (1.0f - smooth(0.45f, 1.0f, std::fabs(x)))};
  }));
  // The car's footprint (the quad is the car's own): dark nearly to its
  // edges, a soft rounded rim.
  plan.entries.push_back(image("SHAD", 32, [](float x, float y) {
    const float d = std::pow(std::pow(std::fabs(x), 4.0f) + std::pow(std::fabs(y), 4.0f), 0.25f);
    return Texel{0.0f, 0.0f, 0.0f, 0.8f * (1.0f - smooth(0.7f, 1.0f, d))};
  }));
  plan.entries.push_back(image("CARG", 32, [](float x, float y) { return light(glow(radius(x, y))); }));
  plan.entries.push_back(image("SPIK", 32, [](float x, float y) { return light(spikes(x, y, 14.0f)); }));
  plan.entries.push_back(image("GLNT", 32, [](float x, float y) {
    return light(std::min(1.0f, glow(radius(x, y) * 1.6f) + 0.8f * spikes(x, y, 18.0f)));
  }));
  plan.entries.push_back(image("BLUR", 16, [](float x, float) { return light(0.5f * (1.0f - smooth(0.0f, 1.0f, std::fabs(x)))); }));
  // The headlights' pool on the road: bright ahead of the centre, soft round.
  plan.entries.push_back(image("HEAD", 32, [](float x, float y) {
    return light(1.0f - smooth(0.25f, 1.0f, radius(x * 1.2f, y)), 1.0f, 0.97f, 0.9f);
  }));
  // A splash: a few soft drops round the centre.
  plan.entries.push_back(image("SPLT", 16, [](float x, float y) {
    float i = 0.0f;
    for (const auto& [cx, cy] : std::array<std::array<float, 2>, 4>{{{-0.4f, -0.3f}, {0.35f, -0.4f}, {0.0f, 0.3f}, {0.45f, 0.45f}}})
      i = std::max(i, glow(radius(x - cx, y - cy) * 3.0f));
    return light(0.8f * i, 0.9f, 0.95f, 1.0f);
  }));
  plan.entries.push_back(image("flr1", 64, [](float x, float y) { return light(glow(radius(x, y)), 1.0f, 0.96f, 0.88f); }));
  // The sun: a bright disc in a soft corona.
  plan.entries.push_back(image("sun1", 64, [](float x, float y) {
    const float r = radius(x, y);
    return light(r < 0.35f ? 1.0f : 0.8f * glow((r - 0.35f) / 0.65f), 1.0f, 0.97f, 0.9f);
  }));
  return plan;
}

fsh::ShpiFilePlan particle_effect_images() {
  fsh::ShpiFilePlan plan;
  // Puffs: white (the particle's colours tint them) or earth brown, lumpy
  // soft edges; the spark a small hot dot.
  const auto puff = [](float x, float y) {
    const float lumps = 0.85f + 0.15f * std::sin(5.0f * x + 1.0f) * std::cos(4.0f * y);
    return 0.9f * (1.0f - smooth(0.15f, 1.0f, radius(x, y))) * lumps;
  };
  plan.entries.push_back(image("smok", 32, [&](float x, float y) { return Texel{1.0f, 1.0f, 1.0f, puff(x, y)}; }));
  plan.entries.push_back(image("dirt", 32, [&](float x, float y) { return Texel{0.55f, 0.42f, 0.3f, puff(x * 1.3f, y * 1.3f)}; }));
  plan.entries.push_back(image("spk1", 16, [](float x, float y) {
    return light(1.0f - smooth(0.0f, 0.7f, radius(x, y)), 1.0f, 0.85f, 0.5f);
  }));
  return plan;
}

}  // namespace kvq_testkit::demo
