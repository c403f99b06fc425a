/*
 * Runs the slide and fade transitions of screens and their panels, and the tab switches that
 * depend on them. Phase 1 brings a screen in, phase 2 takes it out and phase 0 is rest;
 * tick_screen advances the phase, and drawing turns the elapsed time into a level from which each
 * element's offset or alpha follows. A panel also receives its parent's level through panel_level,
 * written just before it is drawn. A tab click only closes the old page and records pending_tab;
 * later ticks hide that page and then show the new one.
 */
#include "kvq_ui/layout/transition.hpp"

#include <algorithm>

#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/art.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::transition {
namespace {
namespace lc = kvq_formats::lc;

// The run's share of the transition, 0..512 and beyond; formed in 64 bits
// so a clock of hours does not wrap.
std::uint64_t run_level(const Screen& s) {
  return std::uint64_t{s.transition_ms} * kFullLevel / kTransitionMs;
}

// The element's own non-empty value wins; otherwise the value comes from the template with the
// element's id. An empty string means neither has one.
std::string_view word_of(const Screen& s, const LcElement& e, std::string_view key) {
  const auto own = lc::lc_element_str(e, key);
  if (own && !own->empty()) return *own;
  if (!s.templates) return {};
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id);
  if (t == nullptr) return {};
  return lc::lc_data_part_value(*t, key).value_or("");
}

// An unsigned sum smaller than an operand has wrapped. Saturating matters for transition_ms, since
// a finished closing screen that keeps ticking would otherwise fall back to level 0 and reappear.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t r = a + b;
  return r < a ? UINT32_MAX : r;
}

// Closing on the screen and every screen chained behind it.
void start_closing(Screen& s) {
  for (Screen* p = &s; p != nullptr; p = p->next.get()) {
    p->transition_phase = 2;
    p->transition_delay = kIntroDelayFrames;
    p->transition_ms = 0;
  }
}

bool is_tab(const Screen& s, std::uint64_t i) {
  return i < s.kinds.size() && (s.kinds[i] == widget_kind::WidgetKind::TABBUTTON ||
                                s.kinds[i] == widget_kind::WidgetKind::GRAPHICTABBUTTON);
}

// Runtime choices override the file's state word. Clearing a tab that the file marks as selected
// therefore takes an entry in unselected, not just removal from selected. The index must be within
// elements.
bool counts_selected(const Screen& s, std::uint64_t i) {
  if (s.selected.contains(i)) return true;
  const auto st = lc::lc_element_str(s.elements[i], "state");
  return st && *st == "selected" && !s.unselected.contains(i);
}

bool is_panel_element(const Screen& s, std::uint64_t k) {
  return k < s.elements.size() && s.elements[k].id == "KVQ5.PANEL";
}

// The PANEL element of `s` named by tab i of the group panel, when its page
// is loaded and not hidden.
std::optional<std::uint64_t> shown_page(const Screen& s, const Screen& group, std::uint64_t i) {
  const auto name = tab_panel_name(group.elements, i);
  if (!name) return std::nullopt;
  const auto q = find_panel_by_name(s.elements, *name);
  if (!q || s.hidden_panels.contains(*q) || !s.panels.contains(*q)) return std::nullopt;
  return q;
}

// Restarts a page as if newly opened: clocks and per-showing state are cleared before the
// animations are set up and the intro begins.
void show_page(Screen& page) {
  page.clock_ms = 0;
  page.clock_ticks = 0;
  page.text_reveals.borrow_mut()->clear();
  page.strip_tabs.borrow_mut()->clear();
  page.animations.borrow_mut()->clear();
  art::init_screen_animations(page);
  start_screen_intro(page);
}

// Keeps a tab strip in step with its pages, once per tick. Tabs without a shown page are
// deselected, and a page that is still closing counts as shown. The pending tab takes over only
// when no selected page remains, it belongs to this group and the screen itself is not closing.
void tab_strip_step(Screen& s, std::uint64_t key, Screen& group) {
  bool showing = false;
  for (std::uint64_t i = 0; i < group.elements.size(); ++i) {
    if (!is_tab(group, i)) continue;
    // Each tab's fate depends only on its own membership, so one pass
    // does what collecting them first would.
    if (counts_selected(group, i) && shown_page(s, group, i)) {
      showing = true;
      continue;
    }
    group.selected.erase(i);
    group.unselected.insert(i);
  }
  if (!s.pending_tab || s.pending_tab->first != key || showing || s.transition_phase == 2) return;
  const std::uint64_t j = s.pending_tab->second;
  group.unselected.erase(j);
  group.selected.insert(j);
  // Cleared before the page lookups, so a tab that names no loaded panel is still consumed and not
  // retried each tick.
  s.pending_tab.reset();
  const auto name = element_panel_name(group.elements, j);
  if (!name) return;
  const auto q = find_panel_by_name(s.elements, *name);
  if (!q) return;
  const auto it = s.panels.find(*q);
  if (it == s.panels.end()) return;
  s.hidden_panels.erase(*q);
  show_page(*it->second);
}

}  // namespace

std::uint8_t parse_transition_word(std::string_view text) {
  return static_cast<std::uint8_t>(queries::parse_transition_directions(text));
}

TransitionLevel screen_transition_level(const Screen& s) {
  switch (s.transition_phase) {
    case 1: {
      const std::uint64_t m = run_level(s);
      // An intro counts down from full displacement, and holds it during the delay, so elements
      // wait off-place instead of flashing at their final position. With a full level of 512,
      // halfway through gives 512 - 256 = 256.
      const std::uint32_t l =
          s.transition_delay > 0 ? kFullLevel : static_cast<std::uint32_t>(kFullLevel - std::min<std::uint64_t>(m, kFullLevel));
      return {std::max(s.panel_level, l), false};
    }
    case 2: {
      const std::uint32_t l =
          s.transition_delay > 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(run_level(s), kFullLevel));
      // Taking the larger level lets a parent that is further out dominate the panel's own run.
      return {std::max(s.panel_level, l), true};
    }
    default:
      return {s.panel_level, s.panel_closing != 0};
  }
}

void start_screen_intro(Screen& s) {
  s.transition_phase = 1;
  s.transition_delay = kIntroDelayFrames;
  s.transition_ms = 0;
  // Restarts the chained screens and the panels that are not hidden; hidden ones get their intro
  // from show_page when they are revealed.
  if (s.next) start_screen_intro(*s.next);
  for (auto& [key, panel] : s.panels) {
    if (!s.hidden_panels.contains(key)) start_screen_intro(*panel);
  }
}

TransitionOffset element_transition_offset(const Screen& s, const LcElement& e) {
  const TransitionLevel tl = screen_transition_level(s);
  if (tl.level == 0) return {};
  const std::uint8_t on = parse_transition_word(word_of(s, e, "transon"));
  const std::uint8_t off = parse_transition_word(word_of(s, e, "transoff"));
  const std::uint8_t primary = tl.closing ? off : on, secondary = tl.closing ? on : off;
  std::uint8_t word = primary;
  // kSame borrows the opposite direction's word. If both are kSame there is nothing to borrow, and
  // the element stays put.
  if (word == kSame) word = secondary == kSame ? 0 : secondary;
  const float f = static_cast<float>(tl.level) / 512.0f;
  TransitionOffset o;
  switch (word) {
    // Offsets are in layout units. At level 256, f is 0.5 and a left slide gives dx = -320.
    case kLeft: o.dx = -640.0f * f; break;
    case kRight: o.dx = 640.0f * f; break;
    case kTop: o.dy = -480.0f * f; break;
    case kBottom: o.dy = 480.0f * f; break;
    case kFade:
      // The division is done in integers, so alpha moves in steps of 1/255. Level 256 gives 127
      // and an alpha of about 0.502; level 512 gives 0.
      o.alpha = 1.0f - static_cast<float>(std::uint64_t{tl.level} * 255 / 512) / 255.0f;
      break;
    default: break;
  }
  return o;
}

std::vector<Sprite> draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element,
                                          float aspect, const DrawPass& draw) {
  std::vector<Sprite> out;
  draw_panel_transition(parent, panel, panel_element, aspect, draw, out);
  return out;
}

void draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element, float aspect,
                           const DrawPass& draw, std::vector<Sprite>& all) {
  const TransitionLevel tl = screen_transition_level(parent);
  // Must be set before draw, because the panel's elements read these through
  // screen_transition_level.
  panel.panel_level = tl.level;
  panel.panel_closing = tl.closing ? 1 : 0;
  const std::size_t first = all.size();
  draw(panel, all);
  const auto [px, py] = geometry::element_pos(parent, panel_element);
  if (px != 0.0f || py != 0.0f) {
    // The panel's position is a displacement, so only the mapping's scale applies; adding its
    // offset would shift the sprites a second time. Only sprites appended by this draw are moved,
    // and kind 1 keeps its position in its corners.
    const float dx = px / units::kLayoutWidth * units::layout_mapping(aspect).scale;
    const float dy = py / units::kLayoutHeight;
    for (Sprite& sp : std::span<Sprite>(all).subspan(first)) {
      if (sp.kind == 1) {
        for (auto& c : sp.corners) {
          c[0] += dx;
          c[1] += dy;
        }
      } else {
        sp.pos[0] += dx;
        sp.pos[1] += dy;
      }
    }
  }
}

// Advances a screen, its chain and its panels by dt milliseconds. Returns true when this screen is
// at rest or its closing run is complete; results from nested screens are not combined into it.
bool tick_screen(Screen& s, std::uint32_t dt) {
  s.clock_ms += dt;  // wraps

  pointer::update_pointer_exclusion(s);
  const auto under = pointer::hit_index(pointer::element_under_pointer(s));
  const auto focused = pointer::screen_focused_element(s);
  // While another element has the focus, the element under the pointer gets no hover.
  const auto target = under && (!focused || *focused == *under) ? under : std::nullopt;
  if (target == s.hover_target) {
    s.hover_ms = sat_add(s.hover_ms, dt);
  } else {
    s.hover_target = target;
    s.hover_ms = 0;
  }

  if (s.transition_phase != 0) {
    const std::uint32_t d = s.transition_delay;
    // The delay is counted in ticks, whatever dt is, and transition time starts to add up only
    // once it has reached zero.
    if (d == 0) s.transition_ms = sat_add(s.transition_ms, dt);
    s.transition_delay = d > 0 ? d - 1 : 0;
    if (s.transition_phase == 1) {
      if (d <= 1 && run_level(s) >= kFullLevel) s.transition_phase = 0;
    } else {
      s.transition_phase = 2;
    }
  }

  if (s.next) tick_screen(*s.next, dt);

  for (auto& [key, panel] : s.panels) {
    if (is_panel_element(s, key)) {
      // A hidden page is not ticked, so its clocks stand still until show_page resets them.
      if (s.hidden_panels.contains(key)) continue;
      // The phase check keeps a closing panel from being restarted on every tick, which would stop
      // it from finishing.
      if (s.transition_phase == 2 && panel->transition_phase != 2) start_closing(*panel);
      tick_screen(*panel, dt);
      if (panel->transition_phase == 2 && panel->transition_delay == 0 && run_level(*panel) >= kFullLevel) {
        s.hidden_panels.insert(key);
      }
    } else {
      tick_screen(*panel, dt);
      tab_strip_step(s, key, *panel);
    }
  }

  if (s.transition_phase == 0) return true;
  return s.transition_delay == 0 && run_level(s) >= kFullLevel;
}

// Follows a global index down through nested panels until it reaches a tab in a RADIOGROUP.
// Returns false if the index leads to no such tab, and true if the click was handled, including a
// click on the tab already selected.
bool activate_group_button(Screen& s, const PanelLoad& load, std::uint64_t global) {
  const panels::IndexTarget t = panels::resolve_element_index(s, global);
  const auto* p = std::get_if<panels::Panel>(&t);
  if (p == nullptr) return false;
  const auto it = s.panels.find(p->key);
  if (it == s.panels.end() || !it->second) return false;
  Screen& group = *it->second;
  const std::uint64_t j = p->local;
  const bool radio = p->key < s.elements.size() && s.elements[p->key].id == "KVQ5.RADIOGROUP";
  if (!radio || j >= group.elements.size() || !is_tab(group, j)) return activate_group_button(group, load, j);

  std::optional<std::uint64_t> current;
  for (std::uint64_t i = 0; i < group.elements.size(); ++i) {
    if (is_tab(group, i) && counts_selected(group, i)) {
      current = i;
      break;
    }
  }
  if (current == j) return true;
  if (current) {
    if (const auto q = shown_page(s, group, *current)) start_closing(*s.panels.at(*q));
  }
  // The group's key is stored with the tab so that tab_strip_step can tell which strip the request
  // belongs to. A later click replaces an unfinished request.
  s.pending_tab = std::pair{p->key, j};
  if (const auto name = element_panel_name(group.elements, j)) {
    const auto q = find_panel_by_name(s.elements, *name);
    if (q && !s.panels.contains(*q)) {
      // Loaded now, shown by the tick once the old page has gone.
      panels::load_panel_layout(load.upload, load.root, s, *name, true, load.env);
      s.hidden_panels.insert(*q);
    }
  }
  return true;
}

// Out of range, no panel value and an empty value all give nullopt, so callers need no separate
// check for an empty name.
std::optional<std::string_view> element_panel_name(std::span<const LcElement> elements, std::uint64_t index) {
  if (index >= elements.size()) return std::nullopt;
  const auto v = lc::lc_element_str(elements[index], "panel");
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string_view> tab_panel_name(std::span<const LcElement> elements, std::uint64_t index) {
  return element_panel_name(elements, index);
}

// Returns the first PANEL element whose name matches, ignoring ASCII case; a later duplicate is
// not reachable by name.
std::optional<std::uint64_t> find_panel_by_name(std::span<const LcElement> elements, std::string_view name) {
  for (std::uint64_t i = 0; i < elements.size(); ++i) {
    const LcElement& e = elements[i];
    if (e.id != "KVQ5.PANEL") continue;
    const auto n = lc::lc_element_str(e, "name");
    if (n && n->size() == name.size() && kvq_formats::text::equals_ascii_nocase(*n, name)) return i;
  }
  return std::nullopt;
}

}  // namespace kvq_game::layout::transition
