/*
 * Checks a race's particle effects from their start to the drawn sprites. start_track_effects
 * builds the trackside emitters and makes the car effects ready. In a tick, tick_track_particles
 * comes first, then car_effects_drive and advance_particle_groups, and draw_track_particles turns
 * live particles into sprites. Car emitters draw their random numbers from the trackside set's
 * state, so until that set has been ticked they can be driven but spawn nothing. Definitions and
 * elements are mostly made in memory, and one test loads its element from a track folder written
 * to a temporary directory.
 */
#include <bit>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_assets/track.hpp"
#include "kvq_game/track_particle_elements.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"

namespace game_effects_particles_test {
namespace {

namespace svc = open_driftmoor::app::services;
namespace tp = kvq_game::track_particles;
using kvq_formats::particle_dat::ParticleRecord;

constexpr float kFar = 500.0f;
constexpr std::uint32_t kSeed = 7;

// Taking the kind as a reference to five characters makes the compiler refuse a literal that is
// not four letters plus the terminator. Only the four letters are copied into the record.
ParticleRecord record(const char (&kind)[5], const char* texture, std::uint32_t count) {
  ParticleRecord r;
  for (std::size_t i = 0; i < 4; ++i) r.head_0[i] = static_cast<std::uint8_t>(kind[i]);
  r.value_8 = count;
  r.value_36 = 1.0f;  // drag
  r.name = texture;
  r.value_44 = 3;                                // the pass's kind
  // The field is a 32-bit integer that holds the bits of a float. An ordinary conversion would
  // change the value, while the cast keeps the bits, and the sprite's depth reads -8.0 again.
  r.value_48 = std::bit_cast<std::uint32_t>(-8.0f);  // its depth numerator
  r.value_64 = 1.0f;                             // start size
  r.values_72 = {16, 4, 0, 0};                   // lifetime, on ticks
  return r;
}

// A car standing at the origin, its wheels spinning on tarmac (zone 1).
kvq_physics::vehicle::Vehicle slipping_car() {
  kvq_physics::vehicle::Vehicle car;
  for (auto& w : car.wheels) {
    w.zone = 1;
    w.slip = 0.9f;
  }
  return car;
}

// Effects after their start, together with the trackside set they returned, which the tick and
// draw calls need. The definition and element lists are local to the constructor and gone when it
// returns, so nothing kept may point into them.
struct Started {
  svc::GameRaceEffects effects;
  svc::TrackEffects track;
  explicit Started(std::uint32_t scale = 256) {
    const std::vector<ParticleRecord> particles{record("FIRE", "fire", 16)};
    const std::vector<ParticleRecord> carparts{record("SMRT", "smok", 32)};
    tp::ParticleElement element;
    element.first_id = 42;
    element.kind = tp::four_cc("FIRE");
    element.axis_1 = {1, 0, 0};
    element.axis_2 = {0, 1, 0};
    // The pair of elements checks that one without a matching definition is skipped: two go in and
    // one emitter comes out.
    const std::vector<tp::ParticleElement> elements{element, {}};  // the second's kind has no definition
    track = effects.start_track_effects(particles, carparts, elements, kSeed, scale);
  }
};

TEST(GameEffectsParticles, NothingBeforeTheStart) {
  svc::GameRaceEffects effects;
  EXPECT_FALSE(effects.has_car_effects());
  // Without a start, driving, sparks and advancing must be harmless calls that create no slot.
  effects.car_effects_drive(0, slipping_car(), {}, false);
  effects.car_sparks(0, {1, 0, 0}, {1, 0, 0}, {}, {});
  effects.advance_particle_groups();
  EXPECT_TRUE(effects.car_effect_sets().empty());
}

TEST(GameEffectsParticles, StartBuildsTheTracksideSetAndTheCarEffects) {
  Started s;
  EXPECT_TRUE(s.effects.has_car_effects());
  ASSERT_EQ(s.track.particles.emitters.size(), 1u);
  EXPECT_EQ(s.track.particles.emitters[0].element, 42u);
  // The set's random state starts from the seed after effects_seed has transformed it, so the same
  // seed gives the same start.
  EXPECT_EQ(s.track.particles.random_state, tp::effects_seed(kSeed));
  EXPECT_EQ(s.track.level, 256u);
}

TEST(GameEffectsParticles, CarEmittersRunFromTheTickedSetsRandomState) {
  Started s;
  const auto car = slipping_car();
  // Driven, but no race tick has ticked the trackside set: nothing spawns.
  s.effects.car_effects_drive(2, car, {0, 0, 4}, false);
  s.effects.advance_particle_groups();
  auto sets = s.effects.car_effect_sets();
  // Driving car 2 makes slots 0, 1 and 2, because the slots are indexed by car.
  ASSERT_EQ(sets.size(), 3u) << "the slots up to the car's index";
  EXPECT_TRUE(sets[2].emitters[0].present);
  EXPECT_TRUE(sets[2].emitters[0].named);
  // The car definitions hold only the "SMRT" record, so the emitter for sparks is not there, while
  // emitter 0 is both present and named.
  EXPECT_FALSE(sets[2].emitters[4].present) << "no sparks definition";
  EXPECT_EQ(sets[2].emitters[0].live, 0u);

  const std::uint32_t before = s.track.particles.random_state;
  for (int tick = 0; tick < 3; ++tick) {
    // The trackside tick has to come before the drive, since it makes the random state available
    // to the car emitters. The same drive and advance without it left the live count at 0 above.
    s.effects.tick_track_particles(s.track, kFar);
    s.effects.car_effects_drive(2, car, {0, 0, 4}, false);
    s.effects.advance_particle_groups();
  }
  sets = s.effects.car_effect_sets();
  EXPECT_GT(sets[2].emitters[0].live, 0u);
  EXPECT_NE(s.track.particles.random_state, before) << "the spawns drew from the set's state";

  std::vector<svc::EffectSprite> sprites;
  std::vector<svc::EffectStreak> streaks;
  s.effects.draw_track_particles(s.track, {2, 0}, {}, sprites, streaks);
  // One sprite for each live particle. The texture, kind 3 and depth -8 come from the "SMRT"
  // definition made by record().
  ASSERT_EQ(sprites.size(), sets[2].emitters[0].live);
  EXPECT_EQ(sprites[0].texture, "smok");
  EXPECT_EQ(sprites[0].kind, 3u);
  EXPECT_FLOAT_EQ(sprites[0].depth, -8.0f);
  EXPECT_TRUE(streaks.empty());
  // Emitters that do not exist draw nothing.
  const std::size_t drawn = sprites.size();
  // Three ways to miss: an emitter that is not present in an existing set, a car beyond the last
  // slot, and a trackside index beyond the single emitter.
  s.effects.draw_track_particles(s.track, {2, 4}, {}, sprites, streaks);
  s.effects.draw_track_particles(s.track, {9, 0}, {}, sprites, streaks);
  s.effects.draw_track_particles(s.track, {svc::kTracksideSet, 5}, {}, sprites, streaks);
  EXPECT_EQ(sprites.size(), drawn);
}

TEST(GameEffectsParticles, TracksideEmitterSeenRunsAndDraws) {
  Started s;
  auto& e = s.track.particles.emitters[0];
  // What the main view's marking leaves on first sight.
  e.started = 1;
  e.keep_alive = tp::kKeepAlive;
  // The squared distance, here that of 4 units, is set by hand because no view marks the emitter
  // in this test. It reaches the sprite unchanged.
  e.distance_sq = 16.0f;
  // No car is driven here. The tick alone runs a trackside emitter that is started and kept alive.
  for (int tick = 0; tick < 3; ++tick) s.effects.tick_track_particles(s.track, kFar);
  ASSERT_FALSE(e.particles.empty());
  std::vector<svc::EffectSprite> sprites;
  std::vector<svc::EffectStreak> streaks;
  s.effects.draw_track_particles(s.track, {svc::kTracksideSet, 0}, {}, sprites, streaks);
  ASSERT_EQ(sprites.size(), e.particles.size());
  EXPECT_EQ(sprites[0].texture, "fire");
  EXPECT_FLOAT_EQ(sprites[0].distance_sq, 16.0f);
}

TEST(GameEffectsParticles, FixtureTrackElementGivesAnEmitterAfterTheStart) {
  kvq_testkit::TempDir dir;
  kvq_testkit::track::TrackFolderOptions o;
  o.scene.smoke_element = {{4.0f, 0.5f, 6.0f}};
  kvq_testkit::track::write_track_folder(dir.path(), o);
  const auto track = kvq_assets::track::load_track({dir.path()}, o.name).value();
  const kvq_game::world::TrackWorld world;
  const auto elements = tp::scene_particle_elements(track, world);
  ASSERT_EQ(elements.size(), 1u);

  svc::GameRaceEffects effects;
  // The matching "SMOK" record is placed second, so the expected index 1 shows that a definition
  // is found by its kind and not by the element's position.
  const std::vector<ParticleRecord> particles{record("FIRE", "fire", 16), record("SMOK", "smok", 16)};
  auto fx = effects.start_track_effects(particles, {}, elements, kSeed, 256);
  ASSERT_EQ(fx.particles.emitters.size(), 1u);
  const auto& e = fx.particles.emitters[0];
  EXPECT_EQ(e.definition, 1u) << "the definition of the element's kind";
  EXPECT_EQ(e.kind, tp::four_cc("SMOK"));
  EXPECT_FLOAT_EQ(e.position.x, 4.0f);
  EXPECT_FLOAT_EQ(e.position.y, 0.5f);
  EXPECT_FLOAT_EQ(e.position.z, 6.0f);
  // The third axis is derived, not loaded: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1).
  EXPECT_FLOAT_EQ(e.axis_3.z, 1.0f) << "first axis x second axis";
  EXPECT_EQ(e.active, 1);
}

TEST(GameEffectsParticles, ScaleZeroMakesNoCarSlot) {
  // With a scale of 0 the effects still count as started, but driving a car makes no slot for it,
  // even after the trackside set has been ticked.
  Started s(0);
  EXPECT_TRUE(s.effects.has_car_effects());
  s.effects.tick_track_particles(s.track, kFar);
  s.effects.car_effects_drive(0, slipping_car(), {}, false);
  s.effects.advance_particle_groups();
  EXPECT_TRUE(s.effects.car_effect_sets().empty());
}

}  // namespace
}  // namespace game_effects_particles_test
