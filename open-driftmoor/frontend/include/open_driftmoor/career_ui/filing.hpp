#pragma once

// Closing a career race: the raced garage car's wear folded back, a
// tournament event or era finale filed with the career screen's result
// line, and a race left without a result.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

struct TournamentRaceFlags {
  bool last_race = false;
  bool end_of_era = false;
  bool era_changed = false;
  friend bool operator==(const TournamentRaceFlags&, const TournamentRaceFlags&) = default;
};
TournamentRaceFlags race_flags(const CareerSession& s);
std::string debug_text(const TournamentRaceFlags& f, const CareerSession& s);

// The finishing order (car indices, the player 0), a bonus flag per car and
// the eight times.
struct RaceOutcome {
  std::span<const std::uint64_t> order;
  std::array<std::uint8_t, 8> bonus_flags{};
  std::array<std::int32_t, 8> times{};
};

// The ten damage zones the race left on the player's car.
using CarWear = std::array<float, 10>;

void park_race_car(CareerSession& s, const CarWear& wear);
void file_tournament_result(CareerSession& s, const RaceOutcome& outcome, kvq_game::race::GameRandom& seed);
// True when it closed a tournament event (wear folded, market moved, no result).
bool finish_career_race(CareerSession& s, const std::optional<CarWear>& wear, kvq_game::race::GameRandom& seed);

}  // namespace open_driftmoor::career_ui
