#pragma once

// The operations the layout scripts' actions call that later parts build:
// the account and network actions, the parts shop, the career's garage,
// market, repairs, set-ups, prize cars and profiles, the test drives, the
// replays and the race overlay. Each does nothing (or finds nothing) by
// default; the parts that land override them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_platform/window.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::input {

using kvq_platform::window::ActiveLoop;

class CallbackServices {
 public:
  virtual ~CallbackServices() = default;

  // ---- network play ----
  // A network session or the LAN browser is open (app::net).
  virtual bool network_open(const state::AppState& app) const;
  virtual void fe_comms_account_action(state::AppState& app, std::string_view name, ActiveLoop* loop);
  virtual void fe_network_action(state::AppState& app, std::string_view name);
  // Puts the address first in the lobby's recent addresses; false without a lobby state.
  virtual bool remember_lobby_address(state::AppState&, std::string_view /*address*/) { return false; }

  // ---- the parts shop ----
  virtual void run_parts_action(state::AppState&, std::string_view /*name*/) {}

  // ---- the career ----
  // The cars the front end's garage list shows.
  virtual std::uint64_t garage_list_size(const state::AppState&) const { return 0; }
  // The first sale field of every garage car of the career.
  virtual std::vector<std::uint32_t> garage_sale_fields(const state::AppState&) const { return {}; }
  // The selected garage car's two sale fields set to 0.
  virtual void clear_sale_fields(state::AppState&) {}
  // The quick fix of the ticked categories (in their fixed order); false
  // when the career's money does not cover it.
  virtual bool quick_fix(state::AppState&, const std::vector<std::string>& /*categories*/) { return true; }
  // SAVESETTINGS, LOADSETTINGS, DEFAULTSETTINGS on the selected garage car.
  virtual void car_setup_action(state::AppState&, std::string_view /*name*/) {}
  // The factory prize car; its car id when accepted.
  virtual std::optional<std::uint16_t> accept_factory_prize_car(state::AppState&) { return std::nullopt; }
  virtual void save_profile(state::AppState&) {}
  // Buying on the dealer and used-car screens: none on success, else the error's text.
  virtual std::optional<std::string> buy_dealer_car(state::AppState&) { return std::string("no dealer car"); }
  virtual std::optional<std::string> buy_used_car(state::AppState&) { return std::string("no used car"); }
  virtual std::uint64_t used_car_count(const state::AppState&) const { return 0; }
  // The career's first-visit flag (read, then set) and its factory-driver events all done.
  virtual bool career_first_visit_done(const state::AppState&) const { return false; }
  virtual void mark_career_visited(state::AppState&) {}
  virtual bool factory_events_done(const state::AppState&) const { return false; }
  // The profile list and its operations.
  struct ProfileEntry {
    std::string name;
    std::uint8_t picture = 0;
    friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
  };
  virtual std::vector<ProfileEntry> list_profiles(const state::AppState&) const { return {}; }
  // The loaded profile's player name and picture; none without a career.
  virtual std::optional<ProfileEntry> career_player(const state::AppState&) const { return std::nullopt; }
  virtual bool load_profile(state::AppState&, const ProfileEntry&) { return false; }
  virtual bool profile_slot_exists(const state::AppState&, std::string_view /*name*/) const { return false; }
  virtual bool create_profile(state::AppState&, const ProfileEntry&) { return false; }
  virtual void apply_profile_options(state::AppState&) {}
  // The front end's parked event state forgets its carried-over event.
  virtual void clear_carried_event_mark(state::AppState&) {}
  virtual void refresh_car_lists(state::AppState&) {}

  // ---- race set-ups and option steps ----
  // The three race SETTYPE names: the set-up reset for the type's car.
  virtual void reset_race_setup_for_type(state::AppState&) {}
  // The set-up's track and car lists rebuilt for the game type.
  virtual void rebuild_setup_lists(state::AppState&) {}
  // A random knockout from the seed.
  virtual void pick_random_knockout(state::AppState&, std::uint32_t /*seed*/) {}
  // The wall clock the random knockout's seed is taken from.
  virtual std::chrono::system_clock::time_point wall_clock() const { return std::chrono::system_clock::now(); }
  virtual bool has_race_setup(const state::AppState&) const { return false; }
  virtual void reset_track_records(state::AppState&) {}
  virtual void default_controller_bindings(state::AppState&) {}
  // A combo box stepped through its accessor's values; true when it acted.
  virtual bool step_combo_box(state::AppState&, std::uint64_t /*element*/, std::uint64_t /*entry*/) { return false; }
  // A combo box moved to its next value, wrapping.
  virtual void advance_combo_box(state::AppState&, std::uint64_t /*element*/) {}
  // The combo's accessor has an item list, and it is empty.
  virtual bool combo_list_empty(const state::AppState&, std::uint64_t /*element*/) const { return false; }
  virtual void set_level_setting(state::AppState&, std::string_view /*accessor*/, float /*value*/) {}
  // A ranged level's current value and bounds; none for other names.
  struct LevelRange {
    std::int64_t value = 0, minimum = 0, maximum = 0;
  };
  virtual std::optional<LevelRange> level_setting_range(const state::AppState&, std::string_view /*name*/) const {
    return std::nullopt;
  }
  // The focused colour box's choice applied to its accessor.
  virtual void apply_colour_box_choice(state::AppState&) {}
  virtual void refresh_fe_rows(state::AppState&) {}

  // ---- test drives, replays and the race overlay ----
  virtual void start_test_drive(state::AppState&, std::uint32_t /*source*/, ActiveLoop*) {}
  virtual bool can_test_drive_garage_car(const state::AppState&) const { return false; }
  virtual void prepare_test_drive_car(state::AppState&) {}
  virtual void load_replay(state::AppState&, ActiveLoop*) {}
  virtual std::size_t replay_file_count(const state::AppState&) const { return 0; }
  // A release over the race overlay's hovered item; true when it took the click.
  virtual bool race_overlay_release(state::AppState&, ActiveLoop*) { return false; }
  // A press over the replay bar's buttons during playback; true when it took it.
  virtual bool replay_bar_press(state::AppState&) { return false; }
  // The enhancement panel's action.
  virtual void run_enhancement_panel_action(state::AppState&, std::string_view /*callback*/) {}
  // A 3D car element's view events.
  virtual void handle_3d_car_events(state::AppState&, std::uint64_t /*element*/) {}
};

}  // namespace open_driftmoor::app::input
