/*
 * Keeps a gamepad's focus on the widgets of a front-end screen, moves it, presses what it holds
 * and goes back. The focus lives in app.fe.pad_focus as a mode, an element, a panel key and a
 * centre point, so operations collect the screen's items afresh and match the held focus against
 * them. A move asks the layout code for the next target and may scroll a list to reach it. A press
 * points at the target, builds the widgets and then has to find the focus again, because the press
 * may have changed the screen.
 */
#include "open_driftmoor/app/pad/menu_ops.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::pad::menu {
namespace {

namespace layout = kvq_game::layout;

constexpr std::uint32_t kSoundBack = 3;
using LayoutTarget = layout::pad::PadTarget;

// The matching pad item is preferred because it also carries a panel_key, which set_pad_target
// stores and current_pad_target compares. The fallback is built from the layout target alone and
// leaves panel_key at its default.
PadTarget item_from(const fe::Screen& s, const LayoutTarget& t) {
  const auto items = pad_menu_items(s);
  for (const auto& i : items)
    if (i.element == t.index && i.row == t.row) return i;
  PadTarget i;
  i.element = t.index;
  i.x = t.centre.first;
  i.y = t.centre.second;
  // The rectangle is x, y, width, height, and target_centre depends on that order: {100, 40, 200,
  // 30} has its centre at (200, 55).
  i.rect_x = t.rect[0];
  i.rect_y = t.rect[1];
  i.width = t.rect[2];
  i.height = t.rect[3];
  i.row = t.row;
  // The number is carried over unchanged, so the two role enums must agree value for value.
  i.role = static_cast<PadItemRole>(t.role);
  return i;
}

std::vector<LayoutTarget> targets_of(const fe::Screen& s) {
  std::vector<LayoutTarget> out;
  layout::pad::collect_pad_targets(s, out, 0.0f, 0.0f, 0);
  // An open drop-down takes the pad alone.
  if (std::any_of(out.begin(), out.end(), [](const auto& t) { return t.role == layout::pad::PadRole::DropDownRow; }))
    std::erase_if(out, [](const auto& t) { return t.role != layout::pad::PadRole::DropDownRow; });
  return out;
}

// The target the pad holds, else the one under the pointer.
std::optional<std::size_t> current_target(state::AppState& app, const std::vector<LayoutTarget>& targets) {
  // The returned index is valid only for the vector passed in. An item that targets_of filtered
  // out, such as a button behind an open drop-down, finds no match here, and pad_menu_move then
  // starts from the first target in reading order.
  const PadTarget held = pad_menu_item_at_pointer(app);
  if (held.role == PadItemRole::None) return std::nullopt;
  for (std::size_t k = 0; k < targets.size(); ++k)
    if (targets[k].index == held.element && targets[k].row == held.row) return k;
  return std::nullopt;
}

std::pair<float, float> target_centre(const PadTarget& t) { return {t.rect_x + t.width * 0.5f, t.rect_y + t.height * 0.5f}; }

// Both axes must differ by less than 1.5: centres at x 200 and 201 match, 200 and 201.5 do not.
// The slack absorbs small shifts between two collections of the same screen.
bool near_centre(const PadTarget& t, float x, float y) {
  const auto [cx, cy] = target_centre(t);
  return std::fabs(cx - x) < 1.5f && std::fabs(cy - y) < 1.5f;
}

// Sets the stored focus and the pointer together, so that both name the same item.
void take_target(state::AppState& app, const PadTarget& t) {
  set_pad_target(app, t);
  pad_menu_point_at(app, t);
}

// The first enabled GOBACK button, else the first enabled one going back.
std::optional<std::uint64_t> back_button(const fe::Screen& s) {
  // Two full passes, so a GOBACK button late in the list still wins over an earlier button with a
  // negative offset.
  const auto buttons = layout::buttons::collect_screen_buttons(s);
  for (const auto& b : buttons)
    if (b.callback == "GOBACK" && !layout::state::is_element_disabled_global(s, b.index)) return b.index;
  for (const auto& b : buttons)
    if (b.destination && b.offset < 0 && !layout::state::is_element_disabled_global(s, b.index)) return b.index;
  return std::nullopt;
}

}  // namespace

void set_pad_target(state::AppState& app, const PadTarget& target) {
  auto& fe = app.fe;
  const auto [x, y] = target_centre(target);
  // Mode 1 means the pad holds the focus and 0 that it does not. No row is stored: the centre
  // point is what tells apart rows that share an element.
  fe.pad_focus = {1, target.element, target.panel_key, x, y};
  if (fe.fe_screen) layout::pointer::set_pad_focus_mode(*fe.fe_screen, true);
}

// Finds the held focus among the items as they are now. The result is a default PadTarget when the
// pad holds nothing or no item matches.
PadTarget current_pad_target(state::AppState& app) {
  const auto& fe = app.fe;
  if (!fe.fe_screen || fe.pad_focus.mode != 1) return {};
  const auto& held = fe.pad_focus;
  const auto items = pad_menu_items(*fe.fe_screen);
  for (const auto& i : items)
    if (i.element == held.element && i.panel_key == held.panel_key && near_centre(i, held.x, held.y)) return i;
  // Second chance without the element: an item of the same panel at the same place keeps the focus
  // even if its element index has changed.
  for (const auto& i : items)
    if (i.panel_key == held.panel_key && near_centre(i, held.x, held.y)) return i;
  return {};
}

void pad_menu_move(state::AppState& app, std::uint8_t direction) {
  auto& fe = app.fe;
  // Directions run from 0 to 3, the range the cast to PadDirection below relies on.
  if (!fe.fe_screen || direction > 3) return;
  fe::Screen& s = *fe.fe_screen;
  const auto targets = targets_of(s);
  if (targets.empty()) return;
  const auto current = current_target(app, targets);
  if (!current) {
    // Nothing held or pointed at: the first widget in reading order takes the focus.
    return take_target(app, item_from(s, targets[*layout::pad::first_target_in_reading_order(targets)]));
  }
  std::vector<layout::pad::ButtonGroup> groups;
  for (auto& g : layout::pad::screen_tab_groups(s)) groups.push_back(std::move(g.tabs));
  const auto d = static_cast<layout::pad::PadDirection>(direction);
  // The answer is a variant: a target to go to, the edge of a list that has to scroll first, or
  // neither when nothing lies that way.
  const auto move = layout::pad::pad_focus_move(targets, *current, groups, d);
  if (const auto* to = std::get_if<layout::pad::PadFocusTo>(&move)) return take_target(app, item_from(s, to->target));
  // From the pointer's widget with nothing further that way (a screen of one
  // button), the pad still takes the focus, there.
  const bool pointer_held = fe.pad_focus.mode != 1;
  const LayoutTarget from = targets[*current];
  const auto* edge = std::get_if<layout::pad::PadListEdge>(&move);
  if (!edge) {
    if (pointer_held) take_target(app, item_from(s, from));
    return;
  }
  const LayoutTarget cur = targets[*current];
  // A list without an entry counts as scrolled to 0. Comparing the value before and after shows
  // whether the step had any effect: 5 and then 5 again means the list did not move.
  const auto before = s.list_scroll.contains(cur.index) ? s.list_scroll.at(cur.index) : 0;
  layout::lists::scroll_list_by(s, cur.index, edge->step);
  const auto after = s.list_scroll.contains(cur.index) ? s.list_scroll.at(cur.index) : 0;
  // The targets collected earlier describe the list before the scroll, so they are gathered again
  // before the next focus is chosen.
  const auto now = targets_of(s);
  std::vector<LayoutTarget> entries;
  for (const auto& t : now)
    if (t.index == cur.index && t.role == cur.role) entries.push_back(t);
  // Rows are put in ascending order for the lookup below; the stable sort keeps entries with equal
  // rows in collected order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
  const auto next = layout::pad::pad_focus_after_scroll(now, cur, d, before != after, entries);
  if (const auto* to = std::get_if<layout::pad::PadFocusTo>(&next)) {
    take_target(app, item_from(s, to->target));
  } else if (pointer_held && fe.fe_screen) {
    take_target(app, item_from(*fe.fe_screen, from));
  }
}

void pad_menu_activate(state::AppState& app, const PadTarget& target, ActiveLoop* loop) {
  auto& fe = app.fe;
  // Remembered so that a press which replaces the screen can be told from one that only changes
  // it.
  const auto generation = fe.screen_generation;
  const auto name = fe.fe_screen_name;
  pad_menu_point_at(app, target);
  // Released for the press. If the screen is then replaced, the early return leaves the mode at 0,
  // so no focus from the old screen is carried into the new one.
  fe.pad_focus.mode = 0;
  auto& m = fe.menu;
  // The flag covers both widget builds and goes back to its previous value, not plainly to false,
  // so a call made while it was already set leaves it set.
  const bool was = std::exchange(m.pad_activating, true);
  input::build_fe_widgets(app, loop, true);
  input::build_fe_widgets(app, loop, false);
  m.pad_activating = was;
  // Another screen: the next move starts afresh.
  if (fe.screen_generation != generation || fe.fe_screen_name != name || !fe.fe_screen) return;
  // Stored provisionally so that current_pad_target has something to look for. What it finds is
  // stored in turn, which picks up a changed element index; if it finds nothing, the mode drops
  // back to 0.
  set_pad_target(app, target);
  if (const auto found = current_pad_target(app); found.role != PadItemRole::None) {
    set_pad_target(app, found);
  } else {
    fe.pad_focus.mode = 0;
    // A choice of a list that the press closed: back to the list's combo box.
    if (target.role == PadItemRole::PopupEntry) {
      for (const auto& i : pad_menu_items(*fe.fe_screen)) {
        if (i.element == target.element && i.role == PadItemRole::ComboBox) {
          take_target(app, i);
          break;
        }
      }
    }
  }
  if (!fe.fe_screen) return;
  // Collected after the focus has settled: when the press opened a list, its entries show up here
  // and the focus moves into them.
  const auto items = pad_menu_items(*fe.fe_screen);
  if (std::any_of(items.begin(), items.end(), [](const auto& i) { return i.role == PadItemRole::PopupEntry; }))
    pad_menu_focus_popup(app);
}

// Tries three ways back in order and stops at the first that applies: close an open combo box, the
// back key, then the screen's own back button.
void pad_menu_back(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (fe.fe_screen && fe.menu.open_combo) {
    // Copied before the reset below, because the element is still needed to put the focus back on
    // its combo box.
    const std::uint64_t open = *fe.menu.open_combo;
    fe.services->play_fe_sound(app, kSoundBack);
    fe.menu.open_combo.reset();
    layout::state::set_screen_focus(*fe.fe_screen, std::nullopt);
    for (const auto& i : pad_menu_items(*fe.fe_screen)) {
      if (i.element == open && i.role == PadItemRole::ComboBox) {
        take_target(app, i);
        break;
      }
    }
    return;
  }
  // The screen is tested after the key press, so the button search below runs only if the key was
  // not taken and a screen is still there.
  if (input::press_back_or_exit(app, input::kBackKey, loop) || !fe.fe_screen) return;
  const auto button = back_button(*fe.fe_screen);
  if (!button) return;
  for (const auto& i : pad_menu_items(*fe.fe_screen)) {
    if (i.element == *button && i.role != PadItemRole::None) {
      pad_menu_activate(app, i, loop);
      return;
    }
  }
}

// Takes the focus to an item that may come from an earlier collection. Element, role and centre
// must all match a current item; otherwise the focus stays where it is.
void pad_menu_move_focus(state::AppState& app, const PadTarget& target) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  const auto [x, y] = target_centre(target);
  for (const auto& i : pad_menu_items(*fe.fe_screen)) {
    if (i.element == target.element && i.role == target.role && near_centre(i, x, y)) {
      take_target(app, i);
      return;
    }
  }
}

}  // namespace open_driftmoor::app::pad::menu
