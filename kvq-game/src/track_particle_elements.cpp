/*
 * Turns the particle entries of a track's scenes into ParticleElement values. Each entry is paired
 * with the cull group that covers or lies nearest to its position, and the group's index becomes
 * the element's first_id. The start scene for the driving direction is read only when the track
 * has no extra scenes.
 */
#include "kvq_game/track_particle_elements.hpp"

#include <limits>

#include "kvq_world/world.hpp"

namespace kvq_game::track_particles {

namespace {

Vec3 vec_of(const float* v) { return {v[0], v[1], v[2]}; }

void append_scene_particles(const kvq_assets::track::ScnFile& scene, const world::TrackWorld& world,
                            std::vector<ParticleElement>& out) {
  for (const auto& element : scene) {
    if (!std::holds_alternative<kvq_formats::scn::Particle>(element.kind)) continue;
    out.push_back(particle_element(element, element_group(world, vec_of(element.position.data()))));
  }
}

}  // namespace

ParticleElement particle_element(const kvq_formats::scn::ScnElement& element, std::uint64_t first_id) {
  ParticleElement out;
  out.first_id = first_id;
  out.position = vec_of(element.position.data());
  out.rest_position = out.position;
  out.axis_1 = {1.0f, 0.0f, 0.0f};
  out.axis_2 = {0.0f, 1.0f, 0.0f};
  if (element.orientation) {
    out.axis_1 = vec_of(element.orientation->data());
    out.axis_2 = vec_of(element.orientation->data() + 3);
  }
  // The first row with three or more numbers gives the rest position; shorter rows are passed
  // over, and without a match it stays at the element's own position.
  for (const auto& row : element.rows) {
    if (row.size() < 3) continue;
    out.rest_position = vec_of(row.data());
    break;
  }
  if (element.text && element.text->size() >= 4) {
    const std::string& t = *element.text;
    // Packs the first four characters with the lowest byte first: "ABCD" gives 0x44434241. The
    // unsigned char cast keeps a byte above 127 from sign-extending over the others.
    for (std::size_t i = 0; i < 4; ++i) out.kind |= std::uint32_t{static_cast<unsigned char>(t[i])} << (8 * i);
  }
  return out;
}

std::uint64_t element_group(const world::TrackWorld& world, Vec3 point) {
  // Stays 0 if no group qualifies, so the result alone doesn't tell that case from a real match
  // with group 0.
  std::uint64_t nearest = 0;
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t g = 0; g < world.cull_groups.size(); ++g) {
    const auto& group = world.cull_groups[g];
    // A placed or animated article shows in the particle pass only while it
    // moves: an emitter tied to one would never run.
    if (!group.has_place() || group.kind >= world::props::kKindPlaced) continue;
    // Height is ignored here, and the first box that holds the point in x and z wins even if a
    // later one fits more closely.
    if (point.x >= group.box_min[0] && point.x <= group.box_max[0] && point.z >= group.box_min[2] &&
        point.z <= group.box_max[2]) {
      return g;
    }
    // Outside the boxes the distance to the sphere's centre decides; its radius plays no part.
    const float dx = point.x - group.sphere[0], dy = point.y - group.sphere[1], dz = point.z - group.sphere[2];
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < best) {
      best = d;
      nearest = g;
    }
  }
  return nearest;
}

std::vector<ParticleElement> scene_particle_elements(const kvq_assets::track::TrackAssets& track,
                                                     const world::TrackWorld& world) {
  std::vector<ParticleElement> out;
  if (track.extra_scenes.empty()) {
    const auto& start = track.backwards ? track.start_scene_backward : track.start_scene_forward;
    if (start) append_scene_particles(*start, world, out);
  }
  for (const auto& scene : track.extra_scenes) append_scene_particles(scene, world, out);
  return out;
}

}  // namespace kvq_game::track_particles
