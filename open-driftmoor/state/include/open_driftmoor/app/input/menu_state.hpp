#pragma once

// What the menus' pointer, pad and button actions keep between events: the
// pointer's button and drags, the pressed button, the selections clicks
// make, the values the layout scripts' actions set, and the player list's
// choices. Main thread only; part of the front end's state.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "kvq_game/career/small_rules.hpp"

namespace open_driftmoor::app::input {

// A dragged list scroll bar: where the pointer and the scroll were at the press.
struct ListThumbDrag {
  std::uint64_t element = 0;  // global
  float start_y = 0.0f;
  std::uint64_t start_scroll = 0;
  friend bool operator==(const ListThumbDrag&, const ListThumbDrag&) = default;
};

// A dragged selection-box thumb: the pointer's y (a press on the thumb) or
// the thumb's (a press on its track), and the scroll at the press.
struct SelectionThumbDrag {
  std::uint64_t element = 0;  // global
  float thumb_y = 0.0f;
  std::uint64_t start_scroll = 0;
  friend bool operator==(const SelectionThumbDrag&, const SelectionThumbDrag&) = default;
};

// A dragged car-setting slider: its set-up value and where the grab began.
struct SetupSliderDrag {
  std::uint64_t element = 0;
  std::uint32_t slider = 0;  // the set-up value index
  std::int32_t grab_x = 0;
  std::int32_t start_step = 0;
  friend bool operator==(const SetupSliderDrag&, const SetupSliderDrag&) = default;
};

struct MenuState {
  // ---- the pointer ----
  bool pointer_inside = false;
  bool button_held = false;
  // Index into the current screen's buttons; clamped to the last before use.
  std::uint64_t pressed_button = 0;
  std::optional<ListThumbDrag> list_thumb_drag;
  std::optional<SelectionThumbDrag> selection_thumb_drag;
  std::optional<std::uint64_t> open_combo;  // the combo whose box is open
  std::optional<SetupSliderDrag> setup_slider_drag;
  std::optional<std::string> dragged_bar_accessor;
  // The camera screen: four picture numbers, the selected slot, and the last
  // click of each picture (for double clicks).
  // The pictures start as a screen's own (0 to 3): the frame hands them on
  // before any click.
  std::array<std::int32_t, 4> camera_pictures{0, 1, 2, 3};
  std::uint64_t camera_slot = 0;
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> camera_clicks;
  std::optional<std::uint64_t> user_row;
  std::optional<std::uint64_t> replay_row;
  // The used-car screen shows the parts (true) or the damage.
  bool show_parts = false;
  // The controls screen's copy of the binding rows, taken when a controller
  // row is clicked.
  std::optional<kvq_game::career::small_rules::BindingRowsRecord> controls_rows;

  // ---- set by the layout scripts' actions ----
  std::uint8_t option_step_back = 0;     // 1: the last option step went down
  std::uint8_t showcase_dealer_car = 0;  // 1: the showcase shows the dealer car
  std::uint32_t player_slot = 0;         // 0..5
  // Ticked repair categories of the quick-fix screen, by name.
  std::map<std::string, std::uint32_t, std::less<>> quick_fix_selection;

  // A pad activation replays the pointer: its accept goes to the dispatcher.
  bool pad_activating = false;

  // ---- the player list ----
  std::optional<std::size_t> user_selection;  // the entry picked in the list
  std::int32_t chosen_picture = 0;            // of the create-player screen, used clamped to 0..9
};

}  // namespace open_driftmoor::app::input
