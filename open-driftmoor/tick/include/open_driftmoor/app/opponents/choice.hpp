#pragma once

// Which cars the opponents of a race drive: the candidates of the install,
// the seven-slot draw with its drivers, the opponent entries built from the
// choices and the drivers a knockout series keeps.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_race/opponents.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::opponents {

using kvq_formats::career::CarDbEntry;
using kvq_formats::career::PersonalityRecord;
using kvq_game::opponents::OpponentCarRule;
using kvq_game::opponents::OpponentChoice;
using race_start::settings::OpponentEntry;

// Catalogue positions, ascending, of the cars not excluded, with a
// simulation name and a model file <model>.crp in the CarModel folder. The
// folder is listed once.
std::vector<std::uint64_t> opponent_candidates(const kvq_assets::GameDataRoot& root,
                                               std::span<const CarDbEntry> catalogue);

// Seven choices, advancing `title_seed`; none when the catalogue is empty or
// `player` lies outside it (there is no car to follow then). A shared seed
// (a network race's) replaces the clock's, so every machine draws alike.
std::vector<OpponentChoice> choose_opponent_cars(const kvq_assets::GameDataRoot& root, OpponentCarRule rule,
                                                 std::span<const CarDbEntry> catalogue, std::uint64_t player,
                                                 std::uint32_t& title_seed,
                                                 std::optional<std::uint32_t> shared_seed = std::nullopt);

struct DrawnOpponents {
  std::vector<OpponentChoice> choices;  // seven, or none
  std::vector<std::uint16_t> driver_ids;
};

// The draw on the calling thread's title seed (the shared seed instead when
// given), then the drivers of the skill group on the same seed.
DrawnOpponents draw_opponents(const kvq_assets::GameDataRoot& root, std::uint32_t skill, OpponentCarRule rule,
                              std::span<const CarDbEntry> catalogue, std::uint64_t player, std::int64_t count,
                              std::optional<std::uint32_t> shared_seed = std::nullopt);

OpponentEntry build_opponent_entry(const kvq_formats::fe_strings::FeStringTables& texts,
                                   std::span<const PersonalityRecord> personalities,
                                   std::span<const CarDbEntry> catalogue, const OpponentChoice& choice,
                                   std::uint16_t use_personality, std::uint16_t driver_id);

using KnockoutDriver = race_start::race_state::KnockoutDriverRecord;

// Choices outside the catalogue are dropped.
std::vector<KnockoutDriver> store_knockout_drivers(std::span<const OpponentChoice> choices,
                                                   std::span<const CarDbEntry> catalogue);

}  // namespace open_driftmoor::app::opponents
