#pragma once

// The texts of the controls pages and the photo mode: a key's or a pad
// control's binding built from the title's FE templates (with the arrow the
// drawer shows as a glyph), and the photo mode's help lines, which the title
// never had, in English or Russian by the language of the title's texts.

#include <cstdint>
#include <string>

#include "kvq_formats/fe_strings.hpp"

namespace kvq_game::layout::binding_text {

using kvq_formats::fe_strings::FeStringTables;

struct BindingText {
  std::string text;  // UTF-8
  bool has_arrow = false;
  std::uint8_t arrow = 0;  // eighths of a turn: 0 up, 2 right, 4 down, 6 left
  friend bool operator==(const BindingText&, const BindingText&) = default;
};

// Binding kinds as the pad texts take them.
inline constexpr std::uint32_t kAxis = 1;
inline constexpr std::uint32_t kButton = 2;
inline constexpr std::uint32_t kHat = 5;
// The hat number that names the D-pad.
inline constexpr std::uint32_t kDpadHat = 32;
inline constexpr std::size_t kPhotoHelpRows = 10;

// A key code is a Latin-1 character below 256 or 256 x a set-1 scan code:
// letters give their capital, a few punctuation keys and the Nordic letters
// their character, space and the six edit keys their FE texts, the arrows an
// empty text with an arrow; every other key an empty text.
BindingText key_to_text_event(std::int32_t key_code, const FeStringTables& strings);

// FE text 208 around the key's text, with the key's arrow.
BindingText key_binding_text(std::int32_t key_code, const FeStringTables& strings);

// `controller` counts from 0; `sign` 1 is an axis's positive direction;
// the hat direction's low three bits are an arrow; `named` asks for the
// built-in pad names.
BindingText pad_binding_text(std::uint32_t kind, std::uint32_t controller, std::uint32_t number, std::int32_t sign,
                             std::uint32_t hat_direction, bool named, const FeStringTables& strings);

// Row 0 to 9 of the photo mode's help in the title's language, converted
// for its fonts; empty for any other row.
std::string photo_mode_help_text(const FeStringTables& strings, std::size_t row);

}  // namespace kvq_game::layout::binding_text
