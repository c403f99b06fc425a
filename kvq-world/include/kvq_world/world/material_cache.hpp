#pragma once

// The track build's materials: each 16-bit material number of the track's
// CRP becomes one renderer material, made on first use and answered from the
// cache afterwards; and the two small callbacks the collision mesh and the
// bounce-light scene builders are handed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::material_cache {

using kvq_renderer::front::MaterialId;
using kvq_renderer::front::RendererFront;

// Name to (texture id, alpha byte), the track's first texture list.
using TrackTextures = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint8_t>>;

// What the build reads of a material-list entry, taken from the landed
// record in this one place.
struct MaterialFields {
  std::string_view name;
  std::uint32_t first_word = 0;  // pass kind in its low four bits
  std::uint64_t value_word = 0;
  std::uint32_t condition_mask = 0;
  std::array<std::uint8_t, 4> texture_tag{};
  std::uint32_t further_value = 0;
};
MaterialFields material_fields(const kvq_formats::crp::CrpMaterial& material);

// The material's pass record: flags, blend kind, mode, value, then the fifth
// value; zeros when the RMth list has none for it.
struct PassRecord {
  std::uint32_t flags = 0;
  std::uint32_t blend_kind = 0;
  std::uint32_t mode = 0;
  std::uint32_t value = 0;
  std::uint32_t fifth = 0;
  bool found = false;
};
PassRecord pass_record(std::span<const kvq_formats::crp::RmthRecord> rmth,
                       const kvq_formats::crp::CrpMaterial& material);

// The four bytes as Latin-1 text (bytes of 0x80 and above become two-byte
// UTF-8 characters).
std::string latin1_text(std::span<const std::uint8_t> bytes);

// The values of the descriptor the cache derives, in their order.
struct MaterialDescriptor {
  std::uint32_t has_texture = 0;
  std::uint32_t texture = 0;
  std::uint32_t material_value = 0;
  std::uint32_t pass_value = 0;
  std::uint8_t value_low_zero = 0;
  std::uint8_t value_high_zero = 0;
  std::uint8_t blended = 0;
  std::uint8_t solid = 1;
  std::uint8_t ops_800f = 0;
  friend bool operator==(const MaterialDescriptor&, const MaterialDescriptor&) = default;
};
// The renderer's descriptor carrying those values.
kvq_renderer::front::MaterialDesc to_material_desc(const MaterialDescriptor& d);

MaterialDescriptor describe_material(std::span<const kvq_formats::crp::CrpMaterial> materials,
                                     const TrackTextures& textures,
                                     std::span<const kvq_formats::crp::RmthRecord> rmth,
                                     std::uint16_t number);

struct MaterialCache {
  std::unordered_map<std::uint16_t, MaterialId> created;
  std::span<const kvq_formats::crp::CrpMaterial> materials;
  const TrackTextures* track_textures = nullptr;
  std::span<const kvq_formats::crp::RmthRecord> rmth_materials;
  // (number, id) in creation order, so walks over the cache never depend on
  // hash order.
  std::vector<std::pair<std::uint16_t, MaterialId>> order;
};

MaterialId material_handle(MaterialCache& cache, RendererFront& front, std::uint16_t number);

// table[number], or 0 past the table.
std::uint32_t material_table_value(std::span<const std::uint32_t> table, std::uint16_t number) noexcept;

using KeySet = std::unordered_set<std::uint64_t>;
struct ReceiverItem {
  std::uint64_t key = 0;
  std::optional<std::uint64_t> value;
};
// In the first or second set, else has a value, else in the third set.
bool build_receiver_test(const std::array<const KeySet*, 3>& sets, const ReceiverItem& item);

}  // namespace kvq_game::world::material_cache
