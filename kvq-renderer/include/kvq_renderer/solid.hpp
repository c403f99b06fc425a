#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The shape test the track builder puts every object mesh to: a small or
// upright object (post, sign, tree, wall) passes, a flat or bulky one (road
// piece, building mass) does not.
namespace kvq_renderer::solid {

// The 48-byte vertex of every scene mesh (the asset mesh vertex's layout).
struct Vertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 2> uv{};
  std::array<float, 4> colour{};
};
static_assert(sizeof(Vertex) == 48);
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, uv) == 24 && offsetof(Vertex, colour) == 32);

struct ShapeLimits {
  std::uint32_t present = 0;  // 1: the limits below apply
  float max_size = 0.0f;      // metres
  float max_height = 0.0f;    // metres
};

// False for an empty slice, and for one without a position on some axis (all
// not a number), which has no box to measure.
bool mesh_shape_test(std::span<const Vertex> vertices, float scale, const ShapeLimits& limits = {});

}  // namespace kvq_renderer::solid
