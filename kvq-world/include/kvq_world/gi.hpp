#pragma once

// The bounce-light scene: the track as one world-space triangle soup with an
// albedo per vertex and an opacity per triangle, the receivers (the track's
// vertices welded where they share a position and a like normal), the sun the
// bake aims at, and per receiving sub-mesh which receiver each vertex reads.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_assets/mesh.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_world/world/material_sets.hpp"

namespace kvq_game::gi {

using Vec3 = kvq_base::geometry::Vec3;

// Immutable once built; its field order is the cache key's hash order.
struct GiScene {
  std::vector<Vec3> positions;  // world space
  std::vector<Vec3> albedo;     // red, green, blue, one per position
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<float> opacity;  // one per triangle; below 1 a ray passes by chance
  std::vector<Vec3> receiver_positions;
  std::vector<Vec3> receiver_normals;  // unit, or zero where the sum had no length
  std::optional<Vec3> sun;             // unit direction towards the sun

  std::size_t receiver_count() const noexcept { return receiver_positions.size(); }
  std::size_t triangle_count() const noexcept { return triangles.size(); }
};

// One sub-mesh that receives light.
struct GiReceiverPart {
  std::vector<std::uint32_t> receivers;  // per vertex, in vertex order
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::uint64_t mesh_id = 0;  // the mesh instance's id (its article)
  std::size_t level = 0;
  std::size_t sub_mesh = 0;
};

struct GiSceneBuild {
  GiScene scene;
  std::vector<GiReceiverPart> parts;
};

struct TextureColour {
  Vec3 colour{};
  float coverage = 0;  // share of pixels above alpha 10
  bool alpha = false;  // the loader's alpha flag
};
using TextureColourTable = std::unordered_map<std::string, TextureColour>;

// Welded receivers by their 0.01-unit grid cell.
struct WeldKey {
  std::int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const WeldKey&, const WeldKey&) = default;
};
struct WeldKeyHash {
  std::size_t operator()(const WeldKey& k) const noexcept;
};
using WeldMap = std::unordered_map<WeldKey, std::vector<std::uint32_t>, WeldKeyHash>;

// True for a mesh instance the bake leaves out.
using MeshFilter = std::function<bool(const kvq_assets::track::TrackPart&)>;

// Over the track load's own material table. Never fails: what cannot be
// read gives empty lists.
GiSceneBuild build_gi_scene(const kvq_assets::track::TrackAssets& assets,
                            const world::material_sets::MaterialTable& materials,
                            std::span<const kvq_assets::track::TrackPart> meshes, const MeshFilter& left_out,
                            const std::optional<Vec3>& sun);

// None on a night track (lit by its own data) and where the sky puts the sun
// straight up or down or gives no sky settings.
std::optional<Vec3> gi_sun_direction(const kvq_assets::track::TrackAssets& assets);

TextureColourTable texture_color_table(std::span<const kvq_assets::texture::DecodedTexture> textures);
// Red, green, blue and coverage over at most 4096 pixels of one level.
std::array<float, 4> average_texture_color(const kvq_assets::texture::DecodedTexture& texture);

// The receiver of each vertex; new receivers go onto the scene's lists.
std::vector<std::uint32_t> weld_receivers(std::span<const kvq_assets::mesh::MeshVertex> vertices,
                                          const kvq_assets::track::Matrix4& transform, WeldMap& map,
                                          GiScene& scene);

}  // namespace kvq_game::gi
