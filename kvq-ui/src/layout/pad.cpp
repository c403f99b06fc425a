/*
 * Turns a laid-out screen into the places a pad can land on. collect_pad_targets walks the
 * elements and then, recursively, the panels that are not hidden, giving each target a role, a
 * centre and a rectangle; collect_tab_groups makes a similar walk for strips of tabs. Both number
 * elements globally, a screen's own first and then one block per panel, and list_entries and
 * element_binding take such a number back to the screen that owns it. Scroll, focus and selection
 * are read from the Screen, and nothing is kept between calls.
 */
#include "kvq_ui/layout/pad.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::pad {
namespace {
namespace lc = kvq_formats::lc;
using widget_kind::WidgetKind;

// An empty result means the pad cannot land on the element. Kind alone does not always decide: an
// indicator bar must be changeable and name a source, and a deadzone needs an active controller.
std::optional<PadRole> role_of(const Screen& s, std::uint64_t i) {
  switch (s.kinds[i]) {
    case WidgetKind::GOTOBUTTON:
    case WidgetKind::CARSETTINGBUTTON: return PadRole::Button;
    case WidgetKind::GRAPHICTABBUTTON:
    case WidgetKind::TABBUTTON: return PadRole::Tab;
    case WidgetKind::ComboBoxSlider:
    case WidgetKind::ColorBox: return PadRole::SliderBox;
    case WidgetKind::ListBox: return PadRole::ListRow;
    case WidgetKind::CONTROLLERSETUP:
    case WidgetKind::ChroniclePictureIcon:
    case WidgetKind::KNOCKOUTTRACKLIST:
    case WidgetKind::CheckBox:
    case WidgetKind::CAMERASELECT:
    case WidgetKind::CAMERAPICTURE: return PadRole::Toggle;
    case WidgetKind::CarSettingSlider: return PadRole::CarSettingSlider;
    case WidgetKind::CHRONICLESLIDER: return PadRole::ChronicleSlider;
    case WidgetKind::GouraudIndicatorBar: {
      const lc::LcElement& e = s.elements[i];
      if (!widget_walk::prop_flag(s, e, "changeable")) return std::nullopt;
      const auto accessor = lc::lc_element_str(e, "accessor");
      // An accessor that is present but empty rejects the bar outright; othersource is consulted
      // only when there is no accessor at all.
      if (accessor) {
        if (accessor->empty()) return std::nullopt;
      } else if (!widget_walk::own_text(e, "othersource")) {
        return std::nullopt;
      }
      return PadRole::IndicatorBar;
    }
    case WidgetKind::DEADZONE:
      if (!deadzone::any_controller_active(s)) return std::nullopt;
      return PadRole::DeadzoneMarker;
    default: return std::nullopt;
  }
}

// Joins what the layout declares (no size, a hidden state) with the screen's current sets and the
// disabled test. One of these is enough to drop the element.
bool left_out(const Screen& s, std::uint64_t i) {
  const screen::ElementFacts f = draw_state::element_facts(s, i);
  if (f.nosize) return true;
  if ((f.listed_states & draw_state::kHidden) != 0) {
    const auto st = lc::lc_element_str(s.elements[i], "state");
    if (st && *st == "hidden") return true;
  }
  return s.inert.contains(i) || s.hidden.contains(i) || pointer::is_element_disabled(s, i);
}

std::uint64_t scroll_of(const Screen& s, std::uint64_t i) {
  const auto it = s.list_scroll.find(i);
  return it == s.list_scroll.end() ? 0 : it->second;
}

// Rows from the scroll position down from `top` while they reach into the
// box; the first row always counts.
void push_rows(const Screen& s, std::uint64_t i, std::vector<PadTarget>& out, const PadTarget& proto, float x,
               float top, float w, float limit, float centre_x, float dy) {
  const std::vector<records::ListRow>* rows = lists::own_rows(s, i);
  if (rows == nullptr) return;
  const std::uint64_t first = scroll_of(s, i);
  const float box_top = top;
  for (std::uint64_t k = first; k < rows->size(); ++k) {
    const float h = records::row_height((*rows)[k]);
    const float bottom = top + h;
    // A row that passes the limit ends the walk unless nothing of any height came before it, so a
    // row taller than the box still gets a target. Rows 20 high from top 100 with a limit of 150.5
    // have bottoms 120, 140 and 160, which gives two targets.
    if (k != first && bottom > limit && top > box_top) break;
    PadTarget t = proto;
    // `x` and `centre_x` arrive with the panel's offset already added, while `top` and `limit` are
    // still local to the screen; dy is therefore added only here and in the rectangle.
    t.centre = {centre_x, dy + top + h / 2.0f};
    t.row = k;
    t.rect = {x, dy + top, w, h};
    out.push_back(t);
    top = bottom;
  }
}

// The selected set wins over the layout; a state of "selected" in the layout counts until the
// element is put in the unselected set.
bool counts_selected(const Screen& s, std::uint64_t i) {
  if (s.selected.contains(i)) return true;
  const auto st = lc::lc_element_str(s.elements[i], "state");
  return st && *st == "selected" && !s.unselected.contains(i);
}

}  // namespace

void collect_pad_targets(const Screen& s, std::vector<PadTarget>& out, float dx, float dy, std::uint64_t base) {
  const std::uint64_t n = std::min<std::uint64_t>(s.elements.size(), s.kinds.size());
  // Element 0 is never offered as a target.
  for (std::uint64_t i = 1; i < n; ++i) {
    const auto role = role_of(s, i);
    if (!role || left_out(s, i)) continue;
    const lc::LcElement& e = s.elements[i];
    const auto [x, y] = geometry::element_pos(s, e);
    const auto [w, h] = geometry::element_extent(s, e);
    // The negated form also rejects a NaN width or height, which `w < 1.0f` would let through.
    if (!(w >= 1.0f && h >= 1.0f)) continue;
    PadTarget t{base + i, {dx + x + w / 2.0f, dy + y + h / 2.0f}, 0, {dx + x, dy + y, w, h}, *role};
    switch (*role) {
      case PadRole::SliderBox: {
        // A focused box is replaced by the rows of its open list. Without a list rectangle it
        // yields no target at all, not even the box itself.
        if (s.focus == i) {
          const auto box = combo::list_selection_box_rect(s, e, i, x, y);
          if (!box) break;
          t.role = PadRole::DropDownRow;
          push_rows(s, i, out, t, dx + box->x, box->y, box->w, box->y + box->h + 0.5f, dx + box->x + box->w / 2.0f,
                    dy);
          break;
        }
        float lw = label::label_width(s, e);
        // The centre goes to the middle of the part right of the label, with at least 2 units left
        // for that part in a wide enough box. With w = 200 and a label of 80 it lies 80 + 60 = 140
        // from the left; a label of 300 is cut to 198. The rectangle still covers the whole box.
        if (!std::isnan(w - 2.0f)) lw = std::max(std::min(lw, w - 2.0f), 0.0f);
        t.centre.first = dx + x + lw + (w - lw) / 2.0f;
        out.push_back(t);
        break;
      }
      case PadRole::ListRow: {
        const std::vector<records::ListRow>* rows = lists::own_rows(s, i);
        if (rows == nullptr) break;
        const float maxh = widget_walk::prop_f32(s, e, "selectionboxmaxheight", 0.0f);
        const float width = widget_walk::prop_f32(s, e, "width", 0.0f);
        const auto [lx, ly] = lists::selection_box_origin(s, e);
        // Rows are 16 units narrower as soon as their total height reaches the maximum, so a width
        // of 300 gives rows of 284 and a centre at 142.
        const float rw = lists::rows_total(*rows) >= maxh ? width - 16.0f : width;
        push_rows(s, i, out, t, dx + lx, ly, rw, ly + maxh + 0.5f, dx + lx + rw / 2.0f, dy);
        break;
      }
      case PadRole::DeadzoneMarker: {
        const auto [sw, sh] = geometry::element_size(s, e, 0);
        const std::int32_t half = deadzone::bar_half(sw);
        const std::uint32_t axis = deadzone::element_axis(s, e);
        // The table holds two bounds per axis, and the flag picks one: axis 1 with the flag set
        // reads entry 3.
        const std::int64_t v = deadzone::current_table(s).bounds[axis * 2 + (s.deadzone_flag == 0 ? 0 : 1)];
        // Maps a bound onto the bar, with 0 in the middle. For half = 100, a bound of 64 gives 100
        // + 50 = 150 and -128 gives 0.
        const std::int64_t marker = half + v * half / 128;
        t.centre = {dx + x + static_cast<float>(marker), dy + y + sh / 2.0f};
        out.push_back(t);
        break;
      }
      default: out.push_back(t); break;
    }
  }
  std::uint64_t offset = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    if (!s.hidden_panels.contains(key) && key < s.elements.size()) {
      const auto [px, py] = geometry::element_pos(s, s.elements[key]);
      collect_pad_targets(*panel, out, dx + px, dy + py, base + offset);
    }
    // Hidden panels produce no targets but still use up their range of numbers, so the numbers
    // agree with resolve_element_index. With 10 own elements and a first panel of 5, the second
    // panel starts at 15 either way.
    offset += panels::screen_element_count(*panel);
  }
}

// Gathers everything and keeps only the rows of open lists, still in the order they were
// collected.
std::vector<PadTarget> open_list_targets(const Screen& s) {
  std::vector<PadTarget> all;
  collect_pad_targets(s, all, 0.0f, 0.0f, 0);
  std::erase_if(all, [](const PadTarget& t) { return t.role != PadRole::DropDownRow; });
  return all;
}

void collect_tab_groups(const Screen& s, std::vector<TabGroup>& out, std::uint64_t base, std::uint64_t level) {
  const auto candidate = [&s](std::uint64_t i) {
    return (s.kinds[i] == WidgetKind::GRAPHICTABBUTTON || s.kinds[i] == WidgetKind::TABBUTTON) &&
           !pointer::is_element_disabled(s, i) && !s.inert.contains(i) && !s.hidden.contains(i);
  };
  const std::uint64_t n = std::min<std::uint64_t>(s.elements.size(), s.kinds.size());
  std::size_t count = 0;
  float lo = 0.0f, hi = 0.0f;
  bool any_y = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!candidate(i)) continue;
    ++count;
    const float y = geometry::element_pos(s, s.elements[i]).second;
    if (std::isnan(y)) continue;
    lo = any_y ? std::min(lo, y) : y;
    hi = any_y ? std::max(hi, y) : y;
    any_y = true;
  }
  if (count >= 2) {
    // Tabs whose tops differ by more than 20 units form a column and are sorted by y, otherwise by
    // x. NaN positions take no part in the spread.
    const bool vertical = hi - lo > 20.0f;
    TabGroup g;
    g.level = level;
    g.tabs.reserve(count);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (candidate(i)) g.tabs.push_back(i);
    }
    const auto key = [&](std::uint64_t i) {
      const auto p = geometry::element_pos(s, s.elements[i]);
      return widget_walk::total_order_key(vertical ? p.second : p.first);
    };
    // A stable insertion sort: strips are short, and it needs no buffer.
    for (std::size_t a = 1; a < g.tabs.size(); ++a) {
      const std::uint64_t v = g.tabs[a];
      const std::int32_t kv = key(v);
      std::size_t b = a;
      for (; b > 0 && key(g.tabs[b - 1]) > kv; --b) g.tabs[b] = g.tabs[b - 1];
      g.tabs[b] = v;
    }
    // The search follows the sorted order, so the first selected tab on screen wins if several
    // count as selected; with none, `selected` keeps its default.
    for (std::size_t k = 0; k < g.tabs.size(); ++k) {
      if (counts_selected(s, g.tabs[k])) {
        g.selected = k;
        break;
      }
    }
    // The base goes on last because the sort key and counts_selected need indexes local to this
    // screen.
    for (std::uint64_t& t : g.tabs) t += base;
    out.push_back(std::move(g));
  }
  std::uint64_t offset = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    if (!s.hidden_panels.contains(key)) collect_tab_groups(*panel, out, base + offset, level + 1);
    offset += panels::screen_element_count(*panel);
  }
}

std::vector<TabGroup> screen_tab_groups(const Screen& s) {
  std::vector<TabGroup> out;
  collect_tab_groups(s, out, 0, 0);
  return out;
}

// The pointer leads into the owning screen's list, so it must not be held across changes to that
// list.
const std::vector<records::ListRow>* list_entries(const Screen& top, std::uint64_t global) {
  const auto at = widget_walk::owner_at(top, global);
  if (!at) return nullptr;
  const auto it = at->screen->lists.find(at->index);
  return it == at->screen->lists.end() ? nullptr : &it->second.rows;
}

std::optional<std::string> element_binding(const Screen& top, std::uint64_t global) {
  const auto at = widget_walk::owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return std::nullopt;
  const lc::LcElement& e = at->screen->elements[at->index];
  auto v = lc::lc_element_str(e, "accessor");
  if (!v) v = lc::lc_element_str(e, "othersource");
  if (!v || v->empty()) return std::nullopt;
  return std::string(*v);
}

}  // namespace kvq_game::layout::pad
