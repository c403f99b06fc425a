/*
 * Runs a track's particle emitters from raw definitions to sprites and streaks. The build matches
 * elements to definitions by kind; prewarm_emitter starts an emitter, tick_track_particles
 * advances it while its keep_alive lasts, and draw_emitter reads the result without changing it.
 * All emitters of a set draw from one random state, so the order in which they are prewarmed and
 * ticked decides what each one spawns.
 */
#include "kvq_game/track_particles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kvq_world/world/instance_queries.hpp"

namespace kvq_game::track_particles {
namespace {

// Reads the lowest byte first and one byte at a time, so the offset needs no alignment. The caller
// must make sure that at + 3 is inside the span.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
float f32_at(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

// The distance from its square by halving the exponent in the bits.
float fast_sqrt(float d2) {
  // The shift also halves the exponent's bias, and the constant puts that half back. 4.0f
  // (0x40800000) gives exactly 2.0f, while 2.0f gives 1.5 instead of 1.414, so the result is only
  // approximate between even powers of two.
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(d2) >> 1) + 0x1FC00000u);
}

std::uint32_t lerp_colour(std::uint32_t a, std::uint32_t b, float fraction) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    // The difference is signed and truncated toward zero, so a channel going from 10 to 0 at 0.25
    // moves by -2 and gives 8.
    const int c = ca + static_cast<int>(std::trunc(static_cast<double>(cb - ca) * static_cast<double>(fraction)));
    out |= (static_cast<std::uint32_t>(c) & 0xFF) << shift;
  }
  return out;
}

void spawn_particle(ParticleEmitter& e, const ParticleDef& def, std::uint32_t& random) {
  Particle p;
  // The order of the draws is part of the result: x, z, then the speeds along axis 2, 1 and 3,
  // then gravity and spin. Swapping two of them changes this particle and, through the shared
  // state, the later ones.
  p.position.x = e.position.x + effects_jitter(random, def.spread_x);
  p.position.z = e.position.z + effects_jitter(random, def.spread_z);
  p.position.y = e.position.y;
  const float b = def.base_speed + effects_jitter(random, def.jitter_2);
  const float a = effects_jitter(random, def.jitter_1);
  const float c = effects_jitter(random, def.jitter_3);
  p.velocity = {e.axis_1.x * a + e.axis_2.x * b + e.axis_3.x * c, e.axis_1.y * a + e.axis_2.y * b + e.axis_3.y * c,
                e.axis_1.z * a + e.axis_2.z * b + e.axis_3.z * c};
  p.gravity = (def.gravity + effects_jitter(random, def.gravity_jitter)) * 0.005f;
  p.spin = effects_jitter(random, def.spin_jitter);
  // New particles go to the front, which leaves the oldest at the back.
  e.particles.insert(e.particles.begin(), p);
}

// Owed particles are counted and the counters re-based every tick, so the
// turn ends however large the sum grows (a float count stops growing by one
// past 2^24). The same particles spawn as one turn at a time would.
void spawn_owed(ParticleEmitter& e, const ParticleDef& def, std::uint32_t& random) {
  const double owed = static_cast<double>(e.accumulator) - static_cast<double>(e.spawned);
  // Leaves a remainder of at most 1: with 3.5 owed, ceil(2.5) gives 3 turns and 0.5 stays; with
  // exactly 1.0 owed nothing spawns yet.
  const double turns = owed > 1.0 ? std::ceil(owed - 1.0) : 0.0;
  const std::size_t room = e.limit > e.particles.size() ? e.limit - e.particles.size() : 0;
  const std::size_t spawn = turns < static_cast<double>(room) ? static_cast<std::size_t>(turns) : room;
  for (std::size_t i = 0; i < spawn; ++i) spawn_particle(e, def, random);
  if (std::isfinite(turns)) {
    // All turns are paid off here, even those that found no room, so a full emitter builds up no
    // backlog to release in a burst later.
    e.accumulator = static_cast<float>(owed - turns);
  } else {
    // An infinite sum minus infinite turns would be NaN and would stay in the accumulator.
    e.accumulator = 0.0f;
  }
  e.spawned = 0.0f;
}

}  // namespace

ParticleDef particle_def(const kvq_formats::particle_dat::ParticleRecord& r) {
  ParticleDef d;
  d.kind = u32_at(r.head_0, 0);
  d.flags = u32_at(r.head_0, 4);
  d.count = r.value_8;
  d.spread_x = f32_at(r.block_12, 0);
  d.base_speed = f32_at(r.block_12, 4);
  d.spread_z = f32_at(r.block_12, 8);
  // The three jitters are not adjacent in the record: the first is the last word of block_12, the
  // other two fill pair_28.
  d.jitter_1 = f32_at(r.block_12, 12);
  d.jitter_2 = f32_at(r.pair_28, 0);
  d.jitter_3 = f32_at(r.pair_28, 4);
  d.drag = r.value_36;
  d.texture = r.name;
  d.draw_words = {r.value_44, r.value_48};
  d.colour_mode = r.bytes_52[2];
  d.start_size = r.value_64;
  d.end_size = r.value_68;
  d.lifetime = r.values_72[0];
  d.on_ticks = r.values_72[1];
  d.off_ticks = r.values_72[2];
  d.prewarm_ticks = r.values_72[3];
  d.gravity = r.value_88;
  d.gravity_jitter = r.value_92;
  d.spin_jitter = r.value_104;
  d.near_fraction = r.value_108;
  d.colour_keys = {r.value_112, r.value_116, u32_at(r.tail_120, 0), u32_at(r.tail_120, 4)};
  return d;
}

// A multiplicative generator that keeps 16 bits of state and returns bits 8 to 23 of the product.
// State 1 gives the product 0x075BCD15, so the new state is 0xCD15 and the value 0x5BCD. A state
// of 0 would stay 0.
std::uint32_t effects_draw(std::uint32_t& state) noexcept {
  const std::uint32_t u = state * 123456789u;
  state = u & 0xFFFFu;
  return (u >> 8) & 0xFFFFu;
}

// Maps 0..65535 onto -half up to just below half; 32768 lands on 0. The state advances even when
// half is 0, so zeroing one jitter in a definition does not shift the draws after it.
float effects_jitter(std::uint32_t& state, float half) noexcept {
  const auto r = static_cast<float>(effects_draw(state));
  return r * half * (1.0f / 32768.0f) - half;
}

std::uint32_t effects_seed(std::uint32_t race_seed) noexcept {
  std::uint32_t state = kEffectsSeed;
  // Discards up to 499 draws, so race seeds that differ by a multiple of 500 start alike: 1234 and
  // 234 both skip 234.
  for (std::uint32_t k = race_seed % 500; k > 0; --k) effects_draw(state);
  return state;
}

// The result is a share of 256, used by particle_limit; level 3 and above mean the full count.
std::uint32_t rate_scale(std::uint32_t level) noexcept {
  constexpr std::uint32_t kScales[4] = {0, 100, 200, 256};
  return kScales[std::min<std::uint32_t>(level, 3)];
}

// Picks a rate per tick that spreads count over the emitting ticks within one lifetime. Without an
// off phase, 60 particles living 30 ticks give 2 per tick. With 10 ticks on, 10 off and a lifetime
// of 40, two on phases fit, so 60 / (10 * 2) gives 3.
float emitter_rate(const ParticleDef& def, float count) noexcept {
  const std::uint32_t t = def.lifetime, n = def.on_ticks, f = def.off_ticks;
  if (f == 0 || t < n) return count / static_cast<float>(std::max<std::uint32_t>(t, 1));
  if (t <= n + f) return count / static_cast<float>(n);
  return count / (static_cast<float>(n) * (static_cast<float>(t) / static_cast<float>(n + f)));
}

std::size_t particle_limit(const ParticleDef& def, std::uint32_t scale) noexcept {
  // Widened to 64 bits so that the product can't wrap; the division rounds down, so a count of 50
  // at scale 100 gives 19.
  return static_cast<std::size_t>(static_cast<std::uint64_t>(def.count) * scale / 256);
}

// Returns the size of the span when nothing matches, so callers must compare before indexing. Of
// two definitions with the same kind the first is used.
std::size_t find_definition(std::span<const ParticleDef> definitions, std::uint32_t kind) noexcept {
  const auto it = std::find_if(definitions.begin(), definitions.end(), [&](const auto& d) { return d.kind == kind; });
  return static_cast<std::size_t>(it - definitions.begin());
}

TrackParticles build_track_particles(std::vector<ParticleDef> definitions,
                                     std::span<const ParticleElement> elements, std::uint32_t race_seed,
                                     std::uint32_t scale) {
  TrackParticles set;
  set.definitions = std::move(definitions);
  set.random_state = effects_seed(race_seed);
  for (const auto& el : elements) {
    const std::size_t d = find_definition(set.definitions, el.kind);
    if (d == set.definitions.size()) continue;
    const ParticleDef& def = set.definitions[d];
    ParticleEmitter e;
    // An index rather than a pointer, so it stays valid when the set is moved or returned.
    e.definition = d;
    e.element = el.first_id;
    e.position = el.position;
    e.rest_position = el.rest_position;
    e.axis_1 = el.axis_1;
    e.axis_2 = el.axis_2;
    e.axis_3 = cross(el.axis_1, el.axis_2);
    e.kind = el.kind;
    e.slot = static_cast<std::uint16_t>(el.second_id);
    e.limit = particle_limit(def, scale);
    // The rate uses the unscaled count, so a lower scale caps how many particles live at once, not
    // how fast they are owed.
    e.rate = emitter_rate(def, static_cast<float>(def.count));
    // One-shot emitters start inactive.
    e.active = (def.flags & kFlagOneShot) != 0 ? 0 : 1;
    e.no_sprite = def.start_size == 0.0f && def.end_size == 0.0f ? 1 : 0;
    e.particles.reserve(e.limit);
    set.emitters.push_back(std::move(e));
  }
  return set;
}

void update_emitter(ParticleEmitter& e, std::span<const ParticleDef> definitions, std::uint32_t& random_state,
                    float far_distance) {
  // An inactive emitter is still updated while it has particles, so those live out their time.
  if (e.particles.empty() && e.active == 0) return;
  const ParticleDef& def = definitions[e.definition];
  const std::uint32_t on = def.on_ticks, off = def.off_ticks;
  if (e.active != 0 && (off == 0 || e.tick <= on)) {
    const float near = far_distance * def.near_fraction;
    float factor = 1.0f;
    if (e.distance_sq > near * near) {
      // Fades the rate in a line from full at the near distance to zero at the far one: with far
      // 100 and near_fraction 0.5, a distance of 75 gives about 0.5.
      factor = (far_distance - fast_sqrt(e.distance_sq)) / ((1.0f - def.near_fraction) * far_distance);
    }
    e.accumulator += e.rate * factor * e.strength;
    spawn_owed(e, def, random_state);
    ++e.tick;
  } else {
    const std::uint32_t period = off == 0 ? on : on + off;
    if (e.tick > period) {
      // With 10 on and 20 off, ticks 11 to 30 are silent and tick 31 goes back to 1, not 0, so the
      // first on phase is one update longer than later ones. A one-shot emitter ends here, after
      // its whole period.
      e.tick -= period;
      if ((def.flags & kFlagOneShot) != 0) e.active = 0;
    } else {
      ++e.tick;
    }
  }
  // Runs after spawning, so a new particle moves and ages in its first tick. The emitter's own
  // height serves as the ground for bouncing.
  step_particles(e, def, e.position.y, static_cast<float>(def.lifetime));
}

void step_particles(ParticleEmitter& e, const ParticleDef& def, float ground, float lifetime) {
  const bool bounce = (def.flags & kFlagBounce) != 0;
  const float drag = def.drag;
  // Survivors are copied down over expired ones in a single pass. The write position never passes
  // the read position, so the order is kept and nothing unread is overwritten.
  auto out = e.particles.begin();
  for (auto& p : e.particles) {
    p.position.x += p.velocity.x;
    p.position.y += p.velocity.y;
    p.position.z += p.velocity.z;
    if (bounce && p.position.y < ground) {
      p.position.y = ground;
      p.velocity.y *= -0.5f;
    }
    // Gravity acts after the move, so it first shows in the next tick's position.
    p.velocity.y -= p.gravity;
    if (drag < 1.0f) p.velocity.x *= drag;
    p.velocity.z *= drag;
    p.age += 1.0f;
    if (p.age <= lifetime) *out++ = p;
  }
  e.particles.erase(out, e.particles.end());
}

void prewarm_emitter(TrackParticles& set, std::size_t index, float distance_sq, float far_distance) {
  auto& e = set.emitters[index];
  const ParticleDef& def = set.definitions[e.definition];
  e.tick = 0;
  e.spawned = 0.0f;
  e.accumulator = 0.0f;
  // Forced on so that one-shot emitters emit during the prewarm too; the last line of the method
  // puts them back to inactive.
  e.active = 1;
  e.started = 1;
  e.distance_sq = distance_sq;
  e.particles.clear();
  const Vec3 place = e.position;
  // The prewarm runs at the rest position, and the saved place returns afterwards. Particles
  // already spawned keep the coordinates they got there.
  e.position = e.rest_position;
  for (std::uint32_t i = 0; i < def.prewarm_ticks; ++i) update_emitter(e, set.definitions, set.random_state, far_distance);
  e.position = place;
  e.active = (def.flags & kFlagOneShot) != 0 ? 0 : 1;
}

void mark_visible_emitters(TrackParticles& set, const world::TrackWorld& world,
                           std::span<const world::cull::CullResult> visibility, float far_distance) {
  namespace iq = world::instance_queries;
  mark_visible_emitters(
      set,
      [&](std::uint64_t element, std::uint16_t slot) {
        const iq::PassAnswer a = iq::world_instance_pass_class(world, visibility, element, slot, iq::kMotionPass);
        return ElementView{a.pass_class, a.distance};
      },
      far_distance);
}

void tick_track_particles(TrackParticles& set, float far_distance) {
  for (auto& e : set.emitters) {
    if (e.started == 0) continue;
    const std::uint32_t before = e.keep_alive;
    if (e.keep_alive > 0) --e.keep_alive;
    // A keep_alive of 2 buys one more update; at 1 or 0 the emitter stops and its particles vanish
    // at once. It then stays idle until started is set again, as prewarm_emitter does.
    if (before >= 2) {
      update_emitter(e, set.definitions, set.random_state, far_distance);
    } else {
      e.started = 0;
      e.particles.clear();
    }
  }
}

void draw_emitter(const ParticleEmitter& e, std::span<const ParticleDef> definitions, Vec3 origin,
                  std::vector<ParticleSprite>& sprites, std::vector<ParticleStreak>& streaks) {
  const ParticleDef& def = definitions[e.definition];
  const float life = static_cast<float>(std::max<std::uint32_t>(def.lifetime, 1));
  const bool streak = (def.flags & kFlagStreaks) != 0;
  for (const auto& p : e.particles) {
    const float t = p.age / life;
    const std::uint32_t colour = particle_colour(def, t);
    Vec3 at = p.position;
    // Particles of such an emitter are stored relative to the origin, so the shift is made on a
    // copy and the simulation is left alone.
    if (e.car_relative != 0) at = {at.x + origin.x, at.y + origin.y, at.z + origin.z};
    if (e.no_sprite == 0) {
      sprites.push_back({def.texture, def.draw_words, e.distance_sq, at,
                         (def.start_size + (def.end_size - def.start_size) * t) * 10.0f, colour, t * p.spin});
    }
    if (streak) {
      // The tail lies where the particle would have been three ticks ago at its present velocity.
      // Streaks don't depend on no_sprite, so an emitter may yield them alone.
      const Vec3 tail{at.x - 3.0f * p.velocity.x, at.y - 3.0f * p.velocity.y, at.z - 3.0f * p.velocity.z};
      streaks.push_back({at, tail, colour, def.draw_words, e.distance_sq});
    }
  }
}

std::uint32_t particle_colour(const ParticleDef& def, float t) noexcept {
  const auto& k = def.colour_keys;
  const std::uint8_t mode = def.colour_mode;
  if (mode == 2) return lerp_colour(k[0], k[1], t);
  if (mode == 3 || mode == 4) {
    // Modes 3 and 4 split the lifetime into mode - 1 equal parts between neighbouring keys: mode 4
    // at t = 0.5 gives x = 1.5, halfway from key 1 to key 2. Capping t at 0.9999 keeps the end of
    // life in the last part, so mode 3 does not reach key 3.
    const float x = static_cast<float>(mode - 1) * (t >= 1.0f ? 0.9999f : t);
    const int s = std::clamp(static_cast<int>(std::floor(x)), 0, 2);
    return lerp_colour(k[static_cast<std::size_t>(s)], k[static_cast<std::size_t>(s) + 1], x - static_cast<float>(s));
  }
  return k[0];
}

}  // namespace kvq_game::track_particles
