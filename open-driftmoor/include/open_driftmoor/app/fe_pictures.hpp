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
#include <utility>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_ui/layout/end_of_era.hpp"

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

// What the end-of-era screen is built from.
struct EndOfEraInput {
  std::uint8_t era = 0;        // the career's era, 0 to 2
  bool modern = false;         // the era is the Modern one
  std::uint8_t completed = 0;  // the highest completed era, none as 0
  // The career tournaments' names of each era, in catalogue order.
  std::array<std::vector<std::string>, 3> tournaments;
  bool era_finished = false;  // every regular tournament of the era completed
  std::array<std::string, 3> era_titles;
  std::vector<std::pair<std::int32_t, std::string>> cars;  // (first year, name), catalogue order
  std::string closing_title;
  std::int32_t text_x = 320, text_y = 240;
};
EndOfEraInput end_of_era_input(const state::AppState& app, const kvq_game::career::record::Career& career,
                               const kvq_game::career::catalogues::GameCatalogues& catalogues);
// The screen's content: its picture sets, era and script (fixed draws).
kvq_game::layout::end_of_era::EndOfEraRecord end_of_era_content(const EndOfEraInput& input);

// On the end-of-era screen (its first element's callback list): the sound
// and the victory songs start once per visit, and the content is built and,
// with a renderer front, loaded into the screen unless it already holds it.
// Any other screen clears the visit.
void enter_end_of_era_screen(state::AppState& app);

}  // namespace open_driftmoor::app::fe_pictures
