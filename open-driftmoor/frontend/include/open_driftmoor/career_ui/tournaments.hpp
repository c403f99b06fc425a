#pragma once

// The tournament lists of the career screen, the selection in them, the era
// finale and the car rows of the selected tournament.

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

using kvq_game::career::catalogues::TournamentRecord;
using TournamentList = std::vector<const TournamentRecord*>;

// The club events in club mode, else the era's tournaments without its finale.
TournamentList tournament_list(const CareerSession& s);
// The same into `out`, reusing its storage: for screens rebuilt every frame.
void tournament_list(const CareerSession& s, TournamentList& out);
// Choice c (shifted by one once the evolution is complete): 1, 2, 3 the club
// events of Classic, Golden, Modern; anything else the era's list.
TournamentList tournaments_of_era(const CareerSession& s, std::uint32_t choice);
// The entry at the clamped index; none for an empty list.
const TournamentRecord* selected_tournament(const CareerSession& s);
void choose_tournament_for_type(CareerSession& s, std::uint32_t choice);
// The event's position in the tournament's remaining order, when it is there.
std::optional<std::size_t> select_tournament_by_catalogue_index(CareerSession& s, std::size_t catalogue_index,
                                                                std::size_t event_index);
void confirm_forfeit(CareerSession& s);
const TournamentRecord* finale_tournament(const CareerSession& s);

// Row kinds.
inline constexpr std::uint16_t kGarageRow = 0;
inline constexpr std::uint16_t kDealerRow = 1;
inline constexpr std::uint16_t kPrizeRow = 2;

struct CarRow {
  std::uint16_t row_kind = kGarageRow;
  std::uint16_t car_id = 0;
  std::int32_t price = 0;             // dealer rows
  std::uint64_t garage_index = 0;     // garage rows
  friend bool operator==(const CarRow&, const CarRow&) = default;
};
static_assert(sizeof(CarRow) == 16);

std::vector<CarRow> car_rows(const CareerSession& s);
void car_rows(const CareerSession& s, std::vector<CarRow>& out);
// Buys the cheapest dealer car when the rows hold only dealer cars.
void ensure_car(CareerSession& s);

}  // namespace open_driftmoor::career_ui
