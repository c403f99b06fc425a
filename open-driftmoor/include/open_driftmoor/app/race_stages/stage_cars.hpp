#pragma once

// What the traffic and police stages share: the car-model load context, a
// catalogue car's colour set, the track record's car ids, the stages'
// gearbox rule, a body's box and points, and a catalogue car's physics.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::race_stages::stage_cars {

using race_start::settings::Rgb24;

// The load context every stage car shares (chrome, lit track, skid pad).
kvq_game::world::car_model::CarContext model_context(state::AppState& app, const StageInputs& in);

// Body, both stripes and interior from the entry's first colour set and
// first interior colour (the body colour without one); `fallback` for all
// four without a colour set.
std::array<Rgb24, 4> colour_set(const kvq_formats::career::CarDbEntry& entry, Rgb24 fallback);

// The track record's car ids, zeros left out: the seven traffic ids at
// record byte 124 or the five cop ids at 138. kvq5.trk is found without
// regard to case; anything wrong gives none.
enum class TrackCars { traffic, cops };
// The track record's traffic (bytes 124..137) or police (138..147) car ids,
// zeros left out; none for a track without a record.
std::vector<std::uint16_t> track_car_ids(std::span<const kvq_formats::career::TrackRecord> tracks,
                                         std::string_view track, TrackCars which);
// The same from the install's kvq5.trk.
std::vector<std::uint16_t> track_car_ids(const kvq_assets::GameDataRoot& root, std::string_view track, TrackCars which);

// A playback's recorded gearbox (second value, then first, each when 0 or
// 1), else the option's.
bool stage_gearbox_automatic(const state::AppState& app, bool option_auto);

// The body's half extents and its points lowered by the half height, both
// scaled by `scale`; the box of the part level given.
struct StageBody {
  kvq_physics::Vec3 half;
  std::vector<kvq_physics::Vec3> points;
};
StageBody measure_stage_body(const kvq_assets::car::CarFiles& files, std::uint16_t level, float scale);

// The physics parts catalogue of kvq5.prt in the record words of the field maps.
std::vector<kvq_physics::specs::PhysicsPartEntry> stage_part_catalogue(const kvq_assets::GameDataRoot& root);

// build_car_specs of a simulation record (racing off) with the parts, the
// model code, the set-up and the gearbox folded in; none when the record
// does not convert.
std::optional<kvq_physics::specs::CarSpecs> stage_car_specs(const std::filesystem::path& data_root,
                                                            const kvq_formats::career::SimRecord& sim,
                                                            std::span<const std::uint16_t> parts,
                                                            std::span<const kvq_physics::specs::PhysicsPartEntry> catalogue,
                                                            std::string_view model_code,
                                                            const kvq_physics::specs::CarSetup& setup, bool automatic);

// The audit's per-car reads come from fe.txt of the game data root afresh.
std::uint32_t audit_key(const std::filesystem::path& data_root, std::uint64_t car, std::string_view key);

}  // namespace open_driftmoor::app::race_stages::stage_cars
