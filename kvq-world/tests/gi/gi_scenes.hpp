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

// A track-sized scene: a ground grid of quads (two triangles each) over
// 500 × 500, the rest of the triangles as clutter up to 30 high above it,
// and the receivers on the ground, a third of them tilted.
inline gi::GiScene track_like(std::size_t triangles, std::size_t receivers) {
  gi::GiScene s;
  Lcg r{99};
  const std::size_t side = 100;
  const float cell = 5.0f;
  for (std::size_t i = 0; i < side && s.triangles.size() + 2 <= triangles / 2; ++i) {
    for (std::size_t j = 0; j < side && s.triangles.size() + 2 <= triangles / 2; ++j) {
      const float x = cell * static_cast<float>(i), z = cell * static_cast<float>(j);
      add_triangle(s, {x, 0, z}, {x + cell, 0, z}, {x, 0, z + cell}, {0.3f, 0.3f, 0.3f});
      add_triangle(s, {x + cell, 0, z}, {x + cell, 0, z + cell}, {x, 0, z + cell}, {0.3f, 0.3f, 0.3f});
    }
  }
  while (s.triangles.size() < triangles) {
    const gi::Vec3 c{500 * r.next(), 30 * r.next(), 500 * r.next()};
    auto corner = [&] { return gi::Vec3{c[0] + 8 * r.next() - 4, c[1] + 8 * r.next() - 4, c[2] + 8 * r.next() - 4}; };
    const gi::Vec3 a = corner(), b = corner(), d = corner();
    add_triangle(s, a, b, d, {r.next(), r.next(), r.next()}, s.triangles.size() % 10 == 0 ? 0.5f : 1.0f);
  }
  for (std::size_t i = 0; i < receivers; ++i) {
    s.receiver_positions.push_back({500 * r.next(), 0.0f, 500 * r.next()});
    s.receiver_normals.push_back(i % 3 == 0 ? gi::Vec3{0.6f, 0.8f, 0.0f} : gi::Vec3{0.0f, 1.0f, 0.0f});
  }
  s.sun = gi::Vec3{0.48f, 0.8f, 0.36f};
  return s;
}

}  // namespace gi_scenes
