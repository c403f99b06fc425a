#pragma once

// The menus' race start (PLAYGAME): the network gate, the network race
// preparation and the front end's own start, which folds the set-up into
// the race choice, parks the front end and runs the race launch; and the
// room's car query.

#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::fe_flow {

// The PLAYGAME callback: when the gate passes, the preparation and the
// start. True when a race is running afterwards. Without a loop a failed
// launch cannot end the program: it only logs.
bool try_start_game_from_fe(state::AppState& app, fe::ActiveLoop* loop = nullptr);

// Sets the parked flag and the race's game type, moves the race set-up to
// the parked slot and drops the current screen.
void park_fe_for_race(state::AppState& app, std::uint8_t game_type);

// The set-up's track and car become the race choice, the front end is
// parked and the race launch runs. False when nothing was launched (no
// renderer or window; the front end then stays as it was).
bool start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop);

// The decal number (below 128) of the car a car-source name shows.
std::optional<std::uint8_t> room_car_decal(const state::AppState& app, std::string_view source);

// The front-end services of the program: the sounds and the race start
// above in place of the neighbours' defaults.
class ProgramFeServices : public fe::FeServices {
 public:
  void play_fe_sound(state::AppState& app, std::uint32_t index) override;
  void prepare_fe_race(state::AppState& app) override;
  void start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop) override;
  // The screen hook after every load and restore: the screen's music.
  void start_screen_music(state::AppState& app) override;
  bool run_screen_callback_list(state::AppState& app) override;
  void step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument) override;
};

// Installs the program's front-end services and the race tick's front end.
void bind_program_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::fe_flow
