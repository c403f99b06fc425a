#pragma once

// Moving the traffic cars and keeping them sane: their slices, the drive
// through the shared steering, the ground contact of their bodies, the
// crash countdown and reset, and the integration of their poses. A car and
// its physics body are kept in step by the two mirror copies.

#include <cstdint>
#include <span>

#include "kvq_race/lanes.hpp"
#include "kvq_race/traffic/state.hpp"

namespace kvq_game::traffic {

lanes::LaneOccupant traffic_lane_mask(const TrafficCarState& car, const RaceTrack& track);

void update_traffic_slices(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid);

// Every active car's racer_distance: the smallest ground distance to a race car, at most 1000.
void update_racer_distances(TrafficState& state, std::span<const Vec3> race_cars);

void traffic_drive(TrafficState& state, const RaceTrack& track, std::uint64_t tick, const TrafficViewer& viewer,
                   const CollisionGrid* grid, std::span<const std::uint64_t> blocked);

void traffic_ground(TrafficState& state, const CollisionGrid* grid, std::uint64_t tick);

void traffic_crash_countdown(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid,
                             std::span<const std::uint64_t> blocked);

void traffic_move(TrafficState& state, const RaceTrack& track, float dt, const CollisionGrid* grid, bool keep_slices,
                  std::uint8_t tick_low);

// mode 0 from the crash countdown, 1 from the sanity check.
void reset_traffic_to_slice(TrafficState& state, std::uint64_t car, const RaceTrack& track,
                            const CollisionGrid* grid, std::span<const std::uint64_t> blocked, std::uint8_t mode);

void traffic_state_to_body(TrafficState& state, std::uint64_t car);
void traffic_state_from_body(TrafficState& state, std::uint64_t car);

}  // namespace kvq_game::traffic
