#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Single-byte texts of the title's files, turned into our UTF-8 text.
namespace kvq_formats::text {

// Appends one character per byte, each byte taken as the code point of the
// same value (ISO 8859-1).
void decode_latin1(std::span<const std::uint8_t> bytes, std::string& out);

// Appends one character per byte, read as Windows-1252; the five bytes that
// code page leaves unassigned become the control characters of the same code.
void decode_cp1252(std::span<const std::uint8_t> bytes, std::string& out);

// The code point that Windows-1252 gives a byte.
char32_t cp1252_code_point(std::uint8_t byte);

// The Windows-1252 byte of a character, or none when the code page lacks it.
std::optional<std::uint8_t> cp1252_byte(char32_t c);

// Appends the UTF-8 form of one code point.
void append_utf8(char32_t c, std::string& out);

}  // namespace kvq_formats::text
