/*
 * Builds an index over a list of points, queries it, and expects the list position of the closest
 * point. Finite points are answered through the order sorted by x, while one stored NaN clears
 * all_finite and leaves a plain scan. The two paths must agree, ties included, so a case table
 * fixes the answers and a grid compares both.
 */
#include "kvq_game/spatial.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using kvq_game::spatial::build_spatial_index;
using kvq_game::spatial::nearest_point;
using kvq_game::spatial::Point;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(SpatialIndex, EmptyAnswersNone) {
  const auto index = build_spatial_index({});
  EXPECT_FALSE(nearest_point(index, {0, 0, 0}));
  EXPECT_FALSE(nearest_point(index, {kNan, 0, 0}));
}

TEST(SpatialIndex, OrderIsTotalOnXThenIndex) {
  // -0.0f and 0.0f compare equal, so points 1 and 2 stand in index order, as do 0 and 4 at x = 1
  // despite their different y.
  const auto index = build_spatial_index({{1, 0, 0}, {-0.0f, 0, 0}, {0.0f, 0, 0}, {-3, 0, 0}, {1, 5, 0}});
  EXPECT_EQ(index.order, (std::vector<std::uint32_t>{3, 1, 2, 0, 4}));
  EXPECT_TRUE(index.all_finite);
}

struct Case {
  const char* what;
  std::vector<Point> points;
  Point query;
  std::uint32_t expected;
};

TEST(SpatialIndex, NearestCases) {
  const std::vector<Point> line{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 1, 0}};
  // Ties go to the lowest index. A NaN or infinite query makes no distance smaller than another,
  // so point 0 stays the answer.
  const std::vector<Case> cases{
      {"on a stored point", line, {20, 0, 0}, 2},
      {"coinciding points: the lowest index", {{5, 5, 5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {1, 1, 1}, 1},
      {"below every x", line, {-100, 3, 0}, 0},
      {"above every x", line, {500, 0, 0}, 3},
      {"between, nearer above", line, {16, 0, 0}, 2},
      {"far off the axis", {{0, 0, 0}, {1, 50, 0}, {2, 0, 0}}, {1, 49, 0}, 1},
      {"equal on both sides: the lower index", {{12, 0, 0}, {8, 0, 0}}, {10, 0, 0}, 0},
      {"equal on both sides, other order", {{8, 0, 0}, {12, 0, 0}}, {10, 0, 0}, 0},
      {"one point", {{7, 7, 7}}, {-1e30f, 0, 0}, 0},
      {"a NaN stored coordinate: the scan", {{0, kNan, 0}, {10, 0, 0}, {3, 0, 0}}, {4, 0, 0}, 2},
      {"a NaN stored coordinate, one point", {{kNan, 0, 0}}, {4, 0, 0}, 0},
      {"a NaN query: the scan keeps point 0", line, {kNan, 0, 0}, 0},
      {"an infinite query", line, {std::numeric_limits<float>::infinity(), 0, 0}, 0},
  };
  for (const auto& c : cases) {
    const auto index = build_spatial_index(c.points);
    const auto got = nearest_point(index, c.query);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

TEST(SpatialIndex, ScanMatchesSweepOnAGrid) {
  std::vector<Point> points;
  for (int i = 0; i < 40; ++i) points.push_back({static_cast<float>((i * 7) % 13), static_cast<float>(i % 3), 0.5f * i});
  const auto fast = build_spatial_index(points);
  auto with_nan = points;
  // Appended last, so the other indices keep their numbers, and its NaN distance is never smaller
  // than a real one.
  with_nan.push_back({kNan, kNan, kNan});
  const auto slow = build_spatial_index(with_nan);
  EXPECT_FALSE(slow.all_finite);
  for (float x = -2; x < 15; x += 0.75f) {
    for (float z = -1; z < 21; z += 1.5f) {
      EXPECT_EQ(nearest_point(fast, {x, 1, z}), nearest_point(slow, {x, 1, z})) << x << " " << z;
    }
  }
}

}  // namespace
