#pragma once

// Particle emitters: one record serves the trackside emitters a track's
// scene places and the emitters of every car. An emitter spawns from the
// effects random state, moves, bounces, slows, ages and retires its
// particles once per race tick and turns them into draw records per frame.
// Particles are not simulation state: nothing here reaches the race hash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/particle_dat.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::world {
struct TrackWorld;
}
namespace kvq_game::world::cull {
struct CullResult;
}

namespace kvq_game::track_particles {

using kvq_physics::Vec3;

// A four-character name as the title compares it: the first character in the
// lowest byte.
constexpr std::uint32_t four_cc(const char (&s)[5]) noexcept {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

inline constexpr std::uint32_t kFlagBounce = 1u << 0;
inline constexpr std::uint32_t kFlagOneShot = 1u << 1;
inline constexpr std::uint32_t kFlagStreaks = 1u << 2;

struct ParticleDef {
  std::string texture;  // four characters
  std::array<std::uint32_t, 4> colour_keys{};
  std::uint32_t kind = 0;
  std::uint32_t flags = 0;
  std::uint32_t count = 0;
  float spread_x = 0.0f;
  float spread_z = 0.0f;
  float base_speed = 0.0f;
  float jitter_1 = 0.0f;
  float jitter_2 = 0.0f;
  float jitter_3 = 0.0f;
  float drag = 0.0f;
  std::array<std::uint32_t, 2> draw_words{};
  float start_size = 0.0f;
  float end_size = 0.0f;
  std::uint32_t lifetime = 0;
  std::uint32_t on_ticks = 0;
  std::uint32_t off_ticks = 0;
  std::uint32_t prewarm_ticks = 0;
  float gravity = 0.0f;
  float gravity_jitter = 0.0f;
  float spin_jitter = 0.0f;
  float near_fraction = 0.0f;
  std::uint8_t colour_mode = 0;
  friend bool operator==(const ParticleDef&, const ParticleDef&) = default;
};

// The definition a particle .dat record holds.
ParticleDef particle_def(const kvq_formats::particle_dat::ParticleRecord& record);

struct Particle {
  Vec3 position;
  Vec3 velocity;  // units per tick
  float age = 0.0f;
  float gravity = 0.0f;
  float spin = 0.0f;
  friend bool operator==(const Particle&, const Particle&) = default;
};

struct ParticleEmitter {
  std::vector<Particle> particles;  // newest first, capacity of the limit
  std::size_t definition = 0;
  std::uint64_t element = 0;  // the scene element's first identifier; 0 for a car
  Vec3 position;              // its y is the bouncing particles' ground
  Vec3 rest_position;
  Vec3 axis_1{1.0f, 0.0f, 0.0f};
  Vec3 axis_2{0.0f, 1.0f, 0.0f};
  std::uint32_t kind = 0;
  std::uint16_t slot = 0;  // the element's second identifier, or the car slot
  std::size_t limit = 0;
  Vec3 axis_3{0.0f, 0.0f, 1.0f};
  float rate = 0.0f;  // particles per tick at full strength
  std::uint32_t tick = 0;
  float spawned = 0.0f;
  float accumulator = 0.0f;
  float strength = 1.0f;
  std::uint32_t keep_alive = 0;
  float distance_sq = 0.0f;
  std::uint8_t active = 0;
  std::uint8_t no_sprite = 0;
  std::uint8_t car_relative = 0;
  std::uint8_t started = 0;
};

struct ParticleSprite {
  std::string texture;
  std::array<std::uint32_t, 2> draw_words{};
  float distance_sq = 0.0f;
  Vec3 position;
  float size = 0.0f;
  std::uint32_t colour = 0;
  float rotation = 0.0f;
  friend bool operator==(const ParticleSprite&, const ParticleSprite&) = default;
};

struct ParticleStreak {
  Vec3 head;
  Vec3 tail;
  std::uint32_t colour = 0;
  std::array<std::uint32_t, 2> draw_words{};
  float distance_sq = 0.0f;
  friend bool operator==(const ParticleStreak&, const ParticleStreak&) = default;
};

struct TrackParticles {
  std::vector<ParticleDef> definitions;
  std::vector<ParticleEmitter> emitters;
  std::uint32_t random_state = 0;
};

// A trackside particle element of the scene (a 64-byte record: first
// identifier at 0, position at 8, rest position at 20, axes at 32 and 44,
// kind at 56, second identifier at 60).
struct ParticleElement {
  std::uint64_t first_id = 0;
  Vec3 position;
  Vec3 rest_position;
  Vec3 axis_1;
  Vec3 axis_2;
  std::uint32_t kind = 0;
  std::uint32_t second_id = 0;
};

inline constexpr std::uint32_t kEffectsSeed = 987654321;
inline constexpr std::uint32_t kKeepAlive = 100;

// One draw of the effects random state: bits 8 to 23 of the product.
std::uint32_t effects_draw(std::uint32_t& state) noexcept;
// A value in [-half, half) from one draw.
float effects_jitter(std::uint32_t& state, float half) noexcept;
// The race seed's effects state: 987654321 after (seed mod 500) draws.
std::uint32_t effects_seed(std::uint32_t race_seed) noexcept;

// The particle rate scale of a special-effects level (0 to 3, capped).
std::uint32_t rate_scale(std::uint32_t level) noexcept;

// Particles per tick for a budget of `count` under the definition's timing.
float emitter_rate(const ParticleDef& def, float count) noexcept;
// count × scale / 256, truncated.
std::size_t particle_limit(const ParticleDef& def, std::uint32_t scale) noexcept;

// The first definition of the kind; definitions.size() when there is none.
std::size_t find_definition(std::span<const ParticleDef> definitions, std::uint32_t kind) noexcept;

TrackParticles build_track_particles(std::vector<ParticleDef> definitions,
                                     std::span<const ParticleElement> elements, std::uint32_t race_seed,
                                     std::uint32_t scale);

// One tick of one emitter: spawn, then step its particles.
void update_emitter(ParticleEmitter& emitter, std::span<const ParticleDef> definitions, std::uint32_t& random_state,
                    float far_distance);
void step_particles(ParticleEmitter& emitter, const ParticleDef& def, float ground, float lifetime);

// Restarts one trackside emitter at its rest position and runs its pre-warm
// ticks there.
void prewarm_emitter(TrackParticles& set, std::size_t index, float distance_sq, float far_distance);

// The frame's visibility of one trackside element.
struct ElementView {
  std::uint8_t pass_class = 2;  // 2: not in the pass; bit 0: re-arm
  float distance_sq = 0.0f;
};

// Marks every trackside emitter whose element `classify(element, slot)`
// places in the particle pass: pre-warmed on first sight, kept alive for
// 100 ticks, re-armed when asked.
template <class Classify>
void mark_visible_emitters(TrackParticles& set, Classify&& classify, float far_distance) {
  for (std::size_t i = 0; i < set.emitters.size(); ++i) {
    auto& e = set.emitters[i];
    const ElementView view = classify(e.element, e.slot);
    if (view.pass_class == 2) continue;
    if (e.started == 0) prewarm_emitter(set, i, view.distance_sq, far_distance);
    e.keep_alive = kKeepAlive;
    e.distance_sq = view.distance_sq;
    if ((view.pass_class & 1) != 0) {
      e.active = 1;
      e.tick = 0;
    }
  }
}

// The same with the world's classification of each element for the
// particle pass of the frame's cull results.
void mark_visible_emitters(TrackParticles& set, const world::TrackWorld& world,
                           std::span<const world::cull::CullResult> visibility, float far_distance);

// The race tick's pass over the trackside emitters: each started one runs
// while its keep-alive lasts and is stopped, its particles dropped, after.
void tick_track_particles(TrackParticles& set, float far_distance);

// Appends the emitter's draw records; a car-relative emitter's particles are
// placed from `origin`.
void draw_emitter(const ParticleEmitter& emitter, std::span<const ParticleDef> definitions, Vec3 origin,
                  std::vector<ParticleSprite>& sprites, std::vector<ParticleStreak>& streaks);

// The definition's colour at life fraction t.
std::uint32_t particle_colour(const ParticleDef& def, float t) noexcept;

}  // namespace kvq_game::track_particles
