/*
 * Checks the shape flags, height and bounding sphere that fill_bounds derives from raw vertex
 * bytes, and how grow_bounds later widens that sphere. The second call works on the result of the
 * first, so fill_bounds has to run before it. The last test covers the sizes of mip levels.
 */
#include "kvq_renderer/gpu/resources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace mesh_bounds_tests {

namespace gpu = kvq_renderer::gpu;

// Vertices of (position, normal y, colour alpha).
std::vector<std::uint8_t> bounds_vertices(std::initializer_list<std::array<float, 5>> vs) {
  std::vector<std::uint8_t> out;
  for (const auto& v : vs) {
    // One vertex is 12 floats, 48 bytes: position at 0 to 2, normal y at 4 and alpha at 11.
    const std::array<float, 12> full{v[0], v[1], v[2], 0, v[3], 0, 0, 0, 1, 1, 1, v[4]};
    const auto* p = reinterpret_cast<const std::uint8_t*>(full.data());
    out.insert(out.end(), p, p + 48);
  }
  return out;
}

TEST(GpuMeshBounds, ShapeFlagsAndSphere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> vertices;
    std::uint8_t flat, upright, opaque;
    float height, radius;
  };
  // Tower and post share a normal y of 0.5, so height decides which is upright. The NaN drops just
  // its own coordinate: that vertex's y of 2 still counts, giving radius 1. With no vertices
  // nothing contradicts opaque, so it stays 1.
  const std::vector<Case> cases{
      {"road piece", bounds_vertices({{0, 0, 0, 1, 1}, {4, 0.1f, 0, 1, 1}}), 1, 0, 1, 0.1f, 2.0006249f},
      {"wall", bounds_vertices({{0, 0, 0, 0, 1}, {0, 5, 0, 0, 1}}), 0, 1, 1, 5, 2.5f},
      {"tall tower", bounds_vertices({{0, 0, 0, 0.5f, 1}, {0, 40, 0, 0.5f, 1}}), 0, 0, 1, 40, 20},
      {"post under 30 m", bounds_vertices({{0, 0, 0, 0.5f, 1}, {0, 20, 0, 0.5f, 0.5f}}), 0, 1, 0, 20, 10},
      {"a NaN coordinate ignored", bounds_vertices({{0, 0, 0, 1, 1}, {nan, 2, 0, 1, nan}}), 0, 0, 0, 2, 1},
      {"no vertices", {}, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    gpu::MeshResource m;
    gpu::resources::fill_bounds(m, c.vertices);
    EXPECT_EQ(m.flat, c.flat) << c.name;
    EXPECT_EQ(m.upright, c.upright) << c.name;
    EXPECT_EQ(m.opaque, c.opaque) << c.name;
    EXPECT_FLOAT_EQ(m.height, c.height) << c.name;
    EXPECT_NEAR(m.sphere[3], c.radius, 1e-5) << c.name;
  }
}

TEST(GpuMeshBounds, RewrittenVerticesWidenTheSphere) {
  gpu::MeshResource m;
  gpu::resources::fill_bounds(m, bounds_vertices({{-1, 0, 0, 1, 1}, {1, 0, 0, 1, 1}}));
  ASSERT_NEAR(m.sphere[3], 1.0f, 1e-6);
  // A skid strip rewritten farther out; a vertex within changes nothing.
  gpu::resources::grow_bounds(m, bounds_vertices({{0, 0, 0.5f, 1, 1}}));
  EXPECT_NEAR(m.sphere[3], 1.0f, 1e-6);
  // The centre stays where it was and the radius becomes the largest distance from it, here 4
  // rather than 3.
  gpu::resources::grow_bounds(m, bounds_vertices({{0, 0, 4, 1, 1}, {0, 3, 0, 1, 1}}));
  EXPECT_NEAR(m.sphere[3], 4.0f, 1e-6);
  EXPECT_FLOAT_EQ(m.sphere[0], 0.0f);
}

TEST(GpuMeshBounds, LevelSizes) {
  EXPECT_EQ(gpu::resources::full_level_count(256, 64), 9u);
  EXPECT_EQ(gpu::resources::full_level_count(1, 1), 1u);
  // 64 halved seven times would be 0, so the edge is held at 1.
  EXPECT_EQ(gpu::resources::level_edge(64, 7), 1u);
  // Level 40 exceeds the width of a 32-bit value, and C++ does not define such a shift, so it
  // needs handling of its own.
  EXPECT_EQ(gpu::resources::level_edge(5, 40), 1u);
}

}  // namespace mesh_bounds_tests
