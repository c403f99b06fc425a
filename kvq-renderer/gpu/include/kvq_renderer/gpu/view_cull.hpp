#pragma once

// Draws that cannot reach the view: a software rasteriser runs the vertex
// stage and the clipper over every vertex it is handed, so a draw whose mesh
// lies wholly outside one clip plane is left out of the lists before the
// passes take them.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/lists.hpp"

namespace kvq_renderer::gpu::view_cull {

// Whether the mesh's bounding sphere (model space: centre, radius) lies wholly
// outside one of the clip volume's planes (-w <= x, y <= w, 0 <= z <= w) under
// `mvp` (column-major), by a margin that covers rounding. The vertex stage's
// depth offset moves only vertices already between the near and far planes,
// so it cannot bring such a draw back.
bool outside_view(const Mat4& mvp, const std::array<float, 4>& sphere);

// Takes every record whose byte in `seen` is 0 out of the lists and out of
// `far`, keeping the order of the rest.
void drop_unseen(lists::DrawLists& lists, std::vector<std::uint32_t>& far, std::span<const std::uint8_t> seen);

}  // namespace kvq_renderer::gpu::view_cull
