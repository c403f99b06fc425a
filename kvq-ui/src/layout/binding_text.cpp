/*
 * Builds the label for a key or a pad axis, button or hat, and supplies the photo mode help lines.
 * For bindings, templates are fetched by id from the caller's string tables and their %s and %d
 * markers are filled in. A direction travels beside the text as an arrow number, so a result can
 * have an arrow and no words. The help lines are built in, and the tables only decide between
 * English and Russian.
 */
#include "kvq_ui/layout/binding_text.hpp"

#include <array>
#include <string_view>

#include "kvq_settings/enhanced/strings.hpp"

namespace kvq_game::layout::binding_text {
namespace {

using kvq_formats::fe_strings::fe_text_by_id;

constexpr std::uint32_t kKeyTemplate = 208;
// Base of eight consecutive ids, 209 to 216, picked with the axis number modulo 8.
constexpr std::uint32_t kAxisNames = 209;
constexpr std::uint32_t kHatTemplate = 217;
constexpr std::uint32_t kButtonTemplate = 218;
constexpr std::uint32_t kControllerPrefix = 219;

// Indexed by axis number, in the order axis_arrow relies on: 1 and 4 are vertical, 2 and 5 are
// triggers.
constexpr std::array<std::string_view, 6> kAxisBuiltIn{"LS X", "LS Y", "LT", "RS X", "RS Y", "RT"};
// Buttons 4, 5, 8 and 9 have no name of their own.
constexpr std::array<std::string_view, 15> kButtonBuiltIn{"A",  "B",  "Y",    "X",     "",      "",   "LB", "RB",
                                                          "",   "",   "Back", "Start", "Guide", "L3", "R3"};

struct HelpRow {
  std::string_view en;
  std::string_view ru;
};
// Callers pick a row by its position, so reordering rows changes which line they get. {KEY} and
// {EXIT} must be spelled alike in both languages.
constexpr std::array<HelpRow, kPhotoHelpRows> kPhotoHelp{{
    {"photo mode", "фото-режим"},
    {"WASD move, Q / E down / up, arrows or right mouse button look, Z / X roll",
     "WASD движение, Q / E вниз / вверх, стрелки или правая кнопка мыши обзор, Z / X крен"},
    {"wheel or - / = zoom, Shift faster, Ctrl slower, R reset the camera",
     "колесо или - / = масштаб, Shift быстрее, Ctrl медленнее, R вернуть камеру"},
    {"Enter / Space shoot, 6 size, H HUD, Tab hint, {EXIT} exit",
     "Enter / Пробел снимок, 6 размер, H индикаторы, Tab подсказка, {EXIT} выход"},
    {"pad: sticks move / look, triggers down / up, bumpers roll, d-pad up / down zoom, A shoot, B exit, Y HUD",
     "геймпад: стики движение / обзор, курки вниз / вверх, бамперы крен, крестовина вверх / вниз масштаб, A "
     "снимок, B выход, Y индикаторы"},
    {"size", "размер"},
    {"FOV", "угол"},
    {"saved", "сохранено"},
    {"{KEY}: photo mode", "{KEY}: фото-режим"},
    {"the still could not be saved", "снимок не удалось сохранить"},
}};

// An id the tables lack gives an empty string, so a missing template yields empty text instead of
// an error.
std::string text_of(const FeStringTables& strings, std::uint32_t id) {
  const auto t = fe_text_by_id(strings, id);
  return t ? std::string(*t) : std::string();
}

// The first `marker` replaced; a text without it stays as it is.
void replace_first(std::string& text, std::string_view marker, std::string_view by) {
  if (const auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), by);
}

// The search resumes behind the inserted text, so a replacement that contains the marker cannot
// loop forever.
void replace_all(std::string& text, std::string_view marker, std::string_view by) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
    text.replace(at, marker.size(), by);
}

// Writes one code point as UTF-8: one byte below 0x80, otherwise two, which reach up to 0x7FF. 196
// (0xC4) becomes C3 84.
std::string latin1(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

BindingText with_arrow(std::string text, std::uint8_t arrow) { return {std::move(text), true, arrow}; }

// Arrows count eighths of a turn clockwise from up: 0 up, 2 right, 4 down, 6 left. A sign other
// than 1 counts as negative. Axis 9 with sign 1 takes case 1 and gives 4.
std::uint8_t axis_arrow(std::uint32_t number, std::int32_t sign) {
  switch (number % 8) {
    case 1:
    case 4: return sign == 1 ? 4 : 0;  // vertical stick axes point down when positive
    case 2:
    case 5: return sign == 1 ? 0 : 4;  // triggers
    default: return sign == 1 ? 2 : 6;
  }
}

}  // namespace

BindingText key_to_text_event(std::int32_t code, const FeStringTables& strings) {
  switch (code) {
    case 32: return {text_of(strings, 207)};
    case 0x4700: return {text_of(strings, 201)};  // Home
    case 0x4900: return {text_of(strings, 202)};  // PgUp
    case 0x5100: return {text_of(strings, 203)};  // PgDn
    case 0x4F00: return {text_of(strings, 204)};  // End
    case 0x5200: return {text_of(strings, 205)};  // Ins
    case 0x5300: return {text_of(strings, 206)};  // Del
    case 0x4800: return with_arrow({}, 0);
    case 0x4D00: return with_arrow({}, 2);
    case 0x5000: return with_arrow({}, 4);
    case 0x4B00: return with_arrow({}, 6);
    case 44: case 46: case 47: case 59: case 61: case 91: case 92: case 93: case 96:
    case 196: case 197: case 214:
      return {latin1(static_cast<std::uint32_t>(code))};
    // Lowercase ä, å and ö lie 32 above their capitals, so 228 is shown as 196.
    case 228: case 229: case 246:
      return {latin1(static_cast<std::uint32_t>(code) - 32)};
    default: break;
  }
  if (code >= 'a' && code <= 'z') return {latin1(static_cast<std::uint32_t>(code) - 32)};
  if (code >= 'A' && code <= 'Z') return {latin1(static_cast<std::uint32_t>(code))};
  // Other codes, digits among them, give an empty result.
  return {};
}

// The arrow set by key_to_text_event survives, as only the text is swapped for the filled
// template.
BindingText key_binding_text(std::int32_t key_code, const FeStringTables& strings) {
  auto key = key_to_text_event(key_code, strings);
  std::string text = text_of(strings, kKeyTemplate);
  replace_first(text, "%s", key.text);
  key.text = std::move(text);
  return key;
}

BindingText pad_binding_text(std::uint32_t kind, std::uint32_t controller, std::uint32_t number, std::int32_t sign,
                             std::uint32_t hat_direction, bool named, const FeStringTables& strings) {
  std::string prefix = text_of(strings, kControllerPrefix);
  // Controllers count from 0 but are shown from 1; widening first keeps the largest 32-bit number
  // from wrapping to 0.
  replace_first(prefix, "%d", std::to_string(std::uint64_t{controller} + 1));
  const auto prefixed = [&](std::string_view name) {
    std::string s = prefix;
    s += ' ';
    s += name;
    return s;
  };
  const auto hat_arrow = static_cast<std::uint8_t>(hat_direction & 7);
  // Whatever has no built-in name, such as button 4 or axis 6, falls through to the string tables
  // below.
  if (named) {
    if (kind == kHat && number == kDpadHat) return with_arrow(prefixed("D-pad"), hat_arrow);
    if (kind == kButton && number < kButtonBuiltIn.size() && !kButtonBuiltIn[number].empty())
      return {prefixed(kButtonBuiltIn[number])};
    if (kind == kAxis && number < kAxisBuiltIn.size()) return with_arrow(prefixed(kAxisBuiltIn[number]), axis_arrow(number, sign));
  }
  switch (kind) {
    case kAxis: return with_arrow(prefixed(text_of(strings, kAxisNames + number % 8)), axis_arrow(number, sign));
    case kButton: {
      std::string text = text_of(strings, kButtonTemplate);
      replace_first(text, "%s", prefix);
      replace_first(text, "%d", std::to_string(std::uint64_t{number} + 1));
      return {std::move(text)};
    }
    case kHat: {
      std::string text = text_of(strings, kHatTemplate);
      replace_first(text, "%s", prefix);
      // Hat 32 reads as 1; the signed type lets a number below 31 go negative rather than wrap.
      replace_first(text, "%d", std::to_string(std::int64_t{number} - 31));
      return with_arrow(std::move(text), hat_arrow);
    }
    default: return {};
  }
}

std::string photo_mode_help_text(const FeStringTables& strings, std::size_t row) {
  if (row >= kPhotoHelp.size()) return {};
  const bool russian = enhanced::strings::fe_texts_are_cyrillic(strings);
  std::string text(russian ? kPhotoHelp[row].ru : kPhotoHelp[row].en);
  replace_all(text, "{KEY}", "K");
  replace_all(text, "{EXIT}", "K / Esc");
  return enhanced::strings::encode_cp1252(text);
}

}  // namespace kvq_game::layout::binding_text
