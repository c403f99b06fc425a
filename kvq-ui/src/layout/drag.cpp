/*
 * Pans a dragged picture, finds the indicator bar under a point and hands shared settings down the
 * panel tree. The setters store a value on the screen and repeat themselves for each panel, so
 * nested panels agree with their parent. A drag lives in picture_drag, while the resulting offset
 * lives in drag_offsets and outlasts it.
 */
#include "kvq_ui/layout/drag.hpp"

#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::drag {
namespace {
namespace lc = kvq_formats::lc;

// Reaches direct panels, hidden ones included; deeper ones are reached because the callers
// recurse.
template <class F>
void each_panel(Screen& s, const F& f) {
  for (auto& [key, panel] : s.panels) f(*panel);
}

}  // namespace

void drag_element_to(Screen& s, Point p) {
  if (s.picture_drag) {
    const screen::PictureDrag d = *s.picture_drag;
    bool inside = false;
    if (d.element < s.elements.size()) {
      const lc::LcElement& e = s.elements[d.element];
      const auto [x, y] = geometry::element_pos(s, e);
      const auto [w, h] = geometry::element_extent(s, e);
      // An element smaller than one unit either way counts as left, which ends the drag.
      inside = w >= 1.0f && h >= 1.0f && x <= p.first && p.first <= x + w && y <= p.second && p.second <= y + h;
    }
    if (inside) {
      // Computed from the pan and pointer stored at the start, not added up move by move, so
      // repeated calls do not drift. Pan 10, pressed at 200 and now at 180 gives 30.
      s.drag_offsets.insert_or_assign(d.element, Point{d.pan_x + d.pointer_x - p.first, d.pan_y + d.pointer_y - p.second});
    } else {
      s.picture_drag.reset();
    }
  }
  each_panel(s, [&](Screen& panel) { drag_element_to(panel, p); });
}

void end_drag(Screen& s) {
  s.picture_drag.reset();
  each_panel(s, [](Screen& panel) { end_drag(panel); });
}

std::optional<DraggedElement> dragged_element(const Screen& s) {
  if (s.picture_drag) {
    const auto it = s.drag_offsets.find(s.picture_drag->element);
    // A drag that has no offset yet reports nothing, and the panels are not searched.
    if (it == s.drag_offsets.end()) return std::nullopt;
    return DraggedElement{it->first, it->second};
  }
  for (const auto& [key, panel] : s.panels) {
    if (auto r = dragged_element(*panel)) return r;
  }
  return std::nullopt;
}

// The hit carries the position as a fraction of the width: a bar at 100, 200 wide, touched at 150
// gives 0.25. The width test keeps the division away from zero.
std::optional<IndicatorHit> indicator_bar_at_point(const Screen& s, Point p) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const lc::LcElement& e = s.elements[i];
    if (e.id != "KVQ5.GouraudIndicatorBar" || !widget_walk::prop_flag(s, e, "changeable")) continue;
    const auto [x, y] = geometry::element_pos(s, e);
    const auto [w, h] = geometry::element_size(s, e, 0);
    if (!(x <= p.first && p.first <= x + w && y <= p.second && p.second <= y + h && w > 0.0f)) continue;
    auto binding = lc::lc_element_str(e, "accessor");
    if (!binding) binding = lc::lc_element_str(e, "othersource");
    // A changeable bar without a binding ends the search here, so nothing listed after it and no
    // panel is hit through it.
    if (!binding || binding->empty()) return std::nullopt;
    return IndicatorHit{std::string(*binding), i, (p.first - x) / w};
  }
  std::uint64_t base = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    // The panel's key is also the index of the element that places it, so it must be in range
    // before its position is read.
    if (!s.hidden_panels.contains(key) && key < s.elements.size()) {
      const auto [px, py] = geometry::element_pos(s, s.elements[key]);
      if (auto r = indicator_bar_at_point(*panel, {p.first - px, p.second - py})) {
        r->element += base;
        return r;
      }
    }
    // Added for skipped panels too, which keeps the global index independent of what is hidden.
    base += panels::screen_element_count(*panel);
  }
  return std::nullopt;
}

void set_camera_picture_numbers(Screen& s, std::array<std::int32_t, 4> numbers) {
  s.camera_picture_numbers = numbers;
  each_panel(s, [&](Screen& panel) { set_camera_picture_numbers(panel, numbers); });
}

void set_selected_camera(Screen& s, std::uint64_t camera) {
  s.selected_camera = camera;
  each_panel(s, [&](Screen& panel) { set_selected_camera(panel, camera); });
}

void set_hud_preview_options(Screen& s, std::vector<FrontEntry> entries, float a, float b) {
  // The panels get their copies first, because the move below empties entries.
  each_panel(s, [&](Screen& panel) { set_hud_preview_options(panel, entries, a, b); });
  s.hud_preview_options = std::move(entries);
  s.hud_preview_scale = {a, b};
}

void set_shared_entry_list(Screen& s, std::vector<FrontEntry> entries) {
  each_panel(s, [&](Screen& panel) { set_shared_entry_list(panel, entries); });
  s.shared_entries = std::move(entries);
}

}  // namespace kvq_game::layout::drag
