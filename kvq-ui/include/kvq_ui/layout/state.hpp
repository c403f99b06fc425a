#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kvq_ui/layout/screen.hpp"

// The run-time state the front end sets on a loaded screen's elements, by
// global element index. Each value is stored on the screen that owns the
// element, under its own index there; an index whose panel is missing makes
// a setter do nothing and a query answer false. Run-time state overrides
// the script.
namespace kvq_game::layout::state {

using screen::Screen;

void set_element_inert(Screen& screen, std::uint64_t index, bool on);
void set_element_disabled(Screen& screen, std::uint64_t index, bool on);
void set_element_selected(Screen& screen, std::uint64_t index, bool selected);
// A member is skipped by the hit test and the highlight as an element whose
// `state` is "hidden"; the draw state does not read the mark.
void set_element_hidden(Screen& screen, std::uint64_t index, bool on);
void set_screen_focus(Screen& screen, std::optional<std::uint64_t> target);
// 0 false, 1 true, 2 none (removes the entry); other values do nothing.
void set_checkbox_state(Screen& screen, std::uint64_t index, std::uint8_t state);
void set_element_pair(Screen& screen, std::uint64_t index, std::optional<std::pair<std::int32_t, std::int32_t>> pair);
void set_car_view_slot(Screen& screen, std::uint64_t index, std::optional<std::int32_t> slot);
void set_knockout_tracks(Screen& screen, std::uint64_t index, std::uint64_t track_count, std::uint64_t highlighted);
void set_list_selection(Screen& screen, std::uint64_t index, std::optional<std::uint32_t> selection);
// The swatch a colour box draws, 0xAARRGGBB; none draws no swatch.
void set_color_box_colour(Screen& screen, std::uint64_t index, std::optional<std::uint32_t> argb);

bool is_element_inert(const Screen& screen, std::uint64_t index);
bool is_element_disabled_global(const Screen& screen, std::uint64_t index);

}  // namespace kvq_game::layout::state
