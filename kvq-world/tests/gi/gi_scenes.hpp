#pragma once

// Small bounce-light scenes for the tests and benchmarks of the ray tree, the
// bake and the cache.

#include <cstdint>

#include "kvq_world/gi.hpp"

namespace gi_scenes {

namespace gi = kvq_game::gi;

// A fixed generator, so that every run builds the same scene.
struct Lcg {
  std::uint32_t state = 12345;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * 0x1p-24f;
  }
};

inline void add_triangle(gi::GiScene& s, gi::Vec3 a, gi::Vec3 b, gi::Vec3 c, gi::Vec3 albedo, float opacity = 1.0f) {
  const auto base = static_cast<std::uint32_t>(s.positions.size());
  for (const auto& p : {a, b, c}) {
    s.positions.push_back(p);
    s.albedo.push_back(albedo);
  }
  s.triangles.push_back({base, base + 1, base + 2});
  s.opacity.push_back(opacity);
}

// `triangles` small triangles scattered over a 100 × 20 × 100 box (every
// tenth half transparent), and `receivers` receivers on the floor below
// them facing up, some tilted.
inline gi::GiScene scattered(std::size_t triangles, std::size_t receivers, std::uint32_t seed = 12345) {
  gi::GiScene s;
  Lcg r{seed};
  for (std::size_t t = 0; t < triangles; ++t) {
    const gi::Vec3 c{100 * r.next(), 20 * r.next(), 100 * r.next()};
    auto corner = [&] { return gi::Vec3{c[0] + 2 * r.next() - 1, c[1] + 2 * r.next() - 1, c[2] + 2 * r.next() - 1}; };
    const gi::Vec3 a = corner(), b = corner(), d = corner();
    add_triangle(s, a, b, d, {r.next(), r.next(), r.next()}, t % 10 == 0 ? 0.5f : 1.0f);
  }
  for (std::size_t i = 0; i < receivers; ++i) {
    s.receiver_positions.push_back({100 * r.next(), -1.0f, 100 * r.next()});
    s.receiver_normals.push_back(i % 3 == 0 ? gi::Vec3{0.6f, 0.8f, 0.0f} : gi::Vec3{0.0f, 1.0f, 0.0f});
  }
  s.sun = gi::Vec3{0.48f, 0.8f, 0.36f};
  return s;
}

}  // namespace gi_scenes
