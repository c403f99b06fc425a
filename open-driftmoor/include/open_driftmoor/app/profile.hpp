#pragma once

// The profile's options both ways: the loaded profile's .sav applied to the
// live state (bindings, setting rows, cameras, race set-up, track slots,
// playlist, opponent cars, tournament and knockout), the live state copied
// back into the career's profile record, and the three companions that keep
// the front end consistent after a profile change. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_input/bindings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::profile {

using kvq_game::career::sav_settings::ProfileSettings;

// The 19 controller accessors a profile keeps bindings for, in their order.
extern const std::array<std::string_view, 19> kBindingAccessors;

// What the profile's options reach that other parts own; each does nothing
// (or knows nothing) by default.
class ProfileServices {
 public:
  virtual ~ProfileServices() = default;
  // The current network names and their selection.
  virtual std::optional<std::pair<std::vector<std::string>, std::int32_t>> network_names(
      const state::AppState&) const {
    return std::nullopt;
  }
  virtual void set_network_name(state::AppState&, const std::vector<std::string>& /*names*/, std::size_t /*index*/) {}
  // The music player's level (only called when one with a playlist runs).
  virtual void music_set_level(state::AppState&, std::uint8_t /*level*/) {}
  virtual void reopen_fe_sound(state::AppState&) {}
  // The current screen's dead zones of its current controller.
  virtual std::optional<std::array<kvq_game::career::sav_settings::AxisBounds, 8>> screen_dead_zones(
      const state::AppState&) const {
    return std::nullopt;
  }
  // The knockout series, opponent cars and tournament selection in their
  // save forms.
  virtual std::optional<kvq_game::career::standings::KnockoutSeries> live_knockout_record(
      const state::AppState&) const {
    return std::nullopt;
  }
  virtual void set_live_knockout(state::AppState&, const std::optional<kvq_game::career::standings::KnockoutSeries>&) {}
  virtual std::optional<std::vector<kvq_formats::sav::SavCarRecord>> live_opponent_cars(const state::AppState&) const {
    return std::nullopt;
  }
  virtual void set_live_opponent_cars(state::AppState&, const std::vector<kvq_formats::sav::SavCarRecord>&) {}
  // The remaining-track position the stored tournament selection yields.
  virtual std::optional<std::uint64_t> restore_tournament_selection(state::AppState&, const ProfileSettings&) {
    return std::nullopt;
  }
  // The race set-up's track, car and second car lists for the year.
  virtual void rebuild_race_lists(state::AppState&, std::uint32_t /*year*/) {}
  // The binding state: its first connected controller, whether its rows are
  // still the factory rows, and the keyboard's factory rows for a pad.
  virtual std::optional<std::size_t> first_connected_controller(const state::AppState&) const { return std::nullopt; }
  virtual bool binding_rows_are_factory(const state::AppState&) const { return false; }
  virtual void set_factory_keyboard_rows(state::AppState&, std::size_t /*controller*/) {}
};

// The services that know nothing.
ProfileServices& null_profile_services();

// A .sav's controller binding rows, in file order: kind 7, a name of at
// least 11 bytes starting "Controller.".
std::vector<std::pair<std::string, kvq_input::bindings::Binding>> sav_binding_rows(
    std::span<const kvq_formats::sav::SavAccessorRow> rows);

// Applies the career's profile file; nothing without a career. `full` also
// applies the game type, the comms mode and the factory profile number.
void apply_profile_options(state::AppState& app, bool full, ProfileServices& services = null_profile_services());
// The same with the .sav's bytes in hand (the file's reads skipped).
void apply_profile_bytes(state::AppState& app, std::span<const std::uint8_t> sav, bool full,
                         ProfileServices& services = null_profile_services());

// The settings half of the apply with the decoded record in hand: network
// names, rows in order, HUD options, opponent cars, playlist, tournament,
// knockout, selected car; the record becomes the career's.
void apply_profile_record(state::AppState& app, const ProfileSettings& record, bool full,
                          ProfileServices& services = null_profile_services());

// The settings record of the live state, without the playlist and the
// trailing career fields.
ProfileSettings build_profile_settings(state::AppState& app, const ProfileServices& services = null_profile_services());
// The settings rows alone, in their written order.
std::vector<std::pair<std::string, std::int32_t>> profile_setting_rows(state::AppState& app);

// Copies the live state into the career's profile record.
void snapshot_profile(state::AppState& app, const ProfileServices& services = null_profile_services());

// A complete record of the live state for the start, before any profile.
ProfileSettings startup_profile_record(state::AppState& app, const ProfileServices& services = null_profile_services());

void reset_car_list_selection(state::AppState& app);
void refresh_car_lists(state::AppState& app, ProfileServices& services = null_profile_services());
void rebind_keyboard_rows(state::AppState& app, ProfileServices& services = null_profile_services());

}  // namespace open_driftmoor::app::profile
