#pragma once

// The close of the tick's driving (even ticks): the other network seats'
// cars and the player's car in seat order, the trace row, the deferred
// ground contact of the AI cars, and the player's landing and crash events.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_physics/ff.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/racers.hpp"

namespace open_driftmoor::app::simulate {

// Steps each entry's opponent car (an index outside the cars is skipped)
// with the entry's pad word on the track.
void step_seat_cars(state::AppState& app, const TickContext& ctx, std::span<const SeatStep> entries);

// The seat entries split around this machine's seat, each part sorted by
// seat (unsigned, so no seat sorts last); without an own seat all go after.
void split_seats(std::span<const SeatStep> entries, std::optional<std::uint32_t> own_seat,
                 std::vector<SeatStep>& before, std::vector<SeatStep>& after);

// The player car's state for the continuous force feedback.
kvq_physics::ff::FfCarState player_ff_state(const state::AppState& app);

// One trace row: tick, throttle, brake, steering, flag, position, velocity,
// rpm, gear, slice.
std::string trace_row(std::uint64_t tick, std::uint64_t word, const kvq_physics::vehicle::Vehicle& car,
                      std::uint64_t slice);

// The player's landing and crash flags as race audio events (at most 7 a tick).
void landing_and_crash_events(state::AppState& app);

}  // namespace open_driftmoor::app::simulate
