/*
 * Switches a track's baked bounce light on, off or to another strength while the world is live,
 * and renews the track's HD texture twins. Each receiving sub-mesh keeps its unlit mesh and gains
 * a lit copy; the two are exchanged by rewriting the mesh id in the world's item. The bounce state
 * remembers which level the copies were coloured for and whether they are on show, so repeated
 * calls redo only what changed.
 */
#include "kvq_world/world/bounce_apply.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_world/gi/apply.hpp"
#include "kvq_world/gi/flow.hpp"
#include "kvq_world/world/hd_twins.hpp"

namespace kvq_game::world::enhance {

KVQ_LOG_TARGET("kvq_game::world");

namespace front_ns = kvq_renderer::front;

namespace {

void show_mesh(TrackWorld& world, const gi::ReceivingSubMesh& r, std::uint32_t mesh) {
  // The section, variant and item indices come from the bake, so an index that no longer fits the
  // world leaves it as it is.
  if (r.section >= world.sections.size()) return;
  auto& variants = world.sections[r.section].variants;
  if (r.variant >= variants.size() || r.item >= variants[r.variant].items.size()) return;
  variants[r.variant].items[r.item].mesh = mesh;
}

bool finite(const gi::Rgba& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

void recolour(TrackWorld& world, front_ns::RendererFront& front, BounceLight& b,
              std::span<const gi::GiSample> samples, std::uint8_t level) {
  const auto start = std::chrono::steady_clock::now();
  const gi::BounceStrength strength = gi::bounce_strength(level);
  std::vector<gi::Rgba> colours;
  // The levels are worked out from the base colours of all parts together, before any part is
  // recoloured, so every part shares one scale.
  for (const auto& r : b.bake.receiving) {
    for (const auto& v : r.part.vertices) colours.push_back(v.colour);
  }
  const gi::BounceLevels levels = gi::bounce_light_levels(b.sky_colour, colours, samples, b.sky_supplied);
  colours = {};
  for (auto& r : b.bake.receiving) {
    // Work starts from the part's base vertices, not from the lit copy, so changing the level
    // twice does not add light on top of light.
    std::vector<kvq_assets::mesh::MeshVertex> vertices = r.part.vertices;
    for (std::size_t i = 0; i < vertices.size() && i < r.part.receivers.size(); ++i) {
      const std::uint32_t s = r.part.receivers[i];
      // A vertex whose receiver index has no sample keeps its base colour, as do vertices past the
      // end of the receiver list.
      if (s >= samples.size()) continue;
      const gi::Rgba lit = gi::bounce_light_vertex_color(vertices[i].colour, samples[s], strength, levels);
      // A sample that breaks the colour rule keeps the base colour.
      if (finite(lit)) vertices[i].colour = lit;
    }
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(kvq_assets::mesh::MeshVertex));
    if (!bytes.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    if (r.lit_mesh) {
      // A copy whose size no longer matches keeps its previous colours.
      if (*r.lit_mesh < front.mesh_slots.size() && front.mesh_slots[*r.lit_mesh].vertex_bytes == bytes.size()) {
        front_ns::update_mesh_data(front, *r.lit_mesh, bytes);
      }
    } else {
      const front_ns::MeshId id = front_ns::create_resource(front, {bytes, r.part.indices});
      if (const auto c = world.mesh_points.find(r.unlit_mesh); c != world.mesh_points.end()) {
        // The centre is copied out before the insertion, so the read does not depend on the old
        // entry staying in place while the map grows.
        const auto centre = c->second;
        world.mesh_points[id] = centre;
      }
      r.lit_mesh = id;
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  KVQ_INFO("ENHANCEMENT E32: bounce light applied", field("level", level), field("parts", b.bake.receiving.size()),
           field("ms", ms));
}

}  // namespace

void apply_bounce_light(TrackWorld& world, front_ns::RendererFront& front, std::uint8_t level) {
  if (!world.bounce_light) return;
  auto& b = *world.bounce_light;
  std::optional<std::span<const gi::GiSample>> samples;
  if (level != 0) samples = gi::bake_bounce_light(b.bake);
  if (!samples) {
    // Level 0 or a bake without samples puts the unlit meshes back. The lit copies and
    // applied_level stay, so going from level 2 to 0 and back to 2 exchanges ids without
    // recolouring.
    if (b.swapped) {
      for (const auto& r : b.bake.receiving) show_mesh(world, r, r.unlit_mesh);
      b.swapped = false;
    }
    return;
  }
  if (b.applied_level != level) {
    recolour(world, front, b, *samples, level);
    b.applied_level = level;
  }
  // Copies already on show were recoloured in place under the same mesh ids, so the items need no
  // change.
  if (b.swapped) return;
  for (const auto& r : b.bake.receiving) {
    if (r.lit_mesh) show_mesh(world, r, *r.lit_mesh);
  }
  b.swapped = true;
}

void reapply_track_enhancements(TrackWorld& world, front_ns::RendererFront& front,
                                const kvq_assets::track::TrackAssets& track) {
  if (front.hd_level == 0) return;
  const auto* pack = shared_hd_pack(front, track.crp_path);
  if (pack == nullptr) return;
  std::vector<std::string> geometry;
  geometry.reserve(world.crp_geometry.size());
  for (const auto& e : world.crp_geometry) geometry.push_back(e.texture_name);
  const auto jobs = hd_twins::collect_track_hd_jobs(*pack, track.name, geometry, track.textures, world.track_textures);
  // The new twins are uploaded before the swap is called, since they are its argument.
  hd_twins::swap_hd_twin_set(front, world.hd_twins, hd_twins::upload_hd_twins(front, *pack, jobs, "track (live)"));
}

}  // namespace kvq_game::world::enhance
