#pragma once

// The sun read from the title's painted shadow decals: each decal lies beside
// an upright object, and the offsets from the objects to their decals point
// away from the sun. Runs once per track load, on the main thread.

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_assets/track.hpp"
#include "kvq_world/bake_light.hpp"

namespace kvq_game::decal_sun {

using bake_light::Vec3;

struct DecalSun {
  Vec3 direction{};       // the unit direction the light travels in
  float azimuth = 0;      // degrees
  float elevation = 41;   // degrees, always 41
  std::uint64_t decals = 0;  // decal-object pairs used
  float concentration = 0;   // 0 ... 1, how well the pairs agree
  friend bool operator==(const DecalSun&, const DecalSun&) = default;
};

// `meshes` are the track's fixed parts (first level each); `props` are the
// placed objects, drawn by the first of `models` whose key is their number.
std::optional<DecalSun> find_decal_sun(std::span<const kvq_assets::track::TrackPart> meshes,
                                       std::span<const bake_light::TrackMaterial> materials,
                                       std::span<const kvq_assets::track::PlacedObject> props,
                                       std::span<const kvq_assets::track::TrackPart> models);

}  // namespace kvq_game::decal_sun
