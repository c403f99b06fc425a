#pragma once

// Character counts and edits of the UTF-8 texts the player types (a name
// box, the race's chat line).

#include <cstddef>
#include <string>
#include <string_view>

namespace open_driftmoor::app::utf8_text {

// The characters of the text: its bytes that start a character.
std::size_t count_characters(std::string_view text);
// The text without its last character; an empty text stays empty.
void drop_last_character(std::string& text);

}  // namespace open_driftmoor::app::utf8_text
