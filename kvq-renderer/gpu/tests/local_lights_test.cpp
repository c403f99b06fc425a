/*
 * Checks the data built for spots, street lamps and car contact patches, and the choice of what
 * casts shadows from them. Small builders make levels, spot lists and lamp streets whose results
 * can be worked out by hand. Spots and contacts are assembled in one call. Lamps take two:
 * fill_lamps builds the block, then choose_lamp_shadows picks slots and writes its marks into that
 * same block, so the tests fill a new block before each choice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvq_renderer/gpu/contacts.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/spot.hpp"

namespace local_light_tests {

using namespace kvq_renderer::gpu;
namespace scene = kvq_renderer::scene;
using shadowmap::ShadowCaster;
using Levels = kvq_renderer::front::LevelBytes;
using Vec3 = kvq_base::geometry::Vec3;

// The rows not named here stay 0. In these tests E15 drives the spots, E23 the lamps, E47 the lamp
// shadows and E43 the contacts.
Levels light_levels(std::uint8_t e15, std::uint8_t e23 = 0, std::uint8_t e47 = 0, std::uint8_t e43 = 0) {
  Levels l{};
  l[csm::mode::kE15Index] = e15;
  l[csm::mode::kE23Index] = e23;
  l[csm::mode::kE47Index] = e47;
  l[csm::mode::kE43Index] = e43;
  return l;
}

Vec4 apply(const Mat4& m, const Vec3& p) {
  Vec4 r{};
  for (std::size_t row = 0; row < 4; ++row) {
    // The matrix is stored by columns and the point has w = 1, so m[12 + row] is added unscaled.
    // The caller divides by r[3].
    r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  }
  return r;
}

// At most 8 spots are written, but the count is stored as given, so a list of 9 shows whether the
// code under test clamps it. The direction has length 2 to show that it gets normalised.
scene::SpotList spot_list(std::size_t count, std::uint8_t pairs) {
  scene::SpotList s;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 8); ++i) {
    s.spots[i].position = {static_cast<float>(i), 1.0f, 0.0f};
    s.spots[i].direction = {0.0f, 0.0f, 2.0f};
    s.spots[i].intensity = 1.0f + static_cast<float>(i);
  }
  s.count = static_cast<std::uint8_t>(count);
  s.shadow_pairs = pairs;
  return s;
}

TEST(Spots, CountsPairsAndOffStates) {
  auto f = spot::assemble_spots(spot_list(9, 2), light_levels(2), false);
  ASSERT_TRUE(f.on);
  EXPECT_EQ(f.block.params, (Vec4{8.0f, 0.9563048f, 0.9945219f, 70.0f}));
  EXPECT_EQ(f.block.dir[3], (Vec4{0.0f, 0.0f, 1.0f, 0.0f}));
  ASSERT_TRUE(f.shadow);
  // The shadow starts midway between the first two lamps, at x = 0 and x = 1.
  EXPECT_EQ(f.origin, (Vec3{0.5f, 1.0f, 0.0f}));
  // The first number is 2 when two different spots share the shadow and 1 when a single one casts
  // it. The last two are the near and far distances that the matrix test below uses.
  EXPECT_EQ(f.block.shadow, (Vec4{2.0f, 0.00078911f, 0.8f, 80.0f}));
  EXPECT_EQ(f.block.origin[3], 1.0f / 1024.0f);
  // One lamp of the pair: the shadow comes from it alone.
  f = spot::assemble_spots(spot_list(3, 1), light_levels(2), false);
  EXPECT_EQ(f.origin, (Vec3{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(f.block.shadow[0], 1.0f);
  // A pair asked of a single spot uses it twice.
  f = spot::assemble_spots(spot_list(1, 2), light_levels(2), false);
  EXPECT_EQ(f.origin, (Vec3{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(f.block.shadow[0], 1.0f);
  // Level 1 lights without a shadow.
  f = spot::assemble_spots(spot_list(2, 2), light_levels(1), false);
  EXPECT_TRUE(f.on);
  EXPECT_FALSE(f.shadow);
  // With no shadow the matrix stays all zero.
  EXPECT_EQ(f.block.mat, Mat4{});
  EXPECT_FALSE(spot::assemble_spots(spot_list(2, 2), light_levels(0), false).on);
  EXPECT_FALSE(spot::assemble_spots(spot_list(0, 2), light_levels(2), false).on);
  EXPECT_FALSE(spot::assemble_spots(spot_list(2, 2), light_levels(2), true).on) << "the mirror pass";
}

TEST(Spots, DegenerateDirections) {
  auto list = spot_list(2, 2);
  list.spots[0].direction = {0.0f, 0.0f, 0.0f};
  // A NaN part has to zero the whole direction, as a zero length does, so that no NaN reaches the
  // block.
  list.spots[1].direction = {NAN, 0.0f, 1.0f};
  auto f = spot::assemble_spots(list, light_levels(2), false);
  EXPECT_EQ(f.block.dir[0], Vec4{});
  EXPECT_EQ(f.block.dir[1], Vec4{});
  EXPECT_FALSE(f.shadow);
  // Two opposite lamps sum to nothing: no shadow either.
  list = spot_list(2, 2);
  // The lengths are 2 and 1, so the raw sum would be (0, 0, 1). The two cancel just because each
  // is normalised before they are added.
  list.spots[1].direction = {0.0f, 0.0f, -1.0f};
  EXPECT_FALSE(spot::assemble_spots(list, light_levels(2), false).shadow);
}

TEST(Spots, HeadlightMatrixDepthRunsNearToFar) {
  const Vec3 o{1, 2, 3};
  // The second direction is straight down, where a view built on a fixed upward y axis would have
  // no sideways direction.
  for (const Vec3 d : {Vec3{0, 0, 1}, Vec3{0, -1, 0}}) {
    const auto m = spot::headlight_light_matrix(o, d, 0.8f, 80.0f);
    const auto n = apply(m, {o[0] + 0.8f * d[0], o[1] + 0.8f * d[1], o[2] + 0.8f * d[2]});
    const auto f = apply(m, {o[0] + 80.0f * d[0], o[1] + 80.0f * d[1], o[2] + 80.0f * d[2]});
    EXPECT_NEAR(n[2] / n[3], 0.0f, 1e-5f);
    EXPECT_NEAR(f[2] / f[3], 1.0f, 1e-5f);
    EXPECT_NEAR(n[0], 0.0f, 1e-5f);
  }
  // The cone's edge at 22 degrees lands on the map's edge.
  const auto m = spot::headlight_light_matrix({0, 0, 0}, {0, 0, 1}, 0.8f, 80.0f);
  // 0.3839724 is 22 degrees in radians; at 10 m ahead the edge is about 4.04 m to the side. The
  // sign of x is left open by the fabs.
  const auto e = apply(m, {10.0f * std::tan(0.3839724f), 0.0f, 10.0f});
  EXPECT_NEAR(std::fabs(e[0] / e[3]), 1.0f, 1e-5f);
}

TEST(Spots, CasterTests) {
  const Vec3 o{0, 1, 0};
  const Vec3 d{0, 0, 1};
  struct Case {
    const char* name;
    ShadowCaster c;
    bool in;
  };
  // The car at 85 m starts at 81 m, past the 80 m range. Holding the origin is not enough to drop
  // a caster: the own car does so and is out, yet radius 5 at 3 m does too and is in. The last
  // case lies 24.2 degrees off the axis, outside the 22 degree cone, but its radius of 1 at 21.9 m
  // adds about 2.6 degrees.
  const std::vector<Case> cases{
      {"ahead", {1, {0, 1, 20}, 2.0f, 1, 0, 0, 0}, true},
      {"the own car at 2 m, radius 3", {2, {0, 1, 2}, 3.0f, 1, 0, 0, 0}, false},
      {"85 m away, radius 4", {3, {0, 1, 85}, 4.0f, 1, 0, 0, 0}, false},
      {"flat", {4, {0, 1, 20}, 2.0f, 1, 1, 0, 0}, false},
      {"too big", {5, {0, 1, 50}, 41.0f, 1, 0, 0, 0}, false},
      {"behind", {6, {0, 1, -20}, 2.0f, 1, 0, 0, 0}, false},
      {"around the origin", {7, {0, 1, 3}, 5.0f, 1, 0, 0, 0}, true},
      {"off to the side", {8, {30, 1, 10}, 1.0f, 1, 0, 0, 0}, false},
      {"inside the widened cone", {9, {9, 1, 20}, 1.0f, 1, 0, 0, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(spot::headlight_caster_test(o, d, 0.3839724f, c.c), c.in) << c.name;
}

// Five lamps, each over its own car on a circle around the eye, so that
// each lamp's weight is 0.8 x its brightness.
struct Street {
  scene::LampBlock block;
  std::vector<ShadowCaster> cars;
};
// Lamp i hangs 1 m above the centre of car i, inside that car's sphere. Car ids start at 10 so
// that an id cannot be mistaken for a slot index.
Street street(const std::vector<float>& brightness) {
  Street s;
  for (std::size_t i = 0; i < brightness.size(); ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(brightness.size());
    const Vec3 c{20.0f * std::cos(a), 1.0f, 20.0f * std::sin(a)};
    s.cars.push_back({static_cast<std::uint32_t>(10 + i), c, 2.0f, 1.5f, 0, 0, 1});
    s.block.slots[i].position = {c[0], c[1] + 1.0f, c[2]};
    s.block.slots[i].colour = {brightness[i], 0.0f, 0.0f};
    s.block.slots[i].radius = 3.0f;
  }
  s.block.count = static_cast<std::uint32_t>(brightness.size());
  return s;
}

TEST(Lamps, FillAndOffStates) {
  auto s = street({1, 2});
  s.block.slots[1].baked = 1;
  s.block.gain = 1.5f;
  const auto l = lamps::fill_lamps(s.block, light_levels(0, 1), false);
  ASSERT_TRUE(l);
  // The sign of the stored radius carries the baked mark: radius 3 becomes -3.
  EXPECT_EQ(l->pos[1][3], -3.0f);
  EXPECT_EQ(l->params, (Vec4{2.0f, 0.65f, 1.5f, 1.0f / 512.0f}));
  EXPECT_FALSE(lamps::fill_lamps(s.block, light_levels(0, 0), false));
  EXPECT_FALSE(lamps::fill_lamps(s.block, light_levels(0, 1), true));
}

TEST(Lamps, FiveCandidatesFadeTheLastSlots) {
  const auto s = street({10, 9, 8, 7, 6});
  auto l = *lamps::fill_lamps(s.block, light_levels(0, 1, 1), false);
  shadowmap::LampShadowState state;
  ASSERT_EQ(lamps::choose_lamp_shadows(state, l, {0, 1, 0}, s.cars, true), 4u);
  // The weights are 8, 7.2, 6.4, 5.6 and 4.8, and a slot's strength grows with its lead over the
  // fifth. Leads of 1.6 and 0.8 over a span of 2.4 give 2/3 and 1/3, which a smoothstep turns into
  // 0.741 and 0.259. A lamp about to lose its slot has thus already faded out.
  const std::vector<float> strengths{1.0f, 1.0f, 0.741f, 0.259f};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(state.slots[i].lamp, i);
    EXPECT_NEAR(state.slots[i].weight, 0.8f * static_cast<float>(10 - i), 1e-4f);
    EXPECT_NEAR(l.sinfo[i][3], strengths[i], 1e-3f) << "slot " << i;
    // The block stores the slot number plus one, which leaves 0 to mean no shadow slot.
    EXPECT_EQ(l.col[i][3], static_cast<float>(i + 1));
    EXPECT_EQ(state.slot_casters[i], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(10 + i)}));
    // The far distance is the lamp's radius plus 1, here 3 + 1.
    EXPECT_EQ(l.sinfo[i][2], 4.0f);
    EXPECT_EQ(l.sinfo[i][1], 0.1f);
  }
  EXPECT_EQ(l.col[4][3], 0.0f);
  // Four candidates: every strength is 1.
  const auto four = street({10, 9, 8, 7});
  l = *lamps::fill_lamps(four.block, light_levels(0, 1, 1), false);
  ASSERT_EQ(lamps::choose_lamp_shadows(state, l, {0, 1, 0}, four.cars, true), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.sinfo[i][3], 1.0f);
  // E47 off: no slot, no pass, no slot mark in the block.
  l = *lamps::fill_lamps(four.block, light_levels(0, 1, 0), false);
  EXPECT_EQ(lamps::choose_lamp_shadows(state, l, {0, 1, 0}, four.cars, false), 0u);
  for (const auto& c : l.col) EXPECT_EQ(c[3], 0.0f);
}

TEST(Lamps, CarsTheLampCannotShadow) {
  // A car whose bottom stands above the lamp, a car out of reach, a big
  // car (radius over 6 m) and a non-car: nothing.
  const std::vector<ShadowCaster> cars{{1, {0, 5, 0}, 1.0f, 1, 0, 0, 1},
                                       {2, {0, 0, 10}, 1.0f, 1, 0, 0, 1},
                                       {3, {0, 0, 0}, 7.0f, 1, 0, 0, 1},
                                       {4, {0, 0, 0}, 1.0f, 1, 0, 0, 0}};
  const Vec3 lamp{0, 3.5f, 0};
  // Just the first two cars are passed here. The lower one of them ends at y = 4, above the lamp
  // at 3.5, or lies about 10.6 m away against a reach of 5. The big car and the non-car are tried
  // through choose_lamp_shadows below.
  EXPECT_EQ(lamps::lamp_shadow_weight(lamp, 5.0f, 1.0f, {0, 0, 0}, std::span(cars).subspan(0, 2)), 0.0f);
  EXPECT_FALSE(lamps::lamp_shadow_frustum(lamp, 5.0f, std::span(cars).subspan(0, 2)));
  scene::LampBlock block;
  block.slots[0] = {lamp, {1, 1, 1}, 5.0f, 0};
  block.count = 1;
  auto l = *lamps::fill_lamps(block, light_levels(0, 1, 1), false);
  shadowmap::LampShadowState state;
  EXPECT_EQ(lamps::choose_lamp_shadows(state, l, {0, 0, 0}, cars, true), 0u);
}

TEST(Lamps, FrustumAroundTheCars) {
  const Vec3 lamp{0, 6, 0};
  // Two cars below and to either side: the frustum points straight down.
  const std::vector<ShadowCaster> cars{{1, {3, 1, 0}, 1.0f, 1, 0, 0, 1}, {2, {-3, 1, 0}, 1.0f, 1, 0, 0, 1}};
  const auto s = lamps::lamp_shadow_frustum(lamp, 10.0f, cars);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->direction[1], -1.0f, 1e-6f);
  const float d = std::sqrt(9.0f + 25.0f);
  // Half the opening is the angle to a car's centre plus the angle its radius covers: about 31.0 +
  // 9.9 degrees. Widened by 8 percent and one degree, it comes to about 45.1.
  const float half = std::acos(5.0f / d) + std::asin(1.0f / d);
  EXPECT_NEAR(s->tangent, std::tan(half * 1.08f + 0.017453292f), 1e-5f);
  // The gap is 5.83 - 1 = 4.83 m, and 0.9 of it would be 4.35.
  EXPECT_EQ(s->near, 4.0f) << "0.9 x the gap, held at 4 m";
  EXPECT_EQ(s->far, 11.0f);
  // A car centred on the lamp: no direction from it, straight down.
  const std::vector<ShadowCaster> on{{1, lamp, 1.0f, 1, 0, 0, 1}};
  const auto t = lamps::lamp_shadow_frustum(lamp, 10.0f, on);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->direction, (Vec3{0.0f, -1.0f, 0.0f}));
  EXPECT_TRUE(std::isfinite(t->tangent));
  EXPECT_EQ(t->near, 0.1f);
}

TEST(Contacts, FillAndOff) {
  scene::ContactList list;
  // More cars than the block takes: the result must stop at 16, and its last entry, pos[15], must
  // still be filled.
  list.count = 20;
  for (auto& c : list.cars) {
    c.origin = {1, 0, 2};
    c.half_width = 0.9f;
    c.half_length = 2.2f;
    c.tyre_radius = 0.33f;
    c.patches = {-0.8f, 1.3f, 0.8f, 1.3f, -0.8f, -1.3f, 0.8f, -1.3f};
  }
  const auto c = contacts::fill_contacts(list, light_levels(0, 0, 0, 1), false);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->params, (Vec4{16.0f, 0.85f, 0.2f, 0.35f}));
  EXPECT_EQ(c->pos[15], (Vec4{1.0f, 0.0f, 2.0f, 0.9f}));
  EXPECT_EQ(c->ax[0][3], 2.2f);
  EXPECT_EQ(c->ay[0][3], 0.33f);
  // A car's eight patch values take two entries in a row, so this is the second half of the first
  // car's.
  EXPECT_EQ(c->wheels[1], (Vec4{-0.8f, -1.3f, 0.8f, -1.3f}));
  EXPECT_FALSE(contacts::fill_contacts(list, light_levels(0), false));
  EXPECT_FALSE(contacts::fill_contacts(list, light_levels(0, 0, 0, 1), true));
}

}  // namespace local_light_tests
