/*
 * Turns a CRP material number into a renderer material and remembers the id. On a cache miss,
 * material_handle has describe_material gather the texture, the pass words and the material's own
 * values into a descriptor, which to_material_desc maps to the renderer's form before the material
 * is created. The cache holds the state: a number that was created once keeps its id, so later
 * changes to the textures or records do not reach it.
 */
#include "kvq_world/world/material_cache.hpp"

#include <algorithm>
#include <bit>

#include "kvq_assets/track.hpp"
#include "kvq_formats/bytes.hpp"

namespace kvq_game::world::material_cache {

namespace crp = kvq_formats::crp;
using kvq_formats::bytes::le_u32;

MaterialFields material_fields(const crp::CrpMaterial& m) {
  MaterialFields f;
  f.name = m.name;
  f.first_word = le_u32(m.head_0, 0);
  // The first four bytes form the low half and the next four the high half; describe_material
  // tests the halves for zero separately.
  f.value_word = std::uint64_t{le_u32(m.value_68, 0)} | (std::uint64_t{le_u32(m.value_68, 4)} << 32);
  f.condition_mask = m.pass_mask();
  // The lowest byte of head_12 becomes the first character of the tag.
  for (std::size_t i = 0; i < 4; ++i) f.texture_tag[i] = static_cast<std::uint8_t>(m.head_12 >> (8 * i));
  f.further_value = m.value_40;
  return f;
}

PassRecord pass_record(std::span<const crp::RmthRecord> rmth, const crp::CrpMaterial& material) {
  PassRecord r;
  const auto ops = kvq_assets::track::material_pass_ops_b(rmth, material);
  // Without ops the default record goes back with found unset.
  if (!ops) return r;
  r.found = true;
  r.flags = le_u32(*ops, 0);
  r.blend_kind = le_u32(*ops, 4);
  r.mode = le_u32(*ops, 8);
  r.value = le_u32(*ops, 12);
  r.fifth = le_u32(*ops, 16);
  return r;
}

// Writes each byte as the UTF-8 form of the code point with the same number: 0xE9 becomes 0xC3
// 0xA9. A byte gives at most two, hence the reserve. Zero bytes are kept.
std::string latin1_text(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      s.push_back(static_cast<char>(b));
    } else {
      s.push_back(static_cast<char>(0xC0 | (b >> 6)));
      s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return s;
}

kvq_renderer::front::MaterialDesc to_material_desc(const MaterialDescriptor& d) {
  kvq_renderer::front::MaterialDesc desc;
  if (d.has_texture != 0) desc.base_texture = d.texture;
  // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0 here, and 0xFFFFFFFF becomes
  // -1 on the next line.
  desc.lod_bias = std::bit_cast<float>(d.material_value);
  desc.depth_bias = std::bit_cast<std::int32_t>(d.pass_value);
  desc.clamp_u = d.value_low_zero;
  desc.clamp_v = d.value_high_zero;
  desc.blended = d.blended;
  desc.cull = d.solid;
  // The four fixed bytes 1, 0, 1, 1.
  desc.scene_flag = 1;
  desc.sky_map = 0;
  desc.alpha_mode = 1;
  desc.flip_cull = 1;
  desc.alt_group = d.ops_800f;
  desc.blend_mode = 0;
  return desc;
}

namespace {

bool has_op_800f(std::span<const crp::RmthRecord> rmth, const crp::CrpMaterial& m) {
  const auto record = std::find_if(rmth.begin(), rmth.end(), [&](const crp::RmthRecord& r) { return r.name == m.name; });
  if (record == rmth.end()) return false;
  for (const crp::RmthPass& block : record->passes) {
    // A pass with a condition of its own is passed over, even if it holds the op.
    if (block.condition() != 0 || block.op_count() == 0) continue;
    if (block.first_op() > record->ops.size()) continue;
    // Clipped to the op list: with 8 ops, a pass that starts at 6 and claims 5 is read at 6 and 7.
    const std::size_t end = std::min<std::size_t>(record->ops.size(), std::size_t{block.first_op()} + block.op_count());
    for (std::size_t k = block.first_op(); k < end; ++k) {
      const crp::RmthOp& op = record->ops[k];
      // A mask of 0 applies to every material; otherwise one bit shared with the material's pass
      // mask is enough.
      const bool applies = op.condition_mask() == 0 || (op.condition_mask() & m.pass_mask()) != 0;
      if (applies && op.code() == 0x800F) return true;
    }
  }
  return false;
}

}  // namespace

MaterialDescriptor describe_material(std::span<const crp::CrpMaterial> materials, const TrackTextures& textures,
                                     std::span<const crp::RmthRecord> rmth, std::uint16_t number) {
  MaterialDescriptor d;
  // A number past the table gives the default descriptor, and material_handle still creates and
  // caches a material from it.
  if (number >= materials.size()) return d;
  const crp::CrpMaterial& m = materials[number];
  const MaterialFields f = material_fields(m);
  const auto found = textures.find(latin1_text(f.texture_tag));
  const bool textured = found != textures.end();
  if (textured) {
    d.has_texture = 1;
    d.texture = found->second.first;
  }
  const PassRecord pass = pass_record(rmth, m);
  const bool flag0 = (pass.flags & 1) != 0;
  // textured must be tested first, because found is the end iterator without it.
  if (textured && found->second.second != 0) {
    // With flag bit 0 set the pass decides, and blend kind 2 blends. Without it the name decides,
    // and everything but "Opaque" blends.
    d.blended = flag0 ? (pass.blend_kind == 2 ? 1 : 0) : (m.name != "Opaque" ? 1 : 0);
  }
  d.solid = (!flag0 || pass.mode == 1) ? 1 : 0;
  d.pass_value = flag0 ? pass.value : 0;
  d.value_low_zero = static_cast<std::uint32_t>(f.value_word) == 0 ? 1 : 0;
  d.value_high_zero = (f.value_word >> 32) == 0 ? 1 : 0;
  d.material_value = f.further_value;
  d.ops_800f = has_op_800f(rmth, m) ? 1 : 0;
  return d;
}

MaterialId material_handle(MaterialCache& cache, RendererFront& front, std::uint16_t number) {
  if (const auto it = cache.created.find(number); it != cache.created.end()) return it->second;
  static const TrackTextures kNoTextures;
  const TrackTextures& textures = cache.track_textures ? *cache.track_textures : kNoTextures;
  const MaterialDescriptor d = describe_material(cache.materials, textures, cache.rmth_materials, number);
  const MaterialId id = kvq_renderer::front::create_material(front, to_material_desc(d));
  // The map answers lookups and the list records the order of creation, so the two must be
  // extended together.
  cache.created.emplace(number, id);
  cache.order.emplace_back(number, id);
  return id;
}

// A number past the table reads as 0, which a caller cannot tell from a stored 0.
std::uint32_t material_table_value(std::span<const std::uint32_t> table, std::uint16_t number) noexcept {
  return number < table.size() ? table[number] : 0;
}

bool build_receiver_test(const std::array<const KeySet*, 3>& sets, const ReceiverItem& item) {
  // A null set counts as empty. The result is a plain OR of the three sets and the item's own
  // value; the order only decides how many lookups run.
  auto in = [&](std::size_t s) { return sets[s] != nullptr && sets[s]->contains(item.key); };
  if (in(0) || in(1)) return true;
  if (item.value) return true;
  return in(2);
}

}  // namespace kvq_game::world::material_cache
