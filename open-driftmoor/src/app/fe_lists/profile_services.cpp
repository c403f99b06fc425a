/*
 * Connects the profile code to the running program: it reads settings out of AppState and puts
 * loaded ones back. Getters return nullopt when the part they read is absent, and setters write to
 * AppState, the career session or the stored address history. The class has no fields, so one
 * shared object serves all callers.
 */
#include "open_driftmoor/app/fe_lists/profile_services.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_flow/career_callbacks.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace open_driftmoor::app::fe_lists {
namespace {

using state::AppState;
namespace ss = kvq_game::career::sav_settings;
using kvq_game::career::standings::KnockoutSeries;

class ProgramProfileServices final : public profile::ProfileServices {
 public:
  std::optional<std::pair<std::vector<std::string>, std::int32_t>> network_names(const AppState&) const override {
    auto stored = netplay::lobby::stored_address_history();
    if (!stored) return std::nullopt;
    return std::pair{std::move(stored->first), static_cast<std::int32_t>(stored->second)};
  }
  void set_network_name(AppState& app, const std::vector<std::string>& names, std::size_t index) override {
    // Clamped before the cast, since a larger index would wrap: 4294967296 would turn into 0.
    const auto i = static_cast<std::uint32_t>(std::min<std::size_t>(index, std::numeric_limits<std::uint32_t>::max()));
    netplay::lobby::set_address_history(names, i);
    // An open browser shows the history it was opened with: it takes the new one.
    if (app.fe.lan_browser) {
      app.fe.lan_browser->history = names;
      app.fe.lan_browser->history_index = i;
    }
  }

  // Nullopt without an open screen, because the dead zone table is looked up through it.
  std::optional<std::array<ss::AxisBounds, 8>> screen_dead_zones(const AppState& app) const override {
    if (!app.fe.fe_screen) return std::nullopt;
    const auto& table = kvq_game::layout::deadzone::current_table(*app.fe.fe_screen);
    std::array<ss::AxisBounds, 8> out;
    // The table is flat, with two bounds for each axis: axis 3 takes entries 6 and 7, and the
    // eight axes use entries 0 to 15.
    for (std::size_t axis = 0; axis < out.size(); ++axis)
      out[axis] = ss::AxisBounds{table.bounds[axis * 2], table.bounds[axis * 2 + 1]};
    return out;
  }

  std::optional<KnockoutSeries> live_knockout_record(const AppState& app) const override {
    if (!app.knockout) return std::nullopt;
    // The caller gets a copy of the series, so changes to it reach the live one only through
    // set_live_knockout.
    return app.knockout->series;
  }
  void set_live_knockout(AppState& app, const std::optional<KnockoutSeries>& record) override {
    // No record ends the knockout altogether, dropping what is kept beside the series too.
    if (!record) {
      app.knockout.reset();
      return;
    }
    // The tracks and the status text beside a live series stay.
    if (!app.knockout) app.knockout.emplace();
    app.knockout->series = *record;
  }

  std::optional<std::vector<kvq_formats::sav::SavCarRecord>> live_opponent_cars(const AppState& app) const override {
    return app.live_opponent_cars;
  }
  void set_live_opponent_cars(AppState& app, const std::vector<kvq_formats::sav::SavCarRecord>& cars) override {
    app.live_opponent_cars = cars;
  }

  // Selects the tournament in the session as well as returning its place. Nullopt means there is
  // no career session or nothing matched the record.
  std::optional<std::uint64_t> restore_tournament_selection(AppState& app, const ss::ProfileSettings& record) override {
    auto* session = career_session(app);
    if (session == nullptr) return std::nullopt;
    // The remaining-track key is the event index as a float's bits; a
    // profile's odd float (negative, huge, not a number) names no event.
    const float key = std::bit_cast<float>(record.tournament_words[1]);
    // Converting an out-of-range float to an integer with static_cast is undefined behaviour,
    // hence the saturating cast.
    const auto event = kvq_base::saturating_cast<std::size_t>(key);
    const auto at = career_ui::select_tournament_by_catalogue_index(*session, record.tournament_words[0], event);
    if (!at) return std::nullopt;
    return static_cast<std::uint64_t>(*at);
  }

  void rebuild_race_lists(AppState& app, std::uint32_t year) override {
    fe_flow::career_menu::rebuild_race_lists(app, year);
  }
  std::optional<std::size_t> first_connected_controller(const AppState& app) const override {
    if (!app.pads) return std::nullopt;
    const auto pads = controllers::pad_entries(*app.pads);
    // The index counts all the pads, including those passed over: if pad 0 lacks the standard
    // mapping and pad 1 has it, the result is 1.
    for (std::size_t i = 0; i < pads.size(); ++i)
      if (pads[i].standard_mapping) return i;
    return std::nullopt;
  }
  bool binding_rows_are_factory(const AppState& app) const override {
    return controllers::bindings_are_keyboard_defaults(app.input);
  }
  void set_factory_keyboard_rows(AppState& app, std::size_t controller) override {
    // With no pad system the defaults are still set, from an empty pad list.
    const auto pads = app.pads ? controllers::pad_entries(*app.pads) : std::vector<controllers::PadEntry>{};
    controllers::default_controller_bindings(app.binding_rows, app.input, pads, 1,
                                             static_cast<std::uint32_t>(controller));
  }
};

}  // namespace

// Built on first use and kept until the program ends; the caller only borrows it.
profile::ProfileServices& program_profile_services() {
  static ProgramProfileServices services;
  return services;
}

}  // namespace open_driftmoor::app::fe_lists
