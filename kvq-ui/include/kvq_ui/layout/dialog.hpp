#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvq_ui/layout/overlays.hpp"

// Building, stepping and typing into the front end's modal dialog.
namespace kvq_game::layout::overlays {

inline constexpr std::uint32_t kFirstButtonText = 702;
inline constexpr std::uint32_t kSecondButtonText = 703;

// One button (the low 32 bits of `button_ids`, 0: 702) or two (the high 32
// bits, 0: 703); no text box.
FeDialog new_message_dialog(std::string text, bool two_buttons, std::uint64_t button_ids);
// A text box with the buttons 702 and 703, empty.
FeDialog new_input_dialog(std::string text, bool numeric, std::uint32_t max_length);

// Fades the dialog in (8 a tick while visible) or out; a pressed button (or
// Enter in a text box) answers it, hides it and restarts its clock.
void step_dialog(FeDialog& dialog, std::uint32_t clock);

// Each button's centre in layout units, for the measured text height.
std::vector<std::pair<float, float>> dialog_button_points(const FeDialog& dialog, float text_height);

// One typed character (a code of the title's 8-bit text, 8364 and the like
// for its upper half) into the text box; false when it was not taken.
bool type_dialog_character(FeDialog& dialog, std::uint32_t code);

}  // namespace kvq_game::layout::overlays
