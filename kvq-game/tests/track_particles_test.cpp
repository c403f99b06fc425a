/*
 * Checks the trackside particle effects from random draws to drawn sprites. Definitions and scene
 * elements are built into a set of emitters that share one random state. Each update adds a rate
 * to an emitter's accumulator, spawns particles from it up to a limit and then moves and ages
 * them; visibility starts, re-arms and stops whole emitters. Because the random state is shared,
 * the number and order of draws are part of the expected results, and several tests replay them by
 * hand.
 */
#include "kvq_game/track_particles.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tp = kvq_game::track_particles;
using tp::Vec3;

namespace {

constexpr std::uint32_t kSmoke = tp::four_cc("TSMK");
constexpr float kFar = 200.0f;

// A steady emitter: 8 particles over a lifetime of 8 ticks, no jitter.
tp::ParticleDef steady() {
  tp::ParticleDef d;
  d.texture = "smok";
  d.kind = kSmoke;
  d.count = 8;
  // 8 particles over 8 ticks make a rate of exactly 1 a tick, which the accumulator counts in
  // other tests rely on.
  d.lifetime = 8;
  d.on_ticks = 4;
  d.drag = 1.0f;
  d.start_size = 1.0f;
  d.end_size = 3.0f;
  d.near_fraction = 0.5f;
  d.prewarm_ticks = 5;
  return d;
}

tp::ParticleElement element(std::uint32_t kind, std::uint64_t id = 7) {
  tp::ParticleElement el;
  el.first_id = id;
  el.position = {10.0f, 2.0f, 30.0f};
  el.rest_position = {-5.0f, 1.0f, -6.0f};
  el.axis_1 = {1.0f, 0.0f, 0.0f};
  el.axis_2 = {0.0f, 1.0f, 0.0f};
  el.kind = kind;
  // first_id and second_id reach the emitter as element and slot.
  el.second_id = 3;
  return el;
}

tp::TrackParticles one_emitter(const tp::ParticleDef& def, std::uint32_t scale = 256) {
  const tp::ParticleElement el = element(def.kind);
  return tp::build_track_particles({def}, {&el, 1}, 0, scale);
}

void run(tp::TrackParticles& set, int ticks) {
  // Updates the emitter directly, so the started flag and the keep-alive time that govern
  // tick_track_particles play no part.
  for (int i = 0; i < ticks; ++i) tp::update_emitter(set.emitters[0], set.definitions, set.random_state, kFar);
}

}  // namespace

TEST(EffectsRandom, DrawsBitsEightToTwentyThreeAndKeepsSixteen) {
  std::uint32_t s = tp::kEffectsSeed;
  // The unsigned product wraps at 32 bits. The draw takes its middle 16 bits and the next state
  // its low 16.
  const std::uint32_t u = tp::kEffectsSeed * 123456789u;
  EXPECT_EQ(tp::effects_draw(s), (u >> 8) & 0xFFFFu);
  EXPECT_EQ(s, u & 0xFFFFu);
  // Jitter spans [-half, half).
  std::uint32_t z = 0;
  // State 0 multiplies to 0, so the draw is 0 and the jitter sits at its low end.
  EXPECT_FLOAT_EQ(tp::effects_jitter(z, 2.0f), -2.0f);
}

TEST(EffectsRandom, RaceSeedStepsTheStateSeedModFiveHundredTimes) {
  EXPECT_EQ(tp::effects_seed(0), tp::kEffectsSeed);
  EXPECT_EQ(tp::effects_seed(500), tp::kEffectsSeed);
  for (const std::uint32_t k : {1u, 2u, 37u, 499u, 1003u}) {
    std::uint32_t power = tp::kEffectsSeed;
    // Masking once at the end is enough, because the low 16 bits of a product depend only on the
    // low 16 bits of its factors. A seed of 1003 takes 1003 % 500 = 3 steps.
    for (std::uint32_t i = 0; i < k % 500; ++i) power *= 123456789u;
    EXPECT_EQ(tp::effects_seed(k), power & 0xFFFFu) << k;
  }
}

TEST(BuildTrackParticles, OneEmitterPerElementWithADefinition) {
  tp::ParticleDef one_shot = steady();
  one_shot.kind = tp::four_cc("BURS");
  one_shot.flags = tp::kFlagOneShot;
  // Zero size at both ends is what makes the second emitter spriteless, while the one-shot flag
  // makes it start inactive.
  one_shot.start_size = one_shot.end_size = 0.0f;
  std::vector<tp::ParticleElement> elements{element(kSmoke, 1), element(tp::four_cc("NONE"), 2),
                                            element(one_shot.kind, 3)};
  elements[0].axis_1 = {0.0f, 0.0f, 1.0f};
  elements[0].axis_2 = {1.0f, 0.0f, 0.0f};
  const auto set = tp::build_track_particles({steady(), one_shot}, elements, 3, 100);
  // The element of kind NONE matches no definition and gets no emitter, so emitters[1] belongs to
  // the third element.
  ASSERT_EQ(set.emitters.size(), 2u);
  EXPECT_EQ(set.random_state, tp::effects_seed(3));
  const auto& a = set.emitters[0];
  EXPECT_EQ(a.element, 1u);
  EXPECT_EQ(a.slot, 3u);
  EXPECT_EQ(a.position, (Vec3{10.0f, 2.0f, 30.0f}));
  EXPECT_EQ(a.rest_position, (Vec3{-5.0f, 1.0f, -6.0f}));
  EXPECT_EQ(a.axis_3, (Vec3{0.0f, 1.0f, 0.0f}));  // z cross x
  EXPECT_EQ(a.limit, 3u);                         // 8 x 100 / 256
  EXPECT_FLOAT_EQ(a.rate, 1.0f);                  // unscaled count over the lifetime
  EXPECT_EQ(a.active, 1);
  EXPECT_EQ(a.no_sprite, 0);
  EXPECT_EQ(a.started, 0);
  const auto& b = set.emitters[1];
  EXPECT_EQ(b.definition, 1u);
  EXPECT_EQ(b.active, 0);
  EXPECT_EQ(b.no_sprite, 1);
}

TEST(EmitterRate, FollowsTheTimingOfTheDefinition) {
  struct Case {
    std::uint32_t lifetime, on, off;
    float rate;
  } cases[] = {
      {8, 4, 0, 12.0f / 8},                  // no off ticks
      {0, 4, 0, 12.0f},                      // lifetime 0 divides by 1
      {3, 4, 2, 12.0f / 3},                  // lifetime shorter than the burst
      {6, 4, 2, 12.0f / 4},                  // lifetime within one cycle
      {12, 4, 2, 12.0f / (4.0f * 2.0f)},     // two cycles a lifetime
  };
  // With off ticks the count is shared among the on ticks of one lifetime. A lifetime of 12 holds
  // two cycles of 4 + 2, so 12 particles over 8 on ticks give 1.5 a tick.
  for (const auto& c : cases) {
    tp::ParticleDef d;
    d.lifetime = c.lifetime;
    d.on_ticks = c.on;
    d.off_ticks = c.off;
    EXPECT_FLOAT_EQ(tp::emitter_rate(d, 12.0f), c.rate) << c.lifetime << " " << c.on << " " << c.off;
  }
  EXPECT_EQ(tp::rate_scale(0), 0u);
  EXPECT_EQ(tp::rate_scale(2), 200u);
  // 256 is the full scale: the particle limit is count x scale / 256.
  EXPECT_EQ(tp::rate_scale(9), 256u);
}

TEST(UpdateEmitter, SpawnTakesSevenDrawsInOrder) {
  tp::ParticleDef d = steady();
  d.count = 2;  // rate 0.25: the first particle on the fifth tick
  d.spread_x = 1.0f;
  d.spread_z = 2.0f;
  d.base_speed = 0.5f;
  d.jitter_1 = 0.1f;
  d.jitter_2 = 0.2f;
  d.jitter_3 = 0.3f;
  d.gravity = 4.0f;
  d.gravity_jitter = 1.0f;
  d.spin_jitter = 90.0f;
  auto set = one_emitter(d);
  const std::uint32_t start = set.random_state;
  // A particle is spawned only while the accumulator is above 1. Four ticks of 0.25 bring it to
  // exactly 1, which is not enough, and the fifth makes 1.25.
  run(set, 4);
  EXPECT_TRUE(set.emitters[0].particles.empty());
  EXPECT_EQ(set.random_state, start);
  run(set, 1);
  ASSERT_EQ(set.emitters[0].particles.size(), 1u);
  // Replays the draws on a copy of the state. Each one changes r, so these statements must keep
  // the order of the spawn code: x, z, speed along axis 2, axis 1, axis 3, gravity, spin.
  std::uint32_t r = start;
  const float x = 10.0f + tp::effects_jitter(r, 1.0f);
  const float z = 30.0f + tp::effects_jitter(r, 2.0f);
  const float b = 0.5f + tp::effects_jitter(r, 0.2f);
  const float a = tp::effects_jitter(r, 0.1f);
  const float c = tp::effects_jitter(r, 0.3f);
  const float g = (4.0f + tp::effects_jitter(r, 1.0f)) * 0.005f;
  const float spin = tp::effects_jitter(r, 90.0f);
  EXPECT_EQ(set.random_state, r);
  const auto& p = set.emitters[0].particles[0];
  // Velocity along the axes x, y and x cross y = z; then one step.
  EXPECT_FLOAT_EQ(p.velocity.x, a);
  EXPECT_FLOAT_EQ(p.velocity.z, c);
  // The new particle is stepped in the tick that spawned it. It moves by its full speed b first
  // and gravity is taken off afterwards, so the position below holds b and not b - g.
  EXPECT_FLOAT_EQ(p.velocity.y, b - g);
  EXPECT_FLOAT_EQ(p.position.x, x + a);
  EXPECT_FLOAT_EQ(p.position.y, 2.0f + b);
  EXPECT_FLOAT_EQ(p.position.z, z + c);
  EXPECT_FLOAT_EQ(p.gravity, g);
  EXPECT_FLOAT_EQ(p.spin, spin);
  EXPECT_FLOAT_EQ(p.age, 1.0f);
}

TEST(UpdateEmitter, RateScaleZeroSpawnsNothingWhileTheCountersRun) {
  auto set = one_emitter(steady(), 0);
  EXPECT_EQ(set.emitters[0].limit, 0u);
  const std::uint32_t start = set.random_state;
  run(set, 20);
  EXPECT_TRUE(set.emitters[0].particles.empty());
  EXPECT_EQ(set.emitters[0].tick, 20u);
  // No draw may be spent on an emitter that cannot spawn, or the shared state would shift for the
  // others.
  EXPECT_EQ(set.random_state, start);
}

TEST(UpdateEmitter, BeyondTheFarDistanceItOwesUntilItCatchesUp) {
  auto set = one_emitter(steady());
  auto& e = set.emitters[0];
  // With full density up to 100, half of the far distance, the factor at 400 is (200 - 400) / 100
  // = -2, so each tick takes about 2 off the accumulator.
  e.distance_sq = 400.0f * 400.0f;  // factor about -2
  run(set, 10);
  EXPECT_TRUE(e.particles.empty());
  EXPECT_LT(e.accumulator, -15.0f);
  e.distance_sq = 0.0f;
  const float owed = e.accumulator;
  // The cast drops the fraction. At a rate of 1 these ticks bring the accumulator back to about 0,
  // still not above 1, and the three that follow take it past 1.
  run(set, static_cast<int>(-owed));
  EXPECT_TRUE(e.particles.empty());
  run(set, 3);
  EXPECT_FALSE(e.particles.empty());
}

TEST(UpdateEmitter, LifetimeZeroRemovesAParticleAfterItsFirstStep) {
  tp::ParticleDef d = steady();
  d.lifetime = 0;
  d.count = 3;  // rate 3: two spawn turns on the first tick
  auto set = one_emitter(d);
  run(set, 1);
  EXPECT_TRUE(set.emitters[0].particles.empty());
  // The list is empty again at the end of the tick, so the moved random state is the only sign
  // that particles were spawned.
  EXPECT_NE(set.random_state, tp::effects_seed(0));
}

TEST(UpdateEmitter, OffTicksZeroSpawnsEveryTickAndNeverWraps) {
  tp::ParticleDef d = steady();
  d.count = 200;  // two a tick
  d.lifetime = 100;
  d.on_ticks = 3;
  auto set = one_emitter(d);
  set.emitters[0].limit = 1000;
  // At a rate of 2 the first tick spawns one and leaves 1 in the accumulator; each later tick adds
  // 2 and spawns 2, so ten ticks give 1 + 9 x 2 = 19.
  run(set, 10);
  EXPECT_EQ(set.emitters[0].tick, 10u);
  EXPECT_EQ(set.emitters[0].particles.size(), 19u);  // 1 on the first tick, then 2 each
}

TEST(UpdateEmitter, BurstsThenWrapsAndAOneShotStops) {
  tp::ParticleDef d = steady();
  d.count = 80;
  d.lifetime = 10;
  d.on_ticks = 2;
  d.off_ticks = 3;
  auto set = one_emitter(d);
  auto& e = set.emitters[0];
  e.limit = 1000;
  std::vector<std::size_t> sizes;
  // The lifetime of 10 outlasts these eight ticks, so no particle retires and an unchanged size
  // means that nothing was spawned.
  for (int i = 0; i < 8; ++i) {
    run(set, 1);
    sizes.push_back(e.particles.size());
  }
  // Spawns on counters 0, 1, 2; counts on to 6; wraps back to 1, spawns.
  EXPECT_LT(sizes[1], sizes[2]);
  EXPECT_EQ(sizes[2], sizes[6]);
  EXPECT_LT(sizes[6], sizes[7]);
  EXPECT_EQ(e.tick, 2u);

  d.flags = tp::kFlagOneShot;
  auto shot = one_emitter(d);
  // The builder leaves a one-shot emitter inactive, so it has to be armed by hand.
  shot.emitters[0].active = 1;
  shot.emitters[0].limit = 1000;
  // The seventh update is the one that wraps the counter, and there a one-shot stops instead of
  // starting its next burst.
  run(shot, 7);
  EXPECT_EQ(shot.emitters[0].active, 0);
}

TEST(StepParticles, DragBounceAndAgeing) {
  struct Case {
    float drag;
    float vx, vz;
  } cases[] = {{1.0f, 2.0f, 4.0f}, {2.0f, 2.0f, 8.0f}, {0.5f, 1.0f, 2.0f}};
  for (const auto& c : cases) {
    tp::ParticleDef d = steady();
    d.drag = c.drag;
    d.flags = tp::kFlagBounce;
    tp::ParticleEmitter e;
    // Falls from 0.5 to -0.5, below the ground at 0, so it lands and bounces. It enters at age 7
    // and may reach 8 in this step; the next one enters at 8 and goes.
    e.particles.push_back({{0, 0.5f, 0}, {2.0f, -1.0f, 4.0f}, 7.0f, 0.25f, 0.0f});
    e.particles.push_back({{0, 5.0f, 0}, {2.0f, -1.0f, 4.0f}, 8.0f, 0.25f, 0.0f});
    tp::step_particles(e, d, 0.0f, 8.0f);
    ASSERT_EQ(e.particles.size(), 1u) << c.drag;  // the one of age 8 retires
    const auto& p = e.particles[0];
    // A drag of 0.5 halves both speeds. A drag of 2 leaves x at 2 but takes z from 4 to 8.
    EXPECT_FLOAT_EQ(p.velocity.x, c.vx) << c.drag;
    EXPECT_FLOAT_EQ(p.velocity.z, c.vz) << c.drag;
    EXPECT_FLOAT_EQ(p.position.y, 0.0f);          // landed on the ground
    EXPECT_FLOAT_EQ(p.velocity.y, 0.5f - 0.25f);  // bounced at half speed, then fell
    EXPECT_FLOAT_EQ(p.age, 8.0f);
  }
}

TEST(UpdateEmitter, AHugeAccumulatorEndsItsTickAtTheLimit) {
  auto set = one_emitter(steady());
  auto& e = set.emitters[0];
  // At this size taking 1 away rounds back to the same float, so counting down would never end the
  // spawn loop. The particle limit has to end it.
  e.accumulator = 33554432.0f;  // 2^25
  e.spawned = 16777216.0f;      // 2^24: a float count no longer grows by one
  run(set, 1);
  EXPECT_EQ(e.particles.size(), e.limit);
  EXPECT_EQ(e.spawned, 0.0f);
  EXPECT_LE(e.accumulator, 1.0f);
  // Infinity minus infinity is NaN, and a NaN accumulator would fail every later comparison.
  e.rate = std::numeric_limits<float>::infinity();
  run(set, 1);
  EXPECT_EQ(e.particles.size(), e.limit);
  EXPECT_FALSE(std::isnan(e.accumulator));
}

TEST(ParticleColour, ModesAndSegments) {
  tp::ParticleDef d;
  // All four bytes of a key are equal, 0, 100, 200 and 255, so one sum checks every channel.
  d.colour_keys = {0x00000000u, 0x64646464u, 0xC8C8C8C8u, 0xFFFFFFFFu};
  struct Case {
    std::uint8_t mode;
    float t;
    std::uint32_t colour;
  } cases[] = {
      {0, 0.7f, 0x00000000u},
      {2, 0.5f, 0x32323232u},
      {3, 0.5f, 0x64646464u},  // key 1 exactly
      {3, 0.25f, 0x32323232u},
      {4, 1.0f, 0xFEFEFEFEu},  // segment 2 at 0.9997: 200 + trunc(55 x 0.9997)
      {4, 3.0f, 0xFEFEFEFEu},
  };
  // Modes 2, 3 and 4 spread t over one, two and three segments between keys. Mode 3 at 0.25 is
  // halfway through the first: 100 x 0.5 = 50 = 0x32. A t above 1 ends where 1 does.
  for (const auto& c : cases) {
    d.colour_mode = c.mode;
    EXPECT_EQ(tp::particle_colour(d, c.t), c.colour) << int(c.mode) << " " << c.t;
  }
}

TEST(DrawEmitter, SpritesStreaksAndCarRelativePlacing) {
  tp::ParticleDef d = steady();
  d.flags = tp::kFlagStreaks;
  d.draw_words = {5, 6};
  tp::ParticleEmitter e;
  e.distance_sq = 9.0f;
  e.particles.push_back({{1, 2, 3}, {0.5f, 0, 0}, 4.0f, 0.0f, 10.0f});
  std::vector<tp::ParticleSprite> sprites;
  std::vector<tp::ParticleStreak> streaks;
  tp::draw_emitter(e, {&d, 1}, {100, 100, 100}, sprites, streaks);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0], (tp::ParticleSprite{"smok", {5, 6}, 9.0f, {1, 2, 3}, 20.0f, 0, 5.0f}));
  ASSERT_EQ(streaks.size(), 1u);
  // The tail lies against the velocity: x runs from 1 back to -0.5 for a speed of 0.5 along x. The
  // origin of 100 is ignored while the emitter is not car-relative.
  EXPECT_EQ(streaks[0], (tp::ParticleStreak{{1, 2, 3}, {-0.5f, 2, 3}, 0, {5, 6}, 9.0f}));

  e.car_relative = 1;
  e.no_sprite = 1;
  // Drawing appends to both lists without clearing them, so the counts below include the first
  // call. The streak is still drawn when the sprite is suppressed.
  tp::draw_emitter(e, {&d, 1}, {100, 100, 100}, sprites, streaks);
  EXPECT_EQ(sprites.size(), 1u);
  ASSERT_EQ(streaks.size(), 2u);
  EXPECT_EQ(streaks[1].head, (Vec3{101, 102, 103}));
}

TEST(TracksideEmitters, PrewarmAtRestThenRunWhileSeen) {
  auto set = one_emitter(steady());
  auto& e = set.emitters[0];
  auto seen = [](std::uint8_t pass_class) {
    return [pass_class](std::uint64_t, std::uint16_t) { return tp::ElementView{pass_class, 16.0f}; };
  };
  tp::tick_track_particles(set, kFar);  // not started: nothing runs
  EXPECT_EQ(e.tick, 0u);
  // Pass class 2 does not count as being seen, so it starts nothing.
  tp::mark_visible_emitters(set, seen(2), kFar);
  EXPECT_EQ(e.started, 0);

  tp::mark_visible_emitters(set, seen(0), kFar);
  EXPECT_EQ(e.started, 1);
  EXPECT_EQ(e.keep_alive, 100u);
  EXPECT_FLOAT_EQ(e.distance_sq, 16.0f);
  EXPECT_EQ(e.tick, 5u);  // the pre-warm ticks
  ASSERT_FALSE(e.particles.empty());
  // The pre-warm moves the emitter to its rest position just for those ticks; the check below
  // shows that its own position is put back.
  EXPECT_FLOAT_EQ(e.particles.back().position.x, -5.0f);  // spawned at the rest position
  EXPECT_EQ(e.position, (Vec3{10.0f, 2.0f, 30.0f}));

  // Seen again within its time: it keeps its particles; re-armed on request.
  for (int i = 0; i < 60; ++i) tp::tick_track_particles(set, kFar);
  tp::mark_visible_emitters(set, seen(1), kFar);
  // The counter stood at 65, 5 pre-warm ticks and 60 more. Zero shows a re-arm without a second
  // pre-warm, which would have left it at 5.
  EXPECT_EQ(e.tick, 0u);
  EXPECT_EQ(e.keep_alive, 100u);
  EXPECT_FALSE(e.particles.empty());

  // Unseen for 100 ticks: stopped, particles dropped.
  for (int i = 0; i < 99; ++i) tp::tick_track_particles(set, kFar);
  EXPECT_EQ(e.started, 1);
  tp::tick_track_particles(set, kFar);
  EXPECT_EQ(e.started, 0);
  EXPECT_TRUE(e.particles.empty());
}

TEST(ParticleDefinition, TakesEachFieldFromItsRecordOffset) {
  kvq_formats::particle_dat::ParticleRecord r;
  // Four letters of kind, then the flags with the low byte first, so 5, 0, 0, 0 reads as 5.
  r.head_0 = {'T', 'S', 'M', 'K', 5, 0, 0, 0};
  r.value_8 = 40;
  // The values differ from field to field, so two swapped offsets would show up in the checks
  // below.
  const float block[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::memcpy(r.block_12.data(), block, sizeof block);
  const float pair[2] = {5.0f, 6.0f};
  std::memcpy(r.pair_28.data(), pair, sizeof pair);
  r.value_36 = 0.9f;
  r.name = "smok";
  r.bytes_52 = {0, 0, 4, 0};
  r.values_72 = {64, 10, 2, 30};
  r.value_112 = 0x11111111u;
  r.value_116 = 0x22222222u;
  r.tail_120 = {0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44};
  const auto d = tp::particle_def(r);
  EXPECT_EQ(d.kind, kSmoke);
  EXPECT_EQ(d.flags, 5u);
  EXPECT_EQ(d.count, 40u);
  EXPECT_EQ(d.spread_x, 1.0f);
  EXPECT_EQ(d.base_speed, 2.0f);
  EXPECT_EQ(d.spread_z, 3.0f);
  EXPECT_EQ(d.jitter_1, 4.0f);
  EXPECT_EQ(d.jitter_2, 5.0f);
  EXPECT_EQ(d.jitter_3, 6.0f);
  EXPECT_EQ(d.drag, 0.9f);
  EXPECT_EQ(d.texture, "smok");
  EXPECT_EQ(d.colour_mode, 4);
  EXPECT_EQ(d.lifetime, 64u);
  EXPECT_EQ(d.prewarm_ticks, 30u);
  EXPECT_EQ(d.colour_keys, (std::array<std::uint32_t, 4>{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}));
}
