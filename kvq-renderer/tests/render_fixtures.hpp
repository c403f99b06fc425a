#pragma once

// Small synthetic scene pieces shared by the renderer's tests: a quad, a
// cube and a cut-out card as 48-byte vertices with their indices, flat and
// checker RGBA8 textures, and material descriptors.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/solid.hpp"

namespace render_fixtures {

using kvq_renderer::solid::Vertex;
using Rgba8 = std::array<std::uint8_t, 4>;

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

inline Vertex make_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                          std::array<float, 4> colour = {1, 1, 1, 1}) {
  return Vertex{{x, y, z}, {nx, ny, nz}, {u, v}, colour};
}

// A quad of half size `half` in the z = `z` plane facing +z, uv 0..1 with v
// down, two triangles.
inline Mesh quad(float half = 1.0f, float z = 0.0f, std::array<float, 4> colour = {1, 1, 1, 1}) {
  Mesh m;
  m.vertices = {make_vertex(-half, half, z, 0, 0, 1, 0, 0, colour), make_vertex(half, half, z, 0, 0, 1, 1, 0, colour),
                make_vertex(half, -half, z, 0, 0, 1, 1, 1, colour),
                make_vertex(-half, -half, z, 0, 0, 1, 0, 1, colour)};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// A cube of half size `half` about the origin, four vertices a face with the
// face's normal.
inline Mesh cube(float half = 1.0f) {
  Mesh m;
  const std::array<std::array<float, 3>, 6> normals{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  for (const auto& n : normals) {
    // Two axes across the face.
    const std::array<float, 3> a = n[0] != 0 ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{1, 0, 0};
    const std::array<float, 3> b{n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (const auto& [s, t] : std::array<std::array<float, 2>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}) {
      m.vertices.push_back(make_vertex(half * (n[0] + s * a[0] + t * b[0]), half * (n[1] + s * a[1] + t * b[1]),
                                       half * (n[2] + s * a[2] + t * b[2]), n[0], n[1], n[2], (s + 1) / 2,
                                       (t + 1) / 2));
    }
    for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
  }
  return m;
}

// An upright card (a quad in the x-y plane standing on y = 0), drawn with
// the cut-out texture and an alpha-tested material.
inline Mesh cutout_card(float width = 1.0f, float height = 2.0f) {
  Mesh m;
  const float w = width / 2;
  m.vertices = {make_vertex(-w, height, 0, 0, 0, 1, 0, 0), make_vertex(w, height, 0, 0, 0, 1, 1, 0),
                make_vertex(w, 0, 0, 0, 0, 1, 1, 1), make_vertex(-w, 0, 0, 0, 0, 1, 0, 1)};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

inline std::vector<std::uint8_t> vertex_bytes(std::span<const Vertex> vertices) {
  std::vector<std::uint8_t> out(vertices.size() * sizeof(Vertex));
  if (!out.empty()) std::memcpy(out.data(), vertices.data(), out.size());
  return out;
}

inline std::vector<std::uint8_t> flat_texture(std::uint32_t w, std::uint32_t h, Rgba8 colour) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), colour.begin(), colour.end());
  return out;
}

// Cells of `cell` pixels, `a` in the top-left one.
inline std::vector<std::uint8_t> checker_texture(std::uint32_t w, std::uint32_t h, std::uint32_t cell, Rgba8 a,
                                                 Rgba8 b) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& c = ((x / cell + y / cell) % 2 == 0) ? a : b;
      out.insert(out.end(), c.begin(), c.end());
    }
  }
  return out;
}

// The card's picture: opaque white with transparent checker holes.
inline std::vector<std::uint8_t> cutout_texture(std::uint32_t size = 8) {
  return checker_texture(size, size, size / 2, {255, 255, 255, 255}, {255, 255, 255, 0});
}

inline kvq_renderer::front::MaterialDesc opaque_material(std::optional<kvq_renderer::front::TextureId> texture) {
  kvq_renderer::front::MaterialDesc d;
  d.base_texture = texture;
  d.scene_flag = 1;
  d.cull = 1;
  return d;
}

inline kvq_renderer::front::MaterialDesc cutout_material(std::optional<kvq_renderer::front::TextureId> texture) {
  auto d = opaque_material(texture);
  d.alpha_mode = 1;
  d.cull = 0;
  return d;
}

inline kvq_renderer::front::MaterialDesc blended_material(std::optional<kvq_renderer::front::TextureId> texture) {
  auto d = opaque_material(texture);
  d.blended = 1;
  d.blend_mode = 1;
  return d;
}

}  // namespace render_fixtures
