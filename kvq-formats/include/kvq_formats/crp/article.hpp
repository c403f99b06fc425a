#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/crp/directory.hpp"
#include "kvq_formats/crp/geometry.hpp"
#include "kvq_formats/crp/materials.hpp"

// One object of a CRP file: its name, base material, transforms and primitives.
namespace kvq_formats::crp {

// A "tr" part entry: the low byte of its part_id and its first 64 bytes as
// sixteen floats in stored order.
struct CrpTransform {
  std::uint8_t id = 0;
  std::array<float, 16> matrix{};
  friend bool operator==(const CrpTransform&, const CrpTransform&) = default;
};

struct CrpArticle {
  std::string name;                        // empty without a "Name" entry
  std::optional<CrpBaseMaterial> material;  // absent without a "Base" entry
  std::vector<CrpTransform> transforms;
  std::vector<CrpPrimitive> primitives;
  std::optional<std::array<float, 16>> transform;  // the first transform's matrix
  friend bool operator==(const CrpArticle&, const CrpArticle&) = default;
};

// Decodes one article from its sub-entries (see crp_article_entries). `file`
// must be the bytes the header was parsed from (SizeMismatch "CRP data buffer"
// otherwise). With `lod` given only the "pr" entries of that level of detail
// are decoded, else each at its own. All primitives of one article together
// decode at most crp_decode_budget(file length) bytes (see decode_crp_primitive).
// A loader that keeps every article of a file passes one `file_budget` to all
// of them (see CrpFileBudget): each article then also takes kCrpRecordCost,
// its name, base material and transforms and each primitive's cost from it,
// failing with SizeMismatch "CRP article streams" once it is spent.
Result<CrpArticle> parse_crp_article(const CrpFile& crp, std::span<const std::uint8_t> file,
                                     std::span<const CrpEntry> sub_entries,
                                     std::uint16_t vertex_base, bool variant,
                                     std::optional<std::uint8_t> lod,
                                     CrpFileBudget* file_budget = nullptr);

// The kind of an article's geometry: 0 with a "tr" part 0, else 1 with an
// "Anqt" entry, else 2 when its base material has a flag of 0x6000, else 3.
Result<std::uint8_t> crp_geometry_kind(const CrpFile& crp, std::span<const std::uint8_t> file,
                                       std::span<const CrpEntry> sub_entries);

}  // namespace kvq_formats::crp
