/*
 * Works out how the track lights a car at one position: a projected light texture for its slice, a
 * block of light values for its materials, and whether it is under cover. A ray cast upwards
 * through the collision grid supplies the cover answer. The light block is a flat array whose
 * layout light_car_draw_items in draw_list.cpp reads by index, so both must change together.
 */
#include "kvq_world/world/car_lighting.hpp"

#include <cmath>

#include "kvq_base/geometry.hpp"
#include "kvq_world/world.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::world {

namespace {

using V3 = kvq_base::geometry::Vec3;

// One ray straight up from 3.5 units above the car, 200 units long; the hit
// surface's flags, or none.
std::optional<std::uint16_t> cover_flags(const TrackWorld& world, const V3& p) {
  const auto hit = kvq_physics::collision::raycast_collision_grid(world.collision_grid, {p[0], p[1] + 3.5f, p[2]},
                                                                  {0.0f, 1.0f, 0.0f}, 200.0f);
  if (hit.hit == 0) return std::nullopt;
  return static_cast<std::uint16_t>(hit.word & 0xFFFF);
}

bool covered_for_light(const TrackWorld& world, const V3& p) {
  // Either of the two top bits counts here, while is_under_cover takes only 0x8000. A surface
  // flagged 0x4000 therefore selects the covered lighting, yet is_under_cover returns false for
  // it.
  const auto flags = cover_flags(world, p);
  return flags && (*flags & 0xC000) != 0;
}

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 times(const V3& a, const V3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }

}  // namespace

std::optional<CarLightZone> car_light_zone(const TrackWorld& world, const std::array<float, 3>& position,
                                           std::uint32_t slice, const race::TrackSlice& slice_record) {
  const lights::LightZone* zone = nullptr;
  for (const auto& z : world.header_items) {
    // Both ends of a zone's range are included, and where zones overlap the first in the list
    // wins.
    if (z.first_slice <= slice && slice <= z.last_slice) {
      zone = &z;
      break;
    }
  }
  if (zone == nullptr) return std::nullopt;
  const auto& keys = covered_for_light(world, position) ? zone->covered : zone->open;
  // The texture keys are the tags of the track's second texture list.
  const auto& textures = world.object_textures;
  if (textures.empty()) return std::nullopt;
  CarLightZone out;
  bool any = false;
  for (std::size_t i = 0; i < 3; ++i) {
    // One texture found is enough for a result; a slot whose key is missing keeps its default.
    if (const auto it = textures.find(keys[i]); it != textures.end()) {
      out.textures[i] = {1, it->second};
      any = true;
    }
  }
  if (!any) return std::nullopt;

  // A texture size whose inverse is not finite takes the ini's default.
  float scale = zone->scale;
  if (!std::isfinite(1.0f / scale)) scale = 6.0f;
  const float s1 = 1.0f / scale, s2 = zone->aspect / scale;
  const V3 o{slice_record.position.x, slice_record.position.y, slice_record.position.z};
  const V3 a{slice_record.forward.x, slice_record.forward.y, slice_record.forward.z};
  const V3 b{slice_record.right.x, slice_record.right.y, slice_record.right.z};
  const V3 d{position[0] - o[0], position[1] - o[1], position[2] - o[2]};
  const float u = dot(a, d) / 6.0f, v = dot(b, d) / 6.0f;
  // The last term cancels the car's own position, so the car sits at s = 0.5 + 0.1v and t = 0.5 +
  // u. Moving 6 units along forward shifts t by a whole 1, and 6 units along right shifts s by
  // only 0.1. With a scale of 6, a point 3 units to the car's right is 0.5 further along s.
  out.row_s = {b[0] * s1, b[1] * s1, b[2] * s1, 0.5f + 0.1f * v - s1 * dot(b, position)};
  out.row_t = {a[0] * s2, a[1] * s2, a[2] * s2, 0.5f + u - s2 * dot(a, position)};
  return out;
}

CarLighting car_lighting_at(const TrackWorld& world, const std::array<float, 3>& position) {
  // Without a grid light at the position, a factor of one leaves the track colours unchanged.
  V3 k{1, 1, 1};
  if (const auto light = kvq_physics::collision::grid_vertex_light_at(world.collision_grid,
                                                                      {position[0], position[1], position[2]})) {
    k = {(*light)[0], (*light)[1], (*light)[2]};
  }
  const bool covered = covered_for_light(world, position);
  // The light block: the track's five light colours in their stored order.
  const auto& p = world.lighting;
  const std::array<V3, 5> c{p.tint, p.ambient, p.interior, p.interior_diffuse, p.light_decal};
  const V3 lit = times(c[1], k);
  // Groups 0 to 2 are the ambient colours of material slots 0 to 2, and groups 4 to 6 their
  // diffuse colours. Group 3 is zero and keeps the diffuse colours starting at value 12.
  const std::array<V3, 7> groups{lit, times(c[2], lit), times(c[4], lit), V3{}, times(c[0], k), times(c[3], k),
                                 times(times(c[0], k), c[4])};
  CarLighting out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < 3; ++i) out.values[g * 3 + i] = groups[g][i];
  }
  // Under cover the sun's direction is replaced by a vertical one. Values 21 to 23 hold the
  // direction and 24 to 26 the diffuse multipliers.
  const V3 sun = covered ? V3{0.0f, -1.0f, 0.0f} : world.sun_dir;
  for (std::size_t i = 0; i < 3; ++i) {
    out.values[21 + i] = sun[i];
    out.values[24 + i] = 1.0f;
  }
  return out;
}

bool is_under_cover(const TrackWorld& world, const std::array<float, 3>& position) {
  const auto flags = cover_flags(world, position);
  return flags && (*flags & 0x8000) != 0;
}

}  // namespace kvq_game::world
