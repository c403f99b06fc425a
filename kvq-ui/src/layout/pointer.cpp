/*
 * Decides which element lies under the pointer and which parts of a screen may react to it. A new
 * position is stored in the screen and passed down through nested panels in each panel's own
 * coordinates; afterwards the panels that neither hold nor lie under the pointer are marked as
 * excluded. Hit tests and focus lookups walk the same tree and number elements globally: a
 * screen's own elements come first, then those of each panel in key order. Both must count in the
 * same way, since their results are compared with each other.
 */
#include "kvq_ui/layout/pointer.hpp"

#include <cmath>
#include <limits>
#include <map>

#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/queries.hpp"

namespace kvq_game::layout::pointer {
namespace {
namespace lc = kvq_formats::lc;
using widget_kind::WidgetKind;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Toward zero, NaN 0, saturating.
std::int64_t trunc64(double v) {
  if (std::isnan(v)) return 0;
  // The limit isn't representable as a double and rounds up to 2^63, the first value that no
  // longer fits, so >= is needed to keep the cast defined.
  if (v >= 9223372036854775807.0) return kMax;
  if (v <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(v);
}
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // An addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which end was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Subtracting a negative number can only overflow upwards, and subtracting a positive one only
  // downwards.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

const lc::LcTemplate* template_of(const Screen& s, const lc::LcElement& e) {
  return s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
}

// The x of one side of a graphic tab button on row r: the top offset when
// it is not 0, else the bottom one.
std::int64_t tab_edge(const Screen& s, const lc::LcElement& e, std::string_view top, std::string_view bottom,
                      std::int64_t edge, std::int64_t h, std::int64_t r) {
  std::int64_t off;
  const auto t = props::element_prop_number(s, e, top);
  // A top offset fades out towards the bottom, while a bottom offset grows from the top. With h =
  // 20 and r = 5, a top offset of 10 gives 10 * 15 / 20 = 7, and a bottom offset of 10 gives 10 *
  // 5 / 20 = 2.
  if (t && trunc64(*t) != 0) {
    off = sat_mul(trunc64(*t), sat_sub(h, r));
  } else {
    off = sat_mul(trunc64(props::element_prop_number(s, e, bottom).value_or(0.0)), r);
  }
  // The caller guarantees h >= 1, so this can't divide by zero. The division drops the fraction
  // towards zero.
  return sat_add(edge, off / h);
}

// Checks only the slanted left and right sides, both inclusive, in whole units. The caller has
// already tested the bounding box, so rows above or below the element don't get here.
bool trapezoid_passes(const Screen& s, const lc::LcElement& e, float x, float y, float w, float h, float px,
                      float py) {
  const std::int64_t H = trunc64(h);
  if (H < 1) return true;
  const std::int64_t r = trunc64(static_cast<double>(py - y));
  const std::int64_t X = trunc64(px);
  if (X < tab_edge(s, e, "TLoffsetx", "BLoffsetx", trunc64(x), H, r)) return false;
  return X <= tab_edge(s, e, "TRoffsetx", "BRoffsetx", trunc64(static_cast<double>(x + w)), H, r);
}

// The cheap tests first: most elements are away from the pointer.
bool element_passes(const Screen& s, std::uint64_t i, float px, float py) {
  const lc::LcElement& e = s.elements[i];
  if (e.id == "KVQ5.PANEL" || e.id == "KVQ5.RADIOGROUP") return false;
  if (s.inert.contains(i) || s.hidden.contains(i)) return false;
  const auto [x, y] = geometry::element_pos(s, e);
  const auto [w, h] = geometry::element_extent(s, e);
  // Written as a negated conjunction so that a NaN in any value makes the element fail. Elements
  // under one unit wide or high can't be hit, and all four borders count as inside.
  if (!(w >= 1.0f && h >= 1.0f && x <= px && px <= x + w && y <= py && py <= y + h)) return false;
  const screen::ElementFacts f = draw_state::element_facts(s, i);
  if (f.nosize) return false;
  // In this mode only elements with a hover look can be hit, apart from the three input box kinds.
  // Indices past the end of has_hover count as having none.
  if (s.hover_look_hits && !(i < s.has_hover.size() && s.has_hover[i])) {
    const WidgetKind k = i < s.kinds.size() ? s.kinds[i] : WidgetKind::Other;
    if (k != WidgetKind::INPUTBOX && k != WidgetKind::CHATINPUTBOX && k != WidgetKind::CHARVECTACCESSORINPUTBOX) {
      return false;
    }
  }
  // A state of "hidden" hides the element from the pointer only when kHidden is among the states
  // listed for it.
  if ((f.listed_states & draw_state::kHidden) != 0) {
    const auto st = lc::lc_element_str(e, "state");
    if (st && *st == "hidden") return false;
  }
  if (e.id == "KVQ5.GRAPHICTABBUTTON") return trapezoid_passes(s, e, x, y, w, h, px, py);
  return true;
}

}  // namespace

std::optional<std::uint64_t> hit_index(const PointerHit& hit) noexcept {
  if (const auto* o = std::get_if<OwnHit>(&hit)) return o->index;
  if (const auto* p = std::get_if<PanelHit>(&hit)) return p->index;
  return std::nullopt;
}

void set_screen_pointer(Screen& screen, std::optional<Point> p) {
  screen.pointer = p;
  for (auto& [key, panel] : screen.panels) {
    // A panel is placed by the element whose index is its key, so a key past the elements has no
    // position to work from.
    if (key >= screen.elements.size()) continue;
    std::optional<Point> local;
    if (p) {
      const auto [x, y] = geometry::element_pos(screen, screen.elements[key]);
      // Panels work in their own coordinates: a pointer at 100, 80 over a panel placed at 30, 50
      // becomes 70, 30. Without a pointer, every panel reached loses its own as well.
      local = Point{p->first - x, p->second - y};
    }
    set_screen_pointer(*panel, local);
  }
  // Must come after the loop, because the hit test inside it reads the pointers just given to the
  // panels.
  update_pointer_exclusion(screen);
}

// While the switch has a text, the call changes nothing. Otherwise a pointer override is dropped
// before the new position is spread.
void set_pointer_unless_pinned(Screen& screen, std::optional<Point> p, const enhanced::EnvSwitches& switches) {
  if (switches.text(enhanced::Switch::kvq_fe_cursor)) return;
  screen.pointer_override.reset();
  set_screen_pointer(screen, p);
}

void clear_pointer_exclusion(Screen& screen) {
  for (auto& [key, panel] : screen.panels) {
    panel->pointer_excluded = false;
    clear_pointer_exclusion(*panel);
  }
}

// Leaves the flags as they are when the screen has no pointer. Otherwise it clears them at every
// depth and then sets them only on the direct panels.
void update_pointer_exclusion(Screen& screen) {
  if (!screen.pointer) return;
  // An excluded panel reports no hit, so flags left from the last position would hide panels from
  // the test below.
  clear_pointer_exclusion(screen);
  const PointerHit h = element_under_pointer(screen);
  const auto* ph = std::get_if<PanelHit>(&h);
  for (auto& [key, panel] : screen.panels) {
    // The panel that is hit stays active, and so does any panel that still holds the pointer
    // through a hover, focus, scrollbar press or picture drag. This lets a drag continue after the
    // pointer has left its panel.
    panel->pointer_excluded = (ph != nullptr && ph->key == key) ? false : !screen_holds_pointer(*panel);
  }
}

// A scrollbar_press button of 2 is the one value that doesn't count as a press here. The answer is
// true as soon as this screen or any nested panel holds the pointer.
bool screen_holds_pointer(const Screen& screen) {
  if (screen.hover || screen_focused_element(screen) || screen.scrollbar_press.button != 2 || screen.picture_drag) {
    return true;
  }
  for (const auto& [key, panel] : screen.panels) {
    if (screen_holds_pointer(*panel)) return true;
  }
  return false;
}

// The screen's own focus wins over a focus in a panel. With 10 own elements and panels of 4 and 6
// elements, local element 2 of the second panel is returned as 10 + 4 + 2 = 16.
std::optional<std::uint64_t> screen_focused_element(const Screen& screen) {
  if (screen.focus) return screen.focus;
  std::uint64_t base = screen.elements.size();
  for (const auto& [key, panel] : screen.panels) {
    if (!screen.hidden_panels.contains(key)) {
      if (const auto j = screen_focused_element(*panel)) return base + *j;
    }
    // Hidden panels are passed over in the search but still counted, so hiding one doesn't
    // renumber the elements after it.
    base += panels::screen_element_count(*panel);
  }
  return std::nullopt;
}

// Returns the first match in index order, so among overlapping elements the lowest index wins. The
// search starts at 1, so element 0 is never hit. It relies on panels being visited in ascending
// key order, as next_panel only moves forwards.
PointerHit element_under_pointer(const Screen& s) {
  if (s.pointer_excluded || !s.pointer) return NoHit{};
  const auto [px, py] = *s.pointer;
  auto next_panel = s.panels.begin();
  std::uint64_t base = s.elements.size();
  for (std::uint64_t i = 1; i < s.elements.size(); ++i) {
    // Panels below this index have had their elements counted.
    while (next_panel != s.panels.end() && next_panel->first < i) {
      base += panels::screen_element_count(*next_panel->second);
      ++next_panel;
    }
    if (next_panel != s.panels.end() && next_panel->first == i) {
      // A hidden panel is skipped without advancing next_panel. The next turn of the loop counts
      // its elements, which keeps base right.
      if (s.hidden_panels.contains(i)) continue;
      const Screen& panel = *next_panel->second;
      const auto hit = hit_index(element_under_pointer(panel));
      const auto f = screen_focused_element(panel);
      // When the panel has a focused element, only that element may be hit. In every other case
      // the search goes on with later elements, and the element hosting the panel is not tested
      // itself.
      if (hit && (!f || *hit == *f)) return PanelHit{base + *hit, i};
      continue;
    }
    if (element_passes(s, i, px, py)) return OwnHit{i};
  }
  return NoHit{};
}

// Takes an index local to this screen. Hovering counts only when nothing is focused or the focus
// is on the element hit. The fallback index 0 can't be mistaken for a hit, since hits start at 1.
std::optional<std::string> element_state_now(const Screen& screen, std::uint64_t i, draw_state::IndexPair selected) {
  if (i >= screen.elements.size()) return std::nullopt;
  const auto h = hit_index(element_under_pointer(screen));
  const auto f = screen_focused_element(screen);
  const bool hovered = h && (!f || *h == *f);
  return std::string(draw_state::element_draw_state(screen, screen.elements[i], i, selected,
                                                    {hovered, h.value_or(0)}));
}

void set_highlight_enabled(Screen& screen, bool on) {
  screen.highlight_on = on;
  // The old hover goes in both cases, so switching highlights on again starts from what is under
  // the pointer now.
  screen.hover.reset();
  if (on) {
    const PointerHit h = element_under_pointer(screen);
    const auto f = screen_focused_element(screen);
    if (const auto* own = std::get_if<OwnHit>(&h); own != nullptr && own->index < screen.elements.size()) {
      const std::uint64_t i = own->index;
      const WidgetKind k = screen.kinds[i];
      const lc::LcTemplate* t = template_of(screen, screen.elements[i]);
      // A hover is set at once only for these three kinds, only when their template has a
      // "focused" state, and only if no other element has the focus.
      if ((!f || *f == i) &&
          (k == WidgetKind::GouraudIndicatorBar || k == WidgetKind::DEADZONE || k == WidgetKind::CARSETTINGBUTTON) &&
          t != nullptr && lc::lc_template_has_state(*t, "focused")) {
        screen.hover = i;
      }
    }
  }
  for (auto& [key, panel] : screen.panels) set_highlight_enabled(*panel, on);
}

void set_pad_focus_mode(Screen& screen, bool on) {
  screen.pad_focus_mode = on;
  for (auto& [key, panel] : screen.panels) set_pad_focus_mode(*panel, on);
}

// The explicit set is asked first, even for an index past the elements. The screen-wide
// all_disabled flag reaches only elements whose template has a "disabled" state; the others stay
// enabled.
bool is_element_disabled(const Screen& screen, std::uint64_t i) {
  if (screen.disabled.contains(i)) return true;
  if (i >= screen.elements.size()) return false;
  const lc::LcElement& e = screen.elements[i];
  const auto st = lc::lc_element_str(e, "state");
  if (st && *st == "disabled") return true;
  if (!screen.all_disabled) return false;
  const lc::LcTemplate* t = template_of(screen, e);
  return t != nullptr && lc::lc_template_has_state(*t, "disabled");
}

void set_hover_look_hits(Screen& screen, bool on) { queries::set_hit_test_mode(screen, on); }

std::optional<std::string> element_class_name_any(const Screen& screen, std::uint64_t global) {
  const auto owner = panels::owning_screen(screen, global);
  if (!owner || owner->second >= owner->first->elements.size()) return std::nullopt;
  return owner->first->elements[owner->second].id;
}

// Compares the hit with the hover look mode on and off at every second unit from 0, 0 to 640, 480,
// which is 241 * 321 = 77361 points. Differences are grouped by the pair of class names, with the
// first point found and a count. The screen itself is changed: the pointer stays at the last point
// and the mode is last set to off.
std::vector<HitSweepEntry> hit_sweep(Screen& screen) {
  struct Seen {
    std::uint64_t count = 0;
    std::int32_t x = 0, y = 0;
  };
  std::map<std::string, Seen> seen;
  for (std::int32_t y = 0; y <= 480; y += 2) {
    for (std::int32_t x = 0; x <= 640; x += 2) {
      set_screen_pointer(screen, Point{static_cast<float>(x), static_cast<float>(y)});
      set_hover_look_hits(screen, true);
      const auto a = hit_index(element_under_pointer(screen));
      set_hover_look_hits(screen, false);
      const auto b = hit_index(element_under_pointer(screen));
      if (a == b) continue;
      // A side without a hit is an empty name, so a button found only with the mode off gives " ->
      // " followed by its class. Two different elements of one class also form a pair.
      std::string key = a ? element_class_name_any(screen, *a).value_or("") : std::string();
      key += " -> ";
      key += b ? element_class_name_any(screen, *b).value_or("") : std::string();
      // The coordinates are stored only when the key is new, so they stay those of the first
      // point, scanning row by row.
      auto [it, fresh] = seen.try_emplace(std::move(key), Seen{0, x, y});
      ++it->second.count;
    }
  }
  std::vector<HitSweepEntry> out;
  out.reserve(seen.size());
  for (auto& [key, v] : seen) out.push_back({key, v.x, v.y, v.count});
  return out;
}

}  // namespace kvq_game::layout::pointer
