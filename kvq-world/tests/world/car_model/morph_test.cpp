/*
 * Drives the morphing car parts and checks which key shapes are blended, where the position ends
 * up and when vertices are uploaded. The hand-built model gives each kind a triangle whose height
 * equals the key index, so the height shown can be read as a key position. Some tests blend
 * directly, others go through the room's animation or the per-frame detail and motion poses. These
 * poses keep players, clocks and positions in the model, so the calls within a test form a
 * timeline and their order matters.
 */
#include "kvq_world/world/car_model/morph.hpp"

#include <gtest/gtest.h>

#include "kvq_base/panic.hpp"
#include "percar_fixture.hpp"

namespace world_car_model_morph_test {

namespace {

using namespace percar_fixture;
namespace mo = cm::morph;

// A model whose kinds 1 to 7 each have one 3-vertex target with `keys` key
// shapes, key k placing every vertex at y = k.
struct MorphTest : ::testing::Test {
  Recorded r;
  cm::CarModel model;
  void SetUp() override {
    for (std::uint8_t kind = 1; kind < 8; ++kind) add_target(kind, 20);
    // Sends off the uploads of the setup, so that uploads() counts only what a morph call queues.
    front_ns::flush_to_core(r.front);
  }
  void add_target(std::uint8_t kind, std::size_t keys) {
    cm::parts::MorphSet s;
    s.vertices = triangle(0);
    s.indices = {0, 1, 2};
    for (std::size_t k = 0; k < keys; ++k) {
      s.positions.push_back({{0, float(k), 0}, {1, float(k), 0}, {2, float(k), 0}});
    }
    s.mesh = mesh_of(r.front, s.vertices, s.indices);
    model.morph_sets[kind] = {s};
    model.morph_level_count[kind] = static_cast<std::uint32_t>(keys);
  }
  // Reads the vertices kept in the model, so it works after the command queue has been cleared.
  float shown_y(std::uint8_t kind) const { return model.morph_sets[kind][0].vertices[0].position[1]; }
  std::size_t uploads() const { return count_queued<front_ns::MeshBytes>(r.front); }
  void clear() {
    r.front.commands.clear();
    r.front.arena.clear();
  }
};

TEST_F(MorphTest, TheSameTripleUploadsNothingEvenAfterAGpuRebuild) {
  mo::apply_car_morph(model, r.front, 2, 1, 2, 0.5f);
  EXPECT_EQ(uploads(), 1u);
  // Key 1 lies at y = 1 and key 2 at y = 2, so a fraction of 0.5 shows 1.5.
  EXPECT_FLOAT_EQ(shown_y(2), 1.5f);
  clear();
  ++r.front.mesh_slots[model.morph_sets[2][0].mesh].version;  // rebuilt behind our back
  mo::apply_car_morph(model, r.front, 2, 1, 2, 0.5f);
  // The changed mesh version makes no difference: the skip depends on the kind's last from, to and
  // fraction.
  EXPECT_EQ(uploads(), 0u);
  // A new triple then uploads even though the blend lands on the same shape.
  mo::apply_car_morph(model, r.front, 2, 1, 2, 0.50000006f);
  EXPECT_EQ(uploads(), 1u);
}

TEST_F(MorphTest, KeysPastTheEndShowTheLastOrTheFirstKey) {
  add_target(3, 4);
  struct Case {
    std::uint64_t from, to;
    float fraction, y;
  };
  // Four keys have indices 0 to 3. With 9 and 10 both are past the end and the last key, 3, shows;
  // with 2 and 7 only the target is, and key 2 shows unblended. Within range, 1 to 3 at 0.25 gives
  // 1 + 2 x 0.25 = 1.5.
  for (const Case c : {Case{9, 10, 0.5f, 3}, Case{2, 7, 0.5f, 2}, Case{1, 3, 0.25f, 1.5f}}) {
    mo::apply_car_morph(model, r.front, 3, c.from, c.to, c.fraction);
    EXPECT_FLOAT_EQ(shown_y(3), c.y) << c.from << " " << c.to;
  }
}

TEST_F(MorphTest, AShortKeyShapeIsABrokenInvariant) {
  // Key 1 now has two vertices for a target of three, and the blend must panic instead of reading
  // past the end.
  model.morph_sets[3][0].positions[1].pop_back();
  EXPECT_THROW(mo::apply_car_morph(model, r.front, 3, 0, 1, 0.5f), kvq_base::Panic);
}

TEST_F(MorphTest, TheRoomDrivesKind1ByLevel) {
  mo::animate_car_morph(model, r.front, 255);
  // Level 255 leads to position 20, equal to the key count. The same level again leaves the shape
  // as it is and uploads nothing.
  EXPECT_FLOAT_EQ(model.morph_positions[1], 20.0f);
  clear();
  mo::animate_car_morph(model, r.front, 255);
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(MorphTest, APlayerAt100MsOf1000WithElevenKeysShowsItsSecondKey) {
  mo::SteeringPoseInput in;
  in.enabled = 1;
  in.sequence_time = 16;  // 16 x 2000 / 32 = 1000 ms
  in.sequence_start = 1;
  mo::pose_car_detail_morphs(model, r.front, 0, in);  // starts the sequence of index 4 (straight)
  in.sequence_start = 0;
  ASSERT_EQ(model.morph_players[4].keys.size(), 7u);
  // The keys are swapped while the sequence runs. Eleven keys span ten steps of 100 ms in 1000 ms,
  // so at 100 ms the player stands exactly on the second key, 10, with nothing left to blend.
  model.morph_players[4].keys = {0, 10, 11, 12, 14, 15, 14, 12, 11, 10, 0};
  mo::pose_car_detail_morphs(model, r.front, 100, in);
  EXPECT_EQ(model.morph_players[4].key_from, 10u);
  EXPECT_EQ(model.morph_players[4].key_to, 10u);
  EXPECT_EQ(model.morph_players[4].fraction, 0.0f);
  EXPECT_FLOAT_EQ(shown_y(4), 10.0f);
  // A running player leaves -1 here. No ordinary position equals it, so the first idle frame is
  // sure to apply one.
  EXPECT_EQ(model.morph_positions[4], -1.0f);

  // Once its time is up the player idles and the ordinary position returns.
  mo::pose_car_detail_morphs(model, r.front, 1000, in);
  EXPECT_TRUE(model.morph_players[4].keys.empty());
  EXPECT_FLOAT_EQ(model.morph_positions[4], 4.5f);
  EXPECT_FLOAT_EQ(shown_y(4), 4.5f);
}

TEST_F(MorphTest, SteeringIsClampedToNine) {
  mo::SteeringPoseInput in;
  in.enabled = 1;
  // This turn lands beyond the upper limit, so both steered kinds stop at 9.
  in.steer_turn = 0.3f;
  mo::pose_car_detail_morphs(model, r.front, 16, in);
  EXPECT_FLOAT_EQ(model.morph_positions[5], 9.0f);
  EXPECT_FLOAT_EQ(model.morph_positions[4], 9.0f);
}

TEST_F(MorphTest, DisabledRestsKinds4And5BetweenKeys4And5) {
  // With three keys, kind 5 cannot reach the rest position 4.5 and is held at 3, while kind 4 with
  // its twenty keys rests there, halfway between keys 4 and 5.
  add_target(5, 3);
  mo::SteeringPoseInput in;
  mo::pose_car_detail_morphs(model, r.front, 16, in);
  EXPECT_FLOAT_EQ(model.morph_positions[4], 4.5f);
  EXPECT_EQ(model.morph_states[4]->key_from, 4u);
  EXPECT_EQ(model.morph_states[4]->key_to, 5u);
  EXPECT_FLOAT_EQ(model.morph_states[4]->fraction, 0.5f);
  EXPECT_FLOAT_EQ(model.morph_positions[5], 3.0f) << "a smaller key count wins";
  EXPECT_FLOAT_EQ(model.morph_positions[6], 5.0f);
  // The 16 ms passed in do not advance the clock while the pose is disabled.
  EXPECT_EQ(model.morph_clock, 0u);
}

TEST_F(MorphTest, SpeedPartsMoveAbove22AndBackOnlyBelow13) {
  float speed = 0;
  std::uint32_t t = 0;
  auto frame = [&](float s) {
    speed = s;
    t += 100;
    mo::pose_car_motion_morphs(model, r.front, 100, speed, false, false, false);
  };
  for (int i = 0; i < 30; ++i) frame(static_cast<float>(i));  // 0 to 29 m/s
  // First frame above 22.222 is 23 m/s (frame 24); 700 ms later of 2000.
  EXPECT_NEAR(model.morph_positions[2], 20.0f * 600 / 2000, 1e-4);
  // The motion stood at 600 ms; 14 more frames of 100 ms complete the 2000 ms and reach position
  // 20.
  for (int i = 0; i < 14; ++i) frame(25);
  EXPECT_FLOAT_EQ(model.morph_positions[2], 20.0f);
  // 18 lies between the two thresholds, so the parts stay out. The 30 frames would be enough for
  // the whole way back, as the run at speed 5 shows.
  for (int i = 0; i < 30; ++i) frame(18);
  EXPECT_FLOAT_EQ(model.morph_positions[2], 20.0f);
  for (int i = 0; i < 30; ++i) frame(5);
  EXPECT_FLOAT_EQ(model.morph_positions[2], 0.0f);
}

TEST_F(MorphTest, APopUpToggleWaitsForTheRunningMotion) {
  model.headlight_extent = 0.25f;
  mo::pose_car_motion_morphs(model, r.front, 0, 0, true, false, false);
  EXPECT_EQ(model.popup_to, 1.0f);
  mo::pose_car_motion_morphs(model, r.front, 500, 0, false, false, false);
  // The full angle is 0.25 and the motion takes 1000 ms, so after 500 ms half of it, 0.125, is
  // shown.
  EXPECT_FLOAT_EQ(model.angle_a[17], 0.125f);
  EXPECT_EQ(model.popup_to, 1.0f) << "the second toggle waits";
  mo::pose_car_motion_morphs(model, r.front, 500, 0, false, false, false);
  EXPECT_FLOAT_EQ(model.angle_a[17], 0.25f);
  // The waiting toggle is picked up on the frame after the motion has ended. The angle is still
  // 0.25 because the way back only starts here.
  mo::pose_car_motion_morphs(model, r.front, 16, 0, false, false, false);
  EXPECT_EQ(model.popup_to, 0.0f);
  EXPECT_FLOAT_EQ(model.angle_a[17], 0.25f);
  mo::pose_car_motion_morphs(model, r.front, 1000, 0, false, false, false);
  EXPECT_FLOAT_EQ(model.angle_a[17], 0.0f);
}

TEST_F(MorphTest, AnIdlePlayersMarkerForcesTheNextPosition) {
  mo::SteeringPoseInput in;
  in.enabled = 1;
  in.alt_pose_4 = 1;
  mo::pose_car_detail_morphs(model, r.front, 16, in);  // starts the 125 ms transition
  ASSERT_FALSE(model.morph_players[4].keys.empty());
  mo::pose_car_detail_morphs(model, r.front, 60, in);
  EXPECT_EQ(model.morph_positions[4], -1.0f);
  // 60 + 100 = 160 ms is past the 125 ms transition, so the player goes idle. The marker -1 then
  // gives way to 19, the last of the twenty keys.
  mo::pose_car_detail_morphs(model, r.front, 100, in);
  EXPECT_FLOAT_EQ(model.morph_positions[4], 19.0f);
}

}  // namespace

}  // namespace world_car_model_morph_test
