/*
 * Checks mesh_shape_test, which accepts or refuses a mesh by its extent and by how far its normals
 * point up, under a scale and optional limits. Only vertices are passed in, so the meshes here are
 * plain corner lists without triangles. A table covers the single cases; scale, NaN coordinates
 * and allocation are checked apart.
 */
#include "kvq_renderer/solid.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "render_fixtures.hpp"

namespace solid_tests {

using kvq_renderer::solid::mesh_shape_test;
using kvq_renderer::solid::ShapeLimits;
using kvq_renderer::solid::Vertex;

// A box of the size with every normal's y given.
std::vector<Vertex> box(float w, float h, float d, float normal_y) {
  // Eight corners, centred in x and z and standing on y = 0. A size of 0 gives corners in equal
  // pairs. The normals have a y part only, so 0.5 is not a unit vector.
  std::vector<Vertex> out;
  for (const float x : {-w / 2, w / 2}) {
    for (const float y : {0.0f, h}) {
      for (const float z : {-d / 2, d / 2}) out.push_back(Vertex{{x, y, z}, {0, normal_y, 0}, {}, {1, 1, 1, 1}});
    }
  }
  return out;
}

TEST(MeshShapeTest, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ShapeLimits limits{1, 10.0f, 3.0f};
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    ShapeLimits limits;
    bool expected;
  };
  const std::vector<Case> cases{
      {"empty", {}, {}, false},
      {"horizontal quad 100 m", box(100, 0, 100, 1), {}, false},
      {"vertical wall 200 x 5 m", box(200, 5, 0, 0), {}, true},
      {"bulk 100 m, normals half up", box(100, 40, 100, 0.5f), {}, false},
      {"bulk 100 m low, normals half up", box(100, 20, 10, 0.5f), {}, true},
      {"bulk 100 m, normals mostly up", box(100, 20, 100, 0.7f), {}, false},
      {"small cube", render_fixtures::cube(1.0f).vertices, {}, true},
      {"flat but tall enough", box(10, 0.6f, 10, 1), {}, true},
      {"12 m post with limits", box(0.2f, 12, 0.2f, 0), limits, false},
      {"2 m sign 2.5 m high with limits", box(2, 2.5f, 0.1f, 0), limits, true},
      {"all not a number", {Vertex{{nan, nan, nan}, {0, 0, 0}, {}, {}}, Vertex{{nan, nan, nan}, {0, 0, 0}, {}, {}}},
       {}, false},
  };
  // The name goes into the failure message, since the loop gives all cases the same line.
  for (const auto& c : cases) EXPECT_EQ(mesh_shape_test(c.vertices, 1.0f, c.limits), c.expected) << c.name;
  // The scale applies to the size: a 50 m wide object passes at 1, fails at 3.
  const auto big = box(50, 40, 50, 0.7f);
  EXPECT_TRUE(mesh_shape_test(big, 1.0f));
  EXPECT_FALSE(mesh_shape_test(big, 3.0f));
  // A NaN coordinate among good ones is left out of the box.
  auto mixed = box(2, 2, 2, 0);
  // NaN is left out per axis, not per vertex: x and z of this one drop out, but its y of 1000
  // still raises the box. The all-NaN vertex after it adds nothing.
  mixed.push_back(Vertex{{nan, 1000, nan}, {0, 0, 0}, {}, {}});
  mixed.push_back(Vertex{{nan, nan, nan}, {0, 0, 0}, {}, {}});
  EXPECT_FALSE(mesh_shape_test(mixed, 1.0f, ShapeLimits{1, 10.0f, 3.0f}));  // the 1000 m height counts
}

TEST(MeshShapeTest, AllocatesNothing) {
  const auto vertices = box(3, 3, 3, 0.2f);
  (void)mesh_shape_test(vertices, 1.0f);
  // Read after the box is built, so its vector does not count.
  const auto before = kvq_testkit::allocation_count();
  for (int i = 0; i < 10; ++i) (void)mesh_shape_test(vertices, 1.0f, ShapeLimits{1, 5.0f, 5.0f});
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
}

}  // namespace solid_tests
