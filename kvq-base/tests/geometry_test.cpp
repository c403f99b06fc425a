#include "kvq_base/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace geometry_test {

namespace g = kvq_base::geometry;

// The inverse times the original is the identity (to rounding) for the
// regular cases, and a singular or non-finite matrix has none.
TEST(GeometryInverse, TimesTheOriginalGivesTheIdentityAndSingularGivesNone) {
  const float c = std::cos(0.7f);
  const float s = std::sin(0.7f);
  struct Case {
    std::string name;
    g::Mat4 m;
    bool regular;
  };
  const Case cases[] = {
      {"identity", g::kIdentity4, true},
      {"rotation about y and a translation", {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 12.5f, -3, 40, 1}, true},
      {"a scale", {2, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, -8, 0, 0, 0, 0, 1}, true},
      {"a perspective", {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.0002f, -1, 0, 0, -0.20002f, 0}, true},
      {"singular: two equal rows", {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 5, 6, 7, 1}, false},
      {"singular: all zero", g::Mat4{}, false},
      {"not finite", {INFINITY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto inv = g::inverse(k.m);
    ASSERT_EQ(inv.has_value(), k.regular);
    if (!inv) continue;
    for (const g::Mat4& p : {g::multiply(k.m, *inv), g::multiply(*inv, k.m)}) {
      for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(p[i], g::kIdentity4[i], 1e-5f) << "entry " << i;
    }
  }
  // The identity is its own inverse, bit for bit.
  EXPECT_EQ(g::inverse(g::kIdentity4), g::kIdentity4);
}

TEST(GeometryMultiply, RowVectorOrderAndTheTransformAgree) {
  const g::Mat4 scale{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  const g::Mat4 move{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  // Scale then move, as row vectors.
  EXPECT_EQ(g::transform_point(g::multiply(scale, move), {1, 1, 1}), (g::Vec3{12, 23, 34}));
  EXPECT_EQ(g::transform_point(g::multiply(move, scale), {1, 1, 1}), (g::Vec3{22, 63, 124}));
  EXPECT_EQ(g::transform_point(move, g::transform_point(scale, {1, 1, 1})), (g::Vec3{12, 23, 34}));
}

// A quarter turn about y takes x to -z and z to x; the identity leaves v as
// it is, bit for bit.
TEST(GeometryRotate, QuarterTurnAboutYAndTheIdentity) {
  const float h = std::sqrt(0.5f);
  const g::Vec4 quarter_y{0, h, 0, h};
  const auto near = [](const g::Vec3& a, const g::Vec3& b) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << "component " << i;
  };
  near(g::rotate(quarter_y, {1, 0, 0}), {0, 0, -1});
  near(g::rotate(quarter_y, {0, 0, 1}), {1, 0, 0});
  near(g::rotate(quarter_y, {0, 2, 0}), {0, 2, 0});
  EXPECT_EQ(g::rotate({0, 0, 0, 1}, {1.5f, -2, 7}), (g::Vec3{1.5f, -2, 7}));
}

}  // namespace geometry_test
