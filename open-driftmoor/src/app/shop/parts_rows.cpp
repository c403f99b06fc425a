/*
 * Turns a list of parts into display rows: each part gets a row holding its name and either its
 * condition or its price, and a heading goes in wherever the heading text changes. The header
 * tracker carries state from one part to the next, so the result depends on the order of the
 * input. Row and part-index lists grow in step, which lets a row number lead back to a part.
 * Separately, a fixed table maps repair group names to category numbers.
 */
#include "open_driftmoor/app/shop/parts_rows.hpp"

#include <array>
#include <utility>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"

namespace open_driftmoor::app::shop::parts_rows {
namespace {

namespace cat = kvq_game::career::catalogues;
using fe_lists::HeadingItem;
using fe_lists::RowItem;
using fe_lists::track_records::ListCell;

struct RepairGroup {
  std::string_view name;
  std::span<const std::int16_t> categories;
};
// The groups below are slices of this array by position, so its order matters: subspan(5, 2) gives
// BODYWORK categories 6 and 7.
constexpr std::array<std::int16_t, 10> kAllRepairCategories{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr std::array<RepairGroup, 10> kRepairGroups{{
    {"ENGINE", std::span(kAllRepairCategories).subspan(0, 1)},
    {"BRAKES", std::span(kAllRepairCategories).subspan(1, 1)},
    {"TRANSMISSION", std::span(kAllRepairCategories).subspan(2, 1)},
    {"SUSPENSION", std::span(kAllRepairCategories).subspan(3, 1)},
    {"SHOCKS", std::span(kAllRepairCategories).subspan(4, 1)},
    {"BODYWORK", std::span(kAllRepairCategories).subspan(5, 2)},
    {"SWAYBARS", std::span(kAllRepairCategories).subspan(7, 1)},
    {"TIRES", std::span(kAllRepairCategories).subspan(8, 1)},
    {"COSMETIC", std::span(kAllRepairCategories).subspan(9, 1)},
    {"OVERALL", std::span(kAllRepairCategories)},
}};

}  // namespace

// Categories 1 to 5 map to 2554 to 2558. Categories 6 and 7 share 2559, so neighbouring parts of
// those two fall under one heading.
std::optional<std::uint32_t> category_header_text_id(std::int16_t category) {
  if (category >= 1 && category <= 5) return 2553u + static_cast<std::uint32_t>(category);
  switch (category) {
    case 6:
    case 7: return 2559u;
    case 8: return 2560u;
    case 9: return 2561u;
    case 10: return 2562u;
    default: return std::nullopt;
  }
}

// An empty result means no new heading, while 0 asks for a blank one. From a fresh tracker,
// categories 1, 1, 6, 7, 12 give 2554, nothing, 2559, nothing, 0; a further unknown category gives
// nothing. Call it once per part, in list order, since each call overwrites the remembered
// heading.
std::optional<std::uint32_t> CategoryHeaders::before(std::int16_t category) {
  const auto id = category_header_text_id(category);
  std::optional<std::uint32_t> out;
  if (id && (first_ || !previous_ || *previous_ != *id)) out = *id;
  if (!id && (first_ || previous_)) out = 0u;
  first_ = false;
  previous_ = id;
  return out;
}

std::string text_or_empty(const FeStringTables& texts, std::uint32_t id) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(texts, id);
  return t ? std::string(*t) : std::string();
}

std::string part_name_text(const PartRecord& part, const FeStringTables& texts) {
  std::string out(cat::part_label(part));
  out += ' ';
  out += text_or_empty(texts, cat::part_name_text_id(part));
  return out;
}

// Every pointer in parts must be non-null, as each is dereferenced. The car index matters only to
// the damage column; prices depend on career.year instead.
PartsListRows parts_list_rows(std::span<const PartRecord* const> parts, const Career& career, std::size_t car,
                              const FeStringTables& texts, Column column) {
  PartsListRows out;
  CategoryHeaders headers;
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const PartRecord& part = *parts[j];
    if (const auto id = headers.before(cat::part_category(part))) {
      out.rows.emplace_back(HeadingItem{*id == 0 ? std::string() : text_or_empty(texts, *id), 0});
      // A heading records the index of the part right after it, keeping both lists the same
      // length.
      out.parts.push_back(j);
    }
    RowItem row;
    if (column == Column::Damage) {
      const float state = kvq_game::career::economy::part_state_of(career, car, part);
      row.row.cells = {
          ListCell{"", text_or_empty(texts, cat::part_name_text_id(part)), 3.0f},
          ListCell{"ID_DAMAGEPOS", std::to_string(kvq_game::career::shop::whole(state)) + " %", 3.0f}};
    } else {
      row.row.cells = {ListCell{"", part_name_text(part, texts), 3.0f},
                       ListCell{"ID_PRICEPOS",
                                std::to_string(kvq_game::career::shop::part_price_in_year(part, career.year)),
                                -4.0f}};
    }
    out.rows.emplace_back(std::move(row));
    out.parts.push_back(j);
  }
  return out;
}

// The match is exact and case-sensitive. The returned span points into static storage, so it stays
// valid after the call.
std::optional<std::span<const std::int16_t>> repair_group_categories(std::string_view name) {
  for (const auto& g : kRepairGroups)
    if (g.name == name) return g.categories;
  return std::nullopt;
}

}  // namespace open_driftmoor::app::shop::parts_rows
