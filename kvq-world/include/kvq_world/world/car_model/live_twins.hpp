#pragma once

// The live car twins (ENHANCEMENT ENH-LIVETEX): after the HD pages (E41) or
// the refined meshes (E42) were switched on while cars are loaded, a car is
// loaded once more, headless, with the new levels, and only what those add
// (its HD set, refined meshes and their damage data) moves into the model
// in use by texture and mesh overrides. Further models of the same car take
// a copy of what the first one adopted from the cache, without a load. Every
// id they share is held in the front's shared-id table, so an id is freed
// once, by its last holder. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/error.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::live_twins {

// What a second load contributes.
struct CarTwins {
  std::vector<std::pair<kvq_renderer::front::MeshId, kvq_renderer::front::MeshId>> refined_meshes;
  std::vector<std::optional<parts::DamageMesh>> refined_damage_meshes;
  std::optional<twins::CarHdSet> hd_set;
  std::uint32_t hd_flags = 0;
  std::uint8_t round_level = 0;
};

// The twins of the first model of a car after its fresh load, with that
// model's page textures (to tell which pages another model shares).
struct CachedTwins {
  CarTwins twins;
  std::vector<kvq_renderer::front::TextureId> resident_pages;
};

// By twin-source key. The cache holds the ids of its twins; clear_twin_cache
// lets go of them.
struct TwinCache {
  std::unordered_map<std::uint64_t, CachedTwins> entries;
};

void clear_twin_cache(kvq_renderer::front::RendererFront& front, TwinCache& cache);

// The loads of the second load; the real ones by default, tests give their own.
struct TwinLoaders {
  std::function<kvq_assets::Result<kvq_assets::car::CarFiles>(const kvq_assets::car::CarFilesRequest&)> files;
  std::function<kvq_assets::Result<CarModel>(kvq_renderer::front::RendererFront&, const kvq_assets::car::CarFiles&,
                                             const kvq_assets::GameDataRoot&, std::uint8_t detail_level,
                                             const CarPaint&, const CarContext&, CarLoadFlags)>
      model;
};
TwinLoaders default_twin_loaders();

enum class LiveTwinOutcome : std::uint8_t { NothingToDo, FromCache, Loaded, LoadFailed };

// Brings the model's twins to the front's HD and E42 levels. The caller
// checks its time budget before each model it passes in.
LiveTwinOutcome build_car_twins_live(CarModel& model, kvq_renderer::front::RendererFront& front,
                                     const kvq_assets::GameDataRoot& root, TwinCache& cache);
LiveTwinOutcome build_car_twins_live(CarModel& model, kvq_renderer::front::RendererFront& front,
                                     const kvq_assets::GameDataRoot& root, TwinCache& cache,
                                     const TwinLoaders& loaders);

// Moves the twins into the model. Exactly one of the lists is given:
// `fresh_base_ids` (the second load's base meshes, draws then wheels) after a
// fresh load, `resident_pages` for twins from the cache. The model holds the
// ids it takes and releases those it no longer names.
void adopt_car_twins(CarModel& model, kvq_renderer::front::RendererFront& front, CarTwins twins,
                     const std::optional<std::vector<kvq_renderer::front::MeshId>>& fresh_base_ids,
                     const std::optional<std::vector<kvq_renderer::front::TextureId>>& resident_pages, bool take_hd,
                     bool take_round);

// The model's base meshes in the order the twins are matched by: its body
// draws, then each wheel's draws.
std::vector<kvq_renderer::front::MeshId> base_mesh_ids(const CarModel& model);

}  // namespace kvq_game::world::car_model::live_twins
