#pragma once

// The GPU textures, meshes and materials a car model names, each once, and
// the model's hold on them in the front's shared-id table: a model, its
// render copies and the live twins' cache share ids, and only the last of
// them frees one.

#include <set>

#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::gpu_ids {

struct CarGpuIds {
  std::set<kvq_renderer::front::TextureId> textures;
  std::set<kvq_renderer::front::MeshId> meshes;
  std::set<kvq_renderer::front::MaterialId> materials;
};

// What the twins add: the HD twin textures in use and the refined meshes
// (pairs and damage meshes).
void add_twin_ids(CarGpuIds& ids, const std::vector<std::pair<kvq_renderer::front::MeshId,
                                                              kvq_renderer::front::MeshId>>& refined_meshes,
                  const std::vector<std::optional<parts::DamageMesh>>& refined_damage_meshes,
                  const std::optional<twins::CarHdSet>& hd_set);

// The twins' ids alone, or with the page and environment textures, base
// meshes (draws, wheels, damage and morph meshes) and the draws' materials
// when `with_base`.
CarGpuIds car_model_ids(const CarModel& model, bool with_base);

void hold_ids(kvq_renderer::front::RendererFront& front, const CarGpuIds& ids);
void release_ids(kvq_renderer::front::RendererFront& front, const CarGpuIds& ids);

// The model's hold on everything it names; a model that is dropped releases
// it, and the ids no other holder names are freed.
void hold_car_model(kvq_renderer::front::RendererFront& front, const CarModel& model);
void release_car_model(kvq_renderer::front::RendererFront& front, const CarModel& model);

}  // namespace kvq_game::world::car_model::gpu_ids
