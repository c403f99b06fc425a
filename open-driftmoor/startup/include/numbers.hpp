#pragma once

// Number texts of the command line, the debug switches and the fe.txt race
// keys. Nothing is trimmed here; callers trim where their rule says so.

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace open_driftmoor::detail {

// An optional "+", then one or more decimal digits and nothing else; none
// for a "-", any other byte or a value above the type's maximum.
template <std::unsigned_integral U>
std::optional<U> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  U value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const U digit = static_cast<U>(c - '0');
    if (value > (std::numeric_limits<U>::max() - digit) / 10) return std::nullopt;
    value = static_cast<U>(value * 10 + digit);
  }
  return value;
}

// An optional "+" or "-", then one or more decimal digits; none outside the
// type's range.
template <std::signed_integral I>
std::optional<I> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  using U = std::make_unsigned_t<I>;
  auto magnitude = parse_unsigned<std::uint64_t>(text);
  if (!magnitude) return std::nullopt;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<I>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<I>::max());
  if (*magnitude > limit) return std::nullopt;
  const U bits = static_cast<U>(*magnitude);
  return static_cast<I>(negative ? static_cast<U>(0 - bits) : bits);
}

// A decimal floating-point text: optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent. Converted to the
// nearest value of F; too large a value gives an infinity, too small a zero.
template <std::floating_point F>
std::optional<F> parse_decimal_float(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t body = i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const std::string_view number = text.substr(body);
  F value{};
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value,
                                 std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the magnitude in double.
    double wide = 0;
    std::from_chars(number.data(), number.data() + number.size(), wide, std::chars_format::general);
    value = std::fabs(wide) >= 1.0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// ASCII white space removed at both ends.
inline std::string_view trim(std::string_view text) {
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace open_driftmoor::detail
