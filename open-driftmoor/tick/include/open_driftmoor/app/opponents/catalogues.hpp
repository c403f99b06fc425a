#pragma once

// The three game databases a race start reads fresh from FEData/Data on each
// use. Anything wrong with a file gives an empty list: the callers decide
// what no cars, no parts or no personalities mean.

#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"

namespace open_driftmoor::app::opponents::catalogues {

std::vector<kvq_formats::career::CarDbEntry> read_car_catalogue(const kvq_assets::GameDataRoot& root);
std::vector<kvq_formats::career::PartRecord> read_parts_catalogue(const kvq_assets::GameDataRoot& root);
std::vector<kvq_formats::career::PersonalityRecord> read_personalities(const kvq_assets::GameDataRoot& root);
// kvq5.trk, the track records (with each track's traffic and cop car ids).
std::vector<kvq_formats::career::TrackRecord> read_track_records(const kvq_assets::GameDataRoot& root);

}  // namespace open_driftmoor::app::opponents::catalogues
