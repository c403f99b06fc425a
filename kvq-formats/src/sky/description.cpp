/*
 * Reads the text description of a sky into levels and picks the levels that fit a detail name. The
 * text is reduced to its meaningful lines, and each level between "begin" and "end" is then read
 * strictly by position: a line's meaning depends on how many came before it. The level's type, on
 * its second line, decides which part reader runs and what follows the parts. Unreadable numbers
 * fall back to defaults, whereas an unknown type or too few lines is an error.
 */
#include "kvq_formats/sky/description.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::sky {
namespace {

constexpr std::string_view kFieldLabel = "sky field";
constexpr std::string_view kTypeLabel = "sky level type";
constexpr std::string_view kTypeExpected = "basic | freecloud | additive | multi*";

// The text's lines as the reader numbers them: comments cut, trimmed, empty
// lines skipped.
std::vector<std::string_view> sky_lines(std::string_view text) {
  // The views point into `text`, which must stay alive as long as they are used.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // With `<=`, text that ends in a line feed gives one last empty piece, which is dropped below.
  // The loop still ends, because lf = text.size() moves pos past the size.
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view piece = text.substr(pos, lf - pos);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // The cut comes before the trim, so a line holding only a comment becomes empty and takes no
    // field's place. A '#' inside a value cuts it as well: "a#b" reads as "a".
    if (const auto hash = piece.find('#'); hash != std::string_view::npos)
      piece = piece.substr(0, hash);
    piece = text::strip_white_space(piece);
    if (!piece.empty()) lines.push_back(piece);
    pos = lf + 1;
  }
  return lines;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` is already lower case.
bool starts_with_nocase(std::string_view s, std::string_view lower) {
  if (s.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (ascii_lower(s[i]) != lower[i]) return false;
  return true;
}

// Only `s` is folded, so an upper-case letter in `lower` could not match.
bool equals_nocase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && starts_with_nocase(s, lower);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number in the usual notation, rounded to single precision as
// IEEE rounding does (huge magnitudes give infinity, tiny ones zero); none
// when the whole line is not such a number (no "inf", "nan" or hex forms).
std::optional<float> parse_decimal_f32(std::string_view s) {
  // The grammar is checked by hand first because from_chars would also accept "inf" and "nan". The
  // digit ranges found here are used again below when the value is out of range.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_begin = i;
  std::size_t frac_end = i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac_begin = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_end = i;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "" do not. This
  // also ensures that s[0] exists further down.
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    const std::size_t exp_begin = i;
    while (i < s.size() && is_digit(s[i])) {
      // Far beyond any float's range; keeps the sum below from overflowing.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    // An "e" needs digits after it, so "1e" and "1e+" are refused.
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  // from_chars does not take a leading '+'.
  const std::size_t from = (s[0] == '+') ? 1 : 0;
  float value = 0;
  // On a range error from_chars leaves `value` alone and does not say which end was passed, hence
  // the work below.
  const auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + s.size(), value);
  if (ec == std::errc{} && ptr == s.data() + s.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: overflow or underflow, told apart by the decimal exponent
  // of the leading non-zero digit.
  std::int64_t lead_exponent = 0;
  std::size_t k = int_begin;
  while (k < int_end && s[k] == '0') ++k;
  if (k < int_end) {
    // The power of ten of the first non-zero digit: "123e40" has three integer digits, giving 3 -
    // 1 + 40 = 42, so infinity.
    lead_exponent = static_cast<std::int64_t>(int_end - k) - 1 + exponent;
  } else {
    std::size_t f = frac_begin;
    while (f < frac_end && s[f] == '0') ++f;
    // With no non-zero integer digit, the zeros after the point count downwards: "0.001e-50" skips
    // two, giving -(2 + 1) - 50 = -53, so zero.
    lead_exponent = -static_cast<std::int64_t>(f - frac_begin + 1) + exponent;
  }
  const float magnitude = lead_exponent >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  // The sign survives underflow: "-1e-60" gives -0.0.
  return negative ? -magnitude : magnitude;
}

// A decimal signed 32-bit integer with an optional sign; anything else is 0.
std::int32_t parse_i32_or_zero(std::string_view s) {
  std::size_t from = 0;
  // from_chars takes '-' but not '+', so the plus is skipped here. The digit check keeps "+-5"
  // from being read as -5.
  if (!s.empty() && s[0] == '+') {
    if (s.size() < 2 || !is_digit(s[1])) return 0;
    from = 1;
  }
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + s.size(), value);
  // Trailing characters and overflow give 0 too: "12abc" and "99999999999" both do.
  if (ec != std::errc{} || ptr != s.data() + s.size()) return 0;
  return value;
}

// The lines of one level, taken in order from its name on.
class LevelLines {
 public:
  // Keeps a reference to the list, which must outlive the reader. `pos` may equal the list's size;
  // the first read then fails.
  LevelLines(const std::vector<std::string_view>& lines, std::size_t pos)
      : lines_(lines), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  // The other readers all go through here and use up one line each, even when its content is
  // unreadable. That keeps later fields on their own lines after a bad value.
  Result<std::string_view> line() {
    if (pos_ >= lines_.size()) return fail(FormatError::truncated(kFieldLabel, 0, 1));
    return lines_[pos_++];
  }
  // Absent when the line begins with "none" in any letter case.
  Result<std::optional<std::string>> text() {
    KVQ_TRY(const std::string_view l, line());
    if (starts_with_nocase(l, "none")) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(l)};
  }
  Result<float> number(float fallback) {
    KVQ_TRY(const std::string_view l, line());
    return parse_decimal_f32(l).value_or(fallback);
  }
  Result<std::int32_t> integer() {
    KVQ_TRY(const std::string_view l, line());
    return parse_i32_or_zero(l);
  }
  // Whatever does not begin with "no" is true, including "0" and "false"; "None" is false.
  Result<bool> flag() {
    KVQ_TRY(const std::string_view l, line());
    return !starts_with_nocase(l, "no");
  }

 private:
  const std::vector<std::string_view>& lines_;
  std::size_t pos_;
};

// The order of the reads is the order of the lines, eight per part, so statements cannot be
// swapped. One size line fills both values[0] and values[1] of the layer.
Result<SkyPart> read_free_cloud_part(LevelLines& in) {
  SkyPart part;
  SkyLayer layer;
  KVQ_TRY(layer.image, in.text());
  KVQ_TRY(layer.image2, in.text());
  KVQ_TRY(const float size, in.number(1.0f));
  layer.values[0] = size;
  layer.values[1] = size;
  KVQ_TRY(layer.values[2], in.number(0.0f));
  KVQ_TRY(layer.values[3], in.number(0.0f));
  KVQ_TRY(part.values[3], in.number(0.0f));
  KVQ_TRY(part.values[4], in.number(0.0f));
  KVQ_TRY(part.values[5], in.number(0.0f));
  part.layers.push_back(std::move(layer));
  return part;
}

// Config, Basic and Additive parts.
Result<SkyPart> read_single_layer_part(LevelLines& in) {
  SkyPart part;
  SkyLayer layer;
  KVQ_TRY(layer.image, in.text());
  KVQ_TRY(layer.image2, in.text());
  KVQ_TRY(part.image, in.text());
  KVQ_TRY(layer.values[0], in.number(1.0f));
  KVQ_TRY(layer.values[1], in.number(1.0f));
  KVQ_TRY(part.values[0], in.number(0.0f));
  KVQ_TRY(layer.values[2], in.number(0.0f));
  KVQ_TRY(layer.values[3], in.number(0.0f));
  KVQ_TRY(part.values[1], in.number(0.0f));
  KVQ_TRY(part.values[2], in.number(0.0f));
  part.layers.push_back(std::move(layer));
  return part;
}

Result<SkyPart> read_multi_part(LevelLines& in) {
  SkyPart part;
  part.layers.resize(3);
  for (SkyLayer& layer : part.layers) {
    KVQ_TRY(layer.image, in.text());
  }
  for (SkyLayer& layer : part.layers) {
    KVQ_TRY(layer.values[0], in.number(1.0f));
  }
  for (SkyLayer& layer : part.layers) {
    KVQ_TRY(layer.values[1], in.number(1.0f));
  }
  KVQ_TRY(part.values[0], in.number(0.0f));
  for (SkyLayer& layer : part.layers) {
    KVQ_TRY(layer.values[2], in.number(0.0f));
  }
  for (SkyLayer& layer : part.layers) {
    KVQ_TRY(layer.values[3], in.number(0.0f));
  }
  KVQ_TRY(part.values[1], in.number(0.0f));
  KVQ_TRY(part.values[2], in.number(0.0f));
  return part;
}

// Reads the level whose name is the reader's next line.
Result<SkyLevelDesc> read_level(LevelLines& in) {
  SkyLevelDesc level;
  // The name is taken as it stands, even if it reads "begin" or "end".
  KVQ_TRY(const std::string_view name, in.line());
  level.name = std::string(name);
  KVQ_TRY(const std::string_view type_line, in.line());
  const auto type = parse_sky_level_type(type_line);
  // Line number 0 is passed because sky_lines drops lines without recording where the rest stood.
  if (!type)
    return fail(FormatError::unexpected_value(kTypeLabel, 0, std::string(kTypeExpected),
                                              std::string(type_line)));
  level.level_type = *type;

  // This type has no flag line; its parts start right after the type and the flag is set to true.
  if (type->is<SkyLevelType::FreeCloud>()) {
    for (SkyPart& part : level.parts) {
      KVQ_TRY(part, read_free_cloud_part(in));
    }
    for (int entry = 0; entry < 3; ++entry) {
      KVQ_TRY(auto image, in.text());
      KVQ_TRY(const std::int32_t first, in.integer());
      KVQ_TRY(const std::int32_t second, in.integer());
      // Pushed only after all three lines were read, so images[n] and pairs[n] belong together.
      level.images.push_back(std::move(image));
      level.pairs.push_back({first, second});
    }
    level.flag = true;
    return level;
  }

  KVQ_TRY(level.flag, in.flag());
  const bool multi = type->is<SkyLevelType::Multi>();
  for (SkyPart& part : level.parts) {
    if (multi) {
      KVQ_TRY(part, read_multi_part(in));
    } else {
      KVQ_TRY(part, read_single_layer_part(in));
    }
  }
  // Multi levels end with three image lines without number pairs; the other types that get here
  // end with their parts.
  if (multi) {
    for (int i = 0; i < 3; ++i) {
      KVQ_TRY(auto image, in.text());
      level.images.push_back(std::move(image));
    }
  }
  return level;
}

// `word` must be lower case, since the lookup folds only the line it is compared with.
struct Keyword {
  std::string_view word;
  SkyLevelType type;
};

}  // namespace

std::optional<SkyLevelType> parse_sky_level_type(std::string_view line) {
  using T = SkyLevelType;
  static const Keyword kKeywords[] = {
      {"basic", T::Basic{false}},
      {"basicwater", T::Basic{true}},
      {"config", T::Config{}},
      {"freecloud", T::FreeCloud{}},
      {"additive", T::Additive{}},
      {"multinormal", T::Multi{false, SkyBlend::Normal}},
      {"multiadditive", T::Multi{false, SkyBlend::Additive}},
      {"multimodulate", T::Multi{false, SkyBlend::Modulate}},
      {"multiattenuate", T::Multi{false, SkyBlend::Attenuate}},
      {"multinormalwater", T::Multi{true, SkyBlend::Normal}},
      {"multiadditivewater", T::Multi{true, SkyBlend::Additive}},
      {"multimodulatewater", T::Multi{true, SkyBlend::Modulate}},
      {"multiattenuatewater", T::Multi{true, SkyBlend::Attenuate}},
  };
  // The whole line must match, so "basic" does not catch "basicwater" and the table's order has no
  // effect.
  for (const Keyword& k : kKeywords)
    if (equals_nocase(line, k.word)) return k.type;
  return std::nullopt;
}

Result<SkyDesc> parse_sky(std::string_view text) {
  const std::vector<std::string_view> lines = sky_lines(text);
  SkyDesc desc;
  std::size_t i = 0;
  while (i < lines.size()) {
    // Lines outside a level are skipped, so a file without "begin" gives an empty description and
    // no error.
    if (!equals_nocase(lines[i], "begin")) {
      ++i;
      continue;
    }
    LevelLines in(lines, i + 1);
    KVQ_TRY(SkyLevelDesc level, read_level(in));
    desc.levels.push_back(std::move(level));
    // Whatever lies between the level's last line and its "end" is passed over.
    std::size_t end = in.pos();
    while (end < lines.size() && !equals_nocase(lines[end], "end")) ++end;
    // Without an "end", `end` stops at lines.size() and the outer loop finishes as well.
    i = end + 1;
  }
  return desc;
}

// Config and Additive levels do not match, whatever their name. The name is lowered but `detail`
// is not, so callers pass it in lower case. Both searches accept a match anywhere in the name:
// "Hall" contains "all" and fits every detail.
bool sky_level_matches(const SkyLevelDesc& level, std::string_view detail) {
  if (level.level_type.is<SkyLevelType::Config>() || level.level_type.is<SkyLevelType::Additive>())
    return false;
  const std::string name = text::ascii_lower(level.name);
  return name.find(detail) != std::string::npos || name.find("all") != std::string::npos;
}

// The pointers refer to elements of desc.levels, in file order. They hold only while `desc` lives
// and its level list is not changed.
std::vector<const SkyLevelDesc*> collect_sky_matches(const SkyDesc& desc, std::string_view detail) {
  std::vector<const SkyLevelDesc*> matches;
  for (const SkyLevelDesc& level : desc.levels)
    if (sky_level_matches(level, detail)) matches.push_back(&level);
  return matches;
}

}  // namespace kvq_formats::sky
