/*
 * Small conversions between outside text and the values the app works with, none of which keeps
 * state between calls. Unusable input is not reported as an error: a piece of a list or a
 * malformed byte of typed text is skipped, and an absent value gives an empty result or the
 * caller's fallback.
 */
#include "open_driftmoor/app.hpp"

#include <charconv>

#include <fmt/format.h>

#include "open_driftmoor/app/input.hpp"

namespace open_driftmoor::app {
namespace {

// One code point from the front of the text; none for a malformed sequence
// (one byte is then skipped).
std::optional<char32_t> next_code_point(std::string_view& s) {
  // Reads s[0] unchecked, so the text must not be empty; the loop in type_text_into_name_box
  // ensures that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    n = 1;
    c = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    c = b0 & 0x07;
  } else {
    s.remove_prefix(1);
    return std::nullopt;
  }
  // A sequence cut off by the end of the text loses only its lead byte; the bytes after it are
  // then tried on their own.
  if (s.size() < n) {
    s.remove_prefix(1);
    return std::nullopt;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {
      s.remove_prefix(1);
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  s.remove_prefix(n);
  return c;
}

}  // namespace

std::optional<std::string> keep_if_enh_prefix(std::optional<std::string> text) {
  // "ENH" alone is dropped: something must follow the prefix.
  if (text && text->size() > 3 && text->starts_with("ENH")) return text;
  return std::nullopt;
}

std::string resolution_text(const std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& mode) {
  if (!mode) return {};
  return fmt::format("{} x {} x {}", std::get<0>(*mode), std::get<1>(*mode), std::get<2>(*mode));
}

std::vector<std::uint16_t> test_part_ids(std::optional<std::string_view> text, std::vector<std::uint16_t> ids) {
  if (!text) return ids;
  // Text that is present replaces `ids` entirely, even when no piece of it parses. "3, x,70000,4"
  // gives {3, 4}: x is no number and 70000 overflows 16 bits.
  std::vector<std::uint16_t> out;
  std::string_view rest = *text;
  for (;;) {
    const auto comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    std::uint16_t v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (!piece.empty() && ec == std::errc{} && end == piece.data() + piece.size()) out.push_back(v);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

bool type_text_into_name_box(std::string_view text, std::string& name) {
  bool any = false;
  while (!text.empty()) {
    // The key call stands left of `|| any` so that it runs for every character; the other way
    // round, typing would stop after the first accepted one.
    if (const auto c = next_code_point(text)) any = input::input_box_key(name, *c) || any;
  }
  return any;
}

std::uint32_t playlist_random(kvq_audio::music::player::MusicRandom& random) {
  return static_cast<std::uint32_t>(random.next());
}

std::vector<std::string> flagged_names(const std::vector<FlaggedName>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (e.flag) out.push_back(e.name);
  return out;
}

}  // namespace open_driftmoor::app
