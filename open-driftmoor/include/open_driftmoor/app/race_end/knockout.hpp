#pragma once

// A knockout series: the field drawn once and written into the series
// record, then each round's track, laps, traffic, direction, the drivers
// still in and everybody's grid slot, applied as the round's race settings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kvq_game/career/standings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_end {

// 0, 2, 5, 7 for the traffic levels 0..3 (above 3 counts as 3).
std::uint32_t knockout_traffic(std::uint32_t level);

// The series record of n opponents with the drawn driver ids: slot i (1 to
// 8) takes id i - 1, 0 where fewer were drawn; the flags beyond slot 8 and
// the ids beyond n stay as the record had them.
void init_knockout_series(kvq_game::career::standings::KnockoutSeries& series, std::uint32_t n,
                          std::span<const std::uint16_t> driver_ids);

// Nothing without a race set-up or a player car; otherwise the field is
// drawn, stored and the series record started (from the running series, the
// career's saved one, or a fresh record).
void start_knockout_series(state::AppState& app);

// The round's track name with its race settings applied and the knockout
// mark set; none (nothing applied) without a running series, a set-up or a
// track.
std::optional<std::string> start_knockout_round(state::AppState& app);

}  // namespace open_driftmoor::app::race_end
