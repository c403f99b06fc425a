/*
 * Sorts a track's materials into sets by pass words, name, texture code or texture alpha. A
 * MaterialMap pairs a material index with a value, and the collectors walk it through
 * for_each_known, which drops indices outside the table. They store the value, except
 * collect_translucent_materials, which stores the index; collect_listed_indices can turn such a
 * set into values. Results are added to out without clearing it.
 */
#include "kvq_world/world/material_sets.hpp"

#include <algorithm>
#include <string_view>

#include "kvq_assets/track.hpp"
#include "kvq_formats/bytes.hpp"

namespace kvq_game::world::material_sets {

namespace {

using kvq_assets::texture::DecodedTexture;
using kvq_formats::bytes::le_u32;

// The view points into the table's own strings, so it is good only while they stay unchanged. An
// index past the list gives an empty code, which matches neither water prefix.
std::string_view texture_code(const MaterialTable& table, std::uint16_t index) {
  return index < table.texture_codes.size() ? std::string_view(table.texture_codes[index]) : std::string_view();
}

template <class F>
void for_each_known(MaterialMap map, const MaterialTable& table, F&& f) {
  for (const auto& [index, value] : map) {
    if (index < table.materials.size()) f(index, value, table.materials[index]);
  }
}

// Whether the texture's alpha peaks strictly between 10 and 192 and
// averages below 64.
bool soft_alpha(const DecodedTexture& texture) {
  if (!texture.has_alpha || texture.levels.empty()) return false;
  const auto& top = texture.levels.front();
  // Pixels are four bytes with alpha last, and only the first level is examined.
  const std::size_t pixels = top.size() / 4;
  if (pixels == 0) return false;
  std::uint8_t peak = 0;
  std::uint64_t sum = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t a = top[4 * p + 3];
    peak = std::max(peak, a);
    sum += a;
  }
  // Comparing the sum with 64 per pixel tests the average without division: alphas 100, 50, 0 and
  // 0 have peak 100 and sum 150, below 256, so they pass.
  return peak > 10 && peak < 192 && sum < std::uint64_t{pixels} * 64;
}

}  // namespace

void collect_pass_ops(MaterialMap map, const MaterialTable& table, PassOpMap& out) {
  for_each_known(map, table, [&](std::uint16_t, std::uint32_t value, const auto& material) {
    if (const auto op = kvq_assets::track::material_pass_ops(table.rmth, material)) {
      // When several indices share a value, the one visited last stays.
      out.insert_or_assign(value, std::pair{le_u32(*op, 0), le_u32(*op, 4)});
    }
  });
}

void collect_named_materials(MaterialMap map, const MaterialTable& table,
                             const std::unordered_set<std::string>& names, ValueSet& out) {
  if (names.empty()) return;
  for_each_known(map, table, [&](std::uint16_t, std::uint32_t value, const auto& material) {
    if (names.contains(material.name)) out.insert(value);
  });
}

void collect_water_materials(MaterialMap map, const MaterialTable& table, ValueSet& out) {
  for_each_known(map, table, [&](std::uint16_t index, std::uint32_t value, const auto& material) {
    const std::string_view code = texture_code(table, index);
    if (!code.starts_with("rvr") && !code.starts_with("wtr")) return;
    const auto op = kvq_assets::track::material_pass_ops(table.rmth, material);
    // A material without ops is left out, and so is one whose second word is not 0; this is the
    // word collect_pass_ops stores second.
    if (op && le_u32(*op, 4) == 0) out.insert(value);
  });
}

void collect_translucent_materials(MaterialMap map, const MaterialTable& table,
                                   std::span<const DecodedTexture> textures, const ValueSet& excluded,
                                   IndexSet& out) {
  // The first texture of each name answers.
  std::unordered_map<std::string_view, const DecodedTexture*> by_name;
  by_name.reserve(textures.size());
  // The keys are views of the texture names, so the map must not outlive textures; it ends with
  // this call.
  for (const auto& t : textures) by_name.try_emplace(t.name, &t);
  for_each_known(map, table, [&](std::uint16_t index, std::uint32_t value, const auto&) {
    // Exclusion goes by value although the result holds indices, so one excluded value removes
    // every index mapped to it.
    if (excluded.contains(value)) return;
    const auto it = by_name.find(texture_code(table, index));
    if (it != by_name.end() && soft_alpha(*it->second)) out.insert(index);
  });
}

void collect_listed_indices(MaterialMap map, const MaterialTable& table, const IndexSet& indices, ValueSet& out) {
  for_each_known(map, table, [&](std::uint16_t index, std::uint32_t value, const auto&) {
    if (indices.contains(index)) out.insert(value);
  });
}

void collect_pass_ops_b(MaterialMap map, const MaterialTable& table, ValueSet& out) {
  for_each_known(map, table, [&](std::uint16_t, std::uint32_t value, const auto& material) {
    const auto op = kvq_assets::track::material_pass_ops_b(table.rmth, material);
    // The record's fifth value (after flags, blend kind, mode and value)
    // marks the shadow decals; the flags say nothing of it.
    if (op && le_u32(*op, 16) != 0) out.insert(value);
  });
}

}  // namespace kvq_game::world::material_sets
