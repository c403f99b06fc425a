#pragma once

// Turning a cop's goal into motion: the lane choice with the police's own
// adjustments, the per-tick drive through the shared steering with its
// reverse manoeuvre and sanity net, the countdown that resets an overturned
// or groundless cop, and the reset itself.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_race/ai.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::police {

using kvq_physics::collision::CollisionGrid;
// The random source: the shared simulation generator in a race.
using ai::DrawSource;

struct DrivingProfile {
  lanes::LaneTuningRow row;  // four values, then the look-ahead
  std::int32_t weight = 0;   // of the lane choice's second draw
  float brake = 1.0f;        // factor of the brake strength
};
inline constexpr std::array<DrivingProfile, 5> kProfiles{{
    {{0.0f, 0.0f, 0.0f, 0.0f, 210.0f}, 400, 1.2f},
    {{0.0f, 0.0f, 0.0f, 0.0f, 210.0f}, 400, 1.2f},
    {{-1.0f, -0.5f, 0.0f, 1.0f, 210.0f}, 100, 1.0f},
    {{-1.0f, -0.5f, 0.0f, 1.0f, 90.0f}, 100, 1.0f},
    {{-2.0f, 0.0f, 1.0f, 2.0f, 90.0f}, 40, 1.0f},
}};

// The profile row of cop i: profiles[car_base + i] mod 5, row 0 for a
// remainder below 1 or a missing entry.
std::size_t cop_profile_row(const PoliceState& police, std::uint64_t cop);

// A cop that does not chase prefers the lanes on its own side of the centre
// line: 7 and up driving with the route, 6 and down against it.
void cop_side_preference(lanes::LaneScores& scores, float direction, std::int32_t lane);

void choose_cop_lane(PoliceState& police, const RaceTrack& track, std::uint64_t cop, std::uint64_t goal_slice,
                     std::int32_t goal_lane, std::span<const lanes::LaneOccupant> occupants, bool chasing,
                     std::uint32_t step, DrawSource random);

// 0 not comparable, 1 clear at the far slice, 2 blocked, 3 clear at the own slice only.
std::uint8_t lane_path_state(const RaceTrack& track, std::uint64_t own_slice, std::int32_t own_lane,
                             std::uint64_t far_slice, std::int32_t far_lane, float gap);

struct DriveContext {
  const CollisionGrid* grid = nullptr;
  std::span<const std::uint64_t> race_car_slices;
};

void cop_drive(PoliceState& police, const RaceTrack& track, std::uint64_t tick, const DriveContext& context);

void cop_crash_countdown(PoliceState& police, const RaceTrack& track, const CollisionGrid* grid,
                         std::span<const std::uint64_t> race_car_slices);

// Puts cop c back on the first slice at or after its own with ground and
// no race car or other active cop. others is a reused buffer.
void reset_cop_to_slice(std::span<CopState> cops, const RaceTrack& track, const CollisionGrid* grid,
                        std::uint64_t cop, std::span<const std::uint64_t> race_car_slices,
                        std::vector<std::uint64_t>& others);

// The slices of the active cops other than the given one, in list order.
void other_cop_slices(std::span<const CopState> cops, std::uint64_t cop, std::vector<std::uint64_t>& out);

}  // namespace kvq_game::police
