#pragma once

// The race loop's front-end calls answered by the application: the keys
// between two races of a session, and the enhancement rows and toggle the
// scripted stills change. Every other call goes to `inner`. The state must
// outlive it and stay where it is.

#include <memory>

#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/services/forwarding_front_end.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue {

class SessionFrontEnd final : public services::ForwardingFrontEnd {
 public:
  SessionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner,
                  enhancements::EnhancementIo io = enhancements::EnhancementIo::process());

  // next_session_race with the front end's game type.
  void session_fe_keys(std::uint32_t session) override;
  void fe_screen_step(std::string_view key) override;
  bool change_enhancement_row(std::string_view row, std::int32_t value) override;
  void toggle_all_enhancements() override;

 private:
  state::AppState& app_;
  enhancements::EnhancementIo io_;
};

// Wraps the state's race front end so that these calls reach the application.
void bind_session_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::glue
