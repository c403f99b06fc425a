#pragma once

// The sun read back from the light baked into the track's vertex colours:
// every face is sampled once, the faces are binned by the way they face, and
// the direction whose Lambert term best explains the bins' brightness wins.
// Runs once per track load, on the main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/crp/materials.hpp"
#include "kvq_world/world/hd_twins.hpp"

namespace kvq_game::bake_light {

using Vec3 = kvq_base::geometry::Vec3;

// A track material as the light readers see it: the texture tag, compared as
// its four stored bytes, and the low byte of the record's first word.
struct TrackMaterial {
  std::array<std::uint8_t, 4> name{};
  std::uint8_t flags = 0;
  bool ground() const noexcept { return (flags & 0x0F) != 0; }
  friend bool operator==(const TrackMaterial&, const TrackMaterial&) = default;
};

std::vector<TrackMaterial> track_materials(std::span<const kvq_formats::crp::CrpMaterial> materials);

// The material of a sub-mesh, or none for an index past the list.
const TrackMaterial* material_at(std::span<const TrackMaterial> materials, std::uint16_t index) noexcept;
// The painted shadow decals' material name.
bool is_shadow_decal(const TrackMaterial* material) noexcept;

// One kept face: its oriented unit normal, its luminance and its centroid.
struct BakeSample {
  Vec3 normal{};
  float luminance = 0;
  Vec3 centroid{};
  friend bool operator==(const BakeSample&, const BakeSample&) = default;
};

struct BakeSamples {
  std::vector<BakeSample> other;
  std::vector<BakeSample> ground;
};

struct BakeFit {
  Vec3 direction{};      // the unit direction the fitted light travels in
  float azimuth = 0;     // degrees, -180 ... 177 in steps of 3
  float elevation = 0;   // degrees, 3 ... 87 in steps of 3 (0 when nothing correlates)
  float r2 = 0;          // weighted coefficient of determination of the best direction
  float r2_overhead = 0; // the same for light from straight above
  std::uint64_t bins = 0;
  std::uint64_t faces = 0;
  float intercept = 0;   // brightness at a Lambert term of 0
  float slope = 0;       // brightness per unit Lambert term
  friend bool operator==(const BakeFit&, const BakeFit&) = default;
};

// The world's record of the fit: to_light is the negated fit direction.
using BakeLight = kvq_game::world::hd_twins::BakeLight;

// The meshes are the track's fixed parts, each drawn by its first level. A
// triangle with an index past its vertex list is skipped.
BakeSamples collect_bake_samples(std::span<const kvq_assets::track::TrackPart> meshes,
                                 std::span<const TrackMaterial> materials);

// None with fewer than 10 bins of at least 20 faces.
std::optional<BakeFit> bake_fit(std::span<const BakeSample> samples, float quantile);

std::optional<BakeLight> fit_bake_light(std::span<const kvq_assets::track::TrackPart> meshes,
                                        std::span<const TrackMaterial> materials);
std::optional<BakeFit> bake_fit_for_sun(std::span<const kvq_assets::track::TrackPart> meshes,
                                        std::span<const TrackMaterial> materials);

// The direction light travels in for azimuth and elevation in degrees.
Vec3 light_direction(float azimuth, float elevation) noexcept;

}  // namespace kvq_game::bake_light
