#pragma once

// The end of the launch after the cars are placed: the start damage totals,
// the skid marks, the player's model with its catalogue bytes, the night
// map, the driver camera, the race's damage switch on every body, and the
// trackside camera trace.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_renderer/front.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::end {

// The totals; run right after the placement's loading step.
void capture_start_damage(state::AppState& app);

// The player's catalogue entry: the race's car id, else the first entry of
// the car's model name (ASCII case ignored) with a simulation name; none.
const kvq_formats::career::CarDbEntry* player_catalogue_entry(std::span<const kvq_formats::career::CarDbEntry> db,
                                                              const std::optional<std::uint16_t>& car_id,
                                                              std::string_view car);

// A night track's night.psh to the renderer; nothing without one.
void hand_night_map(state::AppState& app, kvq_renderer::front::RendererFront& front);

// The rest, before the network barrier.
void finish_launch(state::AppState& app);

}  // namespace open_driftmoor::app::race_start::end
