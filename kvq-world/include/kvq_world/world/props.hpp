#pragma once

// The track world's prop list: one record per CRP article, in article order,
// with its level-of-detail table, cull kind, draw distance and world bounds.
// Its index is the article index, so an article without a prop keeps an
// absent record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_world/world/anim.hpp"

namespace kvq_game::world::props {

using Vec3 = kvq_base::geometry::Vec3;
using Sphere = kvq_base::geometry::Vec4;  // centre x, y, z, radius

// One level record of an article's Base, packed: bits 0-15 the level's
// distance (u16 at 10), 16-31 the u16 at 4, 32-47 the u16 at 6, 48-55 the
// level number (byte 8), bit 56 set when byte 1 is not 0.
struct LodLevel {
  std::uint64_t bits = 0;
  std::uint16_t distance() const noexcept { return static_cast<std::uint16_t>(bits); }
  std::uint8_t level() const noexcept { return static_cast<std::uint8_t>(bits >> 48); }
  friend bool operator==(const LodLevel&, const LodLevel&) = default;
};

// Cull kinds.
inline constexpr std::uint32_t kKindAsStored = 0;
inline constexpr std::uint32_t kKindEnlarged = 1;  // flag 0x2000 or 0x4000
inline constexpr std::uint32_t kKindPlaced = 2;    // the article's own matrix
inline constexpr std::uint32_t kKindAnimated = 3;  // its "Anqt" pose at time 0

struct PropRecord {
  std::optional<std::string> name;  // none: the article has no prop
  std::vector<LodLevel> lod_levels;
  std::uint32_t kind = 0;
  float draw_distance = 0;  // the limit of kind 1
  Sphere sphere{};
  Vec3 box_min{};
  Vec3 box_max{};

  bool has_place() const noexcept { return name.has_value(); }
};

// Where an article's Base keeps its bounds: the box corners in the first
// three floats of the blocks at 20 and 36, the sphere radius at 52 (its
// centre is the box's centre) and the draw distance at 60.
struct ArticleBounds {
  Sphere sphere{};
  Vec3 box_min{};
  Vec3 box_max{};
  float draw_distance = 0;
};
ArticleBounds article_bounds(const kvq_formats::crp::CrpBaseMaterial& base) noexcept;

// Axes 0 to 2 and the position (column form): p' = x a0 + y a1 + z a2 + a3.
using Matrix4 = anim::Matrix4;
// A "tr" matrix as stored (rows: a point maps to x R0 + y R1 + z R2 + R3).
Matrix4 matrix_from_rows(const std::array<float, 16>& rows) noexcept;
Vec3 transform_point(const Matrix4& m, Vec3 p) noexcept;
// The box of the eight corners carried through the matrix.
void transform_box(const Matrix4& m, Vec3 min, Vec3 max, Vec3& out_min, Vec3& out_max) noexcept;
// The factor a radius takes through the matrix: the largest component of
// axis 0 + axis 1 + axis 2 as it is, or the longest axis when that is below
// 0, so that a mirroring matrix never gives a negative radius.
float radius_scale(const Matrix4& m) noexcept;

// The article's "Anqt" items as keys (their ten words read as f32).
std::vector<anim::AnimKey> anqt_keys(std::span<const kvq_formats::crp::AnqtItem> items);

struct ArticleLods {
  Sphere sphere{};
  std::vector<LodLevel> levels;
};

// The article's sphere with its Base's level table; none without a "Base"
// sub-entry, with Base data outside the file, or when the article does not
// parse. The table stops early at a record that would run past the data.
std::optional<ArticleLods> article_lod_levels(const kvq_assets::track::TrackAssets& track,
                                              std::span<const kvq_formats::crp::CrpEntry> entries);
// The same for an article parsed already.
std::optional<ArticleLods> article_lod_levels(const kvq_formats::crp::CrpArticle& article,
                                              std::span<const kvq_formats::crp::CrpEntry> entries,
                                              std::span<const std::uint8_t> file);

// One record per article; empty when the article list cannot be read. All
// the reads of one call share one budget of the file.
std::vector<PropRecord> prop_records(const kvq_assets::track::TrackAssets& track);

}  // namespace kvq_game::world::props
