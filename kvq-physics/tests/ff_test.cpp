/*
 * Checks how contacts and car state become force-feedback commands. One function turns a single
 * contact into a jolt, the other compares the car with the effects already playing and returns
 * only the commands needed to start, change or stop them. Both remember what they did in the
 * FfState they are given, so the order of calls and the tick passed last matter within a test, and
 * cases that must not affect each other build their own state.
 */
#include "kvq_physics/ff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ff_test {

using namespace kvq_physics::ff;

FfState device_state() {
  // The flag has to be set here: a default FfState has no device and gets no commands at all.
  FfState s;
  s.device = true;
  return s;
}

// In order: total, road, engine, collision and grip. The values all differ, so the level found in
// a command shows which setting it came from: 80 for road, 70 for engine, 60 for a jolt and 50 for
// the spring.
constexpr FfLevels kLevels{100, 80, 70, 60, 50};

FfCarState rolling(float speed, std::uint32_t surface) {
  FfCarState c;
  c.speed = speed;
  c.surface = surface;
  c.rpm = 3000;
  return c;
}

TEST(FfContactEffects, StrengthDurationAndLevel) {
  struct Case {
    float strength;
    bool sent;
    std::int32_t duration, level;
  };
  // Strength 0.5 is too weak to send. Level is capped at 10000 from strength 10 on, while duration
  // still grows, up to 500000; the huge strength shows that both caps hold.
  for (const Case& c : {Case{0.5f, false, 0, 0}, Case{1.0f, true, 100000, 5000}, Case{10.0f, true, 100000, 10000},
                        Case{60.0f, true, 500000, 10000}, Case{1e7f, true, 500000, 10000}}) {
    FfState s = device_state();
    const auto out = ff_contact_effects(s, 0, {0, 0, 0, -1, c.strength}, kLevels, false, 1);
    ASSERT_EQ(out.size(), c.sent ? 1u : 0u) << c.strength;
    if (!c.sent) continue;
    const FfCommand& j = out[0];
    EXPECT_EQ(j.kind, kJolt);
    EXPECT_EQ(j.slot, kCollision);
    // For strength 1 this is {5000, 100000, 0, 5000, 50000, 5000, 95000, 60}. The third word is
    // the direction, 0 for a contact along -z.
    EXPECT_EQ(j.w, (std::array<std::int32_t, 8>{c.level, c.duration, 0, c.level, c.duration / 2, c.level,
                                                 c.duration - c.level, 60}));
    // The next jolt waits for this one to end, in whole ticks: a duration of 500000 gives 64000000
    // / 900000 = 71, so tick 1 leads to tick 72.
    EXPECT_EQ(s.next_jolt, 1 + c.duration * 128 / 900000);
  }
}

TEST(FfContactEffects, HoldOffAndSilencers) {
  FfState s = device_state();
  ASSERT_EQ(ff_contact_effects(s, 0, {0, 0, 0, -1, 10}, kLevels, false, 1).size(), 1u);
  EXPECT_EQ(s.next_jolt, 15);  // 100000 * 128 / 900000 = 14
  // Tick 3 is inside the hold-off and is refused; tick 15 itself is already allowed.
  EXPECT_TRUE(ff_contact_effects(s, 0, {0, 0, 0, -1, 10}, kLevels, false, 3).empty());
  EXPECT_EQ(ff_contact_effects(s, 0, {0, 0, 0, -1, 10}, kLevels, false, 15).size(), 1u);

  FfState paused = device_state();
  EXPECT_TRUE(ff_contact_effects(paused, 0, {0, 0, 0, -1, 10}, kLevels, true, 1).empty());
  FfState none;
  EXPECT_TRUE(ff_contact_effects(none, 0, {0, 0, 0, -1, 10}, kLevels, false, 1).empty());
  FfState quiet = device_state();
  FfLevels off = kLevels;
  off.collision = 0;
  EXPECT_TRUE(ff_contact_effects(quiet, 0, {0, 0, 0, -1, 10}, off, false, 1).empty());
  // A muted contact must not start the hold-off, or the next audible one could be lost.
  EXPECT_EQ(quiet.next_jolt, 0);
  off = kLevels;
  off.total = 0;
  EXPECT_TRUE(ff_contact_effects(quiet, 0, {0, 0, 0, -1, 10}, off, false, 1).empty());

  // The hold-off sum saturates instead of wrapping.
  FfState late = device_state();
  // Two ticks short of the maximum, so adding the hold-off of 14 would overflow.
  const std::int32_t t = std::numeric_limits<std::int32_t>::max() - 2;
  ASSERT_EQ(ff_contact_effects(late, 0, {0, 0, 0, -1, 10}, kLevels, false, t).size(), 1u);
  EXPECT_EQ(late.next_jolt, std::numeric_limits<std::int32_t>::max());
}

TEST(FfContactEffects, Directions) {
  struct Case {
    float x, z;
    std::uint8_t mode;
    std::int32_t t, degrees;
  };
  // Mode 0 gives the compass angle of the contact. Mode 1 gives only 90 or 270, by the sign of x;
  // with x = 0 the tick decides, 90 at tick 1 and 270 at tick 2. The last case gives 270 at tick
  // 1, so there the side wins over the tick.
  for (const Case& c : {Case{0, -1, 0, 1, 0}, Case{1, 0, 0, 1, 90}, Case{0, 1, 0, 1, 180}, Case{-1, 0, 0, 1, 270},
                        Case{0, -1, 1, 1, 90}, Case{0, -1, 1, 2, 270}, Case{0, 1, 1, 2, 270}, Case{1, 0, 1, 2, 90},
                        Case{-0.94f, 0.34f, 1, 1, 270}}) {
    FfState s = device_state();
    s.direction_mode = c.mode;
    const auto out = ff_contact_effects(s, 0, {0, c.x, 0, c.z, 10}, kLevels, false, c.t);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].w[2], c.degrees) << c.x << " " << c.z << " mode " << int(c.mode);
  }
  // The directionless kind needs a nonzero value; NaN counts as nonzero.
  FfState s = device_state();
  // This call sends nothing and so starts no hold-off, which lets the next one use the same state
  // at the same tick.
  EXPECT_TRUE(ff_contact_effects(s, 0, {kDirectionlessContact, 1, 0, 0, 10}, kLevels, false, 1).empty());
  const auto nan = ff_contact_effects(s, std::nanf(""), {kDirectionlessContact, 1, 0, 0, 10}, kLevels, false, 1);
  ASSERT_EQ(nan.size(), 1u);
  EXPECT_EQ(nan[0].w[2], 0);
}

TEST(FfStateEffects, RoadBandsAndClasses) {
  FfState s = device_state();
  // With the other levels at 0, the engine and spring stay silent and the counts below are of road
  // commands alone.
  FfLevels road_only{100, 80, 0, 0, 0};
  // 0.8 units/s is 1.79 mph: nothing playing, nothing sent.
  EXPECT_TRUE(ff_state_effects(s, rolling(0.8f, 4), road_only, false, 0).empty());
  // 20 units/s is 44.8 mph; class 4 adds 1 Hz and 1000.
  auto out = ff_state_effects(s, rolling(20, 4), road_only, false, 2);
  ASSERT_EQ(out.size(), 1u);
  // The speed band gives 11 Hz and 4500, so class 4 makes 12 Hz and 5500; the period is 1000000 /
  // 12 = 83333 microseconds.
  EXPECT_EQ(out[0], (FfCommand{kPeriodic, kRoad, {5500, 12, 83333, 80, 0, 0, 0, 0}}));
  EXPECT_EQ(s.road_class, 4u);
  // The same band and class again: nothing new.
  EXPECT_TRUE(ff_state_effects(s, rolling(20, 4), road_only, false, 4).empty());
  // A plain class stops the effect and keeps the table values.
  out = ff_state_effects(s, rolling(20, 0), road_only, false, 6);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (FfCommand{kStop, kRoad, {}}));
  EXPECT_EQ(s.road_hz, 11u);
  EXPECT_EQ(s.road_magnitude, 4500u);
  // Slowing to walking pace stops it.
  out = ff_state_effects(s, rolling(20, 3), road_only, false, 8);
  ASSERT_EQ(out.size(), 1u);
  // Class 3 takes 1000 and 2 Hz off the same band values.
  EXPECT_EQ(out[0].w[0], 3500);
  EXPECT_EQ(out[0].w[1], 9);
  out = ff_state_effects(s, rolling(0.5f, 3), road_only, false, 10);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, kStop);
  EXPECT_EQ(s.road_hz, 0u);

  struct Wear {
    float wear;
    bool dead;
    std::uint32_t surface, cls;
  };
  // Wear changes the class of surface 5 from 5 to 7 between 45 and 60, and a dead engine gives 7
  // even on surface 0 with unworn tyres.
  for (const Wear& w : {Wear{30, false, 1, 3}, Wear{45, false, 1, 3}, Wear{45, false, 5, 5}, Wear{60, false, 5, 7},
                        Wear{0, true, 0, 7}}) {
    FfState t = device_state();
    FfCarState car = rolling(20, w.surface);
    car.tyre_wear = w.wear;
    car.engine_dead = w.dead;
    ff_state_effects(t, car, road_only, false, 0);
    EXPECT_EQ(t.road_class, w.cls) << w.wear;
  }
}

TEST(FfStateEffects, AirborneLandingAndSpringHold) {
  FfState s = device_state();
  FfCarState car = rolling(20, 4);
  car.spring_c = 12.7f;
  car.spring_a = 3.9f;
  car.spring_b = -2.5f;
  car.spring_shift = 0.5f;
  auto out = ff_state_effects(s, car, kLevels, false, 100);
  ASSERT_EQ(out.size(), 3u);  // road, spring, engine
  EXPECT_EQ(out[1], (FfCommand{kSpring, kGrip, {50, 12, 5, -10000, 10000, 0, 0, 0}}));
  EXPECT_EQ(out[2].slot, kEngine);

  car.airborne_count = 3;
  out = ff_state_effects(s, car, kLevels, false, 102);
  // The engine effect goes on in the air, so only road and spring are stopped.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (FfCommand{kStop, kRoad, {}}));
  EXPECT_EQ(out[1], (FfCommand{kStop, kGrip, {}}));
  EXPECT_TRUE(s.airborne);

  car.airborne_count = 0;
  out = ff_state_effects(s, car, kLevels, false, 104);
  ASSERT_EQ(out.size(), 3u);  // landing jolt, road, engine: the spring is held
  // Same layout as a contact jolt, with a duration of 500: half is 250, and 500 - 10000 = -9500.
  EXPECT_EQ(out[0], (FfCommand{kJolt, kCollision, {10000, 500, 315, 10000, 250, 10000, -9500, 60}}));
  EXPECT_EQ(s.spring_hold, 1);
  EXPECT_EQ(ff_state_effects(s, car, kLevels, false, 106).size(), 1u);  // engine only
  EXPECT_EQ(ff_state_effects(s, car, kLevels, false, 108).size(), 2u);  // spring again
  EXPECT_FALSE(s.airborne);

  // No usable state: the playing effects stop once.
  car.body_height = -1;
  out = ff_state_effects(s, car, kLevels, false, 110);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(ff_state_effects(s, car, kLevels, false, 112).empty());
}

TEST(FfStateEffects, Engine) {
  struct Case {
    float rpm, damage;
    std::int32_t hz, magnitude;
  };
  // Damage adds 100 to the magnitude per unit: 0.5 lifts 4720 to 4770, and 50 would lift 8000 to
  // 13000, which is capped at 10000.
  for (const Case& c : {Case{8600, 0, 32, 8000}, Case{5180, 0, 23, 4720}, Case{5180, 0.5f, 23, 4770},
                        Case{10100, 0, 36, 10000},  // a shift past 2^31 reads negative
                        Case{8600, 50, 32, 10000}, Case{3000, -100, 18, 10000}}) {
    FfState s = device_state();
    FfCarState car;
    car.rpm = c.rpm;
    car.engine_damage = c.damage;
    const auto out = ff_state_effects(s, car, {100, 0, 70, 0, 0}, false, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].w[0], c.magnitude) << c.rpm;
    EXPECT_EQ(out[0].w[1], c.hz) << c.rpm;
    EXPECT_EQ(out[0].w[2], static_cast<std::int32_t>(1000000.0 / c.hz + 0.5));
    EXPECT_EQ(out[0].w[3], 70);
  }
  // A NaN rpm gives 0 Hz, whose period saturates.
  FfState s = device_state();
  FfCarState car;
  car.rpm = std::nanf("");
  const auto out = ff_state_effects(s, car, {100, 0, 70, 0, 0}, false, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].w[1], 0);
  EXPECT_EQ(out[0].w[2], std::numeric_limits<std::int32_t>::max());
}

TEST(FfStateEffects, VolumesOff) {
  FfState s = device_state();
  FfCarState car = rolling(20, 4);
  // A total of 0 silences the effects whose own levels are up, as does the pause flag on the next
  // line.
  EXPECT_TRUE(ff_state_effects(s, car, {0, 80, 70, 60, 50}, false, 0).empty());
  EXPECT_TRUE(ff_state_effects(s, car, kLevels, true, 0).empty());
  const auto out = ff_state_effects(s, car, {100, 0, 0, 0, 0}, false, 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace ff_test
