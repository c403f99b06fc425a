#pragma once

// The race tick's and the race end's view of the front end, over the
// front end's own state in the application state.

#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/services/front_end.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_end {

class FeFrontEnd final : public services::FrontEnd {
 public:
  explicit FeFrontEnd(state::AppState& app) : app_(app) {}
  std::uint8_t network_flag() const override;
  std::uint8_t network_state() const override;
  std::uint8_t comms_positional() const override;
  // The option tables are bound over this one (fe_choices); alone it has none.
  std::optional<std::uint32_t> option_choice(std::string_view) const override { return std::nullopt; }
  std::optional<std::uint32_t> level_setting_value(std::string_view) const override { return std::nullopt; }
  bool has_parked_state() const override;
  void restore_parked_state() override;
  void reload_profile_at_fe_entry() override;
  // The live state into the career's profile record (app::profile).
  void snapshot_profile() override;
  std::uint8_t reenter_fe_after_race(std::uint8_t hint) override;
  bool pending_event_cleared() const override { return true; }
  std::uint8_t game_type() const override;
  std::uint32_t opponent_count() const override;
  void set_knockout_text(std::string_view text) override;
  void play_fe_sound(std::uint32_t id) override;
  std::optional<std::uint8_t> parked_return_screen() const override;

 private:
  state::AppState& app_;
};

}  // namespace open_driftmoor::app::race_end
