#include "kvq_formats/scn.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kvq_formats::scn {
namespace {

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
  if (ascii_white_space(s.front())) return 1;
  for (auto w : kWideWhiteSpace) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_white_space(s.back())) return 1;
  for (auto w : kWideWhiteSpace) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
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
float out_of_range_value(std::string_view mantissa, std::string_view exponent, bool negative) {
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
  const float magnitude = order + exp >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

std::optional<std::vector<float>> read_floats(const std::vector<std::string_view>& words) {
  std::vector<float> out;
  out.reserve(words.size());
  for (auto w : words) {
    auto v = read_float_word(w);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

constexpr std::string_view kElementSuffix = "_ELEMENT";

bool is_element_word(std::string_view head) {
  return head.size() >= kElementSuffix.size() && head.ends_with(kElementSuffix);
}

// A line that starts an element: "<KIND>_ELEMENT <version>".
bool is_header_line(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  return is_element_word(line.substr(0, blank)) &&
         read_u32_word(strip_white_space(line.substr(blank + 1))).has_value();
}

ScnKind kind_of(std::string_view head) {
  if (head == "CAMERA_ELEMENT") return Camera{};
  if (head == "TRIGGER_ELEMENT") return Trigger{};
  if (head == "GEOM_ELEMENT") return Geom{};
  if (head == "AUDIO_ELEMENT") return Audio{};
  if (head == "PARTICLE_ELEMENT") return Particle{};
  return Other{std::string(head)};
}

}  // namespace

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

std::optional<float> read_float_word(std::string_view w) {
  std::size_t i = 0;
  bool negative = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) {
    negative = w[i] == '-';
    ++i;
  }
  const std::string_view body = w.substr(i);
  if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (equals_ascii_nocase(body, "nan")) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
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

  float value = 0.0f;
  const auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    return out_of_range_value(body.substr(0, mantissa_end), exponent, negative);
  }
  if (ec != std::errc{} || ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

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

Result<std::vector<ScnElement>> parse_scn(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(strip_white_space(text.substr(start)));
      break;
    }
    lines.push_back(strip_white_space(text.substr(start, lf - start)));
    start = lf + 1;
  }

  std::vector<ScnElement> elements;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::uint64_t line_no = i + 1;
    if (line.empty()) {
      ++i;
      continue;
    }
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) {
      return bytes::fail(FormatError::unexpected_value(".scn", line_no, "<KIND>_ELEMENT <version>",
                                                       std::string(line)));
    }
    const std::string_view head = line.substr(0, blank);
    if (!is_element_word(head)) {
      return bytes::fail(
          FormatError::unexpected_value(".scn", line_no, "<KIND>_ELEMENT", std::string(head)));
    }
    const std::string_view version_text = line.substr(blank + 1);
    const auto version = read_u32_word(strip_white_space(version_text));
    if (!version) {
      return bytes::fail(FormatError::unexpected_value(".scn version", line_no, "integer",
                                                       std::string(version_text)));
    }

    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].empty() && !is_header_line(lines[end])) ++end;
    const std::size_t body = i + 1;

    ScnElement element;
    element.kind = kind_of(head);
    element.version = *version;
    element.line = line_no;

    const std::string_view first = body < end ? lines[body] : std::string_view{};
    const auto position = read_floats(split_white_space(first));
    if (body == end || !position || position->size() != 3) {
      return bytes::fail(FormatError::unexpected_value(".scn position", line_no + 1, "3 floats",
                                                       std::string(first)));
    }
    std::copy(position->begin(), position->end(), element.position.begin());

    std::size_t row = body + 1;
    if (!std::holds_alternative<Audio>(element.kind) && row < end) {
      const auto orientation = read_floats(split_white_space(lines[row]));
      if (orientation && orientation->size() == 9) {
        element.orientation.emplace();
        std::copy(orientation->begin(), orientation->end(), element.orientation->begin());
        ++row;
      }
    }
    for (; row < end; ++row) {
      const auto words = split_white_space(lines[row]);
      if (auto values = read_floats(words)) {
        element.rows.push_back(std::move(*values));
        element.row_tokens.emplace_back(words.begin(), words.end());
      } else {
        element.text = std::string(lines[row]);
      }
    }
    elements.push_back(std::move(element));
    i = end;
  }
  return elements;
}

std::optional<std::uint32_t> text_table_cell_u32(const ScnElement& element, std::uint64_t row,
                                                 std::uint64_t column) {
  if (row >= element.row_tokens.size()) return std::nullopt;
  const auto& words = element.row_tokens[static_cast<std::size_t>(row)];
  if (column >= words.size()) return std::nullopt;
  return read_u32_word(words[static_cast<std::size_t>(column)]);
}

}  // namespace kvq_formats::scn
