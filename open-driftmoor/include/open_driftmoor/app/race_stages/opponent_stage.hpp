#pragma once

// The opponent stage: who races against the player and every opponent car
// with its grid pose, body and driving AI.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_replay/replay/record.hpp"
#include "kvq_race/race/grid.hpp"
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

// An opponent's package and colours: body, first stripe, second stripe,
// interior.
struct OpponentLook {
  std::uint32_t package = 0;
  std::array<race_start::settings::Rgb24, 4> colours{};
  friend bool operator==(const OpponentLook&, const OpponentLook&) = default;
};

// Without a look: the first colour set whose body is the main colour, with
// the car's first interior colour (the set's body without one); no set:
// the main colour everywhere. Package 0.
OpponentLook main_colour_look(const kvq_formats::career::CarDbEntry& car, race_start::settings::Rgb24 main);

// An entry carries driving values when it has a personality or values of
// its own.
bool has_driving_values(const OpponentEntry& e);

// The opponents a playback launches from the recorded records: one per
// opponent, each car id in the catalogue, else none (drawn again). Own part
// ids missing from the parts catalogue are dropped.
struct ReplayedOpponents {
  std::vector<OpponentEntry> entries;
  std::vector<std::optional<OpponentLook>> looks;
};
std::optional<ReplayedOpponents> replay_opponents(std::span<const kvq_game::replay::ReplayCarRecord> records,
                                                  std::uint64_t count,
                                                  std::span<const kvq_formats::career::CarDbEntry> catalogue,
                                                  std::span<const kvq_formats::career::PartRecord> parts);

// The record a later playback finds an opponent by (the look is the
// entry's own: body as the colour, stripes, interior and package beside).
kvq_game::replay::ReplayCarRecord opponent_record(const OpponentEntry& e);

struct GridContext {
  const kvq_game::race::RaceTrack* track = nullptr;
  std::span<const kvq_game::race::StartMarker> markers;
  kvq_game::race::GridSettings grid;
  bool linear = false;
  std::optional<Vec3> finish;
  std::uint64_t cars = 1;
  bool audit = false;  // the fe.txt audit: gearboxes and set-ups from fe.txt
};

// The opponents of the race from their source, then every car built onto
// the race state; the placements of the cars actually added.
std::vector<OpponentPlacement> run_opponent_stage(state::AppState& app, const StageInputs& in,
                                                  const GridContext& grid,
                                                  std::span<const kvq_formats::career::CarDbEntry> catalogue,
                                                  std::uint32_t& seed);

}  // namespace open_driftmoor::app::race_stages::opponent_stage
