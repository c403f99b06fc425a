#pragma once

// The parts shop screen's own state: its shopping and repair lists, the
// garage car each was made for and the selected rows of its lists. One
// instance lives in the front end's state, created empty.

#include <cstdint>
#include <vector>

#include "kvq_game/career/shop.hpp"

namespace open_driftmoor::app::shop {

using kvq_game::career::shop::RepairItem;
using kvq_game::career::shop::ShoppingItem;

// The garage car a list was made for; no car matches only no car.
struct ListKey {
  bool has_car = false;
  std::uint64_t car = 0;
  friend bool operator==(const ListKey&, const ListKey&) = default;
};

struct RowSelection {
  bool active = false;
  std::uint64_t row = 0;
  friend bool operator==(const RowSelection&, const RowSelection&) = default;
};

struct PartsShopState {
  ListKey shopping_key;
  RowSelection shopping_selection;  // Parts.ShoppingList
  ListKey repair_key;
  RowSelection damage_selection;    // Parts.OwnedDamageRepairList
  RowSelection repair_selection;    // Parts.RepairShoppingList
  RowSelection install_selection;   // Parts.InstallList
  std::vector<ShoppingItem> shopping_list;
  std::vector<RepairItem> repair_list;
  friend bool operator==(const PartsShopState&, const PartsShopState&) = default;
};

}  // namespace open_driftmoor::app::shop
