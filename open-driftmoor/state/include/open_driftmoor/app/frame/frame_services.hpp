#pragma once

// What the application frame asks of the parts that come with later
// screens and subsystems: the results screens' step, the controller
// screens' pad and HUD previews, the 3-D room, the network session's pumps,
// the race scene's mirror and frame preparation and the sky and weather
// view. The results screens' step has nothing to do yet; the others are the
// program's own.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::frame {

// The controller screens' previews.
struct PadPreview {
  std::vector<kvq_game::layout::records::ControllerEntry> pads;
  std::uint64_t selected_controller = 0;
  std::uint64_t selected_camera = 0;
  std::array<std::int32_t, 4> camera_numbers{};
  std::vector<kvq_game::layout::screen::FrontEntry> hud_options;
  float preview_a = 0.0f;
  float preview_b = 0.0f;
};

// The 3-D room the current screen shows.
struct RoomView {
  std::uint32_t kind = 0;
  float turn_period_s = 0.0f;  // the showroom turntable's, 0: none
  bool pointer_capture = false;  // the room holds the pointer (it is turning a car)
};

class FrameServices {
 public:
  virtual ~FrameServices() = default;
  // The results and victory screens, every frame.
  virtual void results_screen_step(state::AppState&) {}
  // With a screen loaded: the pads, the camera choice and the HUD options
  // (app::frame, pad_previews).
  virtual std::optional<PadPreview> fe_pad_states(state::AppState& app);
  // Settles the room of the current screen; none when it shows none
  // (app::fe_room steps its fade).
  virtual std::optional<RoomView> fe_room_kind(state::AppState& app, std::uint32_t frame_ms);

  // ---- the network session's pumps, in the frame's order (app::net) ----
  // True when the session's events changed what the lists show.
  virtual bool pump_session_events(state::AppState& app);
  virtual void join_screen_tick(state::AppState& app);
  // In the menus and in a race (app::net::voice).
  virtual void send_voice_packets(state::AppState& app);
  virtual void send_game_setup(state::AppState& app);
  virtual void comm_state_notice(state::AppState& app);
  // The message box's countdown and the lobby's screen action.
  virtual void message_box_countdown(state::AppState& app);
  virtual void lobby_screen_action(state::AppState& app);
  // The host's start message, taken: the window loop then starts the race.
  virtual bool take_session_start_request(state::AppState& app);
  // ---- end of the network pumps ----

  // The race scene's rear-view mirror, then the environment faces of the
  // car paint, after the frame pass (app::render_scene::mirror, reflections).
  virtual void draw_mirror(state::AppState& app);
  virtual void prepare_scene_frame(state::AppState& app);

  // The sky and then the weather seen from the scene's camera, once per
  // drawn frame (app::frame::sky_weather).
  virtual void update_sky_and_weather(state::AppState& app);
  // The sky alone, for a race tick that draws no frame: its lightning, and
  // so the thunder, runs in a run without frames as in a drawn one.
  virtual void step_sky(state::AppState& app);
};

}  // namespace open_driftmoor::app::frame
