#pragma once

#include <cstdint>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_game/layout/screen.hpp"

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

}  // namespace kvq_game::layout::draw_state
