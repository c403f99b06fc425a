/*
 * Wraps the app's front-end service so that session races, screen steps and enhancement changes
 * run on the app state, while other calls forward to the wrapped service. The wrapper keeps a
 * reference to the app, so the app must outlive it.
 */
#include "open_driftmoor/app/glue/session_front_end.hpp"

#include "open_driftmoor/app/glue/fe_seq.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue {

SessionFrontEnd::SessionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner,
                                 enhancements::EnhancementIo io)
    : ForwardingFrontEnd(std::move(inner)), app_(app), io_(std::move(io)) {}

// The blocking loop has no window loop of its own: the screen step and the
// race start run without one.
void SessionFrontEnd::session_fe_keys(std::uint32_t /*session*/) {
  fe_seq::next_session_race(app_, app_.fe.fe_game_type, nullptr);
}

void SessionFrontEnd::fe_screen_step(std::string_view key) { app_.fe.services->fe_screen_step(app_, key, nullptr); }

bool SessionFrontEnd::change_enhancement_row(std::string_view row, std::int32_t value) {
  return enhancements::change_enhancement_row(app_, row, value, io_);
}

void SessionFrontEnd::toggle_all_enhancements() { enhancements::toggle_all_enhancements(app_, io_); }

void bind_session_front_end(state::AppState& app) {
  // The old service moves into the wrapper, and an empty slot gets a null front end so that
  // forwarding has a target. A second call would wrap the wrapper.
  auto inner = std::move(app.services.front_end);
  if (!inner) inner = std::make_unique<services::NullFrontEnd>();
  app.services.front_end = std::make_unique<SessionFrontEnd>(app, std::move(inner));
}

}  // namespace open_driftmoor::app::glue
