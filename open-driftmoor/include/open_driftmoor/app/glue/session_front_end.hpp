#pragma once

// The race loop's front-end calls answered by the application: the keys
// between two races of a session, and the enhancement rows and toggle the
// scripted stills change. Every other call goes to `inner`. The state must
// outlive it and stay where it is.

#include <memory>

#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/services/front_end.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue {

class SessionFrontEnd final : public services::FrontEnd {
 public:
  SessionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner,
                  enhancements::EnhancementIo io = enhancements::EnhancementIo::process());
  std::uint8_t network_flag() const override { return inner_->network_flag(); }
  std::uint8_t network_state() const override { return inner_->network_state(); }
  std::uint8_t comms_positional() const override { return inner_->comms_positional(); }
  std::optional<std::uint32_t> option_choice(std::string_view option) const override {
    return inner_->option_choice(option);
  }
  std::optional<std::uint32_t> level_setting_value(std::string_view s) const override {
    return inner_->level_setting_value(s);
  }
  bool has_parked_state() const override { return inner_->has_parked_state(); }
  void restore_parked_state() override { inner_->restore_parked_state(); }
  void reload_profile_at_fe_entry() override { inner_->reload_profile_at_fe_entry(); }
  void snapshot_profile() override { inner_->snapshot_profile(); }
  std::uint8_t reenter_fe_after_race(std::uint8_t hint) override { return inner_->reenter_fe_after_race(hint); }
  bool pending_event_cleared() const override { return inner_->pending_event_cleared(); }
  std::uint8_t game_type() const override { return inner_->game_type(); }
  std::uint32_t opponent_count() const override { return inner_->opponent_count(); }
  void set_knockout_text(std::string_view text) override { inner_->set_knockout_text(text); }
  void play_fe_sound(std::uint32_t id) override { inner_->play_fe_sound(id); }
  std::optional<std::uint8_t> parked_return_screen() const override { return inner_->parked_return_screen(); }

  // next_session_race with the front end's game type.
  void session_fe_keys(std::uint32_t session) override;
  void fe_screen_step(std::string_view key) override;
  bool change_enhancement_row(std::string_view row, std::int32_t value) override;
  void toggle_all_enhancements() override;

 private:
  state::AppState& app_;
  std::unique_ptr<services::FrontEnd> inner_;
  enhancements::EnhancementIo io_;
};

// Wraps the state's race front end so that these calls reach the application.
void bind_session_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::glue
