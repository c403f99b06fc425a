/*
 * Creates message and input dialogs, advances their fade and turns presses into an answer. Typed
 * characters arrive through type_dialog_character, while step_dialog consumes the pressed flags,
 * so it has to be called with a current clock for a press to take effect.
 */
#include "kvq_ui/layout/dialog.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_game::layout::overlays {
namespace {

std::uint32_t or_default(std::uint32_t id, std::uint32_t fallback) { return id == 0 ? fallback : id; }

// Counts the bytes that are not continuation bytes, so a two-byte letter counts once against the
// input limit.
std::size_t utf8_length(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Writes at most three bytes, which is enough up to 0xFFFF, the limit its caller enforces. 8364
// becomes E2 82 AC.
void append_utf8(std::string& s, std::uint32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

FeDialog new_message_dialog(std::string text, bool two_buttons, std::uint64_t button_ids) {
  FeDialog d;
  d.message = std::move(text);
  d.buttons.push_back({or_default(static_cast<std::uint32_t>(button_ids), kFirstButtonText)});
  // The two text ids are packed into one value, first button in the low 32 bits and second in the
  // high 32; an id of 0 takes the default.
  if (two_buttons) d.buttons.push_back({or_default(static_cast<std::uint32_t>(button_ids >> 32), kSecondButtonText)});
  d.box_kind = two_buttons ? 1 : 0;
  d.fade = 0;
  return d;
}

FeDialog new_input_dialog(std::string text, bool numeric, std::uint32_t max_length) {
  FeDialog d;
  d.message = std::move(text);
  d.buttons = {{kFirstButtonText}, {kSecondButtonText}};
  d.box_kind = 2;
  // Holding a value is what makes this an input dialog: typing and the Enter key are ignored
  // without one.
  d.input_line = std::string();
  d.input_max = max_length;
  d.input_numeric = numeric;
  d.fade = 0;
  return d;
}

void step_dialog(FeDialog& d, std::uint32_t clock) {
  const std::uint64_t elapsed = clock > d.start_clock ? clock - d.start_clock : 0;
  // The fade takes 32 clock units: 31 give 248, and 32 give 256, held at 255. A clock not yet past
  // the start counts as 0.
  const std::uint64_t level = std::min<std::uint64_t>(8 * elapsed, 255);
  d.fade = static_cast<std::uint8_t>(d.visible ? level : 255 - level);
  if (!d.visible) {
    d.enter_pressed = false;
    return;
  }
  bool pressed = d.input_line.has_value() && d.enter_pressed;
  bool second = false;
  for (std::size_t i = 0; i < d.buttons.size(); ++i) {
    if (!d.buttons[i].pressed) continue;
    pressed = true;
    // The second button wins if both are pressed in one step. Enter alone counts as the first
    // button.
    if (i == 1) second = true;
  }
  d.enter_pressed = false;
  if (!pressed) return;
  for (auto& b : d.buttons) b.pressed = false;
  d.answered = true;
  d.answer = !second;
  d.visible = false;
  // Restarts the clock so that the fade out begins at full level.
  d.start_clock = clock;
}

std::vector<std::pair<float, float>> dialog_button_points(const FeDialog& d, float text_height) {
  static constexpr float kBlocks[] = {21.0f, 42.0f, 60.0f};
  const float f = std::trunc(text_height + 20.0f);
  // With kind 0 and text height 30, f is 50 and m is 71, so the first button is at 240 - 35 + 50 +
  // 9 = 264 and each further one 21 lower.
  const auto m = static_cast<std::int64_t>(std::trunc(kBlocks[std::min<std::uint8_t>(d.box_kind, 2)] + f));
  const float box = d.input_line ? 18.0f : 0.0f;
  std::vector<std::pair<float, float>> out;
  out.reserve(d.buttons.size());
  for (std::size_t i = 0; i < d.buttons.size(); ++i)
    out.emplace_back(320.0f, 21.0f * static_cast<float>(i) + box + 240.0f - static_cast<float>(m / 2) + f + 9.0f);
  return out;
}

bool type_dialog_character(FeDialog& d, std::uint32_t code) {
  if (!d.input_line || !d.visible) return false;
  if (code == '%') return false;
  // The title's upper half arrives as its Unicode characters (8364 ...).
  const bool in_range = (code >= 32 && code <= 254) || code > 255;
  if (!in_range || code > 0xFFFF) return false;
  if (d.input_numeric && (code < '0' || code > '9')) return false;
  if (utf8_length(*d.input_line) >= d.input_max) return false;
  append_utf8(*d.input_line, code);
  return true;
}

}  // namespace kvq_game::layout::overlays
