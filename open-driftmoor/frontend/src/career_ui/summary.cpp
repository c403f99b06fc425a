/*
 * Condenses a career into one line of key=value text, with lists in brackets that read [] when
 * empty, and ten damage zones into one whole number.
 */
#include "open_driftmoor/career_ui/summary.hpp"

#include <iterator>

#include <fmt/format.h>

#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/rules.hpp"

namespace open_driftmoor::career_ui {
namespace {

using kvq_game::career::record::CareerEra;

// Takes the raw number so that it serves both the career's era and the completed era. Unknown
// values read as Classic, so kNoEra has to be tested before the call.
std::string_view era_name(std::uint8_t era) {
  switch (era) {
    case static_cast<std::uint8_t>(CareerEra::Golden): return "Golden";
    case static_cast<std::uint8_t>(CareerEra::Modern): return "Modern";
    default: return "Classic";
  }
}

}  // namespace

std::string career_summary_line(const CareerSession& s) {
  const Career& c = s.career;
  std::string out;
  auto to = std::back_inserter(out);
  const std::uint8_t done = kvq_game::career::rules::career_era_completed(c, s.catalogues);
  fmt::format_to(to, "money={} year={} era={} evolution_complete={} completed_era=", c.money, c.year,
                 era_name(static_cast<std::uint8_t>(c.era)), c.evolution_complete);
  if (done == kvq_game::career::rules::kNoEra)
    fmt::format_to(to, "None");
  else
    fmt::format_to(to, "Some({})", era_name(done));
  fmt::format_to(to, " cars=[");
  for (std::size_t i = 0; i < c.garage.size(); ++i)
    fmt::format_to(to, "{}{}@{}km", i == 0 ? "" : " ", c.garage[i].car_id, c.garage[i].mileage);
  fmt::format_to(to, "] tournaments=[");
  bool first = true;
  // Tournament 7 with three events recorded and one completion prints as 7:3ev/1x.
  for (const auto& [id, t] : c.tournaments) {
    fmt::format_to(to, "{}{}:{}ev/{}x", first ? "" : " ", id, t.events.size(), t.completions);
    first = false;
  }
  std::size_t passed = 0;
  for (const auto m : c.missions)
    if (m != 0) ++passed;
  fmt::format_to(to, "] missions_passed={} prize_taken=[", passed);
  first = true;
  // Prints positions, not values. The flag places the commas because the index cannot: with only 2
  // and 5 taken, the text is "2, 5" with no comma in front.
  for (std::size_t i = 0; i < c.prize_taken.size(); ++i) {
    if (!c.prize_taken[i]) continue;
    fmt::format_to(to, "{}{}", first ? "" : ", ", i);
    first = false;
  }
  out.push_back(']');
  return out;
}

// The cast drops the fraction, so a total of 257 gives 25.
std::uint32_t damage_percent(const std::array<float, 10>& zones) noexcept {
  return static_cast<std::uint32_t>(kvq_game::career::condition::damage_total(zones) / 10);
}

}  // namespace open_driftmoor::career_ui
