/*
 * Collects the GPU ids a car model names into sets of meshes, textures and materials, then holds
 * or releases them on the front. Both directions walk sets built by car_model_ids, so an id named
 * twice still counts once. The counts balance only if the model names the same ids at
 * release_car_model as it did at hold_car_model.
 */
#include "kvq_world/world/car_model/gpu_ids.hpp"

#include "kvq_world/world/car_model/live_twins.hpp"

namespace kvq_game::world::car_model::gpu_ids {

namespace front_ns = kvq_renderer::front;

void add_twin_ids(CarGpuIds& ids, const std::vector<std::pair<front_ns::MeshId, front_ns::MeshId>>& refined_meshes,
                  const std::vector<std::optional<parts::DamageMesh>>& refined_damage_meshes,
                  const std::optional<twins::CarHdSet>& hd_set) {
  // The base mesh of a pair is left out here; car_model_ids adds base meshes itself when asked.
  for (const auto& [base, refined] : refined_meshes) ids.meshes.insert(refined);
  for (const auto& d : refined_damage_meshes) {
    if (d) ids.meshes.insert(d->mesh);
  }
  if (hd_set) {
    for (const auto& [flag, id] : hd_set->twin_ids) {
      // Another flag marks a page without a twin, such as the {0, 0} slots live adoption leaves,
      // so its id must not be counted.
      if (flag == 1) ids.textures.insert(id);
    }
  }
}

CarGpuIds car_model_ids(const CarModel& model, bool with_base) {
  CarGpuIds ids;
  add_twin_ids(ids, model.refined_meshes, model.refined_damage_meshes, model.hd_set);
  // Without the base the result is the twins alone, which lets live adoption hold or free them
  // while the car's own pages and meshes stay untouched.
  if (!with_base) return ids;
  ids.textures.insert(model.page_textures.begin(), model.page_textures.end());
  ids.textures.insert(model.env_textures.begin(), model.env_textures.end());
  const std::vector<front_ns::MeshId> base = live_twins::base_mesh_ids(model);
  ids.meshes.insert(base.begin(), base.end());
  for (const auto& d : model.damage_meshes) ids.meshes.insert(d.mesh);
  for (const auto& kind : model.morph_sets) {
    for (const auto& m : kind) ids.meshes.insert(m.mesh);
  }
  // The materials' groups hold the page textures: freed with them.
  for (const auto& d : model.body_draws) ids.materials.insert(d.material);
  for (const auto& w : model.wheels) {
    for (const auto& d : w.draws) ids.materials.insert(d.material);
  }
  return ids;
}

void hold_ids(front_ns::RendererFront& front, const CarGpuIds& ids) {
  for (const auto t : ids.textures) front_ns::hold_texture(front, t);
  for (const auto m : ids.meshes) front_ns::hold_mesh(front, m);
  for (const auto m : ids.materials) front_ns::hold_material(front, m);
}

void release_ids(front_ns::RendererFront& front, const CarGpuIds& ids) {
  for (const auto t : ids.textures) front_ns::release_texture(front, t);
  for (const auto m : ids.meshes) front_ns::release_mesh(front, m);
  for (const auto m : ids.materials) front_ns::release_material(front, m);
}

void hold_car_model(front_ns::RendererFront& front, const CarModel& model) {
  hold_ids(front, car_model_ids(model, true));
}

void release_car_model(front_ns::RendererFront& front, const CarModel& model) {
  release_ids(front, car_model_ids(model, true));
}

}  // namespace kvq_game::world::car_model::gpu_ids
