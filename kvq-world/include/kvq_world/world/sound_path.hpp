#pragma once

// The track world's animated sound path: a list of points that one ambience
// element follows through the race, stepped one point per period.

#include <cstdint>
#include <vector>

#include "kvq_physics/maths.hpp"

namespace kvq_game::world::sound_path {

using kvq_physics::Vec3;

struct AnimSoundPath {
  std::vector<Vec3> points;
  float period = 0.0f;  // seconds from one point to the next
  bool loops = false;   // else held at its last point
};

// The point at `tick` (1/64 s): linear between neighbouring points. An empty
// path gives the origin; a single point or a period of 0 or less the first.
Vec3 sample_anim_path(const AnimSoundPath& path, std::uint64_t tick) noexcept;

}  // namespace kvq_game::world::sound_path
