#pragma once

// Small shared pieces of the police steps.

#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "kvq_race/police/state.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::police::detail {

using kvq_physics::collision::CollisionGrid;

// v divided by its length; zero for a zero or non-finite length.
inline Vec3 unit_or_zero(Vec3 v) {
  const float len = std::sqrt(kvq_physics::dot(v, v));
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

// max(|vx|, |vz|) + 0.25 x min(|vx|, |vz|).
float speed_measure(Vec3 v);

inline bool is_zero(Vec3 v) { return v == Vec3{}; }

inline std::string vec_text(Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

// Kind row of the pursuit tables: kinds above 2 act as 2.
inline std::size_t kind_row(std::uint64_t kind) { return kind > 2 ? 2 : static_cast<std::size_t>(kind); }

// The cop placed on a slice by the physics' placement (offset across, up,
// along; flag bits 0x100 backward, 0x10000 ground), its pose copied back.
void place_cop(CopState& cop, const RaceTrack& track, const CollisionGrid& grid, std::uint64_t slice, Vec3 offset,
               std::uint32_t flags);

// Without a collision grid: the pose built from slice n's frame, facing
// direction d, moved across by o and raised by the body height.
void pose_cop_on_slice(CopState& cop, const RaceTrack& track, std::uint64_t slice, float d, float o);

// The slice frame of the cop from the track's slice.
void take_slice_frame(CopState& cop, const race::TrackSlice& s);

// The cop's kinematic state into its vehicle, and back.
void state_to_vehicle(CopState& cop);
void state_from_vehicle(CopState& cop);

// The vehicle's ground patch refreshed at a position; true when the patch
// changed to a triangle with a nonzero weighted centre (stored as the patch
// point, with its plane's normal).
bool refresh_patch(kvq_physics::vehicle::Vehicle& body, const CollisionGrid& grid, Vec3 position);

}  // namespace kvq_game::police::detail
