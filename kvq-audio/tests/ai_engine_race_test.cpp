#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kvq_audio/ai_engine.hpp"

namespace ai_engine_race_test {

namespace ai = kvq_audio::ai_engine;
using ai::HonkStep;

TEST(AiEngineValues, PitchRatioIsTruncatedAndHeldToTwo) {
  struct Case {
    double ratio;
    std::uint32_t want;
  };
  const Case cases[] = {{0.5, 32768}, {1.0, 65536}, {2.0, 131072}, {2.5, 131072}, {1e30, 131072},
                        {0.00001, 0},  {-0.5, 0},    {std::nan(""), 0}, {-1e30, 0},
                        {std::numeric_limits<double>::infinity(), 131072}};
  for (const Case& c : cases) EXPECT_EQ(ai::pitch_ratio(c.ratio), c.want) << c.ratio;
  EXPECT_EQ(ai::pitch_ratio_of_rpm(3000.0f, 6000.0f), 32768u);
  EXPECT_EQ(ai::pitch_ratio_of_rpm(3000.0f, 0.0f), 131072u);  // no redline: held at the top
  EXPECT_EQ(ai::pitch_ratio_of_rpm(0.0f, 0.0f), 0u);          // NaN
  EXPECT_EQ(ai::speed16_of(-2.5f), 163840u);
  EXPECT_EQ(ai::speed16_of(1.0e9f), 0x7FFFFFFFu);
  EXPECT_EQ(ai::speed16_of(std::nanf("")), 0u);
}

TEST(AiEngineValues, EngineFlagsWord) {
  const ai::AiEngineSettings s{true, 2, 64, 100, 110, 120};
  EXPECT_EQ(s.pack(), 0x786E'6440'0201u);
  EXPECT_EQ(ai::AiEngineSettings::unpack(s.pack()).spread, 64);
}

ai::Gearbox six_speed() {
  ai::Gearbox g;
  g.redline = 6000.0f;
  g.gear_slots = 8;
  g.ratio_rpm_per_mps = {300, 0, 250, 180, 130, 100, 80, 65};
  for (std::size_t k = 0; k < 8; ++k) g.mps_per_rpm[k] = 1.0f / g.ratio_rpm_per_mps[k == 1 ? 2 : k];
  g.final_drive = 55.0f;
  return g;
}

TEST(AiEngineValues, SimulatedGearOfTrafficAndCops) {
  const ai::Gearbox g = six_speed();
  // Gear k + 1 once the road speed passes gear k's top (mps_per_rpm[k] x redline).
  struct Case {
    float vx, vz, forward;
    std::uint64_t gear;
    float ratio;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 1, 0.0f},       // below 2 units/s: idle
      {0.0f, 1.5f, -1.5f, 1, 0.0f},      // reversing that slowly still idles
      {0.0f, -10.0f, -10.0f, 0, 300.0f}, // reversing
      {0.0f, 10.0f, 10.0f, 2, 250.0f},   // gear 2's top is 24
      {0.0f, 30.0f, 30.0f, 3, 180.0f},   // past 24, below 33.3
      {80.0f, 0.0f, 80.0f, 7, 65.0f},    // past gear 6's 75, below gear 7's 92.3
      {100.0f, 0.0f, 100.0f, 8, 55.0f},  // past gear 7: the final drive
      {40.0f, 40.0f, 50.0f, 5, 100.0f},  // octagonal speed 50: past gear 4's 46.2
  };
  for (const Case& c : cases) {
    const auto e = ai::simulated_engine(g, c.vx, c.vz, c.forward);
    EXPECT_EQ(e.gear, c.gear) << c.vx << " " << c.vz;
    const float speed = ai::octagonal_speed(c.vx, c.vz);
    EXPECT_FLOAT_EQ(e.rpm, speed * c.ratio);
    EXPECT_EQ(e.pitch, ai::pitch_ratio_of_rpm(speed * c.ratio, 6000.0f));
  }
  ai::Gearbox three = g;
  three.gear_slots = 3;  // only gear 2's top is compared
  EXPECT_EQ(ai::simulated_engine(three, 0.0f, 100.0f, 100.0f).gear, 3u);
  three.gear_slots = 2;
  EXPECT_EQ(ai::simulated_engine(three, 0.0f, 100.0f, 100.0f).gear, 2u);
}

// The results of a timer over ticks, "o" on, "s" stopped, "." silent.
std::string run(ai::HonkTimer& t, const std::vector<ai::HonkArming>& ticks) {
  std::string out;
  for (const auto& a : ticks) {
    ai::arm_honk_timer(t, a);
    const HonkStep r = ai::step_honk_timer(t);
    out += r == HonkStep::On ? 'o' : r == HonkStep::Stopped ? 's' : '.';
  }
  return out;
}

ai::HonkArming arming(std::uint64_t tick, std::uint32_t flags, std::uint8_t state = 0) {
  ai::HonkArming a;
  a.tick = tick;
  a.flags = flags;
  a.car_state = state;
  return a;
}

TEST(HonkTimers, AHeldHornSoundsWhileBitThreeIsSetThenStopsOnce) {
  ai::HonkTimer t;
  std::vector<ai::HonkArming> ticks;
  for (std::uint64_t k = 0; k < 4; ++k) ticks.push_back(arming(3 + 2 * k, ai::kHornHeldBit));
  for (std::uint64_t k = 4; k < 7; ++k) ticks.push_back(arming(3 + 2 * k, 0));
  EXPECT_EQ(run(t, ticks), "oooos..");
  // State 7 never presses it.
  ai::HonkTimer q;
  EXPECT_EQ(run(q, {arming(3, ai::kHornHeldBit, ai::kQuietCarState)}), ".");
}

TEST(HonkTimers, APatternBeatRunsItsFullCount) {
  ai::HonkTimer t;
  // Tick 1: ((1 - 1) >> 3) & 3 = row 0: beats of 4 ticks (3 on, then the
  // stop), 16 ticks apart, 8 times.
  std::vector<ai::HonkArming> ticks;
  for (std::uint64_t k = 0; k < 40; ++k) ticks.push_back(arming(1 + k, ai::kHornPatternBit));
  EXPECT_EQ(run(t, ticks), "ooos" + std::string(16, '.') + "ooos" + std::string(16, '.'));
  EXPECT_EQ(t.repeats, 6);
  EXPECT_EQ(ai::honk_pattern_for_tick(9).count, 2);
  EXPECT_EQ(ai::honk_pattern_for_tick(17).count, 7);
  EXPECT_EQ(ai::honk_pattern_for_tick(25).count, 1);
  EXPECT_EQ(ai::honk_pattern_for_tick(33).count, 4);
}

TEST(HonkTimers, ACarStruckInThePreviousTickHonksOnce) {
  ai::HonkTimer t;
  ai::HonkArming a = arming(101, 0);
  a.struck = true;
  a.struck_tick = 100;
  ai::HonkArming later = a;
  later.tick = 103;  // the marker names an older tick now
  EXPECT_EQ(run(t, {a, later, later}), "os.");
  EXPECT_EQ(t.count, -31);
  // A marker of another tick loads nothing.
  ai::HonkTimer u;
  EXPECT_EQ(run(u, {later}), ".");
}

TEST(HonkTimers, ACopsRaceOnlyEndsAHeldHorn) {
  ai::HonkTimer t;
  t.count = 1;
  t.period = 0;
  t.sounding = 1;
  ai::HonkArming a = arming(5, ai::kHornHeldBit | ai::kHornPatternBit);
  a.cops_race = true;
  EXPECT_EQ(run(t, {a, a}), "s.");
}

TEST(HonkTimers, TimersGrowWithTheSlotNumber) {
  ai::AiEngineSound s;
  ai::honk_timer(s, 3).count = 5;
  ASSERT_EQ(s.honk_timers.size(), 4u);
  EXPECT_EQ(s.honk_timers[0], ai::HonkTimer{});
  EXPECT_EQ(ai::honk_timer(s, 3).count, 5);
}

}  // namespace ai_engine_race_test
