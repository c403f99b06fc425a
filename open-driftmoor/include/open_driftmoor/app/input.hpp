#pragma once

#include <string>

// The rule for names typed into the front end's input box and the replay
// bar's save box.
namespace open_driftmoor::app::input {

inline constexpr std::size_t kNameLimit = 11;  // characters, not bytes

// Applies one typed code point (8 is backspace) to the UTF-8 name. True when
// the box consumed it (appended, dropped because the name is full, or a
// backspace), false when the box does not take it (controls, codes from 256
// up and " % * / : < > ? \ |). A name typed here may still be "." or "..":
// code that makes a file name of it must refuse those.
bool input_box_key(std::string& text, char32_t c);

}  // namespace open_driftmoor::app::input
