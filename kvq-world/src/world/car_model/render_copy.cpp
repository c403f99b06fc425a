/*
 * Builds a second render model of a car with GPU meshes of its own and, where damage patches call
 * for them, its own textures and materials. The source is copied first, then damage and morph
 * meshes are created anew and the draws pointed at them through a map from old id to new. Texture
 * pages gathered from the damage patches follow, and materials that sample a replaced texture are
 * derived from the old ones. The order matters: meshes before draws, textures before materials,
 * and the GPU hold last, once the ids are final.
 */
#include "kvq_world/world/car_model/render_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "front_uploads.hpp"

namespace kvq_game::world::car_model {

namespace front_ns = kvq_renderer::front;
namespace car = kvq_assets::car;
using front_ns::MaterialId;
using front_ns::MeshId;
using front_ns::TextureId;
using front_uploads::holds_page;
using front_uploads::new_mesh;
using front_uploads::upload_page;

namespace {

// Ascending and without repeats; the lists are short, so an insertion sort
// serves them, longer ones the library's.
void sort_unique(std::vector<std::size_t>& v) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      const std::size_t x = v[i];
      std::size_t j = i;
      for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end());
  }
  // std::unique drops only neighbouring repeats, so the sort must come first: {3, 1, 3} becomes
  // {1, 3, 3}, then {1, 3}.
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

CarModel build_car_render_model(const CarModel& source, front_ns::RendererFront& front) {
  CarModel copy = source;  // deep; the twin source's count goes up with the shared pointer
  copy.shown_damage = {};
  copy.shown_deform.reset();  // its meshes are fresh, undented copies

  // Old GPU mesh to the copy's own: every draw, refined pair and morph set
  // that names a replaced mesh follows it, or the copy would draw the
  // source's dents and poses.
  std::unordered_map<MeshId, MeshId> meshes;
  for (std::size_t i = 0; i < copy.damage_meshes.size(); ++i) {
    parts::DamageMesh& d = copy.damage_meshes[i];
    const MeshId id = new_mesh(front, d.vertices, d.indices);
    // emplace keeps the first entry for an id: if two damage meshes named one old mesh, both get
    // fresh ones but the draws follow the first.
    meshes.emplace(d.mesh, id);
    d.mesh = id;
    if (i < copy.refined_damage_meshes.size() && copy.refined_damage_meshes[i]) {
      parts::DamageMesh& r = *copy.refined_damage_meshes[i];
      const MeshId rid = new_mesh(front, r.vertices, r.indices);
      meshes.emplace(r.mesh, rid);
      r.mesh = rid;
      front_ns::push_command(front, front_ns::MeshOverride{id, rid});
    }
  }
  // Per-car speed and steering poses need meshes of their own as well.
  for (auto& kind : copy.morph_sets) {
    for (parts::MorphSet& m : kind) {
      auto it = meshes.find(m.mesh);
      // A morph set on a mesh already replaced, say by the damage loop, takes that copy. Only an
      // unseen mesh is created here, and later sets that name it share the new one.
      if (it == meshes.end()) {
        const MeshId id = new_mesh(front, m.vertices, m.indices);
        it = meshes.emplace(m.mesh, id).first;
      }
      m.mesh = it->second;
      m.reserved = 0;
    }
  }
  // An id missing from the map is left alone, so meshes that are neither dented nor posed stay
  // shared with the source: with only 7 mapped to 31, 7 becomes 31 and 9 stays 9.
  auto remap = [&](MeshId& id) {
    if (auto it = meshes.find(id); it != meshes.end()) id = it->second;
  };
  for (auto& d : copy.body_draws) remap(d.mesh);
  for (auto& w : copy.wheels) {
    for (auto& d : w.draws) remap(d.mesh);
  }
  for (auto& [base, refined] : copy.refined_meshes) {
    remap(base);
    remap(refined);
  }

  // Without patches no page needs a texture of its own, so textures and materials stay shared with
  // the source.
  if (copy.damage_patches.empty()) {
    gpu_ids::hold_car_model(front, copy);
    return copy;
  }

  std::vector<std::size_t> pages;
  pages.reserve(copy.damage_patches.size());
  for (const auto& p : copy.damage_patches) pages.push_back(p.centre_x);
  sort_unique(pages);

  std::unordered_map<TextureId, TextureId> textures;
  std::vector<std::uint8_t> scratch;
  for (const std::size_t p : pages) {
    if (p >= copy.pages.size() || p >= copy.page_textures.size()) continue;
    const pages::TexturePage& page = copy.pages[p];
    const std::uint32_t w = page.image.width, h = page.image.height;
    // A page whose pixels were released cannot be copied: it stays shared.
    if (!front.headless && !holds_page(page.image.pixels, w, h)) continue;
    const TextureId old = copy.page_textures[p];
    TextureId id = 0;
    if (front.headless) {
      id = front.next_texture_id++;
    } else {
      id = upload_page(front, w, h, car::page_pixels_at_title_precision(page.image, scratch), 1);
    }
    copy.page_textures[p] = id;
    textures[old] = id;

    if (copy.hd_set && p < copy.hd_set->twins.size() && copy.hd_set->twins[p] &&
        holds_page(copy.hd_set->twins[p]->pixels, copy.hd_set->twins[p]->width, copy.hd_set->twins[p]->height)) {
      const car::CarPage& twin = *copy.hd_set->twins[p];
      const std::uint8_t mip = page.window ? 0 : (page.global ? 0 : 1);
      const TextureId hd = upload_page(front, twin.width, twin.height, *twin.pixels, mip);
      front_ns::push_command(front, front_ns::TextureOverride{id, hd});
      if (p < copy.hd_set->twin_ids.size()) copy.hd_set->twin_ids[p] = {1, hd};
    }
  }

  std::unordered_map<MaterialId, MaterialId> materials;
  // Each source material is derived at most once. If material 5 samples texture 12 and 12 was
  // replaced by 40, the first draw derives a material on 40 and later draws of 5 take the same id.
  // Draws whose texture was not replaced keep their material.
  auto rematerial = [&](parts::PartDraw& d) {
    const MaterialId m = d.material;
    if (auto it = materials.find(m); it != materials.end()) {
      d.material = it->second;
      return;
    }
    if (m >= front.material_textures.size()) return;
    const auto t = textures.find(front.material_textures[m]);
    if (t == textures.end()) return;
    const MaterialId derived = front_ns::derive_material(front, m, t->second);
    // Lights and the environment set are keyed by material id, so the derived id needs entries of
    // its own.
    if (auto l = copy.material_lights.find(m); l != copy.material_lights.end()) {
      copy.material_lights[derived] = l->second;
    }
    if (copy.env_materials.contains(m)) copy.env_materials.insert(derived);
    materials.emplace(m, derived);
    d.material = derived;
  };
  for (auto& d : copy.body_draws) rematerial(d);
  for (auto& w : copy.wheels) {
    for (auto& d : w.draws) rematerial(d);
  }
  gpu_ids::hold_car_model(front, copy);
  return copy;
}

}  // namespace kvq_game::world::car_model
