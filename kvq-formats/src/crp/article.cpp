/*
 * Builds one article from its sub-entries: name, base material and transforms, then the primitives
 * through decode_crp_primitive. The sub-entries must belong to the same whole-file buffer that the
 * header was parsed from, since each entry's bytes are looked up in it. A separate function sorts
 * an article into one of four kinds from its entries and base flags, without decoding primitives.
 */
#include "kvq_formats/crp/article.hpp"

#include <algorithm>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::crp {
namespace {

using bytes::fail;

constexpr std::uint64_t kMatrixLen = 64;

}  // namespace

Result<CrpArticle> parse_crp_article(const CrpFile& crp, std::span<const std::uint8_t> file,
                                     std::span<const CrpEntry> sub_entries,
                                     std::uint16_t vertex_base, bool variant,
                                     std::optional<std::uint8_t> lod,
                                     CrpFileBudget* file_budget) {
  if (file.size() != crp.file_len) {
    return fail(FormatError::size_mismatch("CRP data buffer", crp.file_len, file.size()));
  }
  // Articles may share their name, material and transform entries as much as
  // their geometry: with a file budget those are charged too.
  const auto charge = [file_budget](std::uint64_t n) -> Result<void> {
    if (file_budget == nullptr) return {};
    return file_budget->take(n, "CRP article streams");
  };
  KVQ_TRY_VOID(charge(kCrpRecordCost));

  CrpArticle article;
  if (const CrpEntry* name = first_tag(sub_entries, tag_code("Name"))) {
    KVQ_TRY(auto data, crp_entry_data(*name, file));
    const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
    const auto text = data.first(static_cast<std::size_t>(nul - data.begin()));
    // Latin-1 doubles in UTF-8 at most, and the string grows by doubling.
    KVQ_TRY_VOID(charge(4 * text.size()));
    text::decode_latin1(text, article.name);
  }

  if (const CrpEntry* base = first_tag(sub_entries, tag_code("Base"))) {
    KVQ_TRY(auto data, crp_entry_data(*base, file));
    KVQ_TRY_VOID(charge(data.size()));
    KVQ_TRY(article.material, parse_crp_material(data, base->data_start()));
  }

  for (const CrpEntry& e : sub_entries) {
    if (!e.is_part(part_code("tr"))) continue;
    KVQ_TRY(auto data, crp_entry_data(e, file));
    // Data too short for a matrix drops the entry without an error, so there can be fewer
    // transforms than "tr" parts.
    if (data.size() < kMatrixLen) continue;
    KVQ_TRY_VOID(charge(sizeof(CrpTransform)));
    CrpTransform t;
    // Only the low byte of the part id is kept: 0x0102 gives id 2.
    t.id = static_cast<std::uint8_t>(std::get<CrpPartId>(e.id).part_id & 0xFF);
    for (std::size_t i = 0; i < t.matrix.size(); ++i) t.matrix[i] = bytes::le_f32(data, 4 * i);
    article.transforms.push_back(t);
  }
  if (!article.transforms.empty()) article.transform = article.transforms.front().matrix;

  // One decode budget serves the whole article: each decoded primitive lowers it through the
  // reference, so primitives that share stream data are still charged one by one.
  std::uint64_t budget = crp_decode_budget(file.size());
  for (const CrpEntry& e : sub_entries) {
    if (!e.is_part(part_code("pr"))) continue;
    if (lod && e.lod() != *lod) continue;
    KVQ_TRY(CrpPrimitive primitive,
            decode_crp_primitive(sub_entries, file, e, e.lod(), vertex_base, variant, budget,
                                 file_budget));
    article.primitives.push_back(std::move(primitive));
  }
  return article;
}

// The tests run in order of precedence: a "tr" part with id 0 gives 0 even when an "Anqt" entry is
// present. The base flags matter only after both tests fail: 0x2000 or 0x4000 gives 2, while
// 0x8000 alone gives 3, as does a missing Base entry.
Result<std::uint8_t> crp_geometry_kind(const CrpFile& crp, std::span<const std::uint8_t> file,
                                       std::span<const CrpEntry> sub_entries) {
  (void)crp;  // the kind reads no more than the base material, bounded by `file` itself
  const bool root_transform = std::any_of(sub_entries.begin(), sub_entries.end(), [](const CrpEntry& e) {
    return e.is_part(part_code("tr"), 0);
  });
  if (root_transform) return std::uint8_t{0};
  if (first_tag(sub_entries, tag_code("Anqt")) != nullptr) return std::uint8_t{1};
  if (const CrpEntry* base = first_tag(sub_entries, tag_code("Base"))) {
    KVQ_TRY(auto data, crp_entry_data(*base, file));
    KVQ_TRY(const CrpBaseMaterial material, parse_crp_material(data, base->data_start()));
    return static_cast<std::uint8_t>((material.flags & 0x6000) != 0 ? 2 : 3);
  }
  return std::uint8_t{3};
}

}  // namespace kvq_formats::crp
