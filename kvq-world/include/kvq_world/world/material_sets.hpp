#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_formats/crp/materials.hpp"

// Sets of the track scene's materials that some enhancements treat apart
// (water, translucent and lit surfaces, named materials), each made by one
// fixed test over the scene build's map from material index to draw value.
namespace kvq_game::world::material_sets {

// The track's material table, indexed by material index.
struct MaterialTable {
  std::span<const kvq_formats::crp::CrpMaterial> materials;  // names and pass masks
  std::span<const std::string> texture_codes;                // each material's texture code, as text
  std::span<const kvq_formats::crp::RmthRecord> rmth;         // the render-material records
};

// (material index, draw value) in the map's order.
using MaterialMap = std::span<const std::pair<std::uint16_t, std::uint32_t>>;

using ValueSet = std::unordered_set<std::uint32_t>;
using IndexSet = std::unordered_set<std::uint16_t>;
using PassOpMap = std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;

// Every operation below skips entries whose material index is outside the table.

// value -> the two fields of the material's pass operation, where it has one.
void collect_pass_ops(MaterialMap map, const MaterialTable& table, PassOpMap& out);

// Values of the materials whose name (exact bytes) is in a non-empty name set.
void collect_named_materials(MaterialMap map, const MaterialTable& table,
                             const std::unordered_set<std::string>& names, ValueSet& out);

// Values of the materials with a pass operation whose second field is 0 and
// a texture code beginning "rvr" or "wtr" (exact bytes).
void collect_water_materials(MaterialMap map, const MaterialTable& table, ValueSet& out);

// Indices of the materials, their value not excluded, whose texture has an
// alpha channel and whose alpha peaks strictly between 10 and 192 while
// averaging below 64.
void collect_translucent_materials(MaterialMap map, const MaterialTable& table,
                                   std::span<const kvq_assets::texture::DecodedTexture> textures,
                                   const ValueSet& excluded, IndexSet& out);

// Values of the materials whose index is in the set.
void collect_listed_indices(MaterialMap map, const MaterialTable& table, const IndexSet& indices, ValueSet& out);

// Values of the materials whose second pass operation has a non-zero flag field.
void collect_pass_ops_b(MaterialMap map, const MaterialTable& table, ValueSet& out);

}  // namespace kvq_game::world::material_sets
