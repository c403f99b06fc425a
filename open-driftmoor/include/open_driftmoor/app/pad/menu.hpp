#pragma once

// The gamepad menu: a pad (or the keys standing for one) moves a focus over
// the screen's interactive elements, steps sliders and level bars, switches
// tabs, presses the bottom bar's play and options buttons, walks an open
// dialog's buttons and nudges the custom-colour picker. It moves the
// front-end pointer onto an element and replays the pointer path, so every
// widget acts as under the mouse. Main thread only.

#include <cstdint>
#include <vector>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::pad::menu {

using fe::ActiveLoop;

enum class MenuInput : std::uint8_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  Accept = 4,
  Back = 5,
  PlayGame = 6,
  Options = 7,
  Exit = 8,
  PreviousTab = 9,
  NextTab = 10,
};

enum class PadItemRole : std::uint8_t {
  Button = 0,
  Tab = 1,
  ComboBox = 2,
  PopupEntry = 3,
  ListBox = 4,
  Pressable = 5,
  CarSettingSlider = 6,
  LevelBar = 7,
  DeadzoneBar = 8,
  ChronicleSlider = 9,
  None = 255,
};

// One gamepad menu target: an interactive element, or one choice of an
// open list (layout units). `role` is its kind; None (255) is no target.
struct PadTarget {
  std::uint64_t element = 0;  // global
  float x = 0.0f, y = 0.0f;   // anchor point
  std::uint64_t panel_key = 0;
  float rect_x = 0.0f, rect_y = 0.0f, width = 0.0f, height = 0.0f;
  std::uint64_t row = 0;  // of a list entry
  PadItemRole role = PadItemRole::None;
  friend bool operator==(const PadTarget&, const PadTarget&) = default;
};

// True when the input was taken (or refused while the menus are busy);
// false without a screen, or for accept while the pointer holds the focus
// and no dialog shows (the caller handles accept then).
bool fe_pad_menu_step(state::AppState& app, MenuInput input, ActiveLoop* loop);
PadTarget pad_menu_item_at_pointer(state::AppState& app);
void pad_menu_adjust(state::AppState& app, const PadTarget& item, std::int32_t step);
void pad_menu_point_at(state::AppState& app, const PadTarget& item);
void pad_menu_focus_popup(state::AppState& app);
void pad_menu_switch_tab(state::AppState& app, std::int32_t step, ActiveLoop* loop);

// A dialog shows: it is open or still fading.
bool pad_menu_dialog_shows(const state::AppState& app);
// The screen's items (only an open pop-up's entries while one is open).
std::vector<PadTarget> pad_menu_items(const fe::Screen& screen);

}  // namespace open_driftmoor::app::pad::menu
