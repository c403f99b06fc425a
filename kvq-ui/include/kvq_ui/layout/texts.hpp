#pragma once

#include <cstdint>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/fe_strings.hpp"

// The front end's and the HUD's texts by number, gathered from the title's
// FEStrings.loc (or FEStrings.csv) and hud.loc in the language of kvq5.ini.
namespace kvq_game::layout::texts {

using kvq_formats::fe_strings::FeStringTables;

// kvq5.ini's language index, 0 when it names none of the seven (0..6).
std::uint16_t fe_text_language(const kvq_assets::GameDataRoot& root);

// Never fails: missing files only leave texts out.
FeStringTables load_fe_text_resources(const kvq_assets::GameDataRoot& root);

}  // namespace kvq_game::layout::texts
