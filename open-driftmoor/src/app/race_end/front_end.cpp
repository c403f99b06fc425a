/*
 * Answers the race end's questions about the menus and carries out its requests, working directly
 * on the shared application state. While fe_parked is set, the game type comes from the parked
 * copy; reenter_fe_after_race clears that flag, so the same questions can get other answers
 * afterwards. The race set-up is parked separately and comes back through restore_parked_state.
 */
#include "open_driftmoor/app/race_end/front_end.hpp"

#include <algorithm>

#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_end {

// A network game is one the menus' room screens run (a session with the
// front end started); it is racing once the room launched the race.
std::uint8_t FeFrontEnd::network_flag() const { return app_.net_session && app_.fe.started ? 1 : 0; }

std::uint8_t FeFrontEnd::network_state() const {
  return network_flag() == 1 && app_.race.end.launched_as_network ? 3 : 0;
}

// A missing setting counts as off, the same as a stored zero.
std::uint8_t FeFrontEnd::comms_positional() const {
  const auto it = app_.fe_settings.find("Comms.Positional");
  return it != app_.fe_settings.end() && it->second != 0 ? 1 : 0;
}

bool FeFrontEnd::has_parked_state() const { return app_.fe_parked; }

void FeFrontEnd::restore_parked_state() {
  if (app_.parked_race_setup) {
    app_.race_setup = std::move(app_.parked_race_setup);
    // Moving out of an optional leaves it engaged, so without the reset opponent_count would go on
    // reading the emptied set-up.
    app_.parked_race_setup.reset();
  }
}

void FeFrontEnd::reload_profile_at_fe_entry() { race_end::reload_profile_at_fe_entry(app_); }

void FeFrontEnd::snapshot_profile() { profile::snapshot_profile(app_, fe_lists::program_profile_services()); }

std::uint8_t FeFrontEnd::reenter_fe_after_race(std::uint8_t hint) {
  // The abort flag is read and cleared in one step, so it applies to this return only and not to
  // the next race.
  const bool aborted = std::exchange(app_.fe_race_aborted, false);
  race_end::reenter_fe_after_race(app_, aborted);
  return hint;
}

std::uint8_t FeFrontEnd::game_type() const { return app_.fe_parked ? app_.parked_game_type : app_.fe.fe_game_type; }

std::uint32_t FeFrontEnd::opponent_count() const {
  // The parked set-up wins over the active one; with neither, the count is 0.
  const auto& setup = app_.parked_race_setup ? app_.parked_race_setup : app_.race_setup;
  if (!setup) return 0;
  return app_.race.settings.knockout ? setup->knockout_opponents : setup->opponents;
}

void FeFrontEnd::set_knockout_text(std::string_view text) {
  if (app_.knockout) app_.knockout->status_text = std::string(text);
}

void FeFrontEnd::play_fe_sound(std::uint32_t id) {
  // The clamp comes before the cast, so id 1000 plays as 255 and no id turns negative.
  audio::play_fe_sound(app_, static_cast<int>(std::min<std::uint32_t>(id, 255)));
}

std::optional<std::uint8_t> FeFrontEnd::parked_return_screen() const {
  if (!app_.fe_parked) return std::nullopt;
  return app_.parked_game_type;
}

}  // namespace open_driftmoor::app::race_end
