/*
 * Turns pad inputs into actions on the front end, mostly by moving the shared pointer so that the
 * mouse code does the lighting and hit tests. fe_pad_menu_step offers an input to the colour
 * picker, then to an open dialog, and last to the screen's own items. Those items come fresh from
 * the layout on each use, while the held target in the pad focus says where the pad stands.
 * Pointer moves must write both fe_pointer and the window loop's pointer before handle_fe_pointer
 * runs, or the two would disagree.
 */
#include "open_driftmoor/app/pad/menu.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/app/chronicle.hpp"
#include "open_driftmoor/app/fe_choices/combo.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/pad/menu_ops.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::pad::menu {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::pad::menu");

namespace layout = kvq_game::layout;

constexpr std::uint32_t kSoundPressed = 5;
constexpr float kPickerStep = 0.03125f, kLightnessStep = 0.05f;

std::pair<float, float> centre(const PadTarget& i) { return {i.rect_x + i.width * 0.5f, i.rect_y + i.height * 0.5f}; }

// The custom-colour picker takes the pad while it is open; true when it did.
bool picker_input(state::AppState& app, MenuInput input, ActiveLoop* loop) {
  // The screen is used without a test, so callers must have checked that there is one.
  fe::Screen& s = *app.fe.fe_screen;
  const auto picker = layout::picker::color_picker_layout(s);
  if (!picker) return false;
  float dh = 0.0f, ds = 0.0f, dl = 0.0f;
  switch (input) {
    case MenuInput::Up: ds = kPickerStep; break;
    case MenuInput::Down: ds = -kPickerStep; break;
    case MenuInput::Left: dh = -kPickerStep; break;
    case MenuInput::Right: dh = kPickerStep; break;
    case MenuInput::PreviousTab: dl = -kLightnessStep; break;
    case MenuInput::NextTab: dl = kLightnessStep; break;
    case MenuInput::Accept:
    case MenuInput::Back: {
      const auto& r = picker->rects[input == MenuInput::Accept ? layout::picker::kAccept : layout::picker::kCancel];
      // Accept and Back work through the pointer: it is put in the middle of the picker's accept
      // or cancel rectangle, and the widgets are then built twice, with the flag first true and
      // then false.
      app.fe.fe_pointer = std::pair{(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f};
      app.window_loop.pointer = {true, app.fe.fe_pointer->first, app.fe.fe_pointer->second};
      app::pointer::handle_fe_pointer(app);
      input::build_fe_widgets(app, loop, true);
      input::build_fe_widgets(app, loop, false);
      return true;
    }
    // Other inputs are swallowed, so that nothing behind the open picker reacts.
    default: return true;
  }
  // The choice is applied only when the picker stored the new colour and a career is loaded.
  if (layout::picker::store_custom_color(s, dh, ds, dl) && app.career) app.fe.callbacks->apply_colour_box_choice(app);
  return true;
}

// The open dialog's button centres (layout units), by the room dialog's layout.
std::vector<std::pair<float, float>> dialog_centres(const state::AppState& app) {
  std::vector<std::pair<float, float>> out;
  const auto& fe = app.fe;
  const fe::Screen* s = fe.fe_screen ? &*fe.fe_screen : fe.bottom_bar ? &*fe.bottom_bar : nullptr;
  if (!s || !fe.dialog) return out;
  const auto box = layout::overlays::room_dialog_box(*s, *fe.dialog);
  // Must follow the drawn dialog's layout, or the pointer would miss the buttons. With top 100, P
  // 10 and box kind 2 the first row starts at 128, which puts the button centres at 137, 158 and
  // so on.
  const float first = static_cast<float>(box.top) + static_cast<float>(box.P) + (fe.dialog->box_kind == 2 ? 18.0f : 0.0f);
  for (std::size_t k = 0; k < fe.dialog->buttons.size(); ++k) out.emplace_back(320.0f, first + 21.0f * static_cast<float>(k) + 9.0f);
  return out;
}

// Requires an open dialog. A direction only moves the light; Accept and Back also press the button
// that is lit afterwards.
void dialog_input(state::AppState& app, MenuInput input) {
  auto& d = *app.fe.dialog;
  const auto points = dialog_centres(app);
  // Limited to the shorter list so that one index fits both; with no buttons there is nothing to
  // choose.
  const std::size_t n = std::min(points.size(), d.buttons.size());
  if (n == 0) return;
  std::optional<std::size_t> s;
  for (std::size_t k = 0; k < n && !s; ++k)
    if (d.buttons[k].lit) s = k;
  std::optional<std::size_t> chosen;
  switch (input) {
    case MenuInput::Up:
    // Adding n first keeps the unsigned index from wrapping below zero: from button 0 of 3, (0 + 3
    // - 1) % 3 gives 2, the last one.
    case MenuInput::Left: chosen = s ? (*s + n - 1) % n : n - 1; break;
    case MenuInput::Down:
    case MenuInput::Right: chosen = s ? (*s + 1) % n : n - 1; break;
    case MenuInput::Accept:
      // With several buttons and none lit, Accept does nothing, as it cannot know which is meant.
      // A single button needs no light.
      if (s) chosen = s;
      else if (n == 1) chosen = 0;
      break;
    // Back takes the last button, whatever is lit.
    case MenuInput::Back: chosen = n - 1; break;
    default: break;
  }
  if (!chosen) return;
  app.fe.fe_pointer = points[*chosen];
  app.window_loop.pointer = {true, points[*chosen].first, points[*chosen].second};
  app::pointer::handle_fe_pointer(app);
  if (input != MenuInput::Accept && input != MenuInput::Back) return;
  // The press goes to the button lit after the pointer was handled, and to the first one only. If
  // the pointer lit none, nothing is pressed and no sound plays.
  for (auto& b : d.buttons) {
    if (!b.lit) continue;
    b.pressed = true;
    app.fe.services->play_fe_sound(app, kSoundPressed);
    break;
  }
}

std::optional<PadTarget> item_of(const std::vector<PadTarget>& items, std::uint64_t element) {
  for (const auto& i : items)
    if (i.element == element) return i;
  return std::nullopt;
}

}  // namespace

// A dialog that is fading out still counts, so the pad cannot reach the screen behind it until the
// fade has ended.
bool pad_menu_dialog_shows(const state::AppState& app) {
  const auto& fe = app.fe;
  return fe.dialog && fe.dialog_action != -1 && (fe.dialog->visible || fe.dialog->fade > 0);
}

std::vector<PadTarget> pad_menu_items(const fe::Screen& screen) {
  std::vector<layout::pad::PadTarget> targets;
  layout::pad::collect_pad_targets(screen, targets, 0.0f, 0.0f, 0);
  // An open drop-down takes the pad alone: as soon as one of its rows is found, the other targets
  // are left out.
  const bool popup = std::any_of(targets.begin(), targets.end(),
                                 [](const auto& t) { return t.role == layout::pad::PadRole::DropDownRow; });
  std::vector<PadTarget> out;
  out.reserve(targets.size());
  for (const auto& t : targets) {
    if (popup && t.role != layout::pad::PadRole::DropDownRow) continue;
    PadTarget i;
    i.element = t.index;
    i.x = t.centre.first;
    i.y = t.centre.second;
    const auto at = layout::panels::resolve_element_index(screen, t.index);
    if (const auto* p = std::get_if<layout::panels::Panel>(&at)) i.panel_key = p->key;
    i.rect_x = t.rect[0];
    i.rect_y = t.rect[1];
    i.width = t.rect[2];
    i.height = t.rect[3];
    i.row = t.row;
    // A plain cast, so the two role enums must keep the same values in the same order.
    i.role = static_cast<PadItemRole>(t.role);
    out.push_back(i);
  }
  return out;
}

// True means the input was used up, false leaves it to the caller. The order of the tests is the
// order of priority, and a blocked front end uses up the input without acting.
bool fe_pad_menu_step(state::AppState& app, MenuInput input, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return false;
  // A pad activation's own accept is the button's callback, not the pad's again.
  if (input == MenuInput::Accept && fe.menu.pad_activating) return false;
  if (input::fe_input_blocked(app)) return true;
  if (picker_input(app, input, loop)) return true;
  if (pad_menu_dialog_shows(app)) {
    dialog_input(app, input);
    return true;
  }
  // Accept belongs to the pad only while the pad focus is in mode 1; otherwise it is left to the
  // other input code.
  if (input == MenuInput::Accept && fe.pad_focus.mode != 1) return false;
  switch (input) {
    case MenuInput::Up: pad_menu_move(app, 0); break;
    case MenuInput::Down: pad_menu_move(app, 1); break;
    case MenuInput::Left:
    case MenuInput::Right: {
      const PadTarget item = pad_menu_item_at_pointer(app);
      const auto role = static_cast<std::uint8_t>(item.role);
      const std::int32_t step = input == MenuInput::Left ? -1 : 1;
      // Compares the numeric role, so the adjustable roles must keep the values 6 to 9. Adding a
      // role in between would change what left and right do.
      if (role >= 6 && role <= 9) {
        pad_menu_adjust(app, item, step);
      } else if (item.role == PadItemRole::ComboBox && fe_choices::step_combo_row(app, item.element, step)) {
        // An option row's value steps in place; the focus stays on it.
      } else {
        pad_menu_move(app, input == MenuInput::Left ? 2 : 3);
      }
      break;
    }
    case MenuInput::Accept: {
      const PadTarget item = current_pad_target(app);
      switch (item.role) {
        // Nothing is held, so the focus mode is cleared, and the next Accept is left to the
        // caller.
        case PadItemRole::None: fe.pad_focus.mode = 0; break;
        case PadItemRole::ChronicleSlider:
        case PadItemRole::CarSettingSlider:
        case PadItemRole::LevelBar: break;
        case PadItemRole::DeadzoneBar:
          // Accept switches between the bar's two bounds, and the focus is then placed again on
          // the same item to match the active one.
          layout::deadzone::set_deadzone_bound(*fe.fe_screen, fe.fe_screen->deadzone_flag == 0 ? 1 : 0);
          pad_menu_move_focus(app, item);
          break;
        default: pad_menu_activate(app, item, loop); break;
      }
      break;
    }
    case MenuInput::Back: pad_menu_back(app, loop); break;
    case MenuInput::PlayGame: fe_flow::press_bottom_bar_button(app, "ID_PLAYGAMEBUTTON", loop); break;
    case MenuInput::Options: fe_flow::press_bottom_bar_button(app, "ID_OPTIONSBUTTON", loop); break;
    case MenuInput::Exit: input::fe_escape_key(app, input::kExitKey, loop); break;
    case MenuInput::PreviousTab: pad_menu_switch_tab(app, -1, loop); break;
    case MenuInput::NextTab: pad_menu_switch_tab(app, 1, loop); break;
  }
  return true;
}

// The held target wins. Otherwise the element under the pointer is used, but only if no other
// element has the screen's focus and it is one of the pad's items. Failing that a default target
// is returned, and callers test its role.
PadTarget pad_menu_item_at_pointer(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return {};
  if (const auto held = current_pad_target(app); held.role != PadItemRole::None) return held;
  const auto items = pad_menu_items(*fe.fe_screen);
  const fe::Screen& s = *fe.fe_screen;
  const auto hit = layout::pointer::hit_index(layout::pointer::element_under_pointer(s));
  if (hit) {
    const auto focused = layout::pointer::screen_focused_element(s);
    if (!focused || *focused == *hit)
      if (const auto i = item_of(items, *hit)) return *i;
  }
  return {};
}

void pad_menu_adjust(state::AppState& app, const PadTarget& item, std::int32_t step) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  fe::Screen& s = *fe.fe_screen;
  switch (item.role) {
    case PadItemRole::CarSettingSlider: {
      const auto accessor = layout::pad::element_binding(s, item.element);
      if (!accessor) return;
      fe.services->step_fe_option(app, *accessor, step);
      fe.callbacks->refresh_fe_rows(app);
      return;
    }
    case PadItemRole::LevelBar: {
      const auto accessor = layout::pad::element_binding(s, item.element);
      if (!accessor) return;
      // The range is looked up by the name before the bracket, while the write below uses the
      // whole binding. A binding without a bracket is used in full.
      const std::string name = accessor->substr(0, accessor->find('('));
      const auto level = fe.callbacks->level_setting_range(app, name);
      if (!level) return;
      const std::int64_t c = std::max<std::int64_t>(level->maximum - level->minimum + 1, 1);
      // About a twentieth of the range per press, and at least 1. For 0 to 100 there are 101
      // values and the stride is 5, so 50 steps to 55 and (55 + 0.5) / 101, about 0.55, is
      // written. The half keeps the fraction in the middle of its value, away from the edges where
      // rounding could pick a neighbour.
      const std::int64_t stride = std::max<std::int64_t>(c / 20, 1);
      const std::int64_t index = std::clamp<std::int64_t>(level->value - level->minimum + step * stride, 0, c - 1);
      fe.callbacks->set_level_setting(app, *accessor,
                                      static_cast<float>((static_cast<double>(index) + 0.5) / static_cast<double>(c)));
      fe.services->refresh_track_list_pictures(app);
      return;
    }
    case PadItemRole::DeadzoneBar:
      if (layout::deadzone::deadzone_step(s, item.element, step * 4)) pad_menu_move_focus(app, item);
      return;
    case PadItemRole::ChronicleSlider: {
      // The slider's own place: before any drag it stands at the icon set's first year.
      const auto [position, count] = chronicle::chronicle_slider_range(app, {});
      const std::int64_t p = position, n = count;
      // The inner maximum keeps the clamp's upper bound from dropping below 0 when the count is 0.
      // A step at either end changes nothing and skips the refresh.
      const std::int64_t next = std::clamp<std::int64_t>(p + step, 0, std::max<std::int64_t>(n - 1, 0));
      if (next == p) return;
      fe.chronicle_position = static_cast<std::uint32_t>(next);
      fe.services->refresh_model_buttons(app);
      return;
    }
    default: return;
  }
}

// Puts the pointer where the mouse code really finds the item. The target's own point may be
// covered by another element, so the rectangle's centre and then its corners are tried until one
// lands.
void pad_menu_point_at(state::AppState& app, const PadTarget& item) {
  auto& fe = app.fe;
  const auto move_to = [&](float x, float y) {
    fe.fe_pointer = std::pair{x, y};
    app.window_loop.pointer = {true, x, y};
    app::pointer::handle_fe_pointer(app);
  };
  // Landing needs the item under the pointer and no other element holding the focus. The screen is
  // looked up anew each time, as handling the pointer may have changed it.
  const auto lands = [&]() {
    if (!fe.fe_screen) return false;
    const fe::Screen& s = *fe.fe_screen;
    const auto hit = layout::pointer::hit_index(layout::pointer::element_under_pointer(s));
    if (!hit || *hit != item.element) return false;
    const auto focused = layout::pointer::screen_focused_element(s);
    return !focused || *focused == item.element;
  };
  move_to(item.x, item.y);
  std::pair<float, float> kept{item.x, item.y};
  if (item.role != PadItemRole::PopupEntry && !lands()) {
    const float w = item.width, h = item.height;
    // Keeps the corner points inside the rectangle, at most 4 units from its edges and never more
    // than a quarter of its size: an item 100 wide and 12 high gives 3 here, 4 for iw and 3 for
    // ih.
    const float i = std::min(std::min(w, h) / 4.0f, 4.0f);
    const float iw = std::min(w / 4.0f, 4.0f), ih = std::min(h / 4.0f, 4.0f);
    const std::pair<float, float> tries[] = {centre(item),
                                             {item.rect_x + i, item.rect_y + i},
                                             {item.rect_x + w - iw, item.rect_y + i},
                                             {item.rect_x + i, item.rect_y + h - ih},
                                             {item.rect_x + w - iw, item.rect_y + h - ih}};
    for (const auto& p : tries) {
      move_to(p.first, p.second);
      if (lands()) {
        kept = p;
        break;
      }
    }
  }
  // When no point landed, this brings the pointer back to the item's own place; when one did, the
  // pointer is there already and is not handled twice.
  if (fe.fe_pointer != std::optional<std::pair<float, float>>(kept)) move_to(kept.first, kept.second);
  if (!fe.fe_screen) return;
  const auto buttons = layout::buttons::collect_screen_buttons(*fe.fe_screen);
  for (std::size_t k = 0; k < buttons.size(); ++k)
    if (buttons[k].index == item.element) fe.focused_button = k;
}

void pad_menu_focus_popup(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  const auto items = pad_menu_items(*fe.fe_screen);
  std::vector<PadTarget> entries;
  for (const auto& i : items)
    if (i.role == PadItemRole::PopupEntry) entries.push_back(i);
  if (entries.empty()) return;
  // The first row is the fallback. The list's row_hint, looked up in the screen that owns the
  // popup, replaces it when one of the entries has that row.
  PadTarget chosen = entries.front();
  if (const auto owner = layout::panels::owning_screen(*fe.fe_screen, chosen.element)) {
    const auto it = owner->first->lists.find(owner->second);
    if (it != owner->first->lists.end() && it->second.row_hint) {
      for (const auto& e : entries)
        if (e.row == *it->second.row_hint) chosen = e;
    }
  }
  set_pad_target(app, chosen);
  pad_menu_point_at(app, chosen);
}

// Moves one tab along and activates it. The ends do not wrap: with the last of three tabs
// selected, a step of 1 gives index 3 and nothing happens.
void pad_menu_switch_tab(state::AppState& app, std::int32_t step, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  const auto groups = layout::pad::screen_tab_groups(*fe.fe_screen);
  if (groups.empty()) return;
  const PadTarget current = pad_menu_item_at_pointer(app);
  const layout::pad::TabGroup* group = nullptr;
  if (current.role != PadItemRole::None) {
    for (const auto& g : groups)
      if (std::find(g.tabs.begin(), g.tabs.end(), current.element) != g.tabs.end()) {
        group = &g;
        break;
      }
  }
  if (!group) {
    // Without a group around the current item the largest one is used, and the later one on a tie:
    // sizes 3, 5 and 5 give the third.
    for (const auto& g : groups)
      if (!group || g.tabs.size() >= group->tabs.size()) group = &g;
  }
  std::int64_t index = 0;
  if (group->selected) {
    // The group's own selection counts before the pad's place, since the pad may stand on a tab
    // that is not selected. With neither known, counting starts at 0.
    index = static_cast<std::int64_t>(*group->selected);
  } else if (const auto it = std::find(group->tabs.begin(), group->tabs.end(), current.element);
             current.role != PadItemRole::None && it != group->tabs.end()) {
    index = it - group->tabs.begin();
  }
  index += step;
  if (index < 0 || index >= static_cast<std::int64_t>(group->tabs.size())) return;
  const std::uint64_t element = group->tabs[static_cast<std::size_t>(index)];
  // The tab must also be one of the pad's items, so while a drop-down is open, when only its rows
  // are listed, the switch does nothing.
  if (const auto item = item_of(pad_menu_items(*fe.fe_screen), element)) pad_menu_activate(app, *item, loop);
}

}  // namespace open_driftmoor::app::pad::menu
