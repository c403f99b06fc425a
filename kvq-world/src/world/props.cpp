/*
 * Builds a record of level data, bounding sphere, box and draw distance for the articles of a
 * track. prop_records parses them one after another against a single budget for the whole file,
 * reads the stored bounds and levels, and then adjusts the bounds in the one way that fits the
 * article: by its fixed transform, by its sampled animation track, by enlarging, or not at all.
 * The matrix helpers follow the row-vector rule of row_matrix, so translation sits in row 3.
 */
#include "kvq_world/world/props.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kvq_formats/bytes.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::props {
namespace {

namespace crp = kvq_formats::crp;

constexpr std::uint32_t kFlagNoProp = 0x8000;
constexpr std::uint32_t kFlagEnlarged600 = 0x2000;
constexpr std::uint32_t kFlagEnlarged700 = 0x4000;
constexpr std::uint64_t kBaseLevelsAt = 100;
constexpr std::uint64_t kLevelRecordSize = 12;

std::array<float, 4> floats4(const std::array<std::uint8_t, 16>& block) {
  std::array<float, 4> v;
  std::memcpy(v.data(), block.data(), sizeof v);
  return v;
}

using kvq_formats::bytes::le_u16;

// Moves the stored bounds through the matrix, so sphere and box must be filled in first. The box
// is input and output of the same call, which works because transform_box takes min and max by
// value.
void carry(PropRecord& r, const Matrix4& m) {
  const Vec3 c = transform_point(m, {r.sphere[0], r.sphere[1], r.sphere[2]});
  r.sphere = {c[0], c[1], c[2], r.sphere[3] * radius_scale(m)};
  transform_box(m, r.box_min, r.box_max, r.box_min, r.box_max);
}

}  // namespace

ArticleBounds article_bounds(const crp::CrpBaseMaterial& base) noexcept {
  const auto lo = floats4(base.block_20);
  const auto hi = floats4(base.block_36);
  ArticleBounds b;
  b.box_min = {lo[0], lo[1], lo[2]};
  b.box_max = {hi[0], hi[1], hi[2]};
  b.sphere = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f,
              base.value_52};
  b.draw_distance = base.value_60;
  return b;
}

Matrix4 matrix_from_rows(const std::array<float, 16>& rows) noexcept {
  Matrix4 m;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) m[i][j] = rows[4 * i + j];
  }
  return m;
}

Vec3 transform_point(const Matrix4& m, Vec3 p) noexcept { return row_matrix::through(m, p); }

// Gives the axis-aligned box around the moved one. Moving only min and max would not do: a matrix
// that negates x turns 0..1 into 0..-1, with the ends swapped, so all eight corners are compared.
void transform_box(const Matrix4& m, Vec3 min, Vec3 max, Vec3& out_min, Vec3& out_max) noexcept {
  Vec3 lo{}, hi{};
  for (int k = 0; k < 8; ++k) {
    const Vec3 corner{(k & 1) ? max[0] : min[0], (k & 2) ? max[1] : min[1],
                      (k & 4) ? max[2] : min[2]};
    const Vec3 p = transform_point(m, corner);
    for (std::size_t j = 0; j < 3; ++j) {
      lo[j] = k == 0 ? p[j] : std::min(lo[j], p[j]);
      hi[j] = k == 0 ? p[j] : std::max(hi[j], p[j]);
    }
  }
  out_min = lo;
  out_max = hi;
}

float radius_scale(const Matrix4& m) noexcept { return row_matrix::radius_scale(m); }

std::vector<anim::AnimKey> anqt_keys(std::span<const crp::AnqtItem> items) {
  std::vector<anim::AnimKey> keys;
  keys.reserve(items.size());
  for (const crp::AnqtItem& item : items) {
    anim::AnimKey k;
    // Words 0 to 3 are the rotation, 4 to 6 the translation and 7 to 9 the scale, each kept bit
    // for bit.
    const auto& w = item.words;
    for (std::size_t i = 0; i < 4; ++i) k.rotation[i] = std::bit_cast<float>(w[i]);
    for (std::size_t i = 0; i < 3; ++i) k.translation[i] = std::bit_cast<float>(w[4 + i]);
    for (std::size_t i = 0; i < 3; ++i) k.scale[i] = std::bit_cast<float>(w[7 + i]);
    keys.push_back(k);
  }
  return keys;
}

std::optional<ArticleLods> article_lod_levels(const crp::CrpArticle& article,
                                              std::span<const crp::CrpEntry> entries,
                                              std::span<const std::uint8_t> file) {
  const crp::CrpEntry* base = crp::first_tag(entries, crp::tag_code("Base"));
  if (!base || !article.material) return std::nullopt;
  auto data = crp::crp_entry_data(*base, file);
  if (!data) return std::nullopt;
  ArticleLods out;
  out.sphere = article_bounds(*article.material).sphere;
  const std::uint64_t count = article.material->item_count;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = kBaseLevelsAt + kLevelRecordSize * i;
    // The count comes from the material, not from the data, so a short entry ends the list early:
    // 130 bytes hold records at 100 and 112, but not the one at 124.
    if (at + kLevelRecordSize > data->size()) break;
    const auto r = data->subspan(static_cast<std::size_t>(at), kLevelRecordSize);
    LodLevel l;
    // Packs the record into one number: the 16-bit value at byte 10 in bits 0 to 15, those at 4
    // and 6 above it, byte 8 from bit 48, and bit 56 set when byte 1 is not zero. Values 5 at byte
    // 10 and 2 at byte 4, the rest zero, give 0x20005.
    l.bits = std::uint64_t{le_u16(r, 10)} | (std::uint64_t{le_u16(r, 4)} << 16) |
             (std::uint64_t{le_u16(r, 6)} << 32) | (std::uint64_t{r[8]} << 48) |
             (std::uint64_t{r[1] != 0 ? 1u : 0u} << 56);
    out.levels.push_back(l);
  }
  return out;
}

std::optional<ArticleLods> article_lod_levels(const kvq_assets::track::TrackAssets& track,
                                              std::span<const crp::CrpEntry> entries) {
  // Tested before parsing, so entries without the tag cost no parse.
  if (!crp::first_tag(entries, crp::tag_code("Base"))) return std::nullopt;
  auto article = crp::parse_crp_article(track.crp, track.crp_bytes, entries, 0, false, std::nullopt);
  if (!article) return std::nullopt;
  return article_lod_levels(*article, entries, track.crp_bytes);
}

std::vector<PropRecord> prop_records(const kvq_assets::track::TrackAssets& track) {
  const std::span<const std::uint8_t> file = track.crp_bytes;
  auto articles = crp::crp_article_entries(track.crp, file);
  if (!articles) return {};
  crp::CrpFileBudget budget(file.size());
  // Sized up front so that record a belongs to article a; a skipped article leaves its default
  // record in place instead of shifting the later ones.
  std::vector<PropRecord> out(articles->size());
  for (std::size_t a = 0; a < articles->size(); ++a) {
    const std::span<const crp::CrpEntry> entries = (*articles)[a].entries;
    auto article = crp::parse_crp_article(track.crp, file, entries, 0, false, std::nullopt, &budget);
    if (!article || !article->material) continue;
    const std::uint32_t flags = article->material->flags & 0xFFFF;
    if (flags & kFlagNoProp) continue;
    auto lods = article_lod_levels(*article, entries, file);
    if (!lods) continue;

    PropRecord& r = out[a];
    const ArticleBounds bounds = article_bounds(*article->material);
    r.lod_levels = std::move(lods->levels);
    r.sphere = lods->sphere;
    r.box_min = bounds.box_min;
    r.box_max = bounds.box_max;
    r.draw_distance = bounds.draw_distance;
    // The first case that holds wins: an article with a transform is not enlarged even when its
    // flags ask for it.
    if (article->transform) {
      r.kind = kKindPlaced;
      carry(r, matrix_from_rows(*article->transform));
    } else if (crp::first_tag(entries, crp::tag_code("Anqt"))) {
      r.kind = kKindAnimated;
      // If the keys can't be read, the record stays animated but keeps its bounds as stored.
      if (auto items = crp::crp_read_anqt(file, entries, &budget)) {
        const std::vector<anim::AnimKey> keys = anqt_keys(*items);
        carry(r, anim::sample_anim_track(keys, 0.0f, 0.1f, true));
      }
    } else if (flags & (kFlagEnlarged600 | kFlagEnlarged700)) {
      r.kind = kKindEnlarged;
      r.draw_distance = (flags & kFlagEnlarged600) ? 600.0f : 700.0f;
      // A radius of 100 becomes 225, while 50 would give 112.5 and is raised to 200. The box has
      // no such minimum and grows about its centre: 0..4 becomes -2.5..6.5.
      r.sphere[3] = std::max(r.sphere[3] * 2.25f, 200.0f);
      for (std::size_t j = 0; j < 3; ++j) {
        const float c = (r.box_min[j] + r.box_max[j]) * 0.5f;
        r.box_min[j] = c + (r.box_min[j] - c) * 2.25f;
        r.box_max[j] = c + (r.box_max[j] - c) * 2.25f;
      }
    } else {
      r.kind = kKindAsStored;
    }
    r.name = article->name;
  }
  return out;
}

}  // namespace kvq_game::world::props
