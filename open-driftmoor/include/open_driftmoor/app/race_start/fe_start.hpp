#pragma once

// The race start from the menus: PLAYGAME's gate and preparation, the
// dispatch by the front end's game type (career event, mission, era final,
// or a layout race: single race, quick knockout, knockout round), the
// layout race's settings, the player car and the hand-off that parks the
// front end and runs the launch.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace kvq_platform::window {
class ActiveLoop;
}

namespace open_driftmoor::app::race_start::fe_start {

using kvq_platform::window::ActiveLoop;

// The career screens and the front-end steps a start calls. The program's
// go through the career session; a default finds nothing. Tests hand in fakes.
class StartServices {
 public:
  virtual ~StartServices() = default;
  virtual std::optional<career_ui::CareerEventLaunch> tournament_event_launch(state::AppState& app,
                                                                              std::size_t garage_index,
                                                                              std::size_t race_index);
  virtual std::optional<career_ui::CareerEventLaunch> mission_launch(state::AppState& app, std::size_t number);
  virtual std::optional<career_ui::CareerEventLaunch> era_event_launch(state::AppState& app);
  // The event that Accept on the career text screen selects; none when the
  // screen handled Accept itself.
  virtual std::optional<career_ui::CareerEventLaunch> check_car_for_action(state::AppState& app);
  // The join screen's closing message (the network front end sends it).
  virtual void leave_join_screen(state::AppState& app);
};
StartServices& program_start_services();

// 0, 2, 5, 7 by the traffic choice capped at 3.
std::uint32_t traffic_density(std::uint32_t choice);
// The four camera slots of the settings, low 16 bits each.
std::vector<std::uint16_t> camera_values(const state::AppState& app);
bool is_looped(std::span<const std::string> looped, std::string_view track);

// The window's launch services, made at their first use: the menus' races
// and the replays loaded from them launch through them.
launch_services::LaunchServices& window_launch_services(state::AppState& app);

// The front and the window are both there: a launch can run.
bool can_launch(const state::AppState& app);

// Parks the front end (the parked flag, the race's game type, the set-up
// moved to the parked slot, the screen dropped) and runs the launch; an
// automated run blocks in the race loop. False, changing nothing, without
// the front or the window (one ERROR).
bool launch_from_menus(state::AppState& app, std::uint8_t game_type, ActiveLoop* loop);

// The PLAYGAME callback: the network gate, the preparation, then the start.
// True when a race is running afterwards.
bool try_start_game_from_fe(state::AppState& app, ActiveLoop* loop = nullptr);

// True when a race was launched; otherwise the front end stays where the
// step that ended the start left it.
bool start_race_from_fe(state::AppState& app, ActiveLoop* loop, StartServices& services = program_start_services());

}  // namespace open_driftmoor::app::race_start::fe_start
