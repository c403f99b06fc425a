#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The title's texts turned into our UTF-8 text, and the word rules its text
// readers share.
namespace kvq_formats::text {

// Appends one character per byte, each byte taken as the code point of the
// same value (ISO 8859-1).
void decode_latin1(std::span<const std::uint8_t> bytes, std::string& out);

// Calls `put(byte)` for each character of `text` in ISO 8859-1, at most
// `limit` characters, and returns how many it wrote. A character that
// encoding cannot hold, U+0000 and every malformed UTF-8 sequence become '?':
// a NUL inside a text would end it early for the title's readers. Saves and
// network names share this one encoder.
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

// The whole text in ISO 8859-1, as encode_latin1 above writes it.
std::vector<std::uint8_t> encode_latin1(std::string_view text);

// Appends one character per byte, read as Windows-1252; the five bytes that
// code page leaves unassigned become the control characters of the same code.
void decode_cp1252(std::span<const std::uint8_t> bytes, std::string& out);

// The code point that Windows-1252 gives a byte.
char32_t cp1252_code_point(std::uint8_t byte);

// The Windows-1252 byte of a character, or none when the code page lacks it.
std::optional<std::uint8_t> cp1252_byte(char32_t c);

// Appends the UTF-8 form of one code point.
void append_utf8(char32_t c, std::string& out);

// Appends the bytes read as UTF-8, each maximal invalid piece (as Unicode
// counts them: a truncated sequence, a stray continuation byte, an overlong
// form, a surrogate, a value past U+10FFFF) replaced by U+FFFD.
void decode_utf8_lossy(std::span<const std::uint8_t> bytes, std::string& out);
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

// Appends the little-endian 16-bit code units read as UTF-16; a last odd byte
// is ignored and each unpaired surrogate becomes U+FFFD.
void decode_utf16le(std::span<const std::uint8_t> bytes, std::string& out);

// The code point that starts `s` at `pos` and its byte length; a malformed
// sequence gives U+FFFD and length 1. `pos` must be inside `s`.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
CodePoint next_code_point(std::string_view s, std::size_t pos);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The text lowered by Unicode's full case mapping (default, no locale).
std::string unicode_lower(std::string_view s);

// ASCII letters lowered, everything else kept.
std::string ascii_lower(std::string_view s);
// Equal without regard to ASCII case (same length).
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// The word rules of the title's text files, on UTF-8 text.

// True for the characters Unicode calls White_Space.
bool is_white_space(char32_t c);
// The text without leading and trailing White_Space characters.
std::string_view strip_white_space(std::string_view s);
// The words between runs of White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view s);
// An optional sign, then "inf", "infinity" or "nan" in any letter case, or
// decimal digits with an optional point (a digit on at least one side) and an
// optional exponent; rounded to the nearest single. Nothing else reads.
std::optional<float> read_float_word(std::string_view w);
// The same words rounded to the nearest double.
std::optional<double> read_double_word(std::string_view w);
// An optional "+" and one or more decimal digits, at most 4294967295.
std::optional<std::uint32_t> read_u32_word(std::string_view w);

}  // namespace kvq_formats::text
