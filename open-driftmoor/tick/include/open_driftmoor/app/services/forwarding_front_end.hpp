/*
 * Calls pass straight through to one owned front end, arguments and results unchanged, so a
 * subclass overrides just the calls it wants to answer. Nothing is cached here: a query gives the
 * wrapped object's answer at the moment of the call.
 */
#pragma once

// A race front end that answers some calls itself and hands every other one
// to the front end it wraps.

#include <memory>
#include <utility>

#include "open_driftmoor/app/services/front_end.hpp"

namespace open_driftmoor::app::services {

// The wrapped object knows nothing of its wrapper: when it calls its own game_type(), it gets its
// own answer, not a subclass's override.
class ForwardingFrontEnd : public FrontEnd {
 public:
  // Takes ownership; `inner` must not be null, as the forwards dereference it unchecked.
  explicit ForwardingFrontEnd(std::unique_ptr<FrontEnd> inner) : inner_(std::move(inner)) {}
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
  // The view is handed on without a copy, so its characters must outlive the call.
  void set_knockout_text(std::string_view text) override { inner_->set_knockout_text(text); }
  void play_fe_sound(std::uint32_t id) override { inner_->play_fe_sound(id); }
  std::optional<std::uint8_t> parked_return_screen() const override { return inner_->parked_return_screen(); }
  void session_fe_keys(std::uint32_t session) override { inner_->session_fe_keys(session); }
  void fe_screen_step(std::string_view key) override { inner_->fe_screen_step(key); }
  bool change_enhancement_row(std::string_view row, std::int32_t value) override {
    return inner_->change_enhancement_row(row, value);
  }
  void toggle_all_enhancements() override { inner_->toggle_all_enhancements(); }

 protected:
  // Protected so that an override can still delegate, for example dropping one id in play_fe_sound
  // and passing the others to inner_.
  std::unique_ptr<FrontEnd> inner_;
};

}  // namespace open_driftmoor::app::services
