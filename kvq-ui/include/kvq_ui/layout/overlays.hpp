#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/sprite.hpp"

// Two overlays the room drawing puts over the current screen, each in a
// list of its own: the career tab strip and the modal room dialog.
namespace kvq_game::layout::overlays {

using kvq_formats::fe_strings::FeStringTables;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

struct DialogButton {
  std::uint32_t text_id = 0;
  bool lit = false;  // selected
  bool pressed = false;
};
// The front end's one modal dialog: a notice, a question or a text box.
struct FeDialog {
  std::string message;
  std::vector<DialogButton> buttons;
  std::optional<std::string> input_line;  // the text box's text (UTF-8)
  std::uint32_t input_max = 0;             // characters
  bool input_numeric = false;
  bool enter_pressed = false;  // Enter in the text box answers yes
  std::uint8_t fade = 255;
  std::uint8_t box_kind = 0;  // 0 one button row, 1 two, 2 an input line and two
  std::uint32_t start_clock = 0;  // 1/128 s
  bool visible = true;
  bool answered = false;
  bool answer = false;  // true: yes
};

// `level` 0..512; `selected` the selected tab, `number` shown under it.
std::vector<Sprite> draw_career_tabs(const Screen& screen, float aspect, const FeStringTables* strings,
                                     std::uint32_t level, bool tab_shown, std::uint32_t selected,
                                     std::int64_t number);

struct DialogBox {
  std::int32_t P = 0;
  float b = 0.0f;
  std::int32_t top = 0;
  float bottom = 0.0f;
  friend bool operator==(const DialogBox&, const DialogBox&) = default;
};
DialogBox room_dialog_box(const Screen& screen, const FeDialog& dialog);

std::vector<Sprite> draw_room_dialog(const Screen& screen, const FeDialog& dialog, float aspect,
                                     const FeStringTables* strings, bool pressed_look);

}  // namespace kvq_game::layout::overlays
