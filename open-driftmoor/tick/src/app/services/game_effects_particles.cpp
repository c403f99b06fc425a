/*
 * Builds the particle state of a race, moves it on once a tick and turns single emitters into
 * sprites and streaks for drawing. Starting the effects fills two definition tables: the trackside
 * one leaves in the returned TrackEffects, the cars' one stays in the service. A trackside tick
 * leaves a pointer to its set, and the group advance after it lends that set's random state to the
 * cars' emitters, then drops the pointer. Drawing goes through scratch lists and appends to lists
 * that the caller owns.
 */
#include <bit>
#include <string_view>
#include <vector>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"

namespace open_driftmoor::app::services {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::services::effects");

namespace tp = kvq_game::track_particles;
namespace ce = kvq_game::car_effects;

// The output keeps the order of the records, because emitters name their definition by its index
// in this table.
std::vector<tp::ParticleDef> definitions_of(std::span<const kvq_formats::particle_dat::ParticleRecord> records) {
  std::vector<tp::ParticleDef> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(tp::particle_def(r));
  return out;
}

// The pass reads the first draw word as the sprite's kind (a streak's blend)
// and the second as its depth numerator. The texture is the definition's own
// name, which outlives the call.
void append_records(std::string_view texture, std::span<const tp::ParticleSprite> sprites,
                    std::span<const tp::ParticleStreak> streaks, std::vector<EffectSprite>& sprites_out,
                    std::vector<EffectStreak>& streaks_out) {
  for (const auto& s : sprites) {
    EffectSprite e;
    e.texture = texture;
    e.kind = s.draw_words[0];
    // The word holds the bits of a float, so it is reinterpreted and not converted: 0x3F800000
    // gives 1.0, not 1065353216.0.
    e.depth = std::bit_cast<float>(s.draw_words[1]);
    e.distance_sq = s.distance_sq;
    e.position = {s.position.x, s.position.y, s.position.z};
    e.size = s.size;
    e.colour = s.colour;
    e.rotation = s.rotation;
    sprites_out.push_back(e);
  }
  for (const auto& s : streaks) {
    EffectStreak e;
    e.start = {s.head.x, s.head.y, s.head.z};
    e.end = {s.tail.x, s.tail.y, s.tail.z};
    e.colour = s.colour;
    e.blend = s.draw_words[0];
    e.depth = std::bit_cast<float>(s.draw_words[1]);
    e.distance_sq = s.distance_sq;
    streaks_out.push_back(e);
  }
}

}  // namespace

TrackEffects GameRaceEffects::start_track_effects(
    std::span<const kvq_formats::particle_dat::ParticleRecord> particles,
    std::span<const kvq_formats::particle_dat::ParticleRecord> carparts,
    std::span<const kvq_game::track_particles::ParticleElement> elements, std::uint32_t seed, std::uint32_t scale) {
  TrackEffects fx;
  fx.particles = tp::build_track_particles(definitions_of(particles), elements, seed, scale);
  fx.level = scale;
  // The whole car state is replaced before it is filled, so slots and emitters of an earlier start
  // cannot refer to definitions that are gone.
  car_effects_ = {};
  car_effects_.definitions = definitions_of(carparts);
  car_effects_.scale = scale;
  car_effects_built_ = true;
  car_sets_.clear();
  // The pointer may still name the trackside set of an earlier start; the next advance must not
  // read through it.
  ticked_ = nullptr;
  KVQ_DEBUG("particles built", field("definitions", fx.particles.definitions.size()),
            field("emitters", fx.particles.emitters.size()), field("car_definitions", car_effects_.definitions.size()),
            field("scale", scale));
  return fx;
}

void GameRaceEffects::tick_track_particles(TrackEffects& fx, float far_distance) {
  tp::tick_track_particles(fx.particles, far_distance);
  // Only the address is kept, so fx has to stay alive and in place until advance_particle_groups
  // has run. The far distance is kept with it for the same call.
  ticked_ = &fx;
  far_distance_ = far_distance;
}

bool GameRaceEffects::has_car_effects() const { return car_effects_built_; }

void GameRaceEffects::car_effects_drive(std::uint64_t emitter, const kvq_physics::vehicle::Vehicle& car,
                                        kvq_physics::Vec3 eye, bool wet) {
  // Before start_track_effects there are no definitions to emit from, so the call does nothing.
  // The sparks and the group advance have the same guard.
  if (!car_effects_built_) return;
  ce::car_effects_drive(car_effects_, emitter, ce::car_wheel_contacts(car), eye, wet, true);
}

void GameRaceEffects::car_sparks(std::uint64_t body, kvq_physics::Vec3 point, kvq_physics::Vec3 velocity,
                                 kvq_physics::Vec3 position, kvq_physics::Vec3 eye) {
  if (!car_effects_built_) return;
  ce::car_sparks(car_effects_, body, point, velocity, position, eye);
}

void GameRaceEffects::advance_particle_groups() {
  if (!car_effects_built_) return;
  // Without a trackside set ticked this race tick there is no random state
  // to draw from: the cars' emitters wait.
  if (ticked_ != nullptr) ce::update_car_effects(car_effects_, ticked_->particles.random_state, far_distance_);
  // One trackside tick pays for one update of the cars' emitters. A second advance without a new
  // tick in between only rebuilds the summary below.
  ticked_ = nullptr;
  // Entry i describes slot i, the same number that draw_track_particles takes as emitter.set.
  car_sets_.resize(car_effects_.slots.size());
  for (std::size_t i = 0; i < car_sets_.size(); ++i) {
    auto& set = car_sets_[i];
    set.active = true;
    const auto& slot = car_effects_.slots[i];
    for (std::size_t e = 0; e < kCarEmitters; ++e) {
      const auto& emitter = slot.emitters[e];
      auto& out = set.emitters[e];
      out.present = emitter.has_value();
      // The test for an emitter comes first, since the definition index exists only when there is
      // one. A definition without a texture name still counts as present and live, but not as
      // named.
      out.named = emitter && !car_effects_.definitions[emitter->definition].texture.empty();
      out.live = emitter ? static_cast<std::uint32_t>(emitter->particles.size()) : 0;
    }
  }
}

void GameRaceEffects::mark_visible_emitters(TrackEffects& fx, const kvq_game::world::TrackWorld& world,
                                            std::span<const kvq_game::world::cull::CullResult> visibility,
                                            float far_distance) {
  tp::mark_visible_emitters(fx.particles, world, visibility, far_distance);
}

void GameRaceEffects::draw_track_particles(const TrackEffects& fx, const ParticleEmitter& emitter,
                                           const ParticlePlace& place, std::vector<EffectSprite>& sprites,
                                           std::vector<EffectStreak>& streaks) {
  // Clearing keeps the storage, so repeated draws need no new allocation once the lists have
  // grown. The early returns below leave the caller's lists untouched.
  sprite_scratch_.clear();
  streak_scratch_.clear();
  std::string_view texture;
  // The trackside value is tested before the number is used as a slot, so it never reaches the car
  // table.
  if (emitter.set == kTracksideSet) {
    if (emitter.index >= fx.particles.emitters.size()) return;
    const auto& e = fx.particles.emitters[emitter.index];
    tp::draw_emitter(e, fx.particles.definitions, {}, sprite_scratch_, streak_scratch_);
    texture = fx.particles.definitions[e.definition].texture;
  } else {
    if (emitter.set >= car_effects_.slots.size() || emitter.index >= kCarEmitters) return;
    const auto& e = car_effects_.slots[emitter.set].emitters[emitter.index];
    if (!e) return;
    // A car's emitter is drawn relative to the place handed in, while a trackside emitter gets a
    // zero origin.
    const Vec3 origin{place.position[0], place.position[1], place.position[2]};
    tp::draw_emitter(*e, car_effects_.definitions, origin, sprite_scratch_, streak_scratch_);
    texture = car_effects_.definitions[e->definition].texture;
  }
  append_records(texture, sprite_scratch_, streak_scratch_, sprites, streaks);
}

std::span<const CarEffectSet> GameRaceEffects::car_effect_sets() const { return car_sets_; }

}  // namespace open_driftmoor::app::services
