#pragma once

#include <cstdint>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"

// Which state an element draws in this frame, the last state its template
// could draw, and whether it shows the hover highlight. None of these
// allocates while the states do not change.
namespace kvq_game::layout::draw_state {

using kvq_formats::lc::LcElement;
using screen::Screen;

// (flag, own index): an element the caller treats as selected or hovered.
struct IndexPair {
  bool on = false;
  std::uint64_t index = 0;
};

// A state literal or a view of the element's own `state`.
std::string_view element_draw_state(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                    IndexPair hovered);

// The state whose template parts are drawn: the draw state when the template
// lists it (remembered in `state_parts`), else the one remembered last, else
// the element's `state` or "normal". The view lives until the element's next
// call or the screen's end.
std::string_view state_part_cached(const Screen& s, const LcElement& e, std::uint64_t i, IndexPair selected,
                                   IndexPair hovered);

bool element_shows_highlight(const Screen& s, std::uint64_t i, IndexPair hovered);

// The state words whose listing in a template the rules test, as bits of
// ElementFacts::listed_states.
enum StateWord : std::uint16_t {
  kDisabled = 1 << 0,
  kFocused = 1 << 1,
  kFocusedHover = 1 << 2,
  kHighlighty = 1 << 3,
  kSelected = 1 << 4,
  kSelectedHover = 1 << 5,
  kHover = 1 << 6,
  kNormal = 1 << 7,
  kHidden = 1 << 8,
};

// The facts of own element i (defaults past the elements), worked out for
// all elements on first use and kept in the expression cache.
screen::ElementFacts element_facts(const Screen& s, std::uint64_t i);

}  // namespace kvq_game::layout::draw_state
