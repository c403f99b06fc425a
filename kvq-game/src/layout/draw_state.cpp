/*
 * Decides which state name a layout element is drawn in, and whether it shows a highlight. The
 * choice is a ladder: disabled, focused, the camera widgets, highlighted bars and buttons,
 * selected, hover, then the element's own state, and the first rung that applies wins. Several
 * rungs apply only when the element's template lists the state. The cached variant runs the ladder
 * first and then falls back on the last listed state it remembers for that index.
 */
#include "kvq_game/layout/draw_state.hpp"

#include <algorithm>

#include "kvq_game/layout/props.hpp"

namespace kvq_game::layout::draw_state {
namespace {
namespace lc = kvq_formats::lc;
using widget_kind::WidgetKind;

const lc::LcTemplate* template_of(const Screen& s, const LcElement& e) {
  return s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
}

bool lists(const lc::LcTemplate* t, std::string_view state) {
  return t != nullptr && lc::lc_template_has_state(*t, state);
}

WidgetKind kind_of(const Screen& s, std::uint64_t i) {
  return i < s.kinds.size() ? s.kinds[i] : WidgetKind::Other;
}

// An element that names no state counts as "normal".
std::string_view own_state(const LcElement& e) { return lc::lc_element_str(e, "state").value_or("normal"); }

}  // namespace

std::string_view element_draw_state(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                    IndexPair hovered) {
  const lc::LcTemplate* t = template_of(s, e);
  const bool h = (hovered.on && hovered.index == i) || s.hover == i;

  // all_disabled spares the inert elements, while an entry in disabled counts even for those.
  // Without a "disabled" state in the template the element falls through to the rungs below.
  if ((s.disabled.contains(i) || (s.all_disabled && !s.inert.contains(i))) && lists(t, "disabled")) {
    return "disabled";
  }
  const auto always = props::element_prop_number(s, e, "alwaysfocused");
  if ((always && *always != 0.0) || s.focus == i || s.active_inputs.contains(i)) {
    return h && lists(t, "focusedhover") ? "focusedhover" : "focused";
  }
  const WidgetKind kind = kind_of(s, i);
  if (kind == WidgetKind::CAMERASELECT && lists(t, "highlighty")) {
    // A missing number becomes -1, so the element then matches nothing but a camera numbered -1.
    const double n = props::element_prop_number(s, e, "accessornum").value_or(-1.0);
    if (n == static_cast<double>(s.selected_camera)) return "highlighty";
  }
  if (kind == WidgetKind::CAMERAPICTURE && lists(t, "highlighty")) {
    const double n = props::element_prop_number(s, e, "picturenum").value_or(-1.0);
    if (std::any_of(s.camera_picture_numbers.begin(), s.camera_picture_numbers.end(),
                    [&](std::int32_t c) { return n == static_cast<double>(c); })) {
      return "highlighty";
    }
  }
  if (h && s.highlight_on &&
      (kind == WidgetKind::GouraudIndicatorBar || kind == WidgetKind::DEADZONE ||
       kind == WidgetKind::CARSETTINGBUTTON) &&
      lists(t, "focused")) {
    return lists(t, "focusedhover") ? "focusedhover" : "focused";
  }
  if ((selected.on && selected.index == i) || s.selected.contains(i)) {
    return h && lists(t, "selectedhover") ? "selectedhover" : "selected";
  }
  if (h && i < s.has_hover.size() && s.has_hover[i]) return "hover";
  const std::string_view st = own_state(e);
  // The unselected set overrides a "selected" written in the element itself.
  if (st == "selected" && s.unselected.contains(i)) return "normal";
  return st;
}

std::string_view state_part_cached(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                   IndexPair hovered) {
  const std::string_view state = element_draw_state(s, e, i, selected, hovered);
  auto cache = s.state_parts.borrow_mut();
  // A state the template lacks leaves the cache as it was. If element 7 last drew as "selected"
  // and now comes out as an unlisted "hover", it goes on drawing "selected"; with nothing cached
  // it uses its own state.
  if (lists(template_of(s, e), state)) {
    auto it = cache->find(i);
    if (it == cache->end()) {
      it = cache->emplace(i, std::string(state)).first;
    } else if (it->second != state) {
      it->second.assign(state);
    }
    // The result views the cached string, so a later call that stores another state for this index
    // changes the text beneath it.
    return it->second;
  }
  if (const auto it = cache->find(i); it != cache->end()) return it->second;
  return own_state(e);
}

bool element_shows_highlight(const Screen& s, std::uint64_t i, IndexPair hovered) {
  const bool h = (hovered.on && hovered.index == i) || s.hover == i;
  if (!h || !s.highlight_on || s.inert.contains(i) || s.disabled.contains(i) || s.hidden.contains(i)) return false;
  // An index past the elements has no state of its own that could veto the highlight.
  if (i >= s.elements.size()) return true;
  const auto st = lc::lc_element_str(s.elements[i], "state");
  return !(st && (*st == "disabled" || *st == "hidden"));
}

}  // namespace kvq_game::layout::draw_state
