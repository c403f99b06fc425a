/*
 * Handles pointer presses, releases and drags on the front end. handle_pointer_button works
 * through numbered steps, and a step that uses the event usually returns at once, so the order
 * decides who gets a click. Presses start drags and held repeats, whose state lives in fe.menu,
 * app.frame and the screen; releases end them and run ordinary buttons. update_pointer_drags moves
 * what is being dragged, and build_fe_widgets follows a click with a refresh of the rows.
 * element_at_pointer reads the pointer stored in the screen or bar, so that must be set first.
 */
#include "open_driftmoor/app/input/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/carsetup/sliders.hpp"
#include "open_driftmoor/app/chronicle.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/dispatch.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/setup_values.hpp"
#include "open_driftmoor/app/pad/menu.hpp"
#include "open_driftmoor/app/state.hpp"
#include "pointer_steps.hpp"

namespace open_driftmoor::app::input {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::input");

namespace layout = kvq_game::layout;
using layout::combo::ScrollbarPart;
using Point = layout::pointer::Point;

constexpr std::uint32_t kSoundCombo = 2, kSoundComboClosed = 3, kSoundPressed = 5, kSoundArrow = 8;

using pointer_steps::pointer_inside;
Point pointer_of(const state::AppState& app) {
  const auto [x, y] = pointer_steps::pointer_xy(app);
  return {x, y};
}

// The element under the pointer; with a focused element only that one counts.
std::optional<std::uint64_t> element_at_pointer(const fe::Screen& s) {
  const auto hit = layout::pointer::hit_index(layout::pointer::element_under_pointer(s));
  if (!hit) return std::nullopt;
  if (const auto focused = layout::pointer::screen_focused_element(s); focused && *focused != *hit) return std::nullopt;
  return hit;
}

std::string class_of(const fe::Screen& s, std::uint64_t global) {
  return layout::buttons::element_class_name(s, global).value_or(std::string());
}

bool is_combo(const std::string& cls) { return cls == "KVQ5.ComboBoxSlider" || cls == "KVQ5.ColorBox"; }

// Step 5: the dialog, the bottom bar and the drags' end; true when it ended the call.
bool release_over_boxes(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (fe.dialog && fe.dialog->visible && pointer_inside(app)) {
    const auto [x, y] = pointer_of(app);
    if (const auto k = dialog_button_at(app, x, y)) {
      // Only marks the button; the dialog's action is not run here.
      fe.dialog->buttons[*k].pressed = true;
      fe.services->play_fe_sound(app, kSoundPressed);
      return true;
    }
  }
  if (fe.bottom_bar && pointer_inside(app)) {
    auto& bar = *fe.bottom_bar;
    // The bar keeps its own pointer, which element_at_pointer reads, so it is set before the test.
    layout::pointer::set_screen_pointer(bar, pointer_of(app));
    if (const auto element = element_at_pointer(bar)) {
      // A disabled bar button uses up the release, so the click does not pass to what lies
      // beneath.
      if (layout::state::is_element_disabled_global(bar, *element)) return true;
      if (const auto button = layout::buttons::screen_button_of(bar, *element)) {
        fe_flow::run_bottom_bar_callback(app, button->callback, loop);
        return true;
      }
    }
  }
  fe.chronicle_drag.reset();
  fe.menu.setup_slider_drag.reset();
  return false;
}

// Step 9: the drop-down's arrows and scroll bar; true when it ended the call.
bool list_parts(state::AppState& app, fe::Screen& s, bool pressed) {
  const auto [x, y] = pointer_of(app);
  const auto hit = layout::combo::list_scrollbar_part_at(s, x, y);
  if (!hit || hit->part == ScrollbarPart::None) return false;
  const bool arrow = hit->part == ScrollbarPart::Up || hit->part == ScrollbarPart::Down;
  if (pressed && arrow) app.fe.services->play_fe_sound(app, kSoundArrow);
  // Recorded for releases too, with 0 in place of 1; a release on a scroll bar part then ends the
  // call.
  s.scrollbar_press = {hit->element, static_cast<std::uint32_t>(hit->part), static_cast<std::uint8_t>(pressed ? 1 : 0)};
  if (!pressed) return true;
  if (arrow) {
    const std::uint32_t direction = hit->part == ScrollbarPart::Up ? 1 : 2;
    // Scrolls one step at once; held_list_step then stays set until the release clears it in
    // handle_pointer_button.
    layout::lists::step_list_scroll(s, hit->element, direction);
    app.frame.held_list_step = frame::HeldListStep{hit->element, direction, 0};
    return true;
  }
  if (const auto anchor = layout::combo::scroll_drag_anchor(s, hit->element, hit->part, y)) {
    // Keeps the anchor's y and scroll, from which update_pointer_drags works out the later
    // positions.
    app.fe.menu.list_thumb_drag = ListThumbDrag{anchor->element, anchor->anchor_y, anchor->scroll};
    if (hit->part == ScrollbarPart::Thumb) update_pointer_drags(app);
  }
  return true;
}

// A slider's thumb x: the track's x plus the travel (truncated, at least 0)
// x index div (count - 1), in 64 bits.
float thumb_x(float track_x, float travel, std::int64_t index, std::int64_t count) {
  // A single position has nowhere to move, and returning here also keeps the division below from
  // dividing by zero.
  if (count <= 1) return track_x;
  const std::int64_t t = std::max<std::int64_t>(kvq_base::saturating_cast<std::int32_t>(travel), 0);
  // Multiplying first keeps the precision: a track at 100, travel 90.7, index 2 and count 4 give
  // 90 * 2 / 3 = 60, so x is 160.
  return track_x + static_cast<float>(t * index / (count - 1));
}

std::int32_t whole(float v) { return kvq_base::saturating_cast<std::int32_t>(v); }

// Step 6.1: a press on the chronicle slider grabs its thumb, elsewhere on it
// the thumb jumps to the pointer.
void chronicle_slider_press(state::AppState& app, const fe::Screen& s) {
  const auto rect = layout::buttons::chronicle_slider_rect(s);
  if (!rect) return;
  const auto [x, y] = pointer_of(app);
  const auto [rx, ry] = rect->pos;
  const auto [w, h] = rect->size;
  // The right and bottom edges count as outside, so areas that touch do not both claim a point.
  if (!(x >= rx && x < rx + w && y >= ry && y < ry + h)) return;
  const auto [index, count] = chronicle::chronicle_slider_range(app, {});
  const auto [tw, th] = rect->picture_size;
  const float tx = thumb_x(rx, std::max(w - tw, 0.0f), index, count);
  auto& fe = app.fe;
  if (x >= tx && x < tx + tw && y >= ry && y < ry + th) {
    // On the thumb the drag starts from the pointer, so the thumb does not jump.
    fe.chronicle_drag = fe::ChronicleDrag{whole(x), index};
    return;
  }
  if (y < ry + th) {
    // Beside the thumb the drag starts from the thumb's left edge, so the distance to the pointer
    // counts as movement: with the thumb at 160 and the pointer at 200, the drag begins with a
    // move of 40.
    fe.chronicle_drag = fe::ChronicleDrag{whole(tx), index};
  } else {
    // Below the picture's height no drag starts, and an older one is dropped.
    fe.chronicle_drag.reset();
  }
  if (chronicle::drag_chronicle_slider(app)) fe.services->refresh_model_buttons(app);
}

// The screen's own car-setting sliders with their accessors.
std::vector<setup_values::ElementText> car_setting_sliders(const fe::Screen& s) {
  std::vector<setup_values::ElementText> out;
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const auto& e = s.elements[i];
    if (e.id != "KVQ5.CarSettingSlider") continue;
    // The element's index is kept with its accessor, because skipped elements make the position in
    // the result differ from the position on the screen.
    if (const auto a = kvq_formats::lc::lc_element_str(e, "accessor"); a && !a->empty())
      out.push_back({i, std::string(*a)});
  }
  return out;
}

// Step 6.2: a press on a car-setting slider grabs its thumb, elsewhere on its
// row the thumb jumps to the pointer.
void setup_slider_press(state::AppState& app, const fe::Screen& s) {
  const auto sliders = car_setting_sliders(s);
  if (sliders.empty()) return;
  const auto [x, y] = pointer_of(app);
  const auto hit = setup_values::car_setting_slider_at(sliders, s, x, y);
  // A slider whose setup_index lies outside the setup values is ignored.
  if (!hit || hit->setup_index >= carsetup::kSetupValues) return;
  const auto now = carsetup::car_setting_slider_position(app, hit->setup_index);
  if (!now) return;
  const float travel = std::max(static_cast<float>(hit->width) - hit->picture_width, 0.0f);
  const float tx = thumb_x(hit->x, travel, now->position, now->count);
  const bool on_thumb = x >= tx && x < tx + hit->picture_width && y >= hit->y && y < hit->y + hit->picture_height;
  auto& drag = app.fe.menu.setup_slider_drag;
  // Follows the same anchor rule as the chronicle slider: the pointer when on the thumb, otherwise
  // the thumb's left edge, followed by an immediate drag.
  drag = SetupSliderDrag{hit->element, static_cast<std::uint32_t>(hit->setup_index), on_thumb ? whole(x) : whole(tx),
                         now->position};
  if (!on_thumb) carsetup::drag_car_setting_slider(app);
}

// Step 17: combos open or advance, quick-fix boxes toggle; true when it ended the call.
bool combos_and_checks(state::AppState& app, fe::Screen& s, std::uint64_t element, const std::string& cls) {
  auto& fe = app.fe;
  if (is_combo(cls)) {
    const auto [x, y] = pointer_of(app);
    // A click that passes the element's point test advances the choice; otherwise a list that is
    // not empty opens and takes the focus. Neither ends the call, and buttons_step then leaves
    // combos alone on release.
    if (fe.menu.open_combo != element && layout::lists::element_point_test(s, element, x, y)) {
      fe.callbacks->advance_combo_box(app, element);
    } else if (!fe.callbacks->combo_list_empty(app, element)) {
      fe.services->play_fe_sound(app, kSoundCombo);
      fe.menu.open_combo = element;
      layout::state::set_screen_focus(s, element);
    }
  }
  if (cls != "KVQ5.CheckBox") return false;
  // The element may belong to a nested screen, so its fields are read from the owning screen by
  // that screen's own index.
  const auto owner = layout::panels::owning_screen(s, element);
  if (!owner) return false;
  const auto accessor = kvq_formats::lc::lc_element_str(owner->first->elements[owner->second], "boolaccessor");
  if (!accessor || !accessor->starts_with("QUICKFIX.")) return false;
  static constexpr std::string_view kCategories[] = {"ENGINE", "BRAKES",   "TRANSMISSION", "SUSPENSION", "SHOCKS",
                                                     "BODYWORK", "SWAYBARS", "TIRES",        "COSMETIC",   "OVERALL"};
  // Skips the 9 characters of "QUICKFIX.", so QUICKFIX.TIRES gives TIRES.
  const std::string_view name = accessor->substr(9);
  // Only the names that quick_fix looks for can be toggled; another one would sit in the picks
  // without effect.
  if (std::find(std::begin(kCategories), std::end(kCategories), name) == std::end(kCategories)) return false;
  auto& picks = fe.menu.quick_fix_selection;
  if (const auto it = picks.find(name); it != picks.end()) {
    picks.erase(it);
  } else {
    picks.emplace(std::string(name), 1);
  }
  fe.services->refresh_checkboxes(app);
  return true;
}

void buttons_step(state::AppState& app, fe::Screen& s, std::uint64_t element, const std::string& cls, bool pressed,
                  ActiveLoop* loop) {
  const auto it = layout::buttons::screen_button_of(s, element);
  if (!it) return;
  // Set before the dispatch below, which finds its button through this value in pressed_button.
  app.fe.menu.pressed_button = pressed_by_element(element);
  if (!pressed) {
    if (is_combo(cls)) return;
    // The box's own buttons took their clicks above; a click off them is the
    // screen's, not the box's accept.
    if (pad::menu::pad_menu_dialog_shows(app)) {
      app.fe.services->dispatch_fe_callback(app, fe::kMenuAccept, loop);
    } else {
      accept_pad_or_callback(app, loop);
    }
    return;
  }
  // A button with a step and an accessor acts on the press already, and stays in held_option until
  // the release clears it.
  if (it->step != 0 && it->accessor) {
    app.frame.held_option = frame::HeldOption{*it->accessor, it->step, 0};
    app.fe.services->step_fe_option(app, *it->accessor, it->step);
    app.fe.callbacks->refresh_fe_rows(app);
  }
}

}  // namespace

// Scales the pointer's movement to the list: start 10, a move from 100.0 to 130.5, range 40 and
// travel 60 give 10 + 30 * 40 / 60 = 30. The result may lie outside the range; it is clamped only
// to 32 bits.
std::int32_t dragged_scroll(std::int64_t start_scroll, float start_y, float y, std::uint64_t range,
                            std::int32_t travel) {
  // Without travel there is nothing to divide by, so the starting scroll is returned.
  if (travel == 0) return kvq_base::saturating_cast<std::int32_t>(static_cast<double>(start_scroll));
  const std::int64_t dy = std::int64_t{kvq_base::saturating_cast<std::int32_t>(std::floor(y))} -
                          kvq_base::saturating_cast<std::int32_t>(std::floor(start_y));
  const std::int64_t s = range > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<std::int64_t>(range);
  // |dy| < 2^33 and s < 2^31: the product fits in 64 bits.
  const std::int64_t v = start_scroll + dy * s / travel;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::optional<std::size_t> dialog_button_at(const state::AppState& app, float x, float y) {
  const auto& fe = app.fe;
  if (!fe.dialog) return std::nullopt;
  // The box is laid out against the current screen, or against the bottom bar when no screen is
  // open.
  const fe::Screen* s = fe.fe_screen ? &*fe.fe_screen : fe.bottom_bar ? &*fe.bottom_bar : nullptr;
  if (!s) return std::nullopt;
  const auto box = layout::overlays::room_dialog_box(*s, *fe.dialog);
  const float first = static_cast<float>(box.top) + static_cast<float>(box.P) + (fe.dialog->box_kind == 2 ? 18.0f : 0.0f);
  for (std::size_t k = 0; k < fe.dialog->buttons.size(); ++k) {
    // Rows are 18 high and 21 apart, leaving gaps of 3: with first at 200, the second button
    // covers 221 up to but not including 239, and 219 hits nothing.
    const float t = first + 21.0f * static_cast<float>(k);
    if (x >= 280.0f && x < 360.0f && y >= t && y < t + 18.0f) return k;
  }
  return std::nullopt;
}

void handle_pointer_button(state::AppState& app, ActiveLoop* loop, bool pressed) {
  auto& fe = app.fe;
  auto& m = fe.menu;
  auto& cb = *fe.callbacks;
  // 1.
  if (fe.fe_screen) {
    layout::pointer::set_highlight_enabled(*fe.fe_screen, pressed);
    if (pointer_inside(app)) layout::pointer::set_screen_pointer(*fe.fe_screen, pointer_of(app));
  }
  // Stored before any step can return, so both copies follow the button even when an overlay uses
  // the event.
  m.button_held = pressed;
  app.frame.button_held = pressed ? 1 : 0;
  // 2-3. The race overlay and the replay bar.
  if (!pressed && cb.race_overlay_release(app, loop)) return;
  if (pressed && cb.replay_bar_press(app)) return;
  // 4.
  if (fe.fe_screen && fe_input_blocked(app)) return;
  // 5.
  if (!pressed && release_over_boxes(app, loop)) return;
  // 6.
  if (pressed) m.setup_slider_drag.reset();
  if (!fe.fe_screen) return;
  fe::Screen& s = *fe.fe_screen;
  const bool inside = pointer_inside(app);
  const auto [x, y] = pointer_of(app);
  if (pressed && inside) {
    chronicle_slider_press(app, s);
    if (fe.fe_screen) setup_slider_press(app, *fe.fe_screen);
  }
  // 8.
  if (!pressed) {
    if (inside) layout::drag::end_drag(s);
    app.frame.held_option.reset();
    app.frame.held_list_step.reset();
    // Empties the drag and ends the call if there was one, so letting go of the thumb does not
    // also click what is under the pointer.
    if (std::exchange(m.list_thumb_drag, std::nullopt)) {
      s.scrollbar_press.button = 2;
      return;
    }
  }
  // 9.
  if (inside && list_parts(app, s, pressed)) return;
  if (pressed && inside && layout::deadzone::deadzone_point_value(s, {x, y})) return;
  // 10.
  if (!pressed) m.dragged_bar_accessor.reset();
  if (pressed && inside) {
    if (const auto bar = layout::drag::indicator_bar_at_point(s, {x, y})) {
      // The bar takes its value on the press; its binding is remembered until the release.
      m.dragged_bar_accessor = bar->binding;
      cb.set_level_setting(app, bar->binding, bar->fraction);
      fe.services->refresh_track_list_pictures(app);
      return;
    }
  }
  // 11. The custom-colour picker while it is open.
  if (inside && layout::picker::color_picker_layout(s)) {
    // A press applies the colour and leaves the picker open; a release that color_picker_click
    // accepts closes it. In both cases the picker keeps the event from the elements under it.
    if (pressed) {
      layout::picker::color_picker_color_at(s, {x, y});
      cb.apply_colour_box_choice(app);
    } else if (layout::picker::color_picker_click(s, {x, y})) {
      cb.apply_colour_box_choice(app);
      cb.refresh_fe_rows(app);
      fe.services->play_fe_sound(app, kSoundPressed);
      m.open_combo.reset();
      layout::state::set_screen_focus(s, std::nullopt);
    }
    return;
  }
  // 12.
  if (!pressed && inside) {
    if (const auto row = layout::combo::list_part_at(s, x, y); row && cb.step_combo_box(app, row->element, row->row))
      return;
  }
  // 13.
  if (!pressed) {
    if (const auto thumb = std::exchange(m.selection_thumb_drag, std::nullopt))
      layout::lists::set_scroll_thumb_drag(s, thumb->element, false, 0.0f);
    app.frame.held_scroll.reset();
    // The drop-down closes before the element under the pointer is handled, so a click elsewhere
    // can close it and still act there.
    if (std::exchange(m.open_combo, std::nullopt)) {
      fe.services->play_fe_sound(app, kSoundComboClosed);
      layout::state::set_screen_focus(s, std::nullopt);
    }
    if (inside && pointer_steps::chronicle_grid_release(app, s)) return;
  }
  // 14.
  if (pressed && inside && pointer_steps::list_box_press(app, s)) return;
  // 15.
  if (!inside) return;
  const auto element = element_at_pointer(s);
  if (!element) return;
  const std::string cls = class_of(s, *element);
  // 16-18.
  if (!pressed && pointer_steps::release_by_class(app, s, *element, cls)) return;
  if (!pressed && combos_and_checks(app, s, *element, cls)) return;
  buttons_step(app, s, *element, cls, pressed, loop);
}

void update_pointer_drags(state::AppState& app) {
  auto& fe = app.fe;
  if (chronicle::drag_chronicle_slider(app)) fe.services->refresh_model_buttons(app);
  carsetup::drag_car_setting_slider(app);
  const auto& drag = fe.menu.list_thumb_drag;
  if (!drag || !pointer_inside(app) || !fe.fe_screen) return;
  fe::Screen& s = *fe.fe_screen;
  const auto [x, y] = pointer_of(app);
  const auto hit = layout::combo::list_scrollbar_part_at(s, x, y);
  // Off this list's thumb and track the scroll stays where it is, but the drag is kept and goes on
  // when the pointer returns.
  if (!hit || hit->element != drag->element) return;
  if (hit->part != ScrollbarPart::Thumb && hit->part != ScrollbarPart::Track) return;
  const auto thumb = layout::combo::list_scrollbar_thumb(s, drag->element);
  if (!thumb || thumb->travel == 0) return;
  const auto start = static_cast<std::int64_t>(std::min<std::uint64_t>(drag->start_scroll, INT32_MAX));
  // Worked out from the start of the drag each time, so rounding does not add up over many small
  // moves.
  layout::lists::set_list_scroll(s, drag->element, dragged_scroll(start, drag->start_y, y, thumb->steps, thumb->travel));
}

void build_fe_widgets(state::AppState& app, ActiveLoop* loop, bool pressed) {
  handle_pointer_button(app, loop, pressed);
  // Runs even when the click returned early from one of its steps.
  app.fe.callbacks->refresh_fe_rows(app);
}

}  // namespace open_driftmoor::app::input
