/*
 * Slides or fades the elements of a screen while it opens or closes. A level says how far away
 * things are, from 0 at rest to full when gone, and element_transition_offset turns it into a
 * shift or an alpha by the element's direction words. A parent hands its level down by writing it
 * into the panel before drawing, so nested panels move with it.
 */
#include "kvq_game/layout/transition.hpp"

#include <algorithm>

#include "kvq_formats/text.hpp"
#include "kvq_game/layout/geometry.hpp"
#include "kvq_game/layout/units.hpp"

namespace kvq_game::layout::transition {
namespace {
namespace lc = kvq_formats::lc;

// The run's share of the transition, 0..512 and beyond; formed in 64 bits
// so a clock of hours does not wrap.
std::uint64_t run_level(const Screen& s) {
  return std::uint64_t{s.transition_ms} * kFullLevel / kTransitionMs;
}

std::string_view word_of(const Screen& s, const LcElement& e, std::string_view key) {
  // The element's own word wins; an absent or empty one falls back to the template's data part,
  // then to an empty word, which parses as 0.
  const auto own = lc::lc_element_str(e, key);
  if (own && !own->empty()) return *own;
  if (!s.templates) return {};
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id);
  if (t == nullptr) return {};
  return lc::lc_data_part_value(*t, key).value_or("");
}

}  // namespace

std::uint8_t parse_transition_word(std::string_view text) {
  const std::string_view t = kvq_formats::text::strip_white_space(text);
  namespace txt = kvq_formats::text;
  if (txt::equals_ascii_nocase(t, "same")) return kSame;
  if (txt::equals_ascii_nocase(t, "left")) return kLeft;
  if (txt::equals_ascii_nocase(t, "right")) return kRight;
  if (txt::equals_ascii_nocase(t, "top")) return kTop;
  if (txt::equals_ascii_nocase(t, "bottom")) return kBottom;
  if (txt::equals_ascii_nocase(t, "fade")) return kFade;
  return 0;
}

TransitionLevel screen_transition_level(const Screen& s) {
  switch (s.transition_phase) {
    case 1: {
      const std::uint64_t m = run_level(s);
      // Opening runs from full down to 0 and holds at full during the delay. Closing below runs
      // the other way and holds at 0.
      const std::uint32_t l =
          s.transition_delay > 0 ? kFullLevel : static_cast<std::uint32_t>(kFullLevel - std::min<std::uint64_t>(m, kFullLevel));
      // Taking the larger level keeps a panel at least as far away as its parent, even when its
      // own run is further along.
      return {std::max(s.panel_level, l), false};
    }
    case 2: {
      const std::uint32_t l =
          s.transition_delay > 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(run_level(s), kFullLevel));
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
  // The whole chain of next screens and the visible panels start together. The recursion has no
  // guard, so the chain must not loop back and panel pointers must not be null.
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
  // "same" borrows the word for the opposite direction. If both say "same" there is nothing to
  // borrow and the element stays put.
  if (word == kSame) word = secondary == kSame ? 0 : secondary;
  const float f = static_cast<float>(tl.level) / 512.0f;
  TransitionOffset o;
  switch (word) {
    // Shifts are in units of a 640 by 480 layout: level 256 with "left" gives -320.
    case kLeft: o.dx = -640.0f * f; break;
    case kRight: o.dx = 640.0f * f; break;
    case kTop: o.dy = -480.0f * f; break;
    case kBottom: o.dy = 480.0f * f; break;
    case kFade:
      // Integer division gives the alpha 255 steps: level 256 gives 127, so alpha is 1 - 127/255,
      // about 0.502.
      o.alpha = 1.0f - static_cast<float>(std::uint64_t{tl.level} * 255 / 512) / 255.0f;
      break;
    default: break;
  }
  return o;
}

std::vector<Sprite> draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element,
                                          float aspect, const DrawPass& draw) {
  const TransitionLevel tl = screen_transition_level(parent);
  // This must come before draw, since the panel's own level is computed from these two fields.
  // They are rewritten on each call, so a parent at rest clears them.
  panel.panel_level = tl.level;
  panel.panel_closing = tl.closing ? 1 : 0;
  std::vector<Sprite> out;
  draw(panel, out);
  const auto [px, py] = geometry::element_pos(parent, panel_element);
  if (px != 0.0f || py != 0.0f) {
    // The panel is drawn as if at the origin, then moved by the element's position, converted from
    // layout units to the sprites' units. Sprites of kind 1 carry their place in corners, the
    // others in pos.
    const float dx = px / units::kLayoutWidth * units::layout_mapping(aspect).scale;
    const float dy = py / units::kLayoutHeight;
    for (Sprite& sp : out) {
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
  return out;
}

}  // namespace kvq_game::layout::transition
