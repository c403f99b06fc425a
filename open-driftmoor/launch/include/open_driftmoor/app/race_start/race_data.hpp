#pragma once

// The three data sets every start loads before the launch (track, the
// player car's files and its simulation data), the two cheat substitutions
// and the player car's finishing steps shared by the starts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/sim_db.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::race_data {

struct RaceDataRequest {
  std::int16_t driver_camera = 0;  // negative is stored as 0
  std::uint8_t convertible = 0;    // 1: the roof is optional
  // None: the car files' own swaps stay.
  std::optional<std::vector<kvq_formats::career::GeometrySwap>> part_swaps;
  std::string track;
  std::string car;
  std::string sim;
  std::string failure_text;
  bool cheat_track = false;
  bool default_sim = false;
};

// The car files with the three values the start adds.
struct RaceCar {
  kvq_assets::car::CarFiles files;
  std::vector<kvq_formats::career::GeometrySwap> part_swaps;
  std::uint16_t driver_camera = 0;
  std::uint8_t convertible = 0;
};

struct RaceData {
  kvq_assets::track::TrackAssets track;
  RaceCar car;
  kvq_formats::career::SimRecord sim;
};

inline constexpr std::uint32_t kCheatHandling = 1u << 1;
inline constexpr std::uint32_t kCheatCatalogueCar = 1u << 3;
inline constexpr std::uint32_t kCheatTrack = 1u << 7;

// "skidpad" under cheat bit 7 (and the race becomes a quick knockout).
std::string cheat_track_name(state::AppState& app, std::string_view name);

// The entry as given: the substitute car of bit 3 is not part of this
// program's data, so the bit changes nothing.
kvq_formats::career::CarDbEntry catalogue_car_override(std::uint32_t cheat_bits, kvq_formats::career::CarDbEntry entry);

// All three loads run; any failure logs one ERROR (`failure_text`, with
// each load's "None" / "Some(error)") and gives none.
std::optional<RaceData> load_race_data(state::AppState& app, RaceDataRequest request);

// One entry of a car's per-part value table.
struct PartValue {
  std::uint16_t part_id = 0;
  float value = 0.0f;
};

// Appends one installed part per record, in order: factor 1.5 - 0.005 x
// condition, the state (and its carried copy) from the table's first entry
// for the part's id, else the record's own value; the kind and the ten zone
// flags.
void part_entries_fold(std::span<const kvq_physics::specs::PhysicsPartEntry> records,
                       std::span<const PartValue> table, std::vector<kvq_physics::specs::InstalledPart>& out);

// The automatic-gearbox choice of the starts (true: automatic).
bool transmission_choice(const state::AppState& app, const launch_services::LaunchServices& services);

// The handling cheat on the player car's specs (bit 1).
void apply_handling_cheat(kvq_physics::specs::CarSpecs& specs);


}  // namespace open_driftmoor::app::race_start::race_data
