/*
 * Takes the pointer's position through the front end once per call: hover looks and sounds, list
 * and slider drags, the colour picker and list rows. handle_fe_pointer runs the numbered steps in
 * a fixed order, and the helpers carry the same numbers. The screen gets the position before the
 * hover step, which asks the screen what lies under its pointer. While front end input is blocked
 * the position is merely stored. Without a valid position, the steps that need none still run.
 */
#include "open_driftmoor/app/pointer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/pointer/dialog_hover.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::pointer {
namespace {

namespace layout = kvq_game::layout;
using kvq_game::enhanced::Switch;
using layout::pointer::Point;
using Screen = layout::screen::Screen;

// Any text in the switch pins the cursor, whatever it says. A pinned cursor keeps the screens' own
// pointer as it is, while the dialog, drag and list steps go on using the real position.
bool cursor_pinned(const state::AppState& app) {
  return app.fe.layout_env.switches.text(Switch::kvq_fe_cursor).has_value();
}

// 1. A busy screen only keeps where the pointer is.
void store_pointer(state::AppState& app, std::optional<Point> at) {
  if (cursor_pinned(app)) return;
  // With no valid position this clears the override.
  app.fe.fe_screen->pointer_override = at;
  if (app.fe.bottom_bar) app.fe.bottom_bar->pointer_override = at;
}

// 2. The screen takes the position; the bottom bar too, for its own hover look.
void hand_over(state::AppState& app, Point at) {
  auto& fe = app.fe;
  // Drops what store_pointer left behind while the screen was busy, before the real position goes
  // in.
  fe.fe_screen->pointer_override.reset();
  layout::pointer::set_screen_pointer(*fe.fe_screen, at);
  if (fe.bottom_bar) {
    fe.bottom_bar->pointer_override.reset();
    layout::pointer::set_screen_pointer(*fe.bottom_bar, at);
  }
}

// 3.
void dialog_sounds(state::AppState& app, Point at) {
  auto& fe = app.fe;
  // Plays one sound for each one that dialog_hover_sounds asks for; a hidden dialog makes none.
  if (!fe.dialog || !fe.dialog->visible) return;
  // The message has to be measured with a screen's fonts. The front end screen serves first, then
  // the bottom bar; with neither, the sounds are skipped.
  const Screen* fonts = fe.fe_screen ? &*fe.fe_screen : fe.bottom_bar ? &*fe.bottom_bar : nullptr;
  if (fonts == nullptr) return;
  const float height = layout::text_draw::wrapped_text_height(*fonts, fe.dialog->message);
  const auto n = dialog_hover::dialog_hover_sounds(*fe.dialog, at, height);
  for (std::uint32_t k = 0; k < n; ++k) fe.services->play_fe_sound(app, dialog_hover::kHoverSound);
}

// The element's draw state with the pad menu's highlight.
std::optional<std::string> state_now(const state::AppState& app, const Screen& s, std::uint64_t global) {
  // The global index is resolved to the screen that owns the element and its index there. Nothing
  // comes back when no screen owns it.
  const auto owner = layout::panels::owning_screen(s, global);
  if (!owner) return std::nullopt;
  layout::draw_state::IndexPair highlight;
  // The highlight's index only counts while the pad holds the focus: the
  // sorted button list (the costly part of an entry) is not wanted otherwise.
  if (app.fe.pad_focus.mode == 1) {
    const auto buttons = layout::buttons::collect_screen_buttons(s);
    if (!buttons.empty()) {
      highlight.on = true;
      // A focus beyond the end is held to the last button: focused_button 7 with three buttons
      // takes entry 2. The highlight carries that button's own index, not its place in the list.
      highlight.index = buttons[std::min<std::uint64_t>(app.fe.focused_button, buttons.size() - 1)].index;
    }
  }
  return layout::pointer::element_state_now(*owner->first, owner->second, highlight);
}

// 4.
void hover(state::AppState& app) {
  auto& fe = app.fe;
  const Screen& s = *fe.fe_screen;
  const auto hit = layout::pointer::hit_index(layout::pointer::element_under_pointer(s));
  const auto focused = layout::pointer::screen_focused_element(s);
  // Nothing under the pointer, or the focus on some other element, forgets the last hover. Coming
  // back to the element later can then sound again.
  if (!hit || (focused && *focused != *hit)) {
    fe.pointer_hover.reset();
    return;
  }
  if (fe.pointer_hover == hit) return;
  // Remembered before the state is looked at, so an element that is disabled or has no hover look
  // is tried once on entry and not on each call.
  fe.pointer_hover = hit;
  if (state_now(app, s, *hit) == "hover" && !layout::state::is_element_disabled_global(s, *hit))
    fe.services->play_fe_sound(app, dialog_hover::kHoverSound);
}

// 5.
void list_drag(state::AppState& app, Point at) {
  auto& fe = app.fe;
  const auto& drag = fe.list_drag;
  if (!drag) return;
  Screen& s = *fe.fe_screen;
  // The thumb is measured anew each time; if the list no longer has one, the drag does nothing.
  const auto thumb = layout::combo::list_scrollbar_thumb(s, drag->element);
  if (!thumb) return;
  // Worked out from where the drag began, not from the last position, so rounding does not add up
  // while the pointer moves.
  if (const auto p = list_drag_position(drag->start_scroll, drag->start_y, at.second, thumb->steps,
                                        static_cast<float>(thumb->travel)))
    layout::lists::place_list_scroll(s, drag->element, *p);
}

// `allowcustom` a non-zero number; a value that is no number counts as one.
bool allows_custom(const Screen& s, std::uint64_t global) {
  const auto owner = layout::panels::owning_screen(s, global);
  if (!owner || owner->second >= owner->first->elements.size()) return false;
  const auto& e = owner->first->elements[owner->second];
  // Other element kinds never allow custom colours, whatever their properties say.
  if (e.id != "KVQ5.ColorBox") return false;
  if (const auto v = layout::props::element_prop_number(*owner->first, e, "allowcustom")) return *v != 0.0;
  // Reached when the property gives no number: being there at all is enough then, and a missing
  // one means no.
  return kvq_formats::lc::lc_element_str(e, "allowcustom").has_value();
}

// 8.
void custom_colours(state::AppState& app) {
  auto& fe = app.fe;
  const Screen& s = *fe.fe_screen;
  // Without a colour picker on the screen nothing is copied or applied.
  if (!layout::picker::color_picker_layout(s)) return;
  const auto focused = layout::pointer::screen_focused_element(s);
  if (!focused || !allows_custom(s, *focused)) return;
  // The screen's colours go into the career on each call while such a box has the focus. The
  // choice itself is applied only with the button held.
  if (auto* session = fe_lists::career_session(app))
    session->career.custom_colours = s.custom_colors;
  if (fe.menu.button_held) fe.callbacks->apply_colour_box_choice(app);
}

// 10. The list drawer keeps a pressed entry; with nothing under the point
// and no press the screen's record goes.
void list_entry(state::AppState& app, Point at) {
  Screen& s = *app.fe.fe_screen;
  // The first list with a row under the point wins, and the search stops there.
  for (const auto& [accessor, global] : layout::lists::collect_listbox_accessors(s)) {
    const auto row = layout::lists::list_row_at(s, global, at.first, at.second);
    if (!row) continue;
    // The record goes to the screen that owns the list, with the list's index on that screen,
    // which may differ from the global one.
    if (const auto owner = layout::panels::owning_screen(s, global))
      owner->first->list_hover = layout::screen::ListHover{owner->second, *row};
    return;
  }
  if (!app.fe.menu.button_held) s.list_hover.reset();
}

// 11.
void indicator_bar(state::AppState& app, Point at) {
  auto& fe = app.fe;
  const auto& dragged = fe.menu.dragged_bar_accessor;
  if (!dragged) return;
  const auto bar = layout::drag::indicator_bar_at_point(*fe.fe_screen, at);
  // The pointer must still be over the bar the drag began on; sliding onto another bar changes
  // neither of them.
  if (!bar || bar->binding != *dragged) return;
  fe.callbacks->set_level_setting(app, bar->binding, bar->fraction);
  fe.services->refresh_track_list_pictures(app);
}

}  // namespace

// Turns a thumb drag into a scroll position, in proportion to the track. From scroll 4, moving 50
// pixels on a track of 200 with 11 steps is 50 * 10 / 200 = 2.5, rounded to 3, so 7. The result
// can be negative or beyond the list's end, as only the 32-bit range is kept here.
std::optional<std::int32_t> list_drag_position(std::uint64_t start_scroll, float start_y, float y,
                                               std::uint64_t steps, float track) {
  // Fewer than two steps leave nowhere to scroll. The negated test also refuses a NaN track.
  if (steps < 2 || !(track > 0.0f)) return std::nullopt;
  const float moved = (y - start_y) * static_cast<float>(steps - 1) / track;
  std::int64_t delta = 0;
  if (!std::isnan(moved)) {
    const double r = std::round(static_cast<double>(moved));
    // Held to 32 bits before the cast, because casting a double that does not fit is undefined.
    // NaN passes through a clamp, so it is kept out above and counts as no movement.
    delta = static_cast<std::int64_t>(std::clamp(r, -2147483648.0, 2147483647.0));
  }
  // Both parts fit in 32 bits, so their 64-bit sum cannot overflow before the last clamp.
  const auto start = static_cast<std::int64_t>(std::min<std::uint64_t>(start_scroll, INT32_MAX));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(start + delta, INT32_MIN, INT32_MAX));
}

void handle_fe_pointer(state::AppState& app) {
  auto& fe = app.fe;
  const auto& p = app.window_loop.pointer;
  // Empty when the pointer is not valid. The hover, drag update and custom colour steps run even
  // then.
  const std::optional<Point> at = p.valid ? std::optional<Point>(Point{p.x, p.y}) : std::nullopt;
  // The chronicle and set-up sliders follow the front end's own pointer.
  if (at) fe.fe_pointer = *at;
  // 1.
  if (input::fe_input_blocked(app)) {
    // Nothing else happens while input is blocked, so no sounds, drags or clicks come from it.
    store_pointer(app, at);
    return;
  }
  // 2.
  if (fe.fe_screen && at && !cursor_pinned(app)) hand_over(app, *at);
  // 3.
  if (at) dialog_sounds(app, *at);
  // 4.
  if (fe.fe_screen) hover(app);
  // 5.
  if (at && fe.fe_screen) list_drag(app, *at);
  // 6.
  input::update_pointer_drags(app);
  // 7.
  if (fe.fe_screen && at) {
    // The picker follows the point only while the button is down; the dead zone gets it either
    // way.
    if (fe.menu.button_held) layout::picker::color_picker_color_at(*fe.fe_screen, *at);
    layout::deadzone::deadzone_point_update(*fe.fe_screen, *at);
  }
  // 8.
  if (fe.fe_screen) custom_colours(app);
  // 9.
  if (!at) return;
  // 10.
  if (fe.fe_screen) {
    // The steps before this pass the whole app state to other code, so the screen is tested again
    // at each step and no reference to it is carried along.
    list_entry(app, *at);
    if (fe.fe_screen) layout::drag::drag_element_to(*fe.fe_screen, *at);
  }
  // 11.
  if (fe.fe_screen) indicator_bar(app, *at);
}

}  // namespace open_driftmoor::app::pointer
