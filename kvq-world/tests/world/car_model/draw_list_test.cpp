/*
 * Builds small models by hand and checks the draw lists made from them: which parts a pass takes,
 * their order, their posed matrices and the light they carry. Angles are given in turns, and
 * matrices hold their translation in the last row. Items carry the full model matrix, so posed()
 * takes the model's flip off before rows are compared. The last tests cover the detail steps, the
 * matrices of a single posed part and the culling of skid patches.
 */
#include "kvq_world/world/car_model/draw_list.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace world_car_model_draw_list_test {

namespace {

namespace cm = kvq_game::world::car_model;
using cm::CarDrawPass;
using Matrix = cm::parts::Matrix;

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kTurn = 6.2831855f;

// One body part per entry, all of level 1 and class 0x10, taken by pass
// (1, 1, 0x10); each part's mesh id is its index.
cm::CarModel parts_model(std::size_t n) {
  cm::CarModel m;
  for (std::size_t i = 0; i < n; ++i) {
    m.body_draws.push_back({static_cast<std::uint32_t>(i), 7, kIdentity});
    m.draw_tags.push_back({1, 0, 1, 0x10, cm::parts::kNoDropSlot});
  }
  return m;
}

const std::vector<CarDrawPass> kPass{{1, 1, 0x10}};

// The part's posed matrix: the item's model matrix with the model
// transform (x and z flipped, unmirrored) taken off again.
Matrix posed(const cm::DrawItem& item, bool mirrored = false) {
  Matrix p = item.model;
  for (int r = 0; r < 4; ++r) {
    // Negating a column is its own inverse, so the flip is undone by doing it again. Row 3 is
    // included, which turns the translation back as well.
    if (!mirrored) p[r * 4] = -p[r * 4];
    p[r * 4 + 2] = -p[r * 4 + 2];
  }
  return p;
}

void expect_rows(const Matrix& m, const std::array<std::array<float, 3>, 3>& rows, const char* what) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r * 4 + c], rows[r][c], 1e-5) << what << " row " << r << " col " << c;
  }
}

TEST(CarDrawList, NoPassesGiveNoItems) {
  const auto m = parts_model(3);
  EXPECT_TRUE(cm::car_model_draw_list_unlit(m, {}, {}).empty());
}

TEST(CarDrawList, KeysOrderAsUnsignedWithTiesInEmissionOrder) {
  auto m = parts_model(5);
  // Read as unsigned, -1 is the largest key, and a part past the end of the list sorts level with
  // it. So key 2 leads, then the two 5s, then parts 2 and 4.
  m.draw_order = {5, 5, -1, 2};  // part 4 has no key either
  std::vector<std::uint32_t> meshes;
  for (const auto& item : cm::car_model_draw_list_unlit(m, {}, kPass)) meshes.push_back(item.mesh);
  EXPECT_EQ(meshes, (std::vector<std::uint32_t>{3, 0, 1, 2, 4}));
}

TEST(CarDrawList, LargePassesSortLikeSmallOnes) {
  auto m = parts_model(45);
  // Keys repeat -1, 0, 1, with 15 parts each. Key 0 fills items 0 to 14 with parts 1 to 43, key 1
  // starts at item 15 with part 2, and -1 comes last, ending with part 42. An unstable sort could
  // pass with five parts and still fail here.
  for (std::size_t i = 0; i < 45; ++i) m.draw_order.push_back(static_cast<std::int32_t>(i % 3) - 1);
  const auto items = cm::car_model_draw_list_unlit(m, {}, kPass);
  ASSERT_EQ(items.size(), 45u);
  EXPECT_EQ(items[0].mesh, 1u);
  EXPECT_EQ(items[14].mesh, 43u);
  EXPECT_EQ(items[15].mesh, 2u);
  EXPECT_EQ(items[44].mesh, 42u);
}

TEST(CarDrawList, PartsOutsideThePassAreLeftOut) {
  auto m = parts_model(4);
  m.draw_tags[1][2] = 2;     // another level
  m.draw_tags[2][3] = 0x0F;  // low classes only
  m.draw_tags[3][0] = 0;     // opaque gate closed
  m.draw_tags.pop_back();
  m.draw_tags.push_back({0, 1, 1, 0x10, cm::parts::kNoDropSlot});
  // Only part 0 is left: part 1 is of level 2, part 2 has 0x0F, which shares no bit with 0x10, and
  // part 3 has 0 for its opaque gate.
  EXPECT_EQ(cm::car_model_draw_list_unlit(m, {}, kPass).size(), 1u);
  // The translucent test takes every gate but 1.
  EXPECT_EQ(cm::car_model_draw_list_unlit(m, {}, std::vector<CarDrawPass>{{0, 1, 0x10}}).size(), 1u);
}

TEST(CarDrawList, TheSteeringWheelTurnsAtMostNineFortySixthsOfATurn) {
  auto m = parts_model(1);
  m.draw_kinds = {5};
  cm::CarDrawPose pose;
  // Neither 0.15 reaches the limit alone. Both are added, and 0.30 is cut to 9 / 46 = 0.19565 of a
  // turn.
  pose.steer = {0.15f, 0.15f};
  const auto items = cm::car_model_draw_list_unlit(m, pose, kPass);
  const float t = 0.19565217f * kTurn;
  expect_rows(posed(items[0]), {{{std::cos(t), std::sin(t), 0}, {-std::sin(t), std::cos(t), 0}, {0, 0, 1}}}, "wheel");
}

TEST(CarDrawList, DoorsTurnAboutTheirAxis) {
  auto m = parts_model(4);
  m.draw_kinds = {6, 6, 7, 40};
  // This axis has length 5 and must be scaled to (0.6, 0.8, 0) before the turn, or the matrix
  // would stretch the door.
  m.door_axis = {3, 4, 0};
  m.angle_xy[6] = {0.1f, 0};  // ignored by the door rule
  m.angle_a[40 % 32] = 0.3f;  // slot 8: never read for kind 40
  cm::CarDrawPose pose;
  auto items = cm::car_model_draw_list_unlit(m, pose, kPass);
  expect_rows(posed(items[0]), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "angle 0");
  m.angle_a[6] = 0.25f;
  m.angle_a[7] = 0.25f;
  items = cm::car_model_draw_list_unlit(m, pose, kPass);
  // Quarter turn about (0.6, 0.8, 0): x y t + z s etc. with c = 0, s = 1.
  expect_rows(posed(items[0]), {{{0.36f, 0.48f, -0.8f}, {0.48f, 0.64f, 0.6f}, {0.8f, -0.6f, 0}}}, "kind 6");
  // Kind 7 turns about the axis with x negated, (-0.6, 0.8, 0), which changes the sign of the
  // terms holding x once: 0.48 and 0.6.
  expect_rows(posed(items[2]), {{{0.36f, -0.48f, -0.8f}, {-0.48f, 0.64f, -0.6f}, {0.8f, 0.6f, 0}}}, "kind 7");
  expect_rows(posed(items[3]), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "kind 40");
  // A zero axis can't be scaled to length 1, so it needs a fallback.
  m.door_axis = {0, 0, 0};
  items = cm::car_model_draw_list_unlit(m, pose, kPass);
  expect_rows(posed(items[0]), {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}, "zero axis turns about y");
}

TEST(CarDrawList, StretchOnlyWithYScaling) {
  auto m = parts_model(1);
  m.strip_scales = {0.5f};
  auto items = cm::car_model_draw_list_unlit(m, {}, kPass);
  expect_rows(posed(items[0]), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "off");
  m.y_scaling = 1;
  items = cm::car_model_draw_list_unlit(m, {}, kPass);
  expect_rows(posed(items[0]), {{{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 1}}}, "on");
}

TEST(CarDrawList, AMirroredModelKeepsXAndSteersTheOtherWay) {
  auto m = parts_model(1);
  m.draw_kinds = {5};
  m.mirrored = 1;
  cm::CarDrawPose pose;
  pose.steer = {0.05f, 0};
  const auto items = cm::car_model_draw_list_unlit(m, pose, kPass);
  const float t = -0.05f * kTurn;
  expect_rows(posed(items[0], true), {{{std::cos(t), std::sin(t), 0}, {-std::sin(t), std::cos(t), 0}, {0, 0, 1}}},
              "mirrored");
}

TEST(CarDrawList, WheelsDropAndSpin) {
  cm::CarModel m;
  cm::parts::WheelPart w;
  w.draws.push_back({9, 7, kIdentity});
  w.order = 3;
  w.steered = 0;
  w.side = 1;  // unsteered, side 1: wheel 2
  w.opaque_gate = 1;
  w.level = 1;
  w.class_bits = 0x10;
  w.drop_slot = 2;
  w.kind = 20;
  m.wheels.push_back(w);
  cm::CarDrawPose pose;
  pose.wheel_spin[2] = 0.25f;
  pose.wheel_drop[2] = 0.5f;
  pose.wheel_tilt[2] = 0.25f;  // skipped for a road wheel
  const auto items = cm::car_model_draw_list_unlit(m, pose, kPass);
  ASSERT_EQ(items.size(), 1u);
  // A spin of 0.25 is a quarter turn about z, in the opposite sense to a positive steering wheel
  // angle, and the drop lands in p[13], the y translation. An applied tilt would show in the rows.
  const Matrix p = posed(items[0]);
  expect_rows(p, {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, "spin");
  EXPECT_FLOAT_EQ(p[13], 0.5f);
}

TEST(CarDrawList, LightSlotsGiveTheCarLight) {
  auto m = parts_model(3);
  m.body_draws[1].material = 8;
  m.body_draws[2].material = 9;
  m.material_lights[7] = {2.0f, 0.5f, 1};
  m.material_lights[9] = {1.0f, 1.0f, 3};
  kvq_game::world::CarLighting l;
  // Storing i + 1 at index i lets a result be traced to its source. For slot 1 the ambient is 2.0
  // times values 3 to 5 (4, 5, 6), and the diffuse is 0.5 times values 15 to 17 times values 24 to
  // 26.
  for (std::size_t i = 0; i < 27; ++i) l.values[i] = static_cast<float>(i + 1);
  const auto items = cm::car_model_draw_list(m, {}, kPass, l);
  ASSERT_TRUE(items[0].layer_light.has_value());
  EXPECT_EQ(items[0].layer_light->ambient, (std::array<float, 3>{8, 10, 12}));
  EXPECT_EQ(items[0].layer_light->diffuse, (std::array<float, 3>{16 * 0.5f * 25, 17 * 0.5f * 26, 18 * 0.5f * 27}));
  EXPECT_EQ(items[0].layer_light->direction, (std::array<float, 3>{22, 23, 24}));
  EXPECT_FALSE(items[1].layer_light.has_value()) << "not in the map";
  EXPECT_FALSE(items[2].layer_light.has_value()) << "slot 3";
}

TEST(CarDrawList, TheThreadsScratchIsGivenBackAfterEachBuild) {
  auto m = parts_model(2);
  EXPECT_EQ(cm::car_model_draw_list_unlit(m, {}, kPass).size(), 2u);
  // The second build on the same thread must again give 2 items, with nothing carried over.
  EXPECT_EQ(cm::car_model_draw_list_unlit(m, {}, kPass).size(), 2u);
}

TEST(CarDetailSteps, Rows) {
  using V = std::vector<CarDrawPass>;
  EXPECT_EQ(cm::car_detail_steps(0, 3, false), (V{{0, 1, 0x10}, {1, 1, 0x40}, {1, 1, 0x80}}));
  // The first argument is 2 here and in the next row, but there the third argument is true and the
  // first pass has level 1, not 2.
  EXPECT_EQ(cm::car_detail_steps(2, 1, false), (V{{1, 2, 0x10}, {1, 1, 0x40}}));
  EXPECT_EQ(cm::car_detail_steps(2, 9, true), (V{{1, 1, 0x10}, {1, 1, 0x40}}));
}

TEST(PosedPartMatrix, TurnsInTheModelFrame) {
  cm::CarModel m;
  m.angle_a[17] = 0.25f;
  // The pair holds the same part with and without its angle_a turn. The flip of x and z goes on
  // both sides of the turn, so an identity stays an identity and a turn about x changes its sign.
  const auto [with_a, without_a] = cm::posed_part_matrix(m, kIdentity, 17);
  // Rx by a quarter turn, flipped in x and z.
  expect_rows(with_a, {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, "with a");
  expect_rows(without_a, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "without a");
  const auto [slot0, unused] = cm::posed_part_matrix(m, kIdentity, 0);
  expect_rows(slot0, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "slot 0");
}

kvq_game::world::cull::PatchView view_along_z() {
  kvq_game::world::cull::PatchView v;
  v.frustum.forward = {0, 0, 1};
  v.frustum.right = {-1, 0, 0};  // forward x up
  v.frustum.up = {0, 1, 0};
  v.frustum.slope_x = 1;
  v.frustum.slope_y = 1;
  v.frustum.near = 0.1f;
  v.frustum.max_distance = 100;
  v.wedge_slope = 1;
  return v;
}

TEST(SkidPatch, Classification) {
  const auto view = view_along_z();
  using cm::CullReason;
  using P = cm::PatchSphere;
  const std::vector<P> ahead{{0, 0, 10, 1}};
  // With no sphere the patch is culled even at distance 10 with radius 12, where a sphere ahead
  // makes the same patch visible with key 0.
  EXPECT_EQ(cm::classify_skid_patch(view, {0, 0, 10}, 12, {}), cm::PatchVisibility{cm::Culled{CullReason::OutsideWedge}});
  EXPECT_EQ(cm::classify_skid_patch(view, {0, 0, 10}, 12, std::vector<P>{{0, 0, -30, 1}}),
            cm::PatchVisibility{cm::Culled{CullReason::OutsideWedge}});
  EXPECT_EQ(cm::classify_skid_patch(view, {0, 0, 10}, 12, ahead), cm::PatchVisibility{cm::Visible{0}});
  EXPECT_EQ(cm::classify_skid_patch(view, {0, 0, -30}, 1, ahead),
            cm::PatchVisibility{cm::Culled{CullReason::OutsideFrustum}});
  // The sphere at 90 is within the maximum distance of 100, so it is the patch's own centre at 150
  // that makes this too far.
  const auto far = cm::classify_skid_patch(view, {0, 0, 150}, 1, std::vector<P>{{0, 0, 90, 1}});
  EXPECT_EQ(far, cm::PatchVisibility{cm::Culled{CullReason::TooFar}});
  const auto near = std::get<cm::Visible>(cm::classify_skid_patch(view, {0, 0, 40}, 1, ahead));
  // The key is the exact squared distance, 40 * 40; squaring the quick root would give 1681.
  EXPECT_EQ(near.key, 1600u);  // the quick root of 1600 is 41

  auto walled = view;
  const std::vector<kvq_game::world::cull::OccludingWall> walls{{-5, 20, 10, 0, 0}};
  walled.walls = walls;
  EXPECT_EQ(cm::classify_skid_patch(walled, {0, 0, 40}, 1, ahead), cm::PatchVisibility{cm::Culled{CullReason::Occluded}});
  // The wall that hides the patch at 40 must leave one at 10 visible.
  EXPECT_TRUE(std::holds_alternative<cm::Visible>(cm::classify_skid_patch(walled, {0, 0, 10}, 1, ahead)));
}

}  // namespace

}  // namespace world_car_model_draw_list_test
