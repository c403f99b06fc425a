/*
 * Holds spheres_in_frustum and spheres_in_frustum_narrow, which test whole columns of spheres,
 * against FrustumTest, which tests one at a time. The single test is the reference: both must
 * return the same indices in the same rising order. view_along builds the views, and spheres_for
 * fills the columns with random, borderline and odd spheres.
 */
#include "kvq_world/world/cull_lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace cull_lanes_test {

namespace {

using namespace kvq_game::world::cull;
namespace vb = kvq_game::world::car_model::view_bounds;

// One array per component, as the functions under test read them. add keeps the four equally long,
// so index i is one sphere in all of them.
struct Columns {
  std::vector<float> x, y, z, r;
  void add(float cx, float cy, float cz, float cr) {
    x.push_back(cx);
    y.push_back(cy);
    z.push_back(cz);
    r.push_back(cr);
  }
};

// Heading 0 and pitch 0 give forward {1, 0, 0}, right {0, 0, 1} and up {0, 1, 0}. Right has no
// height at any pitch, so the view never rolls.
vb::FrustumView view_along(float heading, float pitch, vb::Vec3 eye, float slope_x, float slope_y, float near,
                           float far_scale) {
  vb::FrustumView v;
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  v.eye = eye;
  v.forward = {std::cos(heading) * cp, sp, std::sin(heading) * cp};
  v.right = {-std::sin(heading), 0, std::cos(heading)};
  v.up = {-std::cos(heading) * sp, cp, -std::sin(heading) * sp};
  v.slope_x = slope_x;
  v.slope_y = slope_y;
  v.near = near;
  v.far_scale = far_scale;
  return v;
}

// Spheres scattered round the eye, and spheres whose radius is each test's
// margin to the bit and one step either side of it.
Columns spheres_for(const vb::FrustumView& v, std::mt19937& rng) {
  Columns c;
  // Radii start at -5, so negative ones are compared as well.
  std::uniform_real_distribution<float> at(-900, 900), rad(-5, 60);
  for (int i = 0; i < 400; ++i) c.add(v.eye[0] + at(rng), v.eye[1] + at(rng) / 8, v.eye[2] + at(rng), rad(rng));
  // Turns the sideways excess over a side plane into the distance from that plane; slope 1 gives
  // about 0.707.
  const float k = 1.0f / std::sqrt(v.slope_x * v.slope_x + 1.0f);
  for (int i = 0; i < 100; ++i) {
    const float x = v.eye[0] + at(rng), y = v.eye[1] + at(rng) / 8, z = v.eye[2] + at(rng);
    const float vx = x - v.eye[0], vy = y - v.eye[1], vz = z - v.eye[2];
    const float d = vx * v.forward[0] + vy * v.forward[1] + vz * v.forward[2];
    const float o = vx * v.right[0] + vy * v.right[1] + vz * v.right[2];
    const float t = d * v.slope_x;
    // Near, far, right and left margins. Regrouping this arithmetic can change the last bit, and
    // the radii would then miss the exact border.
    for (const float margin : {v.near - d, d - 700.0f * v.far_scale, (o - t) * k, -(o + t) * k}) {
      // Written with a negation so that a NaN margin is skipped along with zero and negative ones.
      if (!(margin > 0)) continue;
      for (const float r : {std::nextafter(margin, 0.0f), margin, std::nextafter(margin, 1e30f)}) c.add(x, y, z, r);
    }
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const float odd : {nan, inf, -inf, 0.0f, -0.0f}) {
    c.add(odd, v.eye[1], v.eye[2] + 10, 1);
    c.add(v.eye[0], v.eye[1], v.eye[2] + 10, odd);
    c.add(v.eye[0], odd, v.eye[2] + 10, 1);
  }
  return c;
}

TEST(SpheresInFrustum, KeepWhatTheOneSphereTestKeeps) {
  // One seeded generator runs through all views, so adding or reordering views changes the spheres
  // of those after it.
  std::mt19937 rng(7);
  const std::vector<vb::FrustumView> views = {
      view_along(0.3f, 0, {10, 2, -40}, 0.7f, 0.39f, 0.5f, 1),
      view_along(2.1f, -0.4f, {-640, 30, 5}, 1, 1, 2, 0.6f),
      view_along(4.0f, 1.4f, {0, 0, 0}, 0.2f, 1.5f, 0.1f, 1.3f),  // steeply up
      view_along(5.5f, 0.1f, {1e4f, -3, 2e4f}, 1.4f, 0.8f, 0, 1),
  };
  for (const vb::FrustumView& v : views) {
    const Columns c = spheres_for(v, rng);
    const vb::FrustumTest one(v);
    // Every count to a few past a whole step, so that each tail is taken.
    for (std::size_t n = 0; n <= c.x.size(); n = n < 20 ? n + 1 : n + 97) {
      std::vector<std::uint32_t> want;
      for (std::size_t i = 0; i < n; ++i) {
        if (one.sphere_in({c.x[i], c.y[i], c.z[i]}, c.r[i])) want.push_back(static_cast<std::uint32_t>(i));
      }
      // The spare slot keeps data() on real storage when n is 0. No index reaches the fill value,
      // so a slot counted but not written shows up as a mismatch.
      std::vector<std::uint32_t> got(n + 1, 0xFFFFFFFFu), narrow(n + 1, 0xFFFFFFFFu);
      // The call fills the buffer before resize cuts it to the returned count.
      got.resize(spheres_in_frustum(v, c.x.data(), c.y.data(), c.z.data(), c.r.data(), n, got.data()));
      narrow.resize(spheres_in_frustum_narrow(v, c.x.data(), c.y.data(), c.z.data(), c.r.data(), n, narrow.data()));
      EXPECT_EQ(got, want) << "n " << n;
      EXPECT_EQ(narrow, want) << "n " << n;
    }
  }
}

}  // namespace

}  // namespace cull_lanes_test
