#pragma once

// Key-framed world parts: a part's key track and a time give its transform.

#include <array>
#include <span>

#include "kvq_base/geometry.hpp"

namespace kvq_game::world::anim {

// Ten f32: rotation quaternion x, y, z, w; translation x, y, z; scale x, y, z.
struct AnimKey {
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> translation{};
  std::array<float, 3> scale{1, 1, 1};
  friend bool operator==(const AnimKey&, const AnimKey&) = default;
};

// Four columns of four f32; column 3 holds the translation.
using Matrix4 = kvq_base::geometry::Mat4Rows;

inline constexpr Matrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The pose at `time`, one key per `key_duration` (same unit). Looping cycles
// over keys 0 to n - 2; without it the part holds key n - 1 once the time
// passes key n - 2. A track without keys gives the identity; a looping track
// of two keys (no cycle to run) shows key 0; a duration or time that is not
// finite counts as a duration of 0 (key 0), so no NaN reaches the matrix.
// Allocates nothing.
Matrix4 sample_anim_track(std::span<const AnimKey> track, float time, float key_duration,
                          bool looping) noexcept;

}  // namespace kvq_game::world::anim
