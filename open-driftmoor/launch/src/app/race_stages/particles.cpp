#include "open_driftmoor/app/race_stages/particles.hpp"

#include <algorithm>
#include <map>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages::particles {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

namespace fr = kvq_renderer::front;
using kvq_formats::particle_dat::ParticleRecord;
using visuals::DecodedTexture;

std::vector<ParticleRecord> read_records(const std::filesystem::path& root, std::string_view name) {
  const auto bytes = visuals::render_file(root, name);
  if (!bytes) return {};
  return kvq_formats::particle_dat::read_particle_file(*bytes);
}

}  // namespace

void load_particle_visuals(state::AppState& app, fr::RendererFront& front, const visuals::UnitQuad& quad,
                           std::optional<std::uint32_t> special_fx) {
  auto& v = app.race.visuals;
  const visuals::Made made{v.owned_textures, v.owned_meshes, v.owned_materials};
  // 1-3. The definitions; the map starts empty.
  auto particles = read_records(app.game_data_root, "particle.dat");
  auto carparts = read_records(app.game_data_root, "carpart.dat");
  v.particle_textures.clear();

  // 4. Without particle.fsh nothing more is made; the weather keeps its slots.
  if (const auto images = visuals::render_images(app.game_data_root, "particle.fsh")) {
    // 5. One upload per name, one quad and material per (name, blend). The
    // blend is the record's first draw word: the sprite kind the effect pass
    // looks its texture up by (the word at 112 is the first colour key).
    std::vector<std::pair<std::string, std::uint32_t>> pairs;
    for (const auto* list : {&particles, &carparts})
      for (const auto& r : *list) pairs.emplace_back(r.name, r.value_44);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::map<std::string, visuals::TextureId> uploaded;
    for (const auto& [name, blend] : pairs) {
      const DecodedTexture* image = visuals::exact_image(*images, name);
      if (image == nullptr) {
        KVQ_DEBUG("particle texture not in particle.fsh", field("name", name));
        continue;
      }
      auto it = uploaded.find(name);
      if (it == uploaded.end()) it = uploaded.emplace(name, visuals::upload_effect_texture(front, *image, made)).first;
      const visuals::MeshId mesh = fr::create_resource(front, quad.resource());
      made.meshes.push_back(mesh);
      // The particles rise among the scenery: a scene material.
      const auto material = visuals::made_material(
          made, visuals::effect_material(front, it->second, static_cast<std::uint8_t>(std::min<std::uint32_t>(blend, 3)),
                                         true, true));
      v.particle_textures[{name, blend}] = {mesh, material};
    }
    // 6, 7. Snow and rain by the special-effects level, replacing the slots.
    visuals::release_resources(front, v.weather_textures, v.weather_meshes, v.weather_materials);
    const visuals::Made weather{v.weather_textures, v.weather_meshes, v.weather_materials};
    const std::uint32_t level = special_fx ? std::min<std::uint32_t>(*special_fx, 3) : 3;
    const std::array<std::pair<const char*, const char*>, 2> kinds{{{"sno", "snow"}, {"ran", "rain"}}};
    std::vector<std::uint32_t> indices(1200);
    for (std::uint32_t i = 0; i < 1200; ++i) indices[i] = i;
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const std::string short_name = std::string(kinds[slot].first) + static_cast<char>('0' + level);
      const DecodedTexture* image = visuals::exact_image(*images, short_name);
      if (image == nullptr) image = visuals::exact_image(*images, kinds[slot].second);
      if (image == nullptr) {
        v.weather_slots[slot] = {};
        continue;
      }
      const auto texture = visuals::upload_effect_texture(front, *image, weather);
      // The drops fall among the scenery too: a scene material, or the road
      // drawn after them hides every drop below the horizon.
      const auto material = visuals::made_material(weather, visuals::effect_material(front, texture, 1, true, true));
      v.weather_slots[slot] = {1, visuals::placeholder_mesh(front, 1200, indices, true, weather), material};
    }
  }
  // 8. The records replace the previous race's; the tick builds its systems anew.
  v.particle_records = std::move(particles);
  v.carpart_records = std::move(carparts);
  v.particle_systems_built = false;
}

}  // namespace open_driftmoor::app::race_stages::particles
