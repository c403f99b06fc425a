#pragma once

// The menus' garage, dealer, used-car and quick-fix callbacks over the
// career session: each change goes through the career's economy rules and
// is saved to the profile at once; a refusal changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_flow::garage {

// The cars of the garage list (the usable ones).
std::uint64_t garage_list_size(const state::AppState& app);
// Per garage car: 1 when it is listed for sale, else 0.
std::vector<std::uint32_t> garage_sale_fields(const state::AppState& app);
// The selected garage car off the market: no asking price, no offer.
void clear_sale_fields(state::AppState& app);
// The ticked repair groups of the selected garage car, in the given order;
// false, changing nothing, when their cost is above the money.
bool quick_fix(state::AppState& app, const std::vector<std::string>& groups);
// SAVESETTINGS, LOADSETTINGS, DEFAULTSETTINGS on the selected garage car.
void car_setup_action(state::AppState& app, std::string_view name);
// None on success, else the career's refusal text.
std::optional<std::string> buy_dealer_car(state::AppState& app);
std::optional<std::string> buy_used_car(state::AppState& app);
std::uint64_t used_car_count(const state::AppState& app);

}  // namespace open_driftmoor::app::fe_flow::garage
