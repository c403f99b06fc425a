#pragma once

// The race set-up screens' values: track slots, laps, traffic, direction,
// opponents, difficulty, damage, the set-up car lists and the five audio
// levels, stepped by a signed count; and the race set-up's current track
// with its display text. Without a race set-up nothing is stepped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/race_setup.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

// (value + delta) wrapped over count by the Euclidean remainder; a count of
// 0 counts as 1.
std::uint64_t wrap_step(std::uint64_t value, std::int64_t delta, std::uint64_t count) noexcept;
std::int64_t clamp_step(std::int64_t value, std::int64_t delta, std::int64_t lo, std::int64_t hi) noexcept;

// One of the seven track slots; slot 0 is the single race's fields.
using race_setup::TrackSlot;
TrackSlot track_slot(const race_setup::RaceSetupState& setup, std::uint64_t slot);
// Slots past the seven store nothing.
using race_setup::set_track_slot;

void step_race_setup_option(state::AppState& app, std::string_view name, std::int32_t delta);

// The track the race set-up stands on for the game type; none without one.
std::optional<std::string> record_track_name(const state::AppState& app);
// The catalogue's text of the track, else the name itself.
std::string track_display_name(const state::AppState& app, std::string_view name);
std::optional<fe_lists::ListValue> current_track_item(const state::AppState& app);

}  // namespace open_driftmoor::app::fe_choices
