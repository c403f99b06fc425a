/*
 * Measures a car's extents straight from its CRP article entries. Two of the functions read the
 * switches of the car's default style and skip articles or point sets whose switch does not match,
 * so the results describe the car before any player choice. The third merges one article's box
 * into running bounds and gathers its points as a floor footprint. A missing or unreadable entry
 * only drops its own article. Point reads are charged to a file budget, and running out ends the
 * work with what was gathered so far.
 */
#include "kvq_world/world/car_model/part_bounds.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kvq_formats/bytes.hpp"
#include "kvq_physics/frame.hpp"

namespace kvq_game::world::car_model::part_bounds {
namespace {

namespace crp = kvq_formats::crp;
namespace car = kvq_assets::car;

// Each point fills 16 bytes, of which the code here reads at most the first three floats, x, y and
// z.
constexpr std::uint64_t kPointSize = 16;
constexpr std::uint16_t kAnyLevel = 0xFFFF;

using kvq_formats::bytes::le_f32;
using kvq_formats::bytes::le_u16;
using kvq_formats::bytes::le_u32;

// An empty index accepts any index of that code. The result points into the caller's entries, so
// it is valid only as long as they are.
const crp::CrpEntry* first_part(std::span<const crp::CrpEntry> entries, std::uint16_t code,
                                std::optional<std::uint16_t> index) {
  for (const crp::CrpEntry& e : entries) {
    if (index ? e.is_part(code, *index) : e.is_part(code)) return &e;
  }
  return nullptr;
}

// The default style's geometry switches: the style section after the car's
// own style number, with no player choices.
std::map<std::uint32_t, std::int32_t> default_switches(const car::CarFiles& files) {
  return car::read_car_style(files.tpg, files.style + 1).geometry_switches;
}

// The stored byte is widened to a signed value, so a negative switch setting can never match.
bool switch_passes(const std::map<std::uint32_t, std::int32_t>& map, std::uint8_t index,
                   std::uint8_t value) {
  return car::switch_value(map, index) == static_cast<std::int32_t>(value);
}

// The old bound is the first argument of min and max, so a NaN coordinate compares false and
// leaves the box as it was.
void widen(Vec3& min, Vec3& max, Vec3 p) {
  for (std::size_t j = 0; j < 3; ++j) {
    min[j] = std::min(min[j], p[j]);
    max[j] = std::max(max[j], p[j]);
  }
}

}  // namespace

// Returns the box as CarBox starts out when the entries can't be read or no article passes every
// test.
CarBox measure_car_box(const car::CarFiles& files, std::uint16_t level) {
  CarBox box;
  const std::span<const std::uint8_t> file = files.crp_bytes;
  auto articles = crp::crp_article_entries(files.crp, file);
  if (!articles) return box;
  const auto switches = default_switches(files);
  crp::CrpFileBudget budget(file.size());
  for (const crp::CrpArticleEntries& article : *articles) {
    const std::span<const crp::CrpEntry> entries = article.entries;
    const crp::CrpEntry* base_entry = crp::first_tag(entries, crp::tag_code("Base"));
    if (!base_entry) continue;
    auto base_data = crp::crp_entry_data(*base_entry, file);
    if (!base_data) continue;
    // Articles may share one Base: each parse is paid for.
    if (!budget.take(base_data->size() + crp::kCrpRecordCost, "CRP car box")) break;
    auto base = crp::parse_crp_material(*base_data, base_entry->data_start());
    if (!base) continue;
    // The low byte is the switch index and the next byte the wanted value: 0x020D asks that switch
    // 13 be 2.
    if (!switch_passes(switches, static_cast<std::uint8_t>(base->value_68),
                       static_cast<std::uint8_t>(base->value_68 >> 8))) {
      continue;
    }
    const bool has_level = std::any_of(base->items.begin(), base->items.end(),
                                       [&](const crp::CrpBaseItem& i) { return i.values[2] == level; });
    if (!has_level) continue;
    const crp::CrpEntry* vt = first_part(entries, crp::part_code("vt"), level);
    if (!vt) continue;
    auto points = crp::crp_entry_data(*vt, file);
    if (!points) continue;
    std::optional<std::array<float, 16>> rows;
    // The transform is optional: without one, or with fewer than 64 bytes, the points count as
    // already placed.
    if (const crp::CrpEntry* tr = first_part(entries, crp::part_code("tr"), level)) {
      auto t = crp::crp_entry_data(*tr, file);
      if (t && t->size() >= 64) {
        rows.emplace();
        std::memcpy(rows->data(), t->data(), 64);
      }
    }
    // The entry's count is capped by the data held: a count of 100 over 800 bytes reads 50 points.
    const std::uint64_t n = std::min<std::uint64_t>(vt->count, points->size() / kPointSize);
    if (!budget.take(n * kPointSize, "CRP car box")) break;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(i * kPointSize);
      Vec3 p{le_f32(*points, at), le_f32(*points, at + 4), le_f32(*points, at + 8)};
      if (rows) {
        const auto& r = *rows;
        Vec3 q;
        for (std::size_t j = 0; j < 3; ++j) {
          // Row vector times matrix, with the translation in elements 12 to 14. The result goes to
          // q because every output component needs all three old ones.
          q[j] = p[0] * r[j] + p[1] * r[4 + j] + p[2] * r[8 + j] + r[12 + j];
        }
        p = q;
      }
      widen(box.min, box.max, p);
    }
  }
  return box;
}

std::vector<kvq_physics::Vec3> load_crp_bounds_into_body(const car::CarFiles& files) {
  crp::CrpFileBudget budget(files.crp_bytes.size());
  auto sets = crp::read_crp_entry_geometry(files.crp.levels, files.crp_bytes,
                                           crp::tag_code("BndP"), &budget);
  if (!sets) return {};
  const auto switches = default_switches(files);
  std::vector<kvq_physics::Vec3> out;
  for (const crp::CrpPointSet& set : *sets) {
    if (!switch_passes(switches, set.header[0], set.header[4])) continue;
    for (const auto& p : set.points) out.push_back({p[0], p[1], p[2]});
  }
  kvq_physics::frame::sort_bound_points(out);
  return out;
}

void car_base_part_bounds(std::span<const std::uint8_t> crp_bytes,
                          std::span<const crp::CrpEntry> entries, Vec3 new_min, Vec3 new_max,
                          Vec3& run_min, Vec3& run_max, std::vector<PointXZ>& points,
                          crp::CrpFileBudget* file_budget) {
  // The box is merged before any early return, so it grows even when the article yields no
  // footprint.
  for (std::size_t j = 0; j < 3; ++j) {
    if (new_min[j] < run_min[j]) run_min[j] = new_min[j];
    if (new_max[j] > run_max[j]) run_max[j] = new_max[j];
  }
  const crp::CrpEntry* base_entry = crp::first_tag(entries, crp::tag_code("Base"));
  if (!base_entry) return;
  auto base = crp::crp_entry_data(*base_entry, crp_bytes);
  if (!base) return;
  // The 32-bit word at byte 8 is the first record's index: 3 gives 108 + 36 = 144. The sum is done
  // in 64 bits so a huge index can't wrap past the size check below.
  const std::uint64_t at =
      base->size() < 12 ? 108 : 108 + 12 * std::uint64_t{le_u32(*base, 8)};
  if (base->size() < at + 2) return;
  const std::uint16_t level = le_u16(*base, at);
  // A level of 0xFFFF takes the first vertex entry of any level.
  const crp::CrpEntry* vt =
      first_part(entries, crp::part_code("vt"),
                 level == kAnyLevel ? std::nullopt : std::optional<std::uint16_t>(level));
  if (!vt) return;
  auto data = crp::crp_entry_data(*vt, crp_bytes);
  if (!data) return;
  const std::uint64_t n = data->size() / kPointSize;
  // A null budget means the read is not charged.
  if (file_budget && !file_budget->take(n * kPointSize + crp::kCrpRecordCost, "CRP footprint")) {
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t p = static_cast<std::size_t>(i * kPointSize);
    // Only x and z are kept, and no transform is applied.
    points.push_back({le_f32(*data, p), le_f32(*data, p + 8)});
  }
}

}  // namespace kvq_game::world::car_model::part_bounds
