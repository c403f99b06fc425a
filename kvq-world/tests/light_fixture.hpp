#pragma once

// Synthetic track meshes for the light readers: faces lit as a + b * max(n . L, 0),
// shadow decals beside upright objects.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_world/bake_light.hpp"

namespace light_fixture {

namespace track = kvq_assets::track;
using kvq_game::bake_light::TrackMaterial;
using kvq_game::bake_light::Vec3;

inline TrackMaterial material(const char (&name)[5], std::uint8_t flags = 0) {
  return {{static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]), static_cast<std::uint8_t>(name[2]),
           static_cast<std::uint8_t>(name[3])},
          flags};
}

inline track::TrackPart part_of(std::vector<kvq_assets::mesh::MeshPart> subs) {
  track::TrackPart p;
  p.lods.push_back({0, std::move(subs)});
  return p;
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline Vec3 unit(Vec3 v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// One small face at `centre` whose winding gives normal `n`; every corner
// carries `vertex_normal` and the grey `colour`.
inline void add_face(kvq_assets::mesh::MeshPart& sub, const Vec3& centre, const Vec3& n, const Vec3& vertex_normal,
                     float colour) {
  const Vec3 helper = std::fabs(n[1]) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  const Vec3 t1 = unit(cross(helper, n));
  const Vec3 t2 = cross(n, t1);  // t1 x t2 = n
  const auto base = static_cast<std::uint32_t>(sub.mesh.vertices.size());
  for (const Vec3& d : {Vec3{0, 0, 0}, t1, t2}) {
    kvq_assets::mesh::MeshVertex v;
    v.position = {centre[0] + 0.5f * d[0], centre[1] + 0.5f * d[1], centre[2] + 0.5f * d[2]};
    v.normal = vertex_normal;
    v.colour = {colour, colour, colour, 1};
    sub.mesh.vertices.push_back(v);
  }
  sub.mesh.indices.insert(sub.mesh.indices.end(), {base, base + 1, base + 2});
}

// `faces` faces with normals spread evenly over the sphere (a spiral), lit
// from `to_light` as a + b * max(n . L, 0).
inline kvq_assets::mesh::MeshPart lit_sphere(std::size_t faces, const Vec3& to_light, float a, float b,
                                              std::uint16_t group = 0) {
  kvq_assets::mesh::MeshPart sub;
  sub.group = group;
  const float golden = std::numbers::pi_v<float> * (3.0f - std::sqrt(5.0f));
  for (std::size_t i = 0; i < faces; ++i) {
    const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(faces);
    const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const float t = golden * static_cast<float>(i);
    const Vec3 n{r * std::cos(t), y, r * std::sin(t)};
    const float lambert = std::max(0.0f, n[0] * to_light[0] + n[1] * to_light[1] + n[2] * to_light[2]);
    add_face(sub, {40.0f * n[0], 40.0f * n[1], 40.0f * n[2]}, n, n, a + b * lambert);
  }
  return sub;
}

// The unit vector towards a sun at azimuth and elevation (degrees).
inline Vec3 towards(float azimuth, float elevation) {
  const float a = azimuth * std::numbers::pi_v<float> / 180, e = elevation * std::numbers::pi_v<float> / 180;
  return {-std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
}

inline float angle_degrees(const Vec3& u, const Vec3& v) {
  const float d = std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0f, 1.0f);
  return std::acos(d) * 180.0f / std::numbers::pi_v<float>;
}

}  // namespace light_fixture
