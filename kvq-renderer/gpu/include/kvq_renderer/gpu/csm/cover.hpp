#pragma once

// Covered runs of the track (tunnels, roofs): the sun's shadow gives way
// inside them, since their baked colour already holds it.

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::csm::cover {

inline constexpr std::size_t kMaxCoverBoxes = 64;
inline constexpr float kCoverReach2 = 176400.0f;  // (420 m)^2
inline constexpr float kCoverViewMargin = 30.0f;   // m

// The eight corners; none when the box's axes are degenerate.
std::optional<std::array<Vec3, 8>> cover_box_corners(const scene::CoverBox& box);
// False when the box's weight is nowhere above 0 or it lies wholly outside
// one side plane or the near plane by more than the margin.
bool cover_box_in_view(const scene::CoverBox& box, const Mat4& view_proj, float margin);
// 0..1: how much of the sun's shadow the box takes away at p (the scene's
// own helper, which the lamps share).
using scene::box_fade_weight;

// Fills the box part of the block (count, world bounds, the boxes) and
// returns the count. `scratch` keeps its capacity.
std::size_t upload_cover_boxes(Csm& csm, std::span<const scene::CoverBox> boxes, const Vec3& eye,
                               const Mat4& view_proj, std::vector<std::pair<float, std::size_t>>& scratch);

}  // namespace kvq_renderer::gpu::csm::cover
