#pragma once

// The text game-mode menu's actions: moving the selection, changing the
// selected row's value, switching among the six modes and, on Accept,
// starting the mode's race: a single race, a quick knockout, a knockout
// round or a career event. Every value lives in the race set-up.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "open_driftmoor/app/race_start/fe_start.hpp"

namespace open_driftmoor::app::debug_menu {

using race_start::fe_start::ActiveLoop;
using race_start::fe_start::StartServices;

inline constexpr std::uint8_t kUp = 0;
inline constexpr std::uint8_t kDown = 1;
inline constexpr std::uint8_t kLeft = 2;
inline constexpr std::uint8_t kRight = 3;
inline constexpr std::uint8_t kAccept = 4;
inline constexpr std::uint8_t kBack = 5;

// 10 rows in the race modes 0, 4 and 5, 4 in the career modes 1 and 2 (and
// above 5), 2 in FACTORY DRIVER.
std::uint8_t mode_rows(std::uint8_t mode);

// (index + delta) modulo max(length, 1).
std::uint64_t step_wrapped(std::int64_t delta, std::uint64_t index, std::uint64_t length);

// The first track of `tracks` that `looped` names (ASCII case-insensitive).
std::optional<std::uint64_t> first_looped_track(std::span<const std::string> tracks,
                                                std::span<const std::string> looped);

// One menu action; nothing without a live race set-up. A launched race
// leaves the live set-up slot empty.
void debug_menu_start_race(state::AppState& app, std::uint8_t action, ActiveLoop* loop,
                           StartServices& services = race_start::fe_start::program_start_services());

}  // namespace open_driftmoor::app::debug_menu
