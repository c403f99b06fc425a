#pragma once

// The opponent stage: who races against the player and every opponent car
// with its grid pose, body and driving AI.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_game/race/grid.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::race_stages::opponent_stage {

using race_start::settings::OpponentEntry;

// The player's catalogue position: the car id's entry, else the first entry
// of the model name with a simulation name, else 0.
std::uint64_t player_catalogue_position(std::span<const kvq_formats::career::CarDbEntry> catalogue,
                                        const std::optional<std::uint16_t>& car_id, std::string_view car);

// Without a fixed slot: cars - 2 - i, not below 0.
std::uint32_t opponent_grid_slot(const OpponentEntry& e, std::uint64_t cars, std::uint64_t i);

struct GridContext {
  const kvq_game::race::RaceTrack* track = nullptr;
  std::span<const kvq_game::race::StartMarker> markers;
  kvq_game::race::GridSettings grid;
  bool linear = false;
  std::optional<Vec3> finish;
  std::uint64_t cars = 1;
};

// The opponents of the race from their source, then every car built onto
// the race state; the placements of the cars actually added.
std::vector<OpponentPlacement> run_opponent_stage(state::AppState& app, const StageInputs& in,
                                                  const GridContext& grid,
                                                  std::span<const kvq_formats::career::CarDbEntry> catalogue,
                                                  std::uint32_t& seed);

}  // namespace open_driftmoor::app::race_stages::opponent_stage
