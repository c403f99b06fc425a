#pragma once

// Two small pictures of a career: the one-line summary the logs carry and a
// car's damage as one percentage.

#include <array>
#include <cstdint>
#include <string>

#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

// "money=… year=… era=… evolution_complete=… completed_era=… cars=[…]
// tournaments=[…] missions_passed=… prize_taken=[…]".
std::string career_summary_line(const CareerSession& s);

// The ten zone values summed as the race's damage total does, then / 10.
std::uint32_t damage_percent(const std::array<float, 10>& zones) noexcept;

}  // namespace open_driftmoor::career_ui
