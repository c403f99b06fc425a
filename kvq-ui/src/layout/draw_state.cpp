/*
 * Picks the named state an element is drawn in, from the screen's focus, hover, selection and
 * disabled sets and from what the element's template lists. The template's states and a few
 * numeric properties are gathered for all the screen's elements at once and kept in expr_cache. A
 * fixed ladder of tests then picks the state, the first match winning. state_part_cached adds a
 * memory per index: when the template lacks the picked state, it answers with the last listed one.
 */
#include "kvq_ui/layout/draw_state.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "kvq_ui/layout/props.hpp"

namespace kvq_game::layout::draw_state {
namespace {
namespace lc = kvq_formats::lc;
using screen::ElementFacts;
using widget_kind::WidgetKind;

struct Word {
  std::string_view name;
  StateWord bit;
};
constexpr std::array<Word, 9> kWords = {{{"disabled", kDisabled},
                                         {"focused", kFocused},
                                         {"focusedhover", kFocusedHover},
                                         {"highlighty", kHighlighty},
                                         {"selected", kSelected},
                                         {"selectedhover", kSelectedHover},
                                         {"hover", kHover},
                                         {"normal", kNormal},
                                         {"hidden", kHidden}}};

ElementFacts compute_facts(const Screen& s, const LcElement& e) {
  ElementFacts f;
  f.class_template = s.templates ? lc::lc_find_template(*s.templates, e.id) : nullptr;
  if (f.class_template != nullptr) {
    for (const Word& w : kWords) {
      if (lc::lc_template_has_state(*f.class_template, w.name)) f.listed_states |= w.bit;
    }
  }
  const auto flag = [&](std::string_view key) {
    const auto v = props::element_prop_number(s, e, key);
    return v && *v != 0.0;  // NaN counts as set
  };
  f.always_focused = flag("alwaysfocused");
  f.nosize = flag("nosize");
  // A missing number becomes -1, so the camera tests further down match such an element only
  // against a camera numbered -1.
  f.accessornum = props::element_prop_number(s, e, "accessornum").value_or(-1.0);
  f.picturenum = props::element_prop_number(s, e, "picturenum").value_or(-1.0);
  return f;
}

// The nine known words are answered from the bit mask; another name, which can come from the
// element's own "state", is looked up in the template. Without a template nothing is listed.
bool lists(const ElementFacts& f, std::string_view state) {
  for (const Word& w : kWords) {
    if (w.name == state) return (f.listed_states & w.bit) != 0;
  }
  return f.class_template != nullptr && lc::lc_template_has_state(*f.class_template, state);
}

WidgetKind kind_of(const Screen& s, std::uint64_t i) {
  return i < s.kinds.size() ? s.kinds[i] : WidgetKind::Other;
}

std::string_view own_state(const LcElement& e) { return lc::lc_element_str(e, "state").value_or("normal"); }

std::string_view draw_state_of(const Screen& s, const LcElement& e, std::uint64_t i, const ElementFacts& f,
                               IndexPair selected, IndexPair hovered) {
  const bool h = (hovered.on && hovered.index == i) || s.hover == i;
  const auto listed = [&](std::uint16_t bit) { return (f.listed_states & bit) != 0; };

  // Disabled outranks focus, but only if the template lists it; otherwise the later tests still
  // decide. all_disabled spares inert elements, while membership of the disabled set counts for
  // them too.
  if ((s.disabled.contains(i) || (s.all_disabled && !s.inert.contains(i))) && listed(kDisabled)) return "disabled";
  // "focused" is returned even when the template does not list it; state_part_cached handles that
  // case, element_draw_state passes it on as it is.
  if (f.always_focused || s.focus == i || s.active_inputs.contains(i)) {
    return h && listed(kFocusedHover) ? "focusedhover" : "focused";
  }
  const WidgetKind kind = kind_of(s, i);
  // The numbers are compared as doubles: accessornum 2 matches camera 2, while 2.5 matches no
  // camera.
  if (kind == WidgetKind::CAMERASELECT && listed(kHighlighty) &&
      f.accessornum == static_cast<double>(s.selected_camera)) {
    return "highlighty";
  }
  if (kind == WidgetKind::CAMERAPICTURE && listed(kHighlighty) &&
      std::any_of(s.camera_picture_numbers.begin(), s.camera_picture_numbers.end(),
                  [&](std::int32_t c) { return f.picturenum == static_cast<double>(c); })) {
    return "highlighty";
  }
  if (h && s.highlight_on &&
      (kind == WidgetKind::GouraudIndicatorBar || kind == WidgetKind::DEADZONE ||
       kind == WidgetKind::CARSETTINGBUTTON) &&
      listed(kFocused)) {
    return listed(kFocusedHover) ? "focusedhover" : "focused";
  }
  if ((selected.on && selected.index == i) || s.selected.contains(i)) {
    return h && listed(kSelectedHover) ? "selectedhover" : "selected";
  }
  if (h && i < s.has_hover.size() && s.has_hover[i]) return "hover";
  const std::string_view st = own_state(e);
  // The unselected set overrides a "selected" written in the element itself; other own states pass
  // through unchanged.
  if (st == "selected" && s.unselected.contains(i)) return "normal";
  return st;
}

// The facts of an element that is not an own element of the screen.
ElementFacts facts_for(const Screen& s, const LcElement& e, std::uint64_t i) {
  // Compares addresses, not contents: a copy of an element, or one from elsewhere that reuses the
  // index, must not receive the cached facts of the element at i.
  if (i < s.elements.size() && &s.elements[i] == &e) return element_facts(s, i);
  return compute_facts(s, e);
}

}  // namespace

ElementFacts element_facts(const Screen& s, std::uint64_t i) {
  if (i >= s.elements.size()) return {};
  {
    // An equal length is the sole validity test here. The block ends this borrow before the
    // mutable one below is taken.
    const auto cache = s.expr_cache.borrow();
    if (cache->facts.size() == s.elements.size()) return cache->facts[i];
  }
  std::vector<ElementFacts> all;
  all.reserve(s.elements.size());
  for (const LcElement& e : s.elements) all.push_back(compute_facts(s, e));
  const ElementFacts f = all[i];
  s.expr_cache.borrow_mut()->facts = std::move(all);
  return f;
}

std::string_view element_draw_state(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                    IndexPair hovered) {
  return draw_state_of(s, e, i, facts_for(s, e, i), selected, hovered);
}

std::string_view state_part_cached(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                   IndexPair hovered) {
  const ElementFacts f = facts_for(s, e, i);
  const std::string_view state = draw_state_of(s, e, i, f, selected, hovered);
  auto cache = s.state_parts.borrow_mut();
  if (lists(f, state)) {
    auto it = cache->find(i);
    // With a template listing just "normal", index 5 first stores "normal"; when it gains focus,
    // "focused" is not listed and the stored "normal" is returned.
    if (it == cache->end()) {
      it = cache->emplace(i, std::string(state)).first;
    } else if (it->second != state) {
      it->second.assign(state);
    }
    // The view points into the cached string, so a later call that stores another state for this
    // index changes what it shows.
    return it->second;
  }
  if (const auto it = cache->find(i); it != cache->end()) return it->second;
  return own_state(e);
}

bool element_shows_highlight(const Screen& s, std::uint64_t i, IndexPair hovered) {
  const bool h = (hovered.on && hovered.index == i) || s.hover == i;
  if (!h || !s.highlight_on || s.inert.contains(i) || s.disabled.contains(i) || s.hidden.contains(i)) return false;
  // An index beyond the screen's elements has no own state to forbid the highlight, so the hover
  // tests alone decide.
  if (i >= s.elements.size()) return true;
  const auto st = lc::lc_element_str(s.elements[i], "state");
  return !(st && (*st == "disabled" || *st == "hidden"));
}

}  // namespace kvq_game::layout::draw_state
