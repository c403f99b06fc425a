/*
 * Checks how car specs are built from a physics entry and then changed by set-ups, upgrade parts
 * and cheat codes. Each test starts from the plausible car, applies a change and compares the
 * result with a copy taken before it or with a formula worked out by hand. Unusable input must
 * still leave usable specs: the build returns an error that names a field, while a bad part or
 * set-up is dropped whole with a warning. specs_all_finite is the shared check for this, run after
 * good and bad input alike.
 */
#include "kvq_physics/car_specs.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/log_capture.hpp"

using kvq_testkit::LogCapture;

namespace {

using namespace kvq_physics::specs;
namespace tk = kvq_testkit::physics;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

CarSpecs base_specs() { return build_car_specs(tk::plausible_car().physics, false).value(); }

// The list is written by hand, so a field added to CarSpecs goes unchecked until it is named here.
// One NaN or infinity is enough to fail.
bool specs_all_finite(const CarSpecs& s) {
  const float scalars[] = {s.mass,         s.wheelbase,      s.efficiency,      s.front_drive,   s.final_drive,
                           s.top_speed,    s.redline,        s.engine_brake,    s.front_weight,  s.grip,
                           s.weight_transfer, s.max_steer,   s.steer_offset,    s.brake_decel,   s.front_brake,
                           s.downforce_front, s.downforce_rear, s.transfer_div, s.lateral_div,   s.circumference,
                           s.tyre_width_mm, s.drag,          s.yaw_lever,       s.inv_yaw_lever, s.inv_grip,
                           s.pitch_ret,    s.roll_ret,       s.probe_offset,    s.bump_travel,   s.dive_gain,
                           s.roll_gain,    s.pitch_clamp,    s.roll_clamp};
  for (float v : scalars) {
    if (!std::isfinite(v)) return false;
  }
  for (const auto* table : {&s.gear_ratio, &s.ratio_rpm_per_mps, &s.mps_per_rpm, &s.accel_per_torque}) {
    for (float v : *table) {
      if (!std::isfinite(v)) return false;
    }
  }
  for (float v : s.torque) {
    if (!std::isfinite(v)) return false;
  }
  // Reverse and neutral take slots 0 and 1, so a count below 2 would leave them out; 8 is the
  // ceiling that the seven-gear cases below run into.
  return s.gear_slots >= 2 && s.gear_slots <= 8 && s.handling_class <= 2;
}

TEST(Specs, BuildFromPhysicsData) {
  const CarSpecs s = build_car_specs(tk::plausible_car().physics, true).value();
  EXPECT_EQ(s.name, "Coupe GT");
  EXPECT_EQ(s.gear_slots, 7u);
  EXPECT_EQ(s.handling_class, 2u);
  EXPECT_FLOAT_EQ(s.wheelbase, 2.55f);
  EXPECT_FLOAT_EQ(s.top_speed, 155.0f * 0.4464286f);
  // The 17 in rim is 431.8 mm and two sidewalls of 45 percent of 225 mm add 202.5 mm. The factor
  // is pi / 1000, so a diameter of 634.3 mm gives about 1.993 m.
  EXPECT_FLOAT_EQ(s.circumference, (17.0f * 25.4f + 225.0f * 45.0f * 0.02f) * 0.0031416f);
  EXPECT_FLOAT_EQ(s.yaw_lever, 2.55f * 3.2f);
  EXPECT_FLOAT_EQ(s.gear_ratio[0], -3.2f);
  // Forward gears start at slot 2. Neutral's ratio of 0 gives no road speed per engine turn, so
  // its mps_per_rpm holds a plain 0.1 instead of a derived value.
  EXPECT_EQ(s.gear_ratio[1], 0.0f);
  EXPECT_EQ(s.mps_per_rpm[1], 0.1f);
  EXPECT_EQ(s.mps_per_rpm[7], 0.1f);   // the unused slot keeps its start value
  EXPECT_EQ(s.accel_per_torque[7], 0.0f);
  EXPECT_GT(s.drag, 0.0f);
  ASSERT_EQ(s.parts.size(), 6u);
  EXPECT_EQ(s.parts[4].kind, 6);
  EXPECT_EQ(s.parts[4].mask, (std::array<bool, 10>{true, true, true, false, true, true, true}));
  EXPECT_TRUE(specs_all_finite(s));
}

TEST(Specs, BuildRefusesValuesTheStepCannotUse) {
  // The expected name is that of the spec value that fails, not of the input changed:
  // forward_gears = 7 is refused as gear_slots, and zero rim and tyre width together as
  // circumference. A top speed of 1e-20 is positive and finite, so it passes as top_speed and is
  // caught in the drag.
  const struct {
    std::function<void(CarPhysicsEntry&)> change;
    const char* field;
  } cases[] = {
      {[](CarPhysicsEntry& e) { e.mass = 0.0f; }, "mass"},
      {[](CarPhysicsEntry& e) { e.grip = 0.0f; }, "grip"},
      {[](CarPhysicsEntry& e) { e.wheelbase_mm = kNan; }, "wheelbase"},
      {[](CarPhysicsEntry& e) { e.forward_gears = 7; }, "gear_slots"},
      {[](CarPhysicsEntry& e) { e.engine[0] = -1.0f; }, "redline"},
      {[](CarPhysicsEntry& e) { e.top_speed_mph = 0.0f; }, "top_speed"},
      {[](CarPhysicsEntry& e) { e.rim_diameter_in = e.tyre_width_mm = 0.0f; }, "circumference"},
      {[](CarPhysicsEntry& e) { e.transfer_div = 0.0f; }, "transfer_div"},
      {[](CarPhysicsEntry& e) { e.lateral_div = std::numeric_limits<float>::infinity(); }, "lateral_div"},
      {[](CarPhysicsEntry& e) { e.engine[5] = kNan; }, "torque"},
      {[](CarPhysicsEntry& e) { e.top_speed_mph = 1e-20f; }, "drag"},
  };
  for (const auto& c : cases) {
    CarPhysicsEntry e = tk::plausible_car().physics;
    c.change(e);
    const auto r = build_car_specs(e, false);
    // ASSERT and not EXPECT, because error() may not be read from a successful result.
    ASSERT_FALSE(r) << c.field;
    EXPECT_EQ(r.error().field, c.field);
    EXPECT_EQ(r.error().message().rfind(std::string("car Coupe GT: ") + c.field, 0), 0u) << r.error().message();
  }
}

TEST(Specs, NeutralSetupKeepsTheCar) {
  const CarSpecs before = base_specs();
  CarSpecs s = before;
  apply_car_setup(s, CarSetup{}, true);
  EXPECT_EQ(s.applied_setup, CarSetup{});
  EXPECT_EQ(s.top_speed, before.top_speed);
  EXPECT_EQ(s.front_weight, before.front_weight);
  EXPECT_EQ(s.downforce_front, before.downforce_front);
  EXPECT_EQ(s.downforce_rear, before.downforce_rear);
  EXPECT_EQ(s.front_brake, before.front_brake);
  EXPECT_EQ(s.gear_ratio, before.gear_ratio);
  EXPECT_EQ(s.final_drive, before.final_drive);
  EXPECT_EQ(s.probe_offset, 0.0f);
  // Even a neutral set-up rescales roll_gain and grip by transfer_div. With transfer_div 2,
  // roll_gain is divided by 1.5 and grip multiplied by 1.1; with 1 both factors are 1.
  EXPECT_FLOAT_EQ(s.roll_gain, before.roll_gain / ((before.transfer_div + 1.0f) * 0.5f));
  EXPECT_FLOAT_EQ(s.grip, before.grip * (9.0f + before.transfer_div) * 0.1f);
}

TEST(Specs, BrakeBiasMovesInWholeHundredths) {
  const CarSpecs before = base_specs();
  CarSpecs s = before;
  CarSetup setup;
  setup.brakebias = 60.0f;
  apply_car_setup(s, setup, true);
  // 60 percent is cut to a 16-bit fraction: 0.6 x 65536 = 39321.6 becomes 39321, or 0.599991. Half
  // its distance from 0.5 is 0.0499954, which is why the result lies just under 0.05.
  const float moved = s.front_brake - before.front_brake;
  EXPECT_LT(moved, 0.05f);
  EXPECT_NEAR(moved, 0.05f, 1e-5f);
  EXPECT_NEAR(moved, (39321.0f / 65536.0f - 0.5f) * 0.5f, 1e-7f);
}

TEST(Specs, EnginePartReplacesTheCurve) {
  tk::PlausibleCar car = tk::plausible_car();
  CarSpecs s = base_specs();
  const float top_before = s.top_speed;
  const float mass_before = s.mass;
  const PhysicsPartEntry engine = car.parts[0];
  const float grip_ratio = apply_car_parts(s, std::span(&engine, 1), "CPE");
  EXPECT_EQ(grip_ratio, 1.0f);
  EXPECT_EQ(s.torque, engine.torque);
  EXPECT_FLOAT_EQ(s.mass, mass_before + 10.0f);
  // A quarter of the gain reaches the top speed: (1.1 + 3) / 4 = 1.025, so a ratio of 1.1 adds 2.5
  // percent. A ratio of 1 changes nothing, which the flat curve in the last test relies on.
  EXPECT_FLOAT_EQ(s.top_speed, top_before * (1.1f + 3.0f) * 0.25f);
  EXPECT_EQ(s.applied_part_ids, (std::vector<std::uint16_t>{101}));
}

TEST(Specs, StockPartsAndExcludedModels) {
  tk::PlausibleCar car = tk::plausible_car();
  CarSpecs s = base_specs();
  const float grip_ratio = apply_car_parts(s, car.parts, car.entry.model_code);
  EXPECT_EQ(s.gear_slots, 8u);
  EXPECT_FLOAT_EQ(s.final_drive, 3.9f);
  EXPECT_EQ(s.shift_ticks, 10u);
  EXPECT_EQ(s.handling_class, 1u);
  EXPECT_GT(grip_ratio, 1.0f);
  EXPECT_TRUE(specs_all_finite(s));

  // The first entry does not match and must be passed over. For the matching model the parts
  // change neither mass nor gear_slots, yet their ids are still recorded, so applied_part_ids does
  // not prove that a part had an effect.
  const ExcludedModel excluded[] = {{"XYZ", false}, {"CPE", true}};
  CarSpecs held = base_specs();
  const CarSpecs before = held;
  EXPECT_EQ(apply_car_parts(held, car.parts, "CPE", excluded), 1.0f);
  EXPECT_EQ(held.front_weight, 0.4675f);
  EXPECT_EQ(held.gear_slots, before.gear_slots);
  EXPECT_EQ(held.mass, before.mass);
  EXPECT_EQ(held.applied_part_ids, (std::vector<std::uint16_t>{101, 201, 301, 901}));
}

TEST(Specs, ResolveInstalledParts) {
  const tk::PlausibleCar car = tk::plausible_car();
  // 555 matches no part and drops out without an error, so the result can be shorter than the ids.
  // The parts follow the order of the ids, 201 before 101.
  const std::uint16_t ids[] = {201, 555, 101};
  const auto parts = resolve_installed_parts(ids, car.parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].kind, 2);
  EXPECT_EQ(parts[1].kind, 1);
  EXPECT_FLOAT_EQ(parts[1].scale, 1.4f);
  EXPECT_EQ(parts[1].state, 1.0f);
  EXPECT_EQ(parts[1].carried, 1.0f);
  EXPECT_EQ(parts[1].mask, (std::array<bool, 10>{false, false, false, false, true, true, true}));
  const std::uint16_t none[] = {7};
  EXPECT_TRUE(resolve_installed_parts(none, car.parts).empty());
}

TEST(Specs, CheatCodeTuningRunsOnce) {
  const CarSpecs before = base_specs();
  CarSpecs s = before;
  apply_cheat_code_tuning(s, kCheatCodeAccel, false);
  EXPECT_TRUE(s.driver_cheat);
  EXPECT_FLOAT_EQ(s.grip, before.grip * 1.2f);
  EXPECT_FLOAT_EQ(s.accel_per_torque[2], before.accel_per_torque[2] * (8.0f / 7.0f));
  EXPECT_EQ(s.accel_per_torque[7], before.accel_per_torque[7]);  // beyond the used slots
  EXPECT_FLOAT_EQ(s.inv_grip, 1.0f / s.grip);
  const CarSpecs once = s;
  // driver_cheat is already set, so this second code must do nothing; otherwise grip would be
  // multiplied twice.
  apply_cheat_code_tuning(s, kCheatCodeGrip, true);
  EXPECT_EQ(s.grip, once.grip);

  CarSpecs other = before;
  // Neither name sets driver_cheat, so they do not use up the single tuning: the grip code still
  // works afterwards, and from the unchanged grip.
  apply_cheat_code_tuning(other, "Driver", true);
  apply_cheat_code_tuning(other, "LIMPE", true);
  EXPECT_FALSE(other.driver_cheat);
  apply_cheat_code_tuning(other, kCheatCodeGrip, true);
  EXPECT_FLOAT_EQ(other.grip, before.grip * 1.5f);
  EXPECT_FLOAT_EQ(other.roll_gain, before.roll_gain * 1.33f);
}

PhysicsPartEntry part(std::uint16_t kind, float level, const char* name = "Part") {
  PhysicsPartEntry p;
  p.part_id = 900;
  p.kind = kind;
  p.name = name;
  p.level = level;
  return p;
}

TEST(Specs, DegenerateChangesAreSkippedWithAWarning) {
  PhysicsPartEntry slow = part(7, 0.0f);
  slow.top_speed_pct = -100.0f;
  PhysicsPartEntry gears = part(3, 3.5f, "Gear Box");
  // Seven forward gears need nine slots with reverse and neutral, one more than the limit of
  // eight.
  gears.gear_count = 7;
  gears.gear_ratios = {-3, 0, 3, 2, 1.5f, 1.2f, 1, 0.8f};
  PhysicsPartEntry tyres = part(9, 1.0f);
  tyres.tyre_class = 7;
  PhysicsPartEntry heavy = part(7, 0.0f);
  heavy.mass_change = -1350.0f;
  PhysicsPartEntry tail = part(3, 0.0f);
  tail.shift_ticks = -100;  // clamps at 0 ticks, no warning
  const struct {
    const char* what;
    PhysicsPartEntry part;
    int warnings;
  } parts[] = {
      {"level -3 weight transfer", part(4, -3.0f), 1}, {"level -3 grip", part(8, -3.0f), 1},
      {"level -4 body returns", part(5, -4.0f), 1},    {"level -4 weight transfer", part(4, -4.0f), 1},
      {"top speed -100", slow, 1},                      {"seven-gear Gear Box", gears, 1},
      {"tyre class 7", tyres, 1},                       {"mass to 0", heavy, 1},
      {"shift change below 0", tail, 0},
  };
  for (const auto& c : parts) {
    CarSpecs s = base_specs();
    const CarSpecs before = s;
    // Made after the specs are built, and anew for each part, so the count covers this one call.
    LogCapture log;
    const float ratio = apply_car_parts(s, std::span(&c.part, 1), "CPE");
    EXPECT_EQ(static_cast<int>(log.count("WARN")), c.warnings) << c.what;
    EXPECT_TRUE(std::isfinite(ratio)) << c.what;
    EXPECT_TRUE(specs_all_finite(s)) << c.what;
    // A warning means the part was dropped whole, not clamped or half applied. The shift change
    // gives no warning and is applied, so it is not compared here.
    if (c.warnings != 0) {
      EXPECT_EQ(s.mass, before.mass) << c.what;
      EXPECT_EQ(s.grip, before.grip) << c.what;
      EXPECT_EQ(s.gear_slots, before.gear_slots) << c.what;
      EXPECT_EQ(s.top_speed, before.top_speed) << c.what;
    }
  }

  CarSetup flat;
  flat.fronttirepressure = flat.reartirepressure = 0.0f;
  CarSetup broken;
  broken.suspensiontravel = -1000.0f;  // travel + 1 = 0
  CarSetup nan_wing;
  nan_wing.frontdownforce = kNan;
  for (const CarSetup& setup : {flat, broken, nan_wing}) {
    CarSpecs s = base_specs();
    const CarSpecs before = s;
    LogCapture log;
    apply_car_setup(s, setup, false);
    // The first set-up has two flat tyres, yet one message is expected: a set-up is refused once,
    // as a whole, and applied_setup stays empty.
    EXPECT_EQ(log.count("set-up skipped"), 1u);
    EXPECT_FALSE(s.applied_setup);
    EXPECT_EQ(s.grip, before.grip);
    EXPECT_TRUE(specs_all_finite(s));
  }

  // A flat torque curve: the peak ratio counts as 1.
  CarPhysicsEntry flat_engine = tk::plausible_car().physics;
  // Entry 0 is the redline and must stay usable, or the build would refuse the car. With no torque
  // left there is no old peak to divide by.
  for (std::size_t i = 2; i < 22; ++i) flat_engine.engine[i] = 0.0f;
  flat_engine.torque_10000 = 0.0f;
  CarSpecs s = build_car_specs(flat_engine, false).value();
  EXPECT_EQ(s.drag, 0.0f);
  PhysicsPartEntry boost = part(1, 0.0f, "Turbo");
  boost.torque.fill(100.0f);
  const float top = s.top_speed;
  apply_car_parts(s, std::span(&boost, 1), "CPE");
  EXPECT_EQ(s.top_speed, top);
  EXPECT_EQ(s.induction, 1u);
  EXPECT_FLOAT_EQ(s.torque[3], 67.0f);
  EXPECT_TRUE(specs_all_finite(s));
}

}  // namespace
