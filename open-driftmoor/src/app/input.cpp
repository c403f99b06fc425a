/*
 * Edits a short name held as UTF-8, one typed key at a time, counting characters instead of bytes.
 */
#include "open_driftmoor/app/input.hpp"

#include <string_view>

namespace open_driftmoor::app::input {
namespace {

std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool input_box_key(std::string& text, char32_t c) {
  if (c == 8) {
    if (!text.empty()) {
      // Steps back over continuation bytes so a two-byte character goes as a whole; erasing one
      // byte would leave invalid UTF-8.
      std::size_t end = text.size() - 1;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      text.erase(end);
    }
    return true;
  }
  if (c < 32 || c >= 256) return false;
  if (std::u32string_view(U"\"%*/:<>?\\|").find(c) != std::u32string_view::npos) return false;
  // At the limit the key counts as handled but adds nothing.
  if (count_characters(text) >= kNameLimit) return true;
  if (c < 128) {
    text += static_cast<char>(c);
  } else {
    // 0xE9 becomes the two bytes 0xC3 0xA9.
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

}  // namespace open_driftmoor::app::input
