/*
 * Counts and removes whole UTF-8 characters, taking each byte of the form 10xxxxxx as part of the
 * character before it.
 */
#include "open_driftmoor/app/utf8_text.hpp"

namespace open_driftmoor::app::utf8_text {
namespace {

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += continues(c) ? 0 : 1;
  return n;
}

void drop_last_character(std::string& text) {
  if (text.empty()) return;
  // From here the loop walks back to the lead byte.
  std::size_t end = text.size() - 1;
  while (end > 0 && continues(text[end])) --end;
  text.erase(end);
}

}  // namespace open_driftmoor::app::utf8_text
