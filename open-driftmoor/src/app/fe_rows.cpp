/*
 * Sets the hidden, disabled and checkbox states of named elements on the current front-end screen
 * from the career session, the race set-up and the shop services. refresh_fe_rows is the full
 * pass; the refresh functions it calls here look up fixed element names or checkboxes, work out
 * their marks afresh from the present state and do nothing when no screen is open. run_shop_button
 * goes the other way: it carries out a shop action and then refreshes the lists and buttons that
 * depend on it.
 */
#include "open_driftmoor/app/fe_rows.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::fe_rows");

namespace open_driftmoor::app::fe_rows {
namespace {

using state::AppState;
namespace lb = kvq_game::layout::buttons;
namespace ls = kvq_game::layout::state;

// A mark left alone.
constexpr std::optional<bool> kKeep = std::nullopt;

struct Marks {
  // An empty mark leaves that state of the element untouched, which differs from false: false
  // shows or enables it.
  std::optional<bool> hidden;
  std::optional<bool> disabled;
};

// Every element of each name gets its marks, the hidden one first.
template <std::size_t N>
bool mark_names(AppState& app, const std::array<std::string_view, N>& names, const std::array<Marks, N>& marks) {
  auto& screen = *app.fe.fe_screen;
  // The second value of each match is the position in names, so names and marks have to be listed
  // in the same order; the compiler checks only that their lengths agree.
  const auto found = lb::find_elements_by_name(screen, names);
  for (const auto& [index, which] : found) {
    const auto& m = marks[which];
    if (m.hidden) ls::set_element_hidden(screen, index, *m.hidden);
    if (m.disabled) ls::set_element_disabled(screen, index, *m.disabled);
  }
  return !found.empty();
}

bool screen_named(const AppState& app, std::string_view name) {
  return app.fe.fe_screen_name && *app.fe.fe_screen_name == name;
}

// An index past the end selects the last car, and null means an empty garage. app.career has to be
// set whenever the garage holds a car.
const kvq_game::career::record::OwnedCar* clamped_car(const career_ui::CareerSession& s, const AppState& app) {
  const auto& garage = s.career.garage;
  if (garage.empty()) return nullptr;
  return &garage[std::min(app.career->selected_garage_index(), garage.size() - 1)];
}

struct Category {
  std::string_view name;
  std::uint16_t kind;  // 0: the overall bar
};
// OVERALL has to stay last, because repair_bar_shown ends its search one entry early to leave it
// out. The bar names and shown flags in refresh_part_rows follow this order too.
constexpr std::array<Category, 10> kCategories{{
    {"ENGINE", 1}, {"BRAKES", 2}, {"TRANSMISSION", 3}, {"SUSPENSION", 4}, {"SHOCKS", 5},
    {"BODYWORK", 6}, {"SWAYBARS", 8}, {"TIRES", 9}, {"COSMETIC", 10}, {"OVERALL", 0},
}};

}  // namespace

RowServices& null_row_services() {
  static RowServices services;
  return services;
}

void refresh_fe_rows(AppState& app, RowServices& services) {
  if (!app.fe.fe_screen) return;
  // fe.services has to be set while a screen is open. It is separate from the services parameter,
  // which supplies the shop states and fills the lists.
  auto& s = *app.fe.services;
  s.refresh_chronicle_pictures(app);
  s.refresh_track_list_pictures(app);
  s.refresh_chronicle_icons(app);
  s.refresh_model_buttons(app);
  refresh_part_rows(app);
  refresh_used_car_panels(app, services);
  refresh_garage_buttons(app);
  refresh_gear_ratio_panel(app);
  refresh_laps_selector(app);
  s.refresh_user_list_screen(app);
  // The shop states are bound before the lists are filled from them.
  refresh_install_buttons(app, services);
  refresh_merged_list_rows(app);
  s.refresh_showcase_pictures(app);
  s.refresh_track_map_pictures(app);
  s.refresh_player_pictures(app);
  services.refresh_fe_lists(app);
  refresh_checkboxes(app, services);
}

void refresh_checkboxes(AppState& app, const RowServices& services) {
  if (!app.fe.fe_screen) return;
  auto& screen = *app.fe.fe_screen;
  constexpr std::string_view kQuickFix = "QUICKFIX.";
  const auto boxes = kvq_game::layout::busy::collect_checkbox_accessors(screen);
  if (boxes.empty()) return;
  const auto picks = services.quick_fix_picks(app);
  for (const auto& [index, accessor] : boxes) {
    std::uint8_t state = 2;  // none: the script's own state holds
    // QUICKFIX.BRAKES is looked up as BRAKES and gives 1 when picked and 0 when not; an accessor
    // without the prefix keeps 2.
    if (accessor.size() >= kQuickFix.size() && accessor.starts_with(kQuickFix))
      state = picks.contains(std::string_view(accessor).substr(kQuickFix.size())) ? 1 : 0;
    ls::set_checkbox_state(screen, index, state);
  }
}

void refresh_garage_buttons(AppState& app) {
  if (!app.fe.fe_screen || !screen_named(app, "garage")) return;
  const bool career_play = app.fe.fe_game_type == 4;
  const auto* session = fe_lists::career_session(app);
  const kvq_game::career::record::OwnedCar* car = nullptr;
  if (session != nullptr && app.career) {
    const auto i = app.career->selected_garage_index();
    // Unlike in clamped_car, an index past the end counts as no car here, which disables the
    // buttons that need one.
    if (i < session->career.garage.size()) car = &session->career.garage[i];
  }
  const bool has_car = car != nullptr;
  const bool for_sale = has_car && car->asking_price.has_value();
  const bool play_car = career_play && has_car;
  const bool loaded = career_play && session != nullptr;
  static constexpr std::array<std::string_view, 10> kNames{
      "ID_CHOOSECARBOX", "ID_CARSETUP",   "ID_PAINTBUTTON",        "ID_SETTINGSBUTTON", "ID_USEDCARSBUTTON",
      "ID_NEWCARSBUTTON", "ID_PARTSBUTTON", "ID_REPAIRBUTTONGARAGE", "ID_REMOVEFMBUTTON", "ID_SELLCARBUTTON"};
  // Rows match kNames by position. The last two trade places: a career car with an asking price
  // shows ID_REMOVEFMBUTTON and hides ID_SELLCARBUTTON, and one without a price does the reverse.
  // With no car, or outside the career, the sell button is shown but disabled.
  const std::array<Marks, 10> marks{{
      {kKeep, !has_car},
      {kKeep, !has_car},
      {kKeep, !has_car},
      {kKeep, !has_car},
      {kKeep, !loaded},
      {kKeep, !loaded},
      {kKeep, !play_car},
      {kKeep, !play_car},
      {!(play_car && for_sale), false},
      {play_car && for_sale, !play_car},
  }};
  mark_names(app, kNames, marks);
}

// Answers true when there is nothing to judge by: no session, an unlisted category or an empty
// garage. Otherwise the bar shows only if a part on the car has the category's kind in the
// catalogue, so BRAKES needs one with part_type 2; a car without parts or an empty catalogue gives
// false.
bool repair_bar_shown(const AppState& app, std::string_view category) {
  const auto* session = fe_lists::career_session(app);
  if (session == nullptr) return true;
  const auto it = std::find_if(kCategories.begin(), kCategories.end() - 1,
                               [&](const Category& c) { return c.name == category; });
  if (it == kCategories.end() - 1) return true;
  const auto* car = clamped_car(*session, app);
  if (car == nullptr) return true;
  const auto& parts = session->catalogues.parts;
  if (car->parts.empty() || parts.empty()) return false;
  return std::any_of(car->parts.begin(), car->parts.end(), [&](std::int16_t id) {
    return std::any_of(parts.begin(), parts.end(), [&](const auto& p) {
      // The car's id is signed; the cast compares it by bit pattern, so -1 matches a part_id of
      // 65535.
      return p.part_id == static_cast<std::uint16_t>(id) && p.part_type == it->kind;
    });
  });
}

void refresh_part_rows(AppState& app) {
  if (!app.fe.fe_screen) return;
  // ENGINE becomes ID_BARENGINE. kNames below holds views into these strings, so they have to be
  // static and built before it.
  static const std::array<std::string, 10> kBarNames = [] {
    std::array<std::string, 10> out;
    for (std::size_t i = 0; i < kCategories.size(); ++i) out[i] = "ID_BAR" + std::string(kCategories[i].name);
    return out;
  }();
  static const std::array<std::string_view, 10> kNames = [] {
    std::array<std::string_view, 10> out;
    for (std::size_t i = 0; i < kBarNames.size(); ++i) out[i] = kBarNames[i];
    return out;
  }();
  auto& screen = *app.fe.fe_screen;
  const auto found = lb::find_elements_by_name(screen, kNames);
  if (found.empty()) return;
  std::array<bool, 10> shown{};
  std::vector<std::string_view> hidden;
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    shown[i] = kCategories[i].kind == 0 || repair_bar_shown(app, kCategories[i].name);
    if (!shown[i]) hidden.push_back(kCategories[i].name);
  }
  std::string list;
  for (const auto name : hidden) list.append(list.empty() ? "" : ",").append(name);
  KVQ_DEBUG("repair bars", field("hidden", list));
  for (const auto& [index, which] : found) ls::set_element_hidden(screen, index, !shown[which]);
}

void refresh_laps_selector(AppState& app) {
  if (!app.fe.fe_screen || !app.race_setup) return;
  static constexpr std::array<std::string_view, 1> kNames{"ID_LAPSSELECTOR"};
  auto& screen = *app.fe.fe_screen;
  const auto found = lb::find_elements_by_name(screen, kNames);
  if (found.empty()) return;
  const auto& s = *app.race_setup;
  std::uint64_t track = s.race_track;
  // In game type 2, knockout_race 0 keeps the set-up's own track, and a higher number takes the
  // track of that entry in knockout_races; an entry past the end gives track 0.
  if (app.fe.fe_game_type == 2 && s.knockout_race != 0)
    track = s.knockout_race < s.knockout_races.size() ? s.knockout_races[s.knockout_race].track : 0;
  if (track >= s.tracks.size()) track = 0;
  const std::string name = s.tracks.empty() ? std::string() : s.tracks[track];
  const auto records = kvq_game::career::track_records::find_track_records(app.track_records, name);
  // Only the first match is set, and it is disabled when the track has no records or records of
  // kind 0.
  ls::set_element_disabled(screen, found.front().first, !records || records->kind == 0);
}

// A true result also means there is a session, which refresh_install_buttons relies on when it
// reads the garage.
bool on_car_work_screen(const AppState& app) {
  if (fe_lists::career_session(app) == nullptr || !app.fe.fe_screen_name) return false;
  const auto& name = *app.fe.fe_screen_name;
  // The longest accepted name, advancedrepair, has 14 letters, so this limit turns none of them
  // away. Case is ignored below, while screen_named compares exactly.
  if (name.size() >= 16) return false;
  using kvq_base::ascii::iequals;
  return iequals(name, "advancedrepair") || iequals(name, "carsetup") || iequals(name, "parts");
}

void refresh_install_buttons(AppState& app, RowServices& services) {
  if (!app.fe.fe_screen) return;
  const auto* session = fe_lists::career_session(app);
  if (on_car_work_screen(app)) {
    const auto& garage = session->career.garage;
    const std::size_t car = garage.empty() ? 0 : std::min(app.career->selected_garage_index(), garage.size() - 1);
    // With an empty garage the car index is 0 but names no car; the last argument tells the two
    // cases apart.
    services.bind_shop_states(app, car, garage.empty());
    services.refresh_shop_buttons(app);
  }
  static constexpr std::array<std::string_view, 3> kNames{"ID_PARTSDESC", "ID_INSTALLBUTTON", "ID_UNINSTALLBUTTON"};
  const auto found = lb::find_elements_by_name(*app.fe.fe_screen, kNames);
  if (found.empty()) return;
  const std::optional<std::uint8_t> row = session ? services.selected_install_part(app) : std::nullopt;
  std::array<Marks, 3> marks;
  // Without a selected part, ID_PARTSDESC and ID_UNINSTALLBUTTON are shown disabled; a value of 0
  // enables them, and any other value shows ID_INSTALLBUTTON in place of the uninstall button.
  if (!row) marks = {{{false, true}, {true, kKeep}, {false, true}}};
  else if (*row == 0) marks = {{{false, false}, {true, kKeep}, {false, false}}};
  else marks = {{{false, false}, {false, kKeep}, {true, false}}};
  mark_names(app, kNames, marks);
}

void run_shop_button(AppState& app, std::string_view action, RowServices& services) {
  if (fe_lists::career_session(app) == nullptr) return;
  auto cursor = services.shop_cursor(app);
  const auto outcome = services.shop_button_action(app, action, cursor);
  // An action that isn't handled ends here: the local cursor is dropped and no list is refilled.
  if (outcome == ShopOutcome::NotHandled) return;
  services.set_shop_cursor(app, cursor);
  if (outcome == ShopOutcome::HandledWithNotice) fe_flow::show_fe_dialog(app, false, 810, 0, 2);
  services.refresh_fe_lists(app);
  // Comes last, so the selected part is asked for after the lists are refilled.
  refresh_install_buttons(app, services);
}

void refresh_used_car_panels(AppState& app, const RowServices& services) {
  if (!app.fe.fe_screen) return;
  static constexpr std::array<std::string_view, 9> kNames{
      "ID_SHOWPARTSBUTTON", "ID_SHOWDAMAGEBUTTON", "ID_USEDCARDAMAGEPANEL", "ID_PARTSPANEL",   "ID_PARTSBOX",
      "ID_Used3DCar",       "ID_GREYRECT",         "ID_TESTDRIVEUSEDBUTTON", "ID_BUYUSEDBUTTON"};
  const auto* session = fe_lists::career_session(app);
  const bool market = session != nullptr && !session->career.market.empty();
  // There are three layouts. With no market cars the damage panel stays up and the test-drive and
  // buy buttons are disabled. With cars, either the damage panel shows with the button to the
  // parts, or the parts panel shows with the button back to the damage. ID_Used3DCar and
  // ID_GREYRECT are hidden in all three.
  std::array<Marks, 9> marks;
  if (!market) {
    marks = {{{true, true}, {true, kKeep}, {false, kKeep}, {true, kKeep}, {true, kKeep}, {true, kKeep}, {true, kKeep},
              {false, true}, {false, true}}};
  } else if (!services.used_car_parts_view(app)) {
    marks = {{{false, false}, {true, kKeep}, {false, kKeep}, {true, kKeep}, {true, kKeep}, {true, kKeep},
              {true, kKeep}, {false, false}, {false, false}}};
  } else {
    marks = {{{true, kKeep}, {false, false}, {true, kKeep}, {false, kKeep}, {false, kKeep}, {true, kKeep},
              {true, kKeep}, {false, false}, {false, false}}};
  }
  mark_names(app, kNames, marks);
}

void refresh_merged_list_rows(AppState& app) {
  if (!app.fe.fe_screen) return;
  // The stored choice is renewed only while merged_changed is set, and becomes true when a session
  // has at least one usable garage car. The flag itself isn't cleared here.
  if (app.race_setup && app.race_setup->merged_changed)
    app.race_setup->owned_car_selected =
        fe_lists::career_session(app) != nullptr && !fe_lists::usable_garage_cars(app).empty();
  static constexpr std::array<std::string_view, 2> kNames{"ID_MERGEDLISTCARSETUP", "ID_MERGEDLISTCOLOR"};
  // Exactly one of the two is shown; without a race set-up it is ID_MERGEDLISTCOLOR.
  std::array<Marks, 2> marks{{{true, kKeep}, {false, kKeep}}};
  if (app.race_setup) {
    const bool owned = app.race_setup->owned_car_selected;
    marks = {{{!owned, kKeep}, {owned, kKeep}}};
  }
  mark_names(app, kNames, marks);
}

void refresh_gear_ratio_panel(AppState& app) {
  if (!app.fe.fe_screen || !screen_named(app, "carsetup")) return;
  // Stays false, which hides the panel, when the session, the car or its catalogue entry is
  // missing; otherwise the entry's text_id has to be 504.
  bool shown = false;
  if (const auto* session = fe_lists::career_session(app)) {
    if (const auto* car = clamped_car(*session, app)) {
      const auto& cars = session->catalogues.cars;
      const auto it = std::find_if(cars.begin(), cars.end(), [&](const auto& e) { return e.car_id == car->car_id; });
      shown = it != cars.end() && it->text_id == 504;
    }
  }
  static constexpr std::array<std::string_view, 1> kNames{"ID_GEARRATIOPANEL"};
  mark_names(app, kNames, std::array<Marks, 1>{{{!shown, kKeep}}});
}

}  // namespace open_driftmoor::app::fe_rows

namespace open_driftmoor::app::fe {
// These members forward to the functions above. Those that need shop data pass shop_row_services,
// whereas refresh_fe_rows works with the services its caller hands in.
void FeServices::refresh_checkboxes(state::AppState& app) {
  fe_rows::refresh_checkboxes(app, fe_lists::builders::shop_row_services());
}
void FeServices::refresh_part_rows(state::AppState& app) { fe_rows::refresh_part_rows(app); }
void FeServices::refresh_used_car_panels(state::AppState& app) {
  fe_rows::refresh_used_car_panels(app, fe_lists::builders::shop_row_services());
}
void FeServices::refresh_garage_buttons(state::AppState& app) { fe_rows::refresh_garage_buttons(app); }
void FeServices::refresh_gear_ratio_panel(state::AppState& app) { fe_rows::refresh_gear_ratio_panel(app); }
void FeServices::refresh_laps_selector(state::AppState& app) { fe_rows::refresh_laps_selector(app); }
void FeServices::refresh_install_buttons(state::AppState& app) {
  fe_rows::refresh_install_buttons(app, fe_lists::builders::shop_row_services());
}
void FeServices::refresh_merged_list_rows(state::AppState& app) { fe_rows::refresh_merged_list_rows(app); }
}  // namespace open_driftmoor::app::fe
