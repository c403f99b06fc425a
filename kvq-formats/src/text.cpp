#include "kvq_formats/text.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace kvq_formats::text {
namespace {

constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// UTF-8 forms of the White_Space characters above U+007F. Each begins with a
// lead byte, so a match can never start inside another character.
constexpr std::string_view kWideWhiteSpace[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of the White_Space character that starts the text, or 0.
std::size_t leading_white_space(std::string_view s) {
  if (s.empty()) return 0;
  // Every wide White_Space sequence starts with a byte of 0xC2 or more.
  if (static_cast<unsigned char>(s.front()) < 0x80) return ascii_white_space(s.front()) ? 1 : 0;
  for (auto w : kWideWhiteSpace) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view s) {
  if (s.empty()) return 0;
  // ... and ends with a continuation byte.
  if (static_cast<unsigned char>(s.back()) < 0x80) return ascii_white_space(s.back()) ? 1 : 0;
  for (auto w : kWideWhiteSpace) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_lower_word(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// from_chars leaves the value unset when the result rounds to infinity or to
// zero; the decimal order of magnitude tells which of the two it is.
template <class F>
F out_of_range_value(std::string_view mantissa, std::string_view exponent, bool negative) {
  const auto point = mantissa.find('.');
  const std::string_view int_part = mantissa.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  std::int64_t order = 0;
  const auto first_int = int_part.find_first_not_of('0');
  if (first_int != std::string_view::npos) {
    order = static_cast<std::int64_t>(int_part.size() - first_int) - 1;
  } else {
    const auto first_frac = frac_part.find_first_not_of('0');
    if (first_frac == std::string_view::npos) return negative ? -0.0f : 0.0f;
    order = -static_cast<std::int64_t>(first_frac) - 1;
  }
  std::int64_t exp = 0;
  bool exp_negative = false;
  std::size_t i = 0;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) {
    exp_negative = exponent[i] == '-';
    ++i;
  }
  constexpr std::int64_t kCap = std::int64_t{1} << 40;  // far beyond any float exponent
  for (; i < exponent.size(); ++i) exp = std::min(kCap, exp * 10 + (exponent[i] - '0'));
  if (exp_negative) exp = -exp;
  const F magnitude = order + exp >= 0 ? std::numeric_limits<F>::infinity() : F(0);
  return negative ? -magnitude : magnitude;
}


template <class F>
std::optional<F> read_real_word(std::string_view w) {
  std::size_t i = 0;
  bool negative = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) {
    negative = w[i] == '-';
    ++i;
  }
  const std::string_view body = w.substr(i);
  if (equals_lower_word(body, "inf") || equals_lower_word(body, "infinity")) {
    return negative ? -std::numeric_limits<F>::infinity()
                    : std::numeric_limits<F>::infinity();
  }
  if (equals_lower_word(body, "nan")) {
    const F nan = std::numeric_limits<F>::quiet_NaN();
    return negative ? -nan : nan;
  }

  // Check the whole word against the decimal grammar before converting, so
  // that what from_chars would also take (hex digits after "0x", "nan(...)")
  // or stop short at ("1e") does not slip through.
  std::size_t j = 0;
  std::size_t digits = 0;
  while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  }
  if (digits == 0) return std::nullopt;
  const std::size_t mantissa_end = j;
  std::string_view exponent;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    const std::size_t exp_start = j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t exp_digits_start = j;
    while (j < body.size() && is_digit(body[j])) ++j;
    if (j == exp_digits_start) return std::nullopt;
    exponent = body.substr(exp_start, j - exp_start);
  }
  if (j != body.size()) return std::nullopt;

  F value = 0;
  const auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    return out_of_range_value<F>(body.substr(0, mantissa_end), exponent, negative);
  }
  if (ec != std::errc{} || ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t cp1252_code_point(std::uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighTable[byte - 0x80];
  return byte;
}

std::optional<std::uint8_t> cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kHighTable.size(); ++i) {
    if (kHighTable[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> encode_latin1(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  encode_latin1(text, [&](std::uint8_t b) { out.push_back(b); });
  return out;
}

void decode_latin1(std::span<const std::uint8_t> bytes, std::string& out) {
  for (std::uint8_t b : bytes) append_utf8(b, out);
}

void decode_cp1252(std::span<const std::uint8_t> bytes, std::string& out) {
  for (std::uint8_t b : bytes) append_utf8(cp1252_code_point(b), out);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view strip_white_space(std::string_view s) {
  while (std::size_t n = leading_white_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_white_space(s)) s.remove_suffix(n);
  return s;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = leading_white_space(s.substr(i))) {
      if (i > start) words.push_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (i > start) words.push_back(s.substr(start, i - start));
  return words;
}

std::optional<float> read_float_word(std::string_view w) { return read_real_word<float>(w); }

std::optional<double> read_double_word(std::string_view w) { return read_real_word<double>(w); }

std::optional<std::uint32_t> read_u32_word(std::string_view w) {
  if (w.starts_with('+')) w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : w) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

CodePoint next_code_point(std::string_view s, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = at(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t need = 0;
  char32_t c = 0;
  // The accepted range of the second byte narrows for E0, ED, F0 and F4 so
  // that overlong forms, surrogates and values past U+10FFFF stop at once.
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + len >= s.size()) return {kReplacement, len};
    const std::uint8_t b = at(pos + len);
    if (k == 0 ? (b < lo || b > hi) : !is_continuation(b)) return {kReplacement, len};
    c = (c << 6) | (b & 0x3F);
    ++len;
  }
  return {c, len};
}

void decode_utf8_lossy(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.reserve(out.size() + s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = next_code_point(s, pos);
    if (cp.value == kReplacement && !(cp.length == 3 && s.substr(pos, 3) == "\xEF\xBF\xBD")) {
      append_utf8(kReplacement, out);
    } else {
      out.append(s.substr(pos, cp.length));
    }
    pos += cp.length;
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = next_code_point(s, pos);
    if (cp.value == kReplacement && !(cp.length == 3 && s.substr(pos, 3) == "\xEF\xBF\xBD"))
      return false;
    pos += cp.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  decode_utf8_lossy(bytes, out);
  return out;
}

void decode_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), out);
        ++i;
        continue;
      }
    }
    append_utf8(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u, out);
  }
}

std::string unicode_lower(std::string_view s) {
  bool ascii = true;
  for (char ch : s) ascii = ascii && static_cast<std::uint8_t>(ch) < 0x80;
  if (ascii) return ascii_lower(s);
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kvq_formats::text
