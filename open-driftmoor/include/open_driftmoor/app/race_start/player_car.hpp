#pragma once

// The player car of a start from the menus: its colours from the race
// set-up or the garage car, the garage car's parts looked up before the
// data load, the car specs built from the loaded data and one of the
// three folds of parts and set-up into it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::player_car {

using kvq_formats::career::CarDbEntry;
using settings::GaragePaint;
using settings::Rgb24;

inline constexpr Rgb24 kDefaultPaint{212, 16, 16};
inline constexpr std::size_t kMostGarageParts = 20;

// 50, 50, 50, 0, 0, 0, 1, 30, 30 and eight zeros.
inline constexpr kvq_physics::specs::CarSetup kNeutralSetup{};

struct PlayerPaint {
  std::optional<GaragePaint> garage_paint;  // none: the car's own colours
  Rgb24 paint = kDefaultPaint;
};

// 0xRRGGBB as three bytes.
Rgb24 rgb_of(std::uint32_t packed);

// The PAINT choice modulo the car's colour sets (the default colour without
// any); a custom colour gives the garage paint with the first set's stripes
// and the first interior colour.
PlayerPaint player_paint_from_setup(const race_setup::RaceSetupState& setup, const CarDbEntry& car);

// An owned car's colours by its paint choices (each index modulo the sets)
// with its custom colours over them; none when the entry has no colour sets.
std::optional<GaragePaint> owned_car_paint(const CarDbEntry& entry, const kvq_game::career::record::OwnedCar& car);

// The garage car the set-up asks for: the selected one, its index capped at
// the last; none without a career, the flag or a garage.
const kvq_game::career::record::OwnedCar* setup_garage_car(const state::AppState& app);

// `paint`, the garage paint and the garage race number of a layout race.
void apply_player_colours(state::AppState& app, const CarDbEntry& car);

struct GarageCarParts {
  std::vector<kvq_formats::career::PartRecord> records;  // at most 20
  std::vector<race_data::PartValue> conditions;          // the car's per-part values
  kvq_physics::specs::CarSetup setup;
};

// The garage car's installed parts (the first 20 ids, ids without a record
// passed over) with its set-up; none when no record results.
std::optional<GarageCarParts> garage_car_parts(const state::AppState& app);

// The geometry swaps of the records, in order.
std::vector<kvq_formats::career::GeometrySwap> part_swaps(std::span<const kvq_formats::career::PartRecord> records);

// A career set-up record as the physics takes it.
kvq_physics::specs::CarSetup car_setup_of(const kvq_game::career::record::Setup& values);
// A garage car's per-part values.
std::vector<race_data::PartValue> part_values_of(const kvq_game::career::record::OwnedCar& car);

// The loaded track and car replace the race's.
void take_race_data(state::AppState& app, race_data::RaceData data);
// The car specs from the loaded simulation data (racing model by the
// simulation name) and the handling cheat; a record that gives none keeps
// the previous specs with a warning.
void build_player_specs(state::AppState& app, const CarDbEntry& entry);
// Sound set, simulation name and dials from the entry.
void finish_catalogue_values(state::AppState& app, const CarDbEntry& entry);

// The car specs' physics records of the ids (the first per id).
std::vector<kvq_physics::specs::PhysicsPartEntry> physics_parts(const state::AppState& app,
                                                                std::span<const std::uint16_t> ids);

// The stock parts with the neutral set-up.
void fold_stock_parts(state::AppState& app, const CarDbEntry& entry, bool automatic);

// Exactly one of the three folds: the garage car's parts and set-up, the
// network race's own car record, the catalogue car's stock parts.
void fold_player_car(state::AppState& app, const CarDbEntry& entry, const std::optional<GarageCarParts>& garage,
                     bool automatic);

}  // namespace open_driftmoor::app::race_start::player_car
