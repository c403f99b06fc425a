/*
 * Builds a small car by hand for tests that watch what a car operation sends to the renderer.
 * Recorded pairs a front with the recording core behind it, and sample_model creates its textures,
 * meshes and materials through the front it is given, so the ids in a model mean something only to
 * that front. Commands wait in the front's queue until a flush runs them on the core.
 * written_meshes looks in both places, while queued_vertices and count_queued see only what is
 * still queued.
 */
#pragma once
// A small hand-built car model on a recording core: two damage meshes, a
// morphing mesh, a static part, four 2 x 2 pages and a material on page 3.

#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace percar_fixture {

namespace cm = kvq_game::world::car_model;
namespace front_ns = kvq_renderer::front;
using Vertex = kvq_assets::mesh::MeshVertex;

struct Recorded {
  front_ns::RendererFront front;
  // Borrowed: the front owns the core, so this pointer must not be deleted or used after the front
  // is gone.
  kvq_testkit::RecordingCore* core = nullptr;
  Recorded() {
    auto c = std::make_unique<kvq_testkit::RecordingCore>();
    // Taken before the move, since c is null once the front has the core.
    core = c.get();
    front = front_ns::front_with_core(std::move(c), 64, 64);
  }
};

// Three points on the x axis, so base 10 gives x 10, 11 and 12. The area is zero; the positions
// only serve to tell the meshes apart.
inline std::vector<Vertex> triangle(float base) {
  std::vector<Vertex> v(3);
  for (int i = 0; i < 3; ++i) v[i].position = {base + static_cast<float>(i), 0, 0};
  return v;
}

inline front_ns::MeshId mesh_of(front_ns::RendererFront& front, const std::vector<Vertex>& v,
                                const std::vector<std::uint32_t>& idx) {
  // The vertices are passed as a view of v's own bytes, so v has to live through the call. A
  // temporary such as triangle(30) does, because it lasts to the end of the full expression.
  return front_ns::create_resource(
      front, front_ns::MeshResource{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(Vertex)}, idx});
}

// The first argument lands in centre_x and the second in page: patch(1, 5) has centre_x 1 and page
// 5.
inline kvq_assets::car::CarPageImage patch(std::uint16_t page, std::uint8_t zone) {
  kvq_assets::car::CarPageImage p;
  p.centre_x = page;
  p.page = zone;
  p.size = {1, 1};
  p.levels.push_back({200, 10, 10, 255});
  return p;
}

// Draws: 0 and 1 the damage meshes (material on page 3), 2 the morph mesh,
// 3 a static mesh.
inline cm::CarModel sample_model(front_ns::RendererFront& front, bool with_patches = true) {
  cm::CarModel m;
  const std::vector<std::uint32_t> idx{0, 1, 2};
  cm::parts::DamageMesh d0;
  d0.vertices = triangle(0);
  d0.indices = idx;
  d0.damage_directions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}};
  d0.zones = {0, 2, 255};
  d0.mesh = mesh_of(front, d0.vertices, idx);
  // Copied after d0.mesh is set, so d1 needs its own mesh id below or both parts would write to
  // one mesh. Indices and directions stay those of d0.
  cm::parts::DamageMesh d1 = d0;
  d1.vertices = triangle(10);
  d1.zones = {3, 3, 3};
  d1.mesh = mesh_of(front, d1.vertices, idx);
  cm::parts::MorphSet ms;
  ms.vertices = triangle(20);
  ms.indices = idx;
  // The same triangle at y 0, 1 and 2. morph_level_count[2] below has to agree with these three
  // positions.
  ms.positions = {{{20, 0, 0}, {21, 0, 0}, {22, 0, 0}}, {{20, 1, 0}, {21, 1, 0}, {22, 1, 0}},
                  {{20, 2, 0}, {21, 2, 0}, {22, 2, 0}}};
  ms.mesh = mesh_of(front, ms.vertices, idx);
  const front_ns::MeshId fixed = mesh_of(front, triangle(30), idx);

  for (int p = 0; p < 4; ++p) {
    cm::pages::TexturePage page;
    page.image.width = 2;
    page.image.height = 2;
    // 2 x 2 pixels of 4 bytes make 16 bytes; the fills 0, 40, 80 and 120 keep the pages distinct.
    page.image.pixels = std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(p * 40));
    m.pages.push_back(page);
    const std::vector<std::vector<std::uint8_t>> levels{*page.image.pixels};
    m.page_textures.push_back(front_ns::upload_image_levels(front, 2, 2, levels));
  }
  front_ns::MaterialDesc desc;
  desc.base_texture = m.page_textures[3];
  const auto on_page_3 = front_ns::create_material(front, desc);
  desc.base_texture = m.page_textures[0];
  const auto on_page_0 = front_ns::create_material(front, desc);
  // Only the page 3 material has lights and an env entry, so a test can see whether a material
  // derived from it inherits both.
  m.material_lights[on_page_3] = {2.0f, 0.5f, 1};
  m.env_materials.insert(on_page_3);

  m.body_draws = {{d0.mesh, on_page_3, {}}, {d1.mesh, on_page_3, {}}, {ms.mesh, on_page_0, {}}, {fixed, on_page_0, {}}};
  m.damage_meshes = {d0, d1};
  m.refined_damage_meshes.resize(2);
  m.morph_sets[2].push_back(ms);
  m.morph_level_count[2] = 3;
  // Page 3 is named twice and page 1 last, which shows whether pages are copied once each and in
  // which order.
  if (with_patches) m.damage_patches = {patch(3, 0), patch(3, 2), patch(1, 5)};
  return m;
}

// Meshes whose bytes were queued or run since the front was made.
inline std::vector<front_ns::MeshId> written_meshes(const Recorded& r) {
  // Commands already run come first, then those still queued. A mesh written twice is listed
  // twice.
  std::vector<front_ns::MeshId> out;
  for (const auto& e : r.core->executed) {
    if (const auto* b = std::get_if<front_ns::MeshBytes>(&e.command)) out.push_back(b->mesh);
  }
  for (const auto& c : r.front.commands) {
    if (const auto* b = std::get_if<front_ns::MeshBytes>(&c)) out.push_back(b->mesh);
  }
  return out;
}

// The vertices of the last queued write of `mesh`.
inline std::vector<Vertex> queued_vertices(const front_ns::RendererFront& f, front_ns::MeshId mesh) {
  // Each later write replaces the result of an earlier one; the result is empty when no write of
  // this mesh is queued.
  std::vector<Vertex> v;
  for (const auto& c : f.commands) {
    if (const auto* b = std::get_if<front_ns::MeshBytes>(&c); b && b->mesh == mesh) {
      v.resize(b->length / sizeof(Vertex));
      std::memcpy(v.data(), f.arena.data() + b->offset, b->length);
    }
  }
  return v;
}

// C has to be one of the command variant's alternatives, and occur there once, or this does not
// compile.
template <class C>
std::size_t count_queued(const front_ns::RendererFront& f) {
  std::size_t n = 0;
  for (const auto& c : f.commands) n += std::holds_alternative<C>(c) ? 1 : 0;
  return n;
}

}  // namespace percar_fixture
