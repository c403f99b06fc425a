#pragma once

// Race times and time differences of 1/64 s ticks as the HUD, the result
// pages and the front end write them, and the label of a keyboard key on the
// controls screens. (A re-simulation's run length is
// kvq_game::resim::run::frames_ticks.)

#include <cstdint>
#include <string>

#include "kvq_formats/fe_strings.hpp"

namespace kvq_game::career::texts {

// 61 minutes of ticks: from here on a time shows as "59:59.99".
inline constexpr std::uint64_t kTicksTimeCap = 234240;

// "MM:SS.HH"; 60:59.98 is the longest time written before the cap.
std::string format_ticks_time(std::uint64_t ticks);

// The magnitude as format_ticks_time writes it, after "+" or "-" when
// `with_sign` (0 counts as "+").
std::string format_signed_ticks_time(std::int32_t difference, bool with_sign);

struct KeyLabel {
  std::string text;         // UTF-8; may be empty
  bool arrow = false;       // an arrow mark instead of a text
  std::uint8_t direction = 0;  // with arrow: 0 up, 2 right, 4 down, 6 left
  friend bool operator==(const KeyLabel&, const KeyLabel&) = default;
};

// A key code is a Latin-1 character below 256 or 256 x a set-1 scan code.
KeyLabel key_display_text(std::int32_t key_code, const kvq_formats::fe_strings::FeStringTables& tables);

}  // namespace kvq_game::career::texts
