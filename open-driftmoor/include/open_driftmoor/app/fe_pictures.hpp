#pragma once

// The pictures, movies and values of the screen shown that follow the
// player's career and choices: track maps, prize-race medals and factory
// maps; indicator bars, knockout track lists and car-setting sliders; the
// player's picture, factory people, movie boxes, the HUD preview and the
// licence badges; camera, showcase and showcase-car pictures. Pictures load
// only with a renderer front; every refresher may run any number of times
// and returns at once without a screen. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_pictures {

// "mclass.fsh", "mgold.fsh" or "mmod.fsh" for the highest completed era
// (255 none, 0 Classic, 1 Golden, 2 Modern).
std::string medal_file(std::uint8_t era_completed);

// The licence badge of a career past its first factory mission.
struct Licence {
  std::uint32_t rank = 0;  // 0 to 3
  std::string rank_text;
  std::string badge_file;
  std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};  // R, G, B, A
};
std::optional<Licence> licence(const state::AppState& app);

void refresh_track_map_pictures(state::AppState& app);
void refresh_bars_and_sliders(state::AppState& app);
void refresh_player_pictures(state::AppState& app);
void refresh_showcase_pictures(state::AppState& app);

}  // namespace open_driftmoor::app::fe_pictures
