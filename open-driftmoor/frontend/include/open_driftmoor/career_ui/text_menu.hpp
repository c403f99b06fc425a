#pragma once

// The debug menu's text front end: the title, the MODE row and the race
// rows of a single race or a knockout, or in the career modes the career
// screen, with the help line; rebuilt from the race set-up every front-end
// frame.

#include <vector>

#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/career_ui/screen.hpp"

namespace open_driftmoor::career_ui {

// The career is passed only when one is loaded. Nothing is drawn without
// the menu font.
void text_mode_menu(const app::race_setup::RaceSetupState& setup, const CareerSession* career, TextSink& out);
// Into `out`, cleared first; its storage is reused from frame to frame.
void text_mode_menu(const app::race_setup::RaceSetupState& setup, const CareerSession* career,
                    std::vector<Sprite>& out);
std::vector<Sprite> text_mode_menu(const app::race_setup::RaceSetupState& setup, const CareerSession* career);

}  // namespace open_driftmoor::career_ui
