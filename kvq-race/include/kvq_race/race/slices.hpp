#pragma once

// The read-only questions the race asks its track: the slice nearest a
// point, a car's slice on its chosen branch, the slice some steps ahead, a
// slice's lap fraction and the road's frame under a point. Each is a bounded
// local search from the caller's hint; replays depend on their tie-breaks
// and f32 arithmetic, so they are computed exactly as the race defines them.

#include <cstdint>
#include <optional>

#include "kvq_race/race/track.hpp"
#include "kvq_physics/placement.hpp"

namespace kvq_game::race {

inline constexpr float kFarDistance = 16384.0f;       // 128 units, squared
inline constexpr float kAreaBand = 1044.0f;
inline constexpr std::uint32_t kMaxClimbMoves = 1000;
inline constexpr std::uint32_t kMaxJunctionHops = 64;

std::uint64_t nearest_track_slice(const RaceTrack& track, Vec3 point, std::uint64_t hint);

struct BranchSlice {
  bool found = false;
  std::uint64_t slice = 0;  // the hint when not found
};
BranchSlice nearest_slice_in_branch(const RaceTrack& track, std::uint64_t branch, Vec3 point, std::uint64_t hint);

std::uint64_t car_slice_on_route(const RaceTrack& track, Vec3 point, std::uint64_t hint,
                                 std::optional<std::uint64_t> chosen);

std::uint64_t slice_ahead(const RaceTrack& track, std::uint64_t slice, std::int32_t steps);
std::uint64_t slice_ahead_on_branch(const RaceTrack& track, std::uint64_t slice, std::int32_t steps, bool use_choice,
                                    std::uint64_t choice);
// The first branch holding the slice (nullptr when none does), and
// slice_ahead_on_branch from it: a caller stepping several times from one
// slice finds the branch once.
const TrackBranch* branch_holding(const RaceTrack& track, std::uint64_t slice);
std::uint64_t slice_ahead_from_branch(const RaceTrack& track, const TrackBranch* held, std::uint64_t slice,
                                      std::int32_t steps, bool use_choice, std::uint64_t choice);
std::uint64_t slice_ahead_clamped(const RaceTrack& track, bool no_wrap, std::uint64_t slice, std::int32_t steps);

float slice_lap_fraction(const RaceTrack& track, std::uint64_t slice);
double slice_lap_fraction_precise(const RaceTrack& track, std::uint64_t slice);

struct SliceBasis {
  Vec3 right;
  Vec3 up;
  Vec3 forward;
};
// The frame of the slice nearest the point (hint raised to 1, capped at the
// last slice). A track without slices gives the world axes.
SliceBasis slice_basis_at(const RaceTrack& track, Vec3 point, std::uint64_t hint);

// The same frame as rows (lateral, up, forward); the track must have slices.
kvq_physics::Mat3 slice_frame_at(const RaceTrack& track, Vec3 position, std::uint64_t hint);

// The frame source that the race hands to the physics' placement. The track
// must outlive it.
kvq_physics::placement::FrameSource track_frame_source(const RaceTrack& track);

// The placement flag bits of the race code: bit 0 use_given_position, 0x100
// backward, 0x10000 ground.
constexpr kvq_physics::placement::PlacementFlags placement_flags(std::uint32_t bits) {
  return {(bits & 1u) != 0, (bits & 0x100u) != 0, (bits & 0x10000u) != 0};
}

}  // namespace kvq_game::race
