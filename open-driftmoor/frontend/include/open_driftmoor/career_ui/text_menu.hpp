#pragma once

// The debug menu's text front end: the title, the MODE row and the race
// rows of a single race or a knockout, or in the career modes the career
// screen, with the help line; rebuilt from the race set-up every front-end
// frame.

#include <string_view>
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

// An open message box over the text menu, which has no layout screen to
// draw one on: its text wrapped below the rows and the keys that answer it.
void text_mode_notice(std::string_view message, bool two_buttons, TextSink& out);
// Appended to `out`; nothing without the menu font.
void text_mode_notice(const app::race_setup::RaceSetupState& setup, std::string_view message, bool two_buttons,
                      std::vector<Sprite>& out);

}  // namespace open_driftmoor::career_ui
