#pragma once

// The list builders and screen-row services the program installs: the
// controller names, the parts shop's lists and buttons and the network
// lists' rows.

#include <memory>

#include "kvq_formats/fe_strings.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_rows.hpp"

namespace open_driftmoor::app::fe_lists::builders {

// The screen's string tables, else the start's.
const kvq_formats::fe_strings::FeStringTables& fe_texts(const state::AppState& app);

std::unique_ptr<ListBuilders> program_list_builders();
// The shop's side of the screen rows; stateless, the shop's state is the app's.
fe_rows::RowServices& shop_row_services();

}  // namespace open_driftmoor::app::fe_lists::builders
