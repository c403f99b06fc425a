#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Our UTF-8 texts written back into the title's single-byte files.
namespace kvq_formats::sav_text {

// Calls `put(byte)` for each character of `text` in ISO 8859-1, at most
// `limit` characters. A character that encoding cannot hold, U+0000 and every
// malformed UTF-8 sequence become '?': a NUL inside a text would end it early
// and leave the rest of the file unreadable.
template <class Put>
std::size_t encode_latin1(std::string_view text, Put&& put,
                          std::size_t limit = static_cast<std::size_t>(-1)) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < text.size() && written < limit) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::uint32_t cp = 0;
    std::size_t len = 1;
    bool ok = true;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      cp = lead & 0x07u;
    } else {
      ok = false;
    }
    std::size_t used = 1;
    if (ok) {
      for (; used < len; ++used) {
        if (i + used >= text.size()) { ok = false; break; }
        const auto cont = static_cast<std::uint8_t>(text[i + used]);
        if ((cont & 0xC0) != 0x80) { ok = false; break; }
        cp = (cp << 6) | (cont & 0x3Fu);
      }
    }
    i += used;
    put(static_cast<std::uint8_t>(ok && cp != 0 && cp <= 0xFF ? cp : '?'));
    ++written;
  }
  return written;
}

}  // namespace kvq_formats::sav_text
