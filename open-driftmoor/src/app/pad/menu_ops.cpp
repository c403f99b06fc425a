#include "open_driftmoor/app/pad/menu_ops.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::pad::menu {
namespace {

namespace layout = kvq_game::layout;
using layout::pad::PadTarget;

PadItem item_from(const fe::Screen& s, const PadTarget& t) {
  const auto items = pad_menu_items(s);
  for (const auto& i : items)
    if (i.element == t.index && i.row == t.row) return i;
  PadItem i;
  i.element = t.index;
  i.x = t.centre.first;
  i.y = t.centre.second;
  i.rect_x = t.rect[0];
  i.rect_y = t.rect[1];
  i.width = t.rect[2];
  i.height = t.rect[3];
  i.row = t.row;
  i.role = static_cast<PadItemRole>(t.role);
  return i;
}

std::vector<PadTarget> targets_of(const fe::Screen& s) {
  std::vector<PadTarget> out;
  layout::pad::collect_pad_targets(s, out, 0.0f, 0.0f, 0);
  // An open drop-down takes the pad alone.
  if (std::any_of(out.begin(), out.end(), [](const auto& t) { return t.role == layout::pad::PadRole::DropDownRow; }))
    std::erase_if(out, [](const auto& t) { return t.role != layout::pad::PadRole::DropDownRow; });
  return out;
}

// The target the pad holds, else the one under the pointer.
std::optional<std::size_t> current_target(state::AppState& app, const std::vector<PadTarget>& targets) {
  const PadItem held = pad_menu_item_at_pointer(app);
  if (held.role == PadItemRole::None) return std::nullopt;
  for (std::size_t k = 0; k < targets.size(); ++k)
    if (targets[k].index == held.element && targets[k].row == held.row) return k;
  return std::nullopt;
}

}  // namespace

void pad_menu_focus_move(state::AppState& app, std::uint8_t direction) {
  auto& fe = app.fe;
  if (!fe.fe_screen || direction > 3) return;
  fe::Screen& s = *fe.fe_screen;
  const auto targets = targets_of(s);
  if (targets.empty()) return;
  const auto current = current_target(app, targets);
  if (!current) {
    // Nothing held or pointed at: the first widget in reading order takes the focus.
    return pad_menu_move_focus(app, item_from(s, targets[*layout::pad::first_target_in_reading_order(targets)]));
  }
  std::vector<layout::pad::ButtonGroup> groups;
  for (auto& g : layout::pad::screen_tab_groups(s)) groups.push_back(std::move(g.tabs));
  const auto d = static_cast<layout::pad::PadDirection>(direction);
  const auto move = layout::pad::pad_focus_move(targets, *current, groups, d);
  if (const auto* to = std::get_if<layout::pad::PadFocusTo>(&move)) return pad_menu_move_focus(app, item_from(s, to->target));
  const auto* edge = std::get_if<layout::pad::PadListEdge>(&move);
  if (!edge) return;
  const PadTarget cur = targets[*current];
  const auto before = s.list_scroll.contains(cur.index) ? s.list_scroll.at(cur.index) : 0;
  layout::lists::scroll_list_by(s, cur.index, edge->step);
  const auto after = s.list_scroll.contains(cur.index) ? s.list_scroll.at(cur.index) : 0;
  const auto now = targets_of(s);
  std::vector<PadTarget> entries;
  for (const auto& t : now)
    if (t.index == cur.index && t.role == cur.role) entries.push_back(t);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
  const auto next = layout::pad::pad_focus_after_scroll(now, cur, d, before != after, entries);
  if (const auto* to = std::get_if<layout::pad::PadFocusTo>(&next)) pad_menu_move_focus(app, item_from(s, to->target));
}

void pad_menu_activate(state::AppState& app, const PadItem& item, ActiveLoop* loop) {
  pad_menu_point_at(app, item);
  auto& m = app.fe.menu;
  const bool was = std::exchange(m.pad_activating, true);
  input::build_fe_widgets(app, loop, true);
  input::build_fe_widgets(app, loop, false);
  m.pad_activating = was;
}

void pad_menu_back(state::AppState& app, ActiveLoop* loop) {
  // The bottom bar's back, which refuses where its button is off (the first screen).
  if (app.fe.bottom_bar) {
    input::press_back_or_exit(app, input::kBackKey, loop);
    return;
  }
  fe_flow::fe_screen_back(app, 0, loop);
}

PadItem pad_menu_focused_item(state::AppState& app) {
  if (app.fe.pad_focus.mode != 1) return {};
  return pad_menu_item_at_pointer(app);
}

void pad_menu_move_focus(state::AppState& app, const PadItem& item) {
  auto& fe = app.fe;
  fe.pad_focus = {1, item.element, item.panel_key, item.rect_x + item.width * 0.5f, item.rect_y + item.height * 0.5f};
  if (fe.fe_screen) layout::pointer::set_pad_focus_mode(*fe.fe_screen, true);
  pad_menu_point_at(app, item);
}

void handle_fe_pointer(state::AppState& app) {
  auto& fe = app.fe;
  const auto& p = app.window_loop.pointer;
  const std::optional<layout::pointer::Point> at =
      p.valid ? std::optional<layout::pointer::Point>(layout::pointer::Point{p.x, p.y}) : std::nullopt;
  if (fe.fe_screen) layout::pointer::set_screen_pointer(*fe.fe_screen, at);
  if (fe.bottom_bar) layout::pointer::set_screen_pointer(*fe.bottom_bar, at);
  if (fe.dialog && at) {
    const auto hovered = input::dialog_button_at(app, at->first, at->second);
    for (std::size_t k = 0; k < fe.dialog->buttons.size(); ++k) fe.dialog->buttons[k].lit = hovered == k;
  }
  input::update_pointer_drags(app);
}

}  // namespace open_driftmoor::app::pad::menu
