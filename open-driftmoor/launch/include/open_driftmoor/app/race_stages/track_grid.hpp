#pragma once

// The track side of the race stages: the start scene's triggers, the
// player's grid slot, the progress record at the grid and the racing line.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_race/race/grid.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"

namespace open_driftmoor::app::race_stages::track_grid {

using kvq_game::race::Vec3;

// Backwards: the backward start scene when there is one; else the forward one.
const kvq_assets::track::ScnFile* start_scene(const kvq_assets::track::TrackAssets& track, bool backwards);

// The scene's triggers with at least one parameter row: position and first
// parameter, in file order.
std::vector<kvq_game::race::StartMarker> start_markers(const kvq_assets::track::ScnFile* scene);
// The first trigger whose first parameter truncates to 1.
std::optional<Vec3> first_finish_trigger(std::span<const kvq_game::race::StartMarker> markers);

struct SlotInputs {
  std::optional<std::uint32_t> grid;               // the settings' grid value
  bool pa_fe0 = false;                             // KVQ_PA_FE0 set
  std::optional<std::string_view> startingpos;     // car[0].startingpos of the root's fe.txt
  std::uint64_t cars = 1;                          // opponents + 1
};
// The player's 0-based slot; one outside the grid, or no usable starting
// position, takes the back slot.
std::uint32_t player_grid_slot(const SlotInputs& in);

// The progress record at the grid slice: laps cleared, start tick 448, the
// lap fractions at the slice; point-to-point with the finish fraction and
// the slice's fraction less 0.005.
void reset_progress(kvq_game::race_order::RaceProgress& p, const kvq_game::race::RaceTrack& track,
                    std::uint64_t slice, bool linear, float finish_fraction);
// The finish fraction of a point-to-point track: at the finish trigger's
// nearest slice, 0.98 without one.
float finish_fraction(const kvq_game::race::RaceTrack& track, const std::optional<Vec3>& finish);

// The racing line of the race's direction; none when missing or malformed.
std::optional<kvq_assets::track::RacerWorkFile> read_racing_line(const kvq_assets::GameDataRoot& root,
                                                                 std::string_view track, bool backwards);

}  // namespace open_driftmoor::app::race_stages::track_grid
