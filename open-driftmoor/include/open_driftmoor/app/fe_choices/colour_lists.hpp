#pragma once

// The car colour lists: the dealer car's paint and interior, the garage
// car's paint, interior and stripes, and the race set-up car's paint. A list
// is the built-in swatches, then (where allowed) the custom entry and the
// career's custom colours. Colours are ARGB, alpha in the high byte.
// Every operation takes the bare accessor name but `current_colour`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/fe_choices/colour_choice.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

struct ColourList {
  std::vector<std::uint32_t> colours;
  std::uint64_t selected = 0;
  std::optional<std::uint32_t> custom;
  friend bool operator==(const ColourList&, const ColourList&) = default;
};

// The seven colour accessors.
bool is_colour_name(std::string_view name);

std::optional<ColourList> colour_list_model(const state::AppState& app, std::string_view name);
// The non-empty custom colour slots of the career, in slot order.
std::vector<std::uint32_t> custom_colours(const state::AppState& app);
// A screen's rows refresh with a career: the screen's eight custom colours,
// and the picker's, are the career's. On the first refresh of a screen with a
// colour box the picker's colour goes into its picked slot, and back to the
// career, when that slot is empty (a colour the player kept is not lost).
void load_screen_custom_colours(state::AppState& app);
// Whether the list's custom part counts (no screen, or the box allows it).
bool custom_allowed(const state::AppState& app, std::string_view name);
// The number of positions: the swatches, and the custom part when allowed.
std::uint64_t colour_position_count(const state::AppState& app, std::string_view name, const ColourList& model);
std::optional<std::uint64_t> colour_list_position(const state::AppState& app, std::string_view name);
void set_colour_list_position(state::AppState& app, std::string_view name, std::uint64_t position);
void step_colour_list(state::AppState& app, std::string_view name, std::int64_t count);
void set_colour_choice(state::AppState& app, std::string_view name, const ColourChoice& choice);
// R, G, B, A of what the accessor shows; the path is cut and trimmed here.
std::optional<std::array<std::uint8_t, 4>> current_colour(const state::AppState& app, std::string_view path);
ColourChoice colour_choice_of(const ColourList& list);
// The accessor of the colour box the picker edits.
std::optional<std::string> custom_colour_target(const state::AppState& app);
void apply_colour_box_choice(state::AppState& app);
bool generic_custom_active(const state::AppState& app, std::string_view name);

// The garage slot of an "OwnedCar." colour name while a garage car with a
// catalogue record is selected.
std::optional<std::size_t> garage_colour_slot(const state::AppState& app, std::string_view name);

}  // namespace open_driftmoor::app::fe_choices
