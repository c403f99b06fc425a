/*
 * Pins exact results of the mixer's arithmetic: pitch ratios, random draws, the voice budget, loop
 * positions and sample interpolation. The tests build voices, patches and views by hand and call
 * the functions directly, without a running mixer. Pitch ratios are fixed point with 4096 as
 * unchanged speed, and sample fractions are 16 bits wide, so 0x8000 is one half.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "mixer_fixture.hpp"

namespace numerics_tests {

namespace km = kvq_audio::mixer;
namespace kv = kvq_audio::mixer::voice;

// The pinned entries match 256 * (2^(i/256) - 1) rounded up: at 128 the formula gives 106.04 and
// the table holds 107. Rounding to nearest would change the pitch ratios expected below.
TEST(OctaveTable, PinnedEntries) {
  const auto& t = kv::octave_fraction_table();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  EXPECT_EQ(t[2], 2);
  EXPECT_EQ(t[128], 107);
  EXPECT_EQ(t[255], 255);
}

TEST(PitchStepRatio, OctavesBendAndSaturation) {
  struct Case {
    std::int16_t cents;
    std::uint8_t bend;
    std::int32_t bend_range;
    std::uint16_t pitch;
    std::uint32_t ratio;
  };
  // The ratios follow from splitting the cents into whole octaves, rounded down, and a rest in
  // 1/256 octave that picks a table entry. For bend 127 the 1181 cents give index 251 with entry
  // 250, so 4096 * (256 + 250) / 256 = 8096. For -1 cent the rest is 1199, index 255 with entry
  // 255: 4096 * 511 / 256 = 8176, halved for the octave down to 4088.
  const Case cases[] = {
      {1200, 64, 0, 4096, 8192},
      {-1200, 64, 0, 4096, 2048},
      {0, 64, 1200, 3000, 3000},    // bend 64 is no bend
      {0, 127, 1200, 4096, 8096},   // (63 * 1200) >> 6 = 1181 cents: 251/256 octave
      {0, 0, 1200, 4096, 2048},     // -1200 cents
      {-1, 64, 0, 4096, 4088},      // 511/512 of an octave step below
      {2400, 64, 0, 4096, 16384},
      // Four octaves up the ratio no longer fits 16 bits: it holds at 0xFFFF
      // instead of wrapping to 0 (and a shift of 40 octaves stays defined).
      {4800, 64, 0, 4096, 65535},
      {32767, 64, 0, 4096, 65535},
      {-32768, 64, 0, 4096, 0},
  };
  for (const Case& c : cases) {
    kv::Voice v;
    km::patch::Patch p;
    p.bend_range = c.bend_range;
    v.patch = std::make_shared<const km::patch::Patch>(p);
    v.cents_offset = c.cents;
    v.bend = c.bend;
    v.pitch = c.pitch;
    EXPECT_EQ(kv::pitch_step_ratio(v), c.ratio) << c.cents << " " << int(c.bend);
  }
}

TEST(PitchStepRatio, PitchTableAtTheCursorAndPastIt) {
  km::patch::Patch p;
  p.regions.resize(1);
  p.regions[0].table_depth = 64 * 12;  // 12 cents per table step
  p.modulations.resize(1);
  // A table byte counts steps from 64, so the first entry leaves the pitch alone.
  p.modulations[0].table_b = std::vector<std::uint8_t>{64, 127, 200};
  kv::Voice v;
  v.patch = std::make_shared<const km::patch::Patch>(p);
  v.pitch_cursor = 0;
  EXPECT_EQ(kv::pitch_step_ratio(v), 4096u);
  v.pitch_cursor = 1;  // +63 steps = 756 cents
  // 756 cents are index 161 with entry 140: 4096 * 396 / 256 = 6336.
  EXPECT_EQ(kv::pitch_step_ratio(v), 6336u);
  v.pitch_cursor = 2;  // 200 is -56 as a signed byte: -120 steps, -1440 cents
  EXPECT_EQ(kv::pitch_step_ratio(v), 1780u);
  v.pitch_cursor = 3;  // past the table: -64 steps = -768 cents
  // -768 cents are one octave down and 432 up, index 92 with entry 73: 4096 * 329 / 256 = 5264,
  // halved to 2632.
  EXPECT_EQ(kv::pitch_step_ratio(v), 2632u);
}

TEST(Randomiser, FirstDrawAndTheCarryOfTheCounterWord) {
  kv::Randomiser r;
  // A default Randomiser starts from a fixed state, so its sequence is repeatable; the tests below
  // replay it with a second one.
  EXPECT_EQ(r.next(), 0x559A51EDu);
  EXPECT_EQ(r.w[5], 0x6FDF3B65u);
  kv::Randomiser c;
  // With the last word at its maximum, one draw must wrap it to 0, which needs unsigned 32-bit
  // arithmetic.
  c.w = {0, 0, 0, 0, 1, 0xFFFFFFFFu};
  EXPECT_EQ(c.next(), 1u);
  EXPECT_EQ(c.w, (std::array<std::uint32_t, 6>{1, 1, 1, 1, 1, 0}));
}

TEST(Randomiser, NegativeRangesStillDraw) {
  km::patch::PatchRegion z;
  z.velocity_base = 90;
  z.velocity_range = -5;
  kv::Randomiser r;
  const auto before = r.w;
  // The negative range leaves the value at its base yet uses up a draw, while a range of 0 uses
  // none. The difference matters because later values come from the same sequence.
  EXPECT_EQ(kv::random_zone_value(r, z), 90);
  EXPECT_NE(r.w, before);
  z.velocity_range = 0;
  const auto held = r.w;
  EXPECT_EQ(kv::random_zone_value(r, z), 90);
  EXPECT_EQ(r.w, held);
  // Offsets run from -range to range - 1.
  EXPECT_EQ(kv::ranged_offset(10, -16384), -10);
  // 10 * 16383 / 16384 is 9.9994 and drops to 9, so the upper end is never reached.
  EXPECT_EQ(kv::ranged_offset(10, 16383), 9);
}

TEST(Randomiser, VoiceParamsDrawOnlyWhereTheZoneAsks) {
  km::patch::PatchRegion z;  // no ranges, no picks
  kv::Randomiser r;
  const auto before = r.w;
  const kv::VoiceParams p = kv::random_voice_params(r, z, 100, 7, 33);
  EXPECT_EQ(r.w, before);
  EXPECT_EQ(p.pitch, 7);
  EXPECT_EQ(p.level, 100);  // 100 * 127 / 127
  EXPECT_EQ(p.passthrough, 33);
  EXPECT_EQ(p.pick1, 0);
  z.pick1_count = 3;
  z.pick2 = true;
  z.pick2_count = 5;
  z.level_base = 64;
  const kv::VoiceParams q = kv::random_voice_params(r, z, 127, 0, 0);
  EXPECT_EQ(q.level, 64);
  // The first call drew nothing, so a fresh generator is level with r before the second call.
  // Matching both picks also pins their order: pick1 takes the first draw and pick2 the next.
  kv::Randomiser again;
  EXPECT_EQ(q.pick1, again.next() % 3);
  EXPECT_EQ(q.pick2, again.next() % 5);
  EXPECT_EQ(r.w, again.w);
}

TEST(StealPlan, FullBudgetOfUnstealableVoicesRefusesWithNoVictims) {
  std::vector<km::budget::BudgetEntry> e(24, {1, 101, 0});
  std::vector<std::uint32_t> cand, steal;
  EXPECT_FALSE(km::budget::plan_voice_steal(e, 24, 1, cand, steal));
  // A refused start must not name victims, or voices would be stopped for a sound that does not
  // begin.
  EXPECT_TRUE(steal.empty());
}

TEST(VoicePosition, ALoopEndPastTheSampleLoopsOverTheWholeSample) {
  km::patch::Patch p;
  p.samples.assign(100, 0);
  p.has_loop = 1;
  p.loop_start = 10;
  p.loop_end = 150;
  kv::Voice v;
  v.patch = std::make_shared<const km::patch::Patch>(p);
  v.loop = true;
  v.position = 130;
  v.fraction = 0x8000;
  // The loop becomes [0, 100), so 130 wraps to 30, and the fraction adds 0.5.
  EXPECT_DOUBLE_EQ(kv::voice_position(v), 30.5);
  p.loop_end = 50;  // a loop inside the sample
  v.patch = std::make_shared<const km::patch::Patch>(p);
  // The loop is 40 frames long and 130 lies 80 past its end, two full turns, so the position is
  // back at 10.5.
  EXPECT_DOUBLE_EQ(kv::voice_position(v), 10.0 + (130 - 50) % 40 + 0.5);
  v.loop = false;
  EXPECT_DOUBLE_EQ(kv::voice_position(v), 130.5);
}

TEST(FetchInterpolated, EdgesOfTheSample) {
  const std::vector<std::int16_t> s{100, 200, 300, 1000};
  const km::SampleView one_shot{s, 0, 4, false, 1, 0};
  // The last frame mixes toward 0.
  EXPECT_FLOAT_EQ(km::fetch_interpolated(0, 0x8000, 3, one_shot), 500.0f);
  EXPECT_FLOAT_EQ(km::fetch_interpolated(0, 0, -1, one_shot), 0.0f);
  EXPECT_FLOAT_EQ(km::fetch_interpolated(0, 0x4000, 0, one_shot), 125.0f);
  // Looping over [1, 4): index 4 reads frame 1.
  const km::SampleView looping{s, 1, 4, true, 1, 0};
  // Halfway between the last frame and the loop start: (1000 + 200) / 2 = 600.
  EXPECT_FLOAT_EQ(km::fetch_interpolated(0, 0x8000, 3, looping), 600.0f);
  // Cubic at fraction 0 is the sample itself; a constant stays constant.
  EXPECT_FLOAT_EQ(km::fetch_interpolated(1, 0, 2, one_shot), 300.0f);
  const std::vector<std::int16_t> flat(8, 1234);
  const km::SampleView f{flat, 0, 8, false, 1, 0};
  // Frame 3 of 8 has neighbours on both sides, so the cubic weights must add up to 1 to give the
  // constant back.
  EXPECT_FLOAT_EQ(km::fetch_interpolated(1, 0x9000, 3, f), 1234.0f);
  // Stereo frames: channel 1 of frame 1.
  const std::vector<std::int16_t> st{1, 2, 3, 4};
  EXPECT_FLOAT_EQ(km::fetch_interpolated(0, 0, 1, km::SampleView{st, 0, 2, false, 2, 1}), 4.0f);
}

}  // namespace numerics_tests
