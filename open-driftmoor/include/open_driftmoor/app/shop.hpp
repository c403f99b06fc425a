#pragma once

// The parts shop screen: the rows of its five lists with the item behind
// each row, its ten buttons, the clicks on its rows and its twelve
// callbacks. The money rules are the career's shop rules; this keeps the
// screen's lists in line with what they change. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_game/career/shop.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/shop/parts_shop_state.hpp"

namespace open_driftmoor::app::shop {

using kvq_formats::fe_strings::FeStringTables;
using kvq_game::career::catalogues::GameCatalogues;
using kvq_game::career::record::Career;
using kvq_game::career::shop::InstallEntry;

// The career as the shop sees it: the front end's selected garage index
// stands for the last car when past the end.
struct ShopCareer {
  const Career& career;
  const GameCatalogues& catalogues;
  std::size_t selected = 0;
};
std::optional<std::size_t> current_car(const Career& career, std::size_t selected);
// The shopping and repair lists bound to the car (none: an empty garage):
// lists and selections made for another car are dropped.
void rekey_lists(PartsShopState& shop, std::optional<std::size_t> car);

// Parts.AllParts row references.
struct TitleRow {
  friend bool operator==(const TitleRow&, const TitleRow&) = default;
};
struct CategoryRow {
  friend bool operator==(const CategoryRow&, const CategoryRow&) = default;
};
struct CataloguePartRow {
  std::int16_t part_id = 0;
  friend bool operator==(const CataloguePartRow&, const CataloguePartRow&) = default;
};
struct SpareRow {
  std::size_t spare = 0;
  friend bool operator==(const SpareRow&, const SpareRow&) = default;
};
using ShopRowRef = std::variant<TitleRow, CategoryRow, CataloguePartRow, SpareRow>;

template <class Ref>
struct ShopListRows {
  std::vector<fe_lists::ListItem> entries;
  std::vector<Ref> refs;  // one per entry; a header's is the next item's
};

// Section flags: low byte the catalogue section open, high byte the spares.
std::optional<ShopListRows<ShopRowRef>> build_parts_shop_rows(const ShopCareer& c, const FeStringTables& texts,
                                                              std::uint16_t sections);
ShopListRows<std::int16_t> build_damage_repair_rows(const ShopCareer& c, const FeStringTables& texts);
ShopListRows<std::size_t> build_shopping_list_rows(const PartsShopState& shop, const ShopCareer& c,
                                                   const FeStringTables& texts);
ShopListRows<std::size_t> build_repair_list_rows(const PartsShopState& shop, const ShopCareer& c,
                                                 const FeStringTables& texts);
ShopListRows<InstallEntry> build_install_list_rows(const ShopCareer& c, const FeStringTables& texts);

void refresh_shop_buttons(const PartsShopState& shop, const ShopCareer& c, const FeStringTables& texts,
                          std::uint16_t sections, std::optional<std::uint64_t> selection,
                          kvq_game::layout::screen::Screen& screen);

// True for the four selectable lists, even when nothing was selected.
bool select_shop_list_row(PartsShopState& shop, const ShopCareer* c, const FeStringTables& texts,
                          std::string_view list, std::uint64_t row);

enum class ShopOutcome : std::uint8_t { Handled = 0, Refused = 1, NotShopAction = 2 };

ShopOutcome run_shop_action(PartsShopState& shop, Career& career, const GameCatalogues& catalogues,
                            std::size_t selected, const FeStringTables& texts, std::uint16_t sections,
                            std::optional<std::uint64_t>& selection, std::string_view callback);

std::optional<InstallEntry> selected_install_entry(const PartsShopState& shop, const ShopCareer& c,
                                                   const FeStringTables& texts);

}  // namespace open_driftmoor::app::shop
