#pragma once

// The one step of every option row, slider, list and left/right control:
// the named value moves by a signed count. The car set-up values, colour
// lists, package number, force-feedback and gamma levels, enhancement rows,
// option-table rows, music title, network and career lists, the merged car
// list, controller and resolution lists are stepped here; every other name
// goes on to the race set-up steps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

// The name is cut before its first "(" and trimmed.
void step_fe_option(state::AppState& app, std::string_view name, std::int32_t delta);

// Selects the music panel's title at the index and, when the music player
// and its output are open, plays it.
void select_playlist_title(state::AppState& app, std::uint64_t index);

// The set-up accessor's value index; none for other names.
std::optional<std::size_t> setup_value_index(std::string_view name);

}  // namespace open_driftmoor::app::fe_choices
