/*
 * Extracts effect points, material names and material colours from CRP data.
 * collect_crp_effect_points walks the articles and places their "ef" parts with the article's
 * transform, while the two rmth_ops functions share one scan over the raw "RMth" entries.
 * crp_material_colours reads no file bytes: it works on records that are already parsed and on a
 * name-to-index map from the caller. Nothing is kept between calls, and the set and map passed in
 * are added to, not cleared.
 */
#include "kvq_assets/crp_effects.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_assets::crp_effects {
namespace {

using namespace kvq_formats::crp;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kEffectKind = 4;
// The byte count sits in info from bit 8 up: 0x4800 / 256 = 72, just enough for the last field
// read from an effect, four bytes at offset 68.
constexpr std::uint32_t kMinEffectSize = 0x4800;  // 72 data bytes
constexpr std::uint32_t kMinRmthSize = 4352;      // more than 16 data bytes

std::uint32_t u32(Bytes d, std::size_t at) { return kvq_formats::bytes::le_u32(d, at); }
float f32(Bytes d, std::size_t at) { return std::bit_cast<float>(u32(d, at)); }

// Does no bounds check: the caller must know that at + N bytes exist. For effect parts the
// kMinEffectSize test gives that.
template <std::size_t N>
std::array<std::uint8_t, N> copy_of(Bytes d, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), d.data() + at, N);
  return out;
}

std::string latin1(Bytes b) {
  std::string out;
  kvq_formats::text::decode_latin1(b, out);
  return out;
}

// x × row 0 + y × row 1 + z × row 2 + row 3.
std::array<float, 3> transform_point(const std::array<float, 16>& m, float x, float y, float z) {
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
  return out;
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Adds the name of each "RMth" entry whose op words hold one of `codes`.
void rmth_with_ops(const CrpFile& crp, Bytes file, std::set<std::string>& names,
                   std::initializer_list<std::uint32_t> codes) {
  for (const CrpEntry& e : crp.levels) {
    if (!e.is_tag(tag_code("RMth")) || e.info < kMinRmthSize) continue;
    const auto data = crp_entry_data(e, file);
    if (!data) continue;
    // The first four words are the name field and the rest are ops; a trailing partial word is
    // dropped. 27 bytes give 27 / 4 - 4 = 2 ops, at offsets 16 and 20. Without the size test
    // above, fewer than 16 bytes would wrap this unsigned subtraction to a huge count.
    const std::size_t ops = data->size() / 4 - 4;
    for (std::size_t k = 0; k < ops; ++k) {
      const std::uint32_t op = u32(*data, 16 + 4 * k);
      if (std::find(codes.begin(), codes.end(), op) == codes.end()) continue;
      const Bytes field = data->first(16);
      // A name that fills all 16 bytes has no zero; find then returns the end and the whole field
      // is used.
      const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
      names.insert(latin1(field.first(static_cast<std::size_t>(nul - field.begin()))));
      // One matching op is enough to add the entry.
      break;
    }
  }
}

}  // namespace

std::vector<CrpEffectPoint> collect_crp_effect_points(const CrpFile& crp, Bytes file) {
  std::vector<CrpEffectPoint> out;
  const auto articles = crp_data_buffers(crp, file);
  if (!articles) return out;
  for (std::size_t a = 0; a < articles->size(); ++a) {
    const auto& entries = (*articles)[a].entries;
    const auto article = parse_crp_article(crp, file, entries, 0, false, std::nullopt);
    // Skipped articles still use up an index, so p.article refers to the full buffer list.
    if (!article) continue;
    if (article->material && (article->material->flags & 0x8000) != 0) continue;
    const auto& m = article->transform ? *article->transform : kIdentity;
    for (const CrpEntry& e : entries) {
      if (!e.is_part(part_code("ef")) || e.info < kMinEffectSize) continue;
      const auto data = crp_entry_data(e, file);
      if (!data || u32(*data, 0) != kEffectKind) continue;
      CrpEffectPoint p;
      p.name = latin1(data->subspan(28, 4));
      p.article = a;
      p.position = transform_point(m, f32(*data, 8), f32(*data, 12), f32(*data, 16));
      p.word32 = copy_of<4>(*data, 32);
      p.pair36 = copy_of<8>(*data, 36);
      p.pair48 = copy_of<8>(*data, 48);
      p.pair56 = copy_of<8>(*data, 56);
      p.word68 = copy_of<4>(*data, 68);
      p.word20 = copy_of<4>(*data, 20);
      p.entry_id = std::get<CrpPartId>(e.id).part_id;
      out.push_back(std::move(p));
    }
  }
  return out;
}

void rmth_ops_8004(const CrpFile& crp, Bytes file, std::set<std::string>& names) {
  rmth_with_ops(crp, file, names, {0x8004});
}

void rmth_ops_8002(const CrpFile& crp, Bytes file, std::set<std::string>& names) {
  // Accepts 0x8003 as well as the code in the function's name.
  rmth_with_ops(crp, file, names, {0x8002, 0x8003});
}

void crp_material_colours(std::span<const CrpMaterial> entries, std::uint16_t first,
                          const std::map<std::string, std::size_t>& names,
                          std::span<const RmthRecord> materials, MaterialColours& colours) {
  if (names.empty()) return;
  std::uint16_t number = first;
  for (const CrpMaterial& entry : entries) {
    // The number advances before any skip, so it follows the entry's position: with first = 10 the
    // third entry is 12 even if the two before it got no colour.
    const std::uint16_t this_number = number++;
    const auto found = names.find(entry.name);
    if (found == names.end()) continue;
    // An unknown name is skipped, but an index past the list means the map and materials do not
    // belong together, so it stops the program.
    if (found->second >= materials.size()) kvq_base::panic("material name map beyond the list");
    const RmthRecord& material = materials[found->second];

    const RmthOp* colour_op = nullptr;
    for (const RmthPass& pass : material.passes) {
      if (pass.condition() != 0 || pass.op_count() == 0) continue;
      if (pass.first_op() >= material.ops.size()) continue;
      // Clips a pass that runs past the op list: 10 ops, first 8 and count 5 give 8 to 9.
      const std::size_t end =
          std::min<std::size_t>(material.ops.size(), std::size_t{pass.first_op()} + pass.op_count());
      for (std::size_t k = pass.first_op(); k < end; ++k) {
        const RmthOp& op = material.ops[k];
        // A zero mask applies to every entry; otherwise one shared bit is enough, so op mask 6
        // matches pass mask 4.
        const bool applies = op.condition_mask() == 0 || (op.condition_mask() & entry.pass_mask()) != 0;
        if (applies && (op.code() == 0x8011 || op.code() == 0x8007)) {
          colour_op = &op;
          break;
        }
      }
      if (colour_op) break;
    }
    if (!colour_op) continue;
    // The chosen op names its data block by id. If that block is absent or under four bytes, the
    // entry gets no colour and later ops are not tried.
    const auto block = std::find_if(material.blocks.begin(), material.blocks.end(),
                                    [&](const RmthBlock& b) { return b.code == colour_op->id(); });
    if (block == material.blocks.end() || block->bytes.size() < 4) continue;
    colours[this_number] = {block->bytes[0], block->bytes[1], block->bytes[2], block->bytes[3]};
  }
}

}  // namespace kvq_assets::crp_effects
