/*
 * Times fit_bake_light on 200 000 synthetic triangles. lit_track gives each one a random normal
 * and vertex colours computed from that normal and one fixed light direction, so the input follows
 * a single light. The triangles and the four materials are built once, before the timed loop, and
 * each iteration runs the whole fit again on the same data.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kvq_world/bake_light.hpp"

namespace {

namespace bl = kvq_game::bake_light;
namespace track = kvq_assets::track;

// A track of `faces` faces: a winding road of ground quads and walls, lit
// from one sun, in 200 parts of their own material.
std::vector<track::TrackPart> lit_track(std::size_t faces) {
  const bl::Vec3 l{0.4f, 0.7f, -0.59f};
  std::vector<track::TrackPart> parts(200);
  std::uint32_t s = 12345;
  // The upper 24 bits divided by 2^24 give an exact float from 0 up to, but not including, 1; the
  // fixed seed makes runs repeat.
  auto unit = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  const std::size_t per_part = faces / parts.size();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    kvq_assets::mesh::MeshPart sub;
    sub.group = static_cast<std::uint16_t>(p % 4);
    for (std::size_t f = 0; f < per_part; ++f) {
      const float a = 2 * std::numbers::pi_v<float> * unit(), y = 2 * unit() - 1;
      const float r = std::sqrt(1 - y * y);
      const bl::Vec3 n{r * std::cos(a), y, r * std::sin(a)};
      // t1 is the y axis crossed with the normal, which shrinks to nothing as the normal nears
      // that axis; from |n.y| = 0.9 on, the x axis is used instead.
      const bl::Vec3 t1 = std::fabs(n[1]) < 0.9f ? bl::Vec3{n[2], 0, -n[0]} : bl::Vec3{0, -n[2], n[1]};
      const bl::Vec3 t2{n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]};
      // l is nearly unit length (0.16 + 0.49 + 0.35), so faces turned away get 0.2 and one facing
      // it gets about 0.8.
      const float lum = 0.2f + 0.6f * std::max(0.0f, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
      const bl::Vec3 c{4000 * unit(), 50 * unit(), 4000 * unit()};
      const auto base = static_cast<std::uint32_t>(sub.mesh.vertices.size());
      for (const bl::Vec3& d : {bl::Vec3{0, 0, 0}, t2, t1}) {
        kvq_assets::mesh::MeshVertex v;
        v.position = {c[0] + d[0], c[1] + d[1], c[2] + d[2]};
        v.normal = n;
        v.colour = {lum, lum, lum, 1};
        sub.mesh.vertices.push_back(v);
      }
      sub.mesh.indices.insert(sub.mesh.indices.end(), {base, base + 1, base + 2});
    }
    parts[p].lods.push_back({0, {std::move(sub)}});
  }
  return parts;
}

void BM_FitBakeLight(benchmark::State& state) {
  const auto parts = lit_track(200000);
  const std::vector<bl::TrackMaterial> materials{{{'r', 'o', 'a', 'd'}, 1}, {{'w', 'a', 'l', 'l'}, 0},
                                                 {{'r', 'o', 'c', 'k'}, 0}, {{'t', 'r', 'e', 'e'}, 0}};
  for (auto _ : state) {
    auto light = bl::fit_bake_light(parts, materials);
    benchmark::DoNotOptimize(light);
  }
  state.counters["faces"] = 200000;
}
BENCHMARK(BM_FitBakeLight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
