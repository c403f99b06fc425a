#pragma once

// The garage's parts list rows (a header per run of one category, a row per
// part with its damage or its price) and the repair groups' categories.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::shop::parts_rows {

using kvq_formats::fe_strings::FeStringTables;
using kvq_game::career::catalogues::PartRecord;
using kvq_game::career::record::Career;

// The FE text of a category's header: 2554-2558 for 1-5, 2559 for 6 and 7,
// then 2560-2562; none for any other category.
std::optional<std::uint32_t> category_header_text_id(std::int16_t category);

// Walks items in order and says which need a header before them.
class CategoryHeaders {
 public:
  // The header's text id (0 for an empty header) when one goes before an
  // item of this category.
  std::optional<std::uint32_t> before(std::int16_t category);

 private:
  bool first_ = true;
  std::optional<std::uint32_t> previous_;
};

// The text of a front-end id; empty when the tables lack it.
std::string text_or_empty(const FeStringTables& texts, std::uint32_t id);
// The part's label, a space and its name text.
std::string part_name_text(const PartRecord& part, const FeStringTables& texts);

enum class Column : std::uint8_t { Damage, Price };

struct PartsListRows {
  std::vector<fe_lists::ListItem> rows;
  std::vector<std::size_t> parts;  // per row, the index of its part in the input
};

PartsListRows parts_list_rows(std::span<const PartRecord* const> parts, const Career& career, std::size_t car,
                              const FeStringTables& texts, Column column);

// The categories a repair group covers; none for any other name (exact bytes).
std::optional<std::span<const std::int16_t>> repair_group_categories(std::string_view name);

}  // namespace open_driftmoor::app::shop::parts_rows
