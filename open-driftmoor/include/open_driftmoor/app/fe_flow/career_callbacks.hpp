#pragma once

// The menus' career callbacks over the career session: the garage, dealer,
// used-car and quick-fix actions, the factory prize car, the career's
// one-time visits, and the random knockout of the race set-up. Each change
// goes through the career's rules and is saved to the profile at once; a
// refusal changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_flow::career_menu {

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

// The finished factory stage's prize car, into the garage; its id.
std::optional<std::uint16_t> accept_factory_prize_car(state::AppState& app);
// The career's introduction to the eras was shown (read, then marked).
bool career_first_visit_done(const state::AppState& app);
void mark_career_visited(state::AppState& app);
// Every factory-driver mission passed.
bool factory_events_done(const state::AppState& app);
// The race set-up's seven knockout races drawn from the seed.
// The three race SETTYPE names: the set-up's choices and track slots reset,
// its paint set the catalogue's first car's first.
void reset_race_setup_for_type(state::AppState& app);
// The set-up's track and car lists for the game type, in the career's year
// (1950 without a career).
void rebuild_setup_lists(state::AppState& app);
// A profile's car lists: the set-up in use (the front end's, else the
// parked one; none: nothing) rebuilds its track and car lists for the game
// type and its second car list, all for the year.
void rebuild_race_lists(state::AppState& app, std::uint32_t year);
void pick_random_knockout(state::AppState& app, std::uint32_t seed);

}  // namespace open_driftmoor::app::fe_flow::career_menu
