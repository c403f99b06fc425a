#pragma once

// The car, parts and personality databases read fresh from FEData/Data for a
// race start; anything missing or malformed reads as an empty list.

#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"

namespace open_driftmoor::app::opponents {

std::vector<kvq_formats::career::CarDbEntry> read_car_catalogue(const kvq_assets::GameDataRoot& root);
std::vector<kvq_formats::career::PartRecord> read_parts_catalogue(const kvq_assets::GameDataRoot& root);
std::vector<kvq_formats::career::PersonalityRecord> read_personalities(const kvq_assets::GameDataRoot& root);

}  // namespace open_driftmoor::app::opponents
