/*
 * Checks how car contact data drives the particle emitters of a car: which are created, which
 * switch on, and where they are placed and aimed. The helpers build a small definition list and a
 * car with known wheel positions; the CarEffects tests feed these to the drive, spark, slot and
 * update calls and read the emitters back. The last test covers car_wheel_contacts, which builds
 * such a snapshot from a physics vehicle.
 */
#include "kvq_game/car_effects.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace ce = kvq_game::car_effects;
namespace tp = kvq_game::track_particles;
using tp::Vec3;

namespace {

tp::ParticleDef def(const char (&kind)[5], std::uint32_t count) {
  tp::ParticleDef d;
  d.kind = tp::four_cc(kind);
  d.count = count;
  d.lifetime = 16;
  d.on_ticks = 4;
  d.drag = 1.0f;
  d.start_size = 1.0f;
  return d;
}

ce::CarEffects effects(std::uint32_t scale = 256) {
  ce::CarEffects fx;
  // The order matters: tests refer to definitions by position, such as 2 for WTSP and 4 for RDGR.
  // Scale 256 leaves the counts as they are.
  fx.definitions = {def("SMRT", 32), def("CSPK", 16), def("WTSP", 24), def("RDDT", 32), def("RDGR", 32)};
  fx.scale = scale;
  return fx;
}

// A car going forward along z at `speed` with every wheel on one zone.
ce::CarContactSnapshot moving(std::uint32_t zone, float slip, float speed) {
  ce::CarContactSnapshot c;
  for (std::size_t i = 0; i < 4; ++i) {
    // Wheel i sits at x = i, so the x of an emitter tells which wheel feeds it.
    c.wheels[i] = {zone, slip, {static_cast<float>(i), 0.0f, 10.0f}};
  }
  c.position = {1.5f, 0.5f, 10.0f};
  c.velocity = {0.0f, 0.0f, speed};
  c.forward = {0.0f, 0.0f, 1.0f};
  c.forward_speed = speed;
  return c;
}

std::vector<std::size_t> active_slots(const ce::CarEffects& fx, std::size_t car) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < ce::kSlotEmitters; ++i) {
    if (fx.slots[car].emitters[i] && fx.slots[car].emitters[i]->active != 0) out.push_back(i);
  }
  return out;
}

// Four units ahead of the car that moving builds, which gives the squared distance of 16 checked
// below.
constexpr Vec3 kViewer{1.5f, 0.5f, 14.0f};

}  // namespace

TEST(CarEffects, ScaleZeroChangesNothingAndMakesNoSlot) {
  auto fx = effects(0);
  ce::car_effects_drive(fx, 3, moving(1, 0.9f, 20.0f), kViewer, false, true);
  ce::car_sparks(fx, 3, {1, 1, 1}, {1, 0, 0}, {}, kViewer);
  EXPECT_TRUE(fx.slots.empty());
}

TEST(CarEffects, AFarCarIndexCreatesTheSlotsBetween) {
  auto fx = effects(100);
  fx.definitions.erase(fx.definitions.begin() + 1);  // no sparks definition
  // Asking for car 4 makes slots 0 to 4; slot 2 is inspected because no call names it.
  ce::ensure_car_slots(fx, 4);
  ASSERT_EQ(fx.slots.size(), 5u);
  const auto& slot = fx.slots[2];
  EXPECT_EQ(slot.touched, 0);
  EXPECT_FALSE(slot.emitters[ce::kSparksSlot].has_value());
  ASSERT_TRUE(slot.emitters[0].has_value());
  const auto& smoke = *slot.emitters[0];
  EXPECT_EQ(smoke.kind, tp::four_cc("SMRT"));
  // The exact quotient is 12.5 and the limit comes out as 12. The 16 in the rate is the lifetime
  // set by def.
  EXPECT_EQ(smoke.limit, 12u);              // 32 x 100 / 256
  EXPECT_FLOAT_EQ(smoke.rate, 12.0f / 16);  // from the limit, not the count
  EXPECT_EQ(smoke.active, 0);
  ASSERT_TRUE(slot.emitters[9].has_value());
  EXPECT_EQ(slot.emitters[9]->kind, tp::four_cc("RDDT"));
  EXPECT_EQ(slot.emitters[9]->slot, 9u);
  EXPECT_EQ(slot.emitters[5]->kind, tp::four_cc("WTSP"));
}

TEST(CarEffects, SurfaceSlipAndWetnessChooseTheEmitters) {
  // Slots 0 to 3 are smoke, 5 and 6 rear spray, 7 to 10 dirt. Rows straddle the limits: slip 0.5
  // against 0.49, speed 8 against 7.5. The wet rows have slip 0.9 yet expect no smoke.
  struct Case {
    const char* what;
    std::uint32_t zone;
    float slip, speed;
    bool wet;
    std::vector<std::size_t> active;
  } cases[] = {
      {"slip 0.5 on dry zone 1 smokes", 1, 0.5f, 10.0f, false, {0, 1, 2, 3}},
      {"slip below 0.5 does not", 1, 0.49f, 10.0f, false, {}},
      {"zone 3 at speed 0 throws no dirt", 3, 0.3f, 0.0f, false, {}},
      {"zone 3 moving throws dirt", 3, 0.3f, 1.0f, false, {7, 8, 9, 10}},
      {"wet zone 1 sprays from the rear only", 1, 0.9f, 8.0f, true, {5, 6}},
      {"wet zone 1 slow does not spray", 1, 0.9f, 7.5f, true, {}},
  };
  for (const auto& c : cases) {
    auto fx = effects();
    ce::car_effects_drive(fx, 0, moving(c.zone, c.slip, c.speed), kViewer, c.wet, true);
    EXPECT_EQ(active_slots(fx, 0), c.active) << c.what;
    // The slot counts as touched even when no emitter switched on.
    EXPECT_EQ(fx.slots[0].touched, 1) << c.what;
  }
}

TEST(CarEffects, DrivenEmittersTakeTheirPlaceAndAxes) {
  auto fx = effects();
  ce::car_effects_drive(fx, 0, moving(1, 0.5f, 10.0f), kViewer, false, true);
  // Emitter 2 follows wheel 2, hence x = 2, and its strength equals the slip passed in.
  const auto& smoke = *fx.slots[0].emitters[2];
  EXPECT_EQ(smoke.position, (Vec3{2, 0, 10}));
  EXPECT_FLOAT_EQ(smoke.strength, 0.5f);
  EXPECT_FLOAT_EQ(smoke.distance_sq, 16.0f);
  EXPECT_EQ(smoke.axis_2, (Vec3{0, 0.8f, 10}));

  ce::car_effects_drive(fx, 0, moving(3, 0.4f, 2.0f), kViewer, false, true);
  const auto& gravel = *fx.slots[0].emitters[7];
  EXPECT_EQ(gravel.kind, tp::four_cc("RDGR"));
  EXPECT_EQ(gravel.definition, 4u);
  EXPECT_EQ(gravel.position, (Vec3{0, 0, 9}));  // one forward length behind
  // The z part is the car's speed less 3.66, here -1.66, so the gravel flies backwards.
  EXPECT_EQ(gravel.axis_2, (Vec3{0, 6.32f, 2.0f - 3.66f}));

  auto wet = effects();
  ce::car_effects_drive(wet, 0, moving(1, 0.0f, 22.5f), kViewer, true, true);
  const auto& spray = *wet.slots[0].emitters[6];
  // Slip is 0 here, so the full strength has to come from the speed.
  EXPECT_FLOAT_EQ(spray.strength, 1.0f);
  EXPECT_EQ(spray.position, (Vec3{3, 0, 10 - 1.14f}));
  EXPECT_EQ(spray.axis_2, (Vec3{0, 4.35f + 0.05f * 22.5f, 22.5f - 2.0f}));
  // Speed 15 is enough for spray, as 8 already is in the table above, so the last argument alone
  // turns it off.
  ce::car_effects_drive(wet, 0, moving(1, 0.0f, 15.0f), kViewer, true, false);
  EXPECT_EQ(wet.slots[0].emitters[6]->active, 0);  // spray not allowed
}

TEST(CarEffects, ZoneSixSwitchesDirtToSprayKeepingParticlesOnlyAtEqualCounts) {
  // The dirt definitions hold 32, so 32 is the equal case and 24 the one where the stored particle
  // is dropped.
  for (const std::uint32_t spray_count : {24u, 32u}) {
    auto fx = effects();
    fx.definitions[2].count = spray_count;
    ce::car_effects_drive(fx, 0, moving(2, 0.9f, 5.0f), kViewer, false, true);
    auto& dirt = *fx.slots[0].emitters[8];
    dirt.particles.push_back({});
    ce::car_effects_drive(fx, 0, moving(6, 0.9f, 5.0f), kViewer, false, true);
    EXPECT_EQ(dirt.kind, tp::four_cc("WTSP"));
    EXPECT_EQ(dirt.definition, 2u);
    EXPECT_EQ(dirt.limit, spray_count);
    EXPECT_EQ(dirt.particles.size(), spray_count == 32 ? 1u : 0u) << spray_count;
  }
}

TEST(CarEffects, SparkAxesAndTheirFallbacks) {
  // Straight up, y x v is zero. Tilting y to (e, 1, 0) gives (0, 0, 2e) for v = (0, 2, 0), and
  // crossing that with v gives (-4e, 0, 0), which points along the expected -x.
  struct Case {
    Vec3 v;
    Vec3 axis;
  } cases[] = {
      {{1, 0, 0}, {0, -1, 0}},  // (y x v) x v
      {{0, 2, 0}, {-1, 0, 0}},  // straight up: nudged along x
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto fx = effects();
    ce::car_sparks(fx, 1, {5, 1, 5}, c.v, {4, 0, 4}, {5, 1, 8});
    ASSERT_EQ(fx.slots.size(), 2u);
    const auto& e = *fx.slots[1].emitters[ce::kSparksSlot];
    // Relative to the car: (5, 1, 5) less (4, 0, 4). The squared distance of 9 below is taken
    // between world points, from (5, 1, 5) to (5, 1, 8).
    EXPECT_EQ(e.position, (Vec3{1, 1, 1}));
    EXPECT_EQ(e.axis_2, (Vec3{-0.1f * c.v.x, -0.1f * c.v.y, -0.1f * c.v.z}));
    EXPECT_NEAR(e.axis_1.x, c.axis.x, 1e-6f);
    EXPECT_NEAR(e.axis_1.y, c.axis.y, 1e-6f);
    EXPECT_NEAR(e.axis_1.z, c.axis.z, 1e-6f);
    EXPECT_EQ(e.axis_1, e.axis_3);
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(e.car_relative, 1);
    EXPECT_FLOAT_EQ(e.distance_sq, 9.0f);
  }
}

TEST(CarEffects, TouchedSlotsRunOnceAndAreCleared) {
  auto fx = effects();
  ce::car_effects_drive(fx, 1, moving(1, 0.9f, 10.0f), kViewer, false, true);
  ce::ensure_car_slots(fx, 2);
  std::uint32_t random = tp::kEffectsSeed;
  ce::update_car_effects(fx, random, 200.0f);
  EXPECT_EQ(fx.slots[1].touched, 0);
  EXPECT_FALSE(fx.slots[1].emitters[0]->particles.empty());
  EXPECT_EQ(fx.slots[1].emitters[0]->tick, 1u);
  // Slot 0 exists because car 1 was driven, but it was never touched, so its tick stays at 0.
  EXPECT_EQ(fx.slots[0].emitters[0]->tick, 0u);
}

TEST(CarWheelContacts, ZonesContactPointsAndForwardSpeed) {
  kvq_physics::vehicle::Vehicle car;
  car.ride_height = 0.25f;
  car.position = {1, 2, 3};
  car.velocity = {3, 0, 4};
  car.orientation = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // forward along +x
  for (std::size_t i = 0; i < 4; ++i) {
    // The upper hex digits must be stripped: 0x1233 has to come back as zone 3.
    car.wheels[i].zone = 0x1230u + static_cast<std::uint32_t>(i);
    car.wheels[i].slip = 0.1f * static_cast<float>(i);
    car.wheels[i].world_pos = {static_cast<float>(i), 1.0f, 0.0f};
  }
  const auto c = ce::car_wheel_contacts(car);
  EXPECT_EQ(c.wheels[3].zone, 3u);
  EXPECT_FLOAT_EQ(c.wheels[3].slip, 0.3f);
  // Wheel height 1.0 less the ride height 0.25.
  EXPECT_EQ(c.wheels[2].point, (Vec3{2, 0.75f, 0}));
  EXPECT_EQ(c.forward, (Vec3{1, 0, 0}));
  // Velocity (3, 0, 4) projected on forward gives 3, not its length of 5.
  EXPECT_FLOAT_EQ(c.forward_speed, 3.0f);
  EXPECT_EQ(c.position, car.position);
}
