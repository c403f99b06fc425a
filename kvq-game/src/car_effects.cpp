/*
 * Turns the state of a car's four wheels, and its sparks, into settings for particle emitters.
 * car_wheel_contacts condenses a physics vehicle into a snapshot, car_effects_drive uses that
 * snapshot to switch smoke, dirt and spray emitters on or off and to aim them, and car_sparks sets
 * up one more emitter from a contact point. update_car_effects then steps the emitters of the cars
 * driven since its last run. They share a CarEffects whose slots are indexed by car and created on
 * first use.
 */
#include "kvq_game/car_effects.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"

namespace kvq_game::car_effects {
namespace {

KVQ_LOG_TARGET("kvq_game::car_effects");

using track_particles::four_cc;

constexpr std::uint32_t kSmoke = four_cc("SMRT");
constexpr std::uint32_t kSparks = four_cc("CSPK");
constexpr std::uint32_t kSpray = four_cc("WTSP");
constexpr std::uint32_t kDirt = four_cc("RDDT");
constexpr std::uint32_t kGravel = four_cc("RDGR");
constexpr std::uint32_t kSand = four_cc("RDSN");

bool smoke_zone(std::uint32_t z) { return z == 1 || z == 4 || z == 7 || z == 10 || z == 11 || z == 12; }

struct DirtZone {
  std::uint32_t kind = 0;  // 0: none
  float lift = 0.0f;
  bool behind = false;  // one forward-axis length behind the wheel
};

// No zone listed here is also in smoke_zone, so one wheel never runs its smoke and its dirt
// emitter in the same call. Zones 0, 8 and 14 are in neither set and give nothing.
DirtZone dirt_zone(std::uint32_t z) {
  switch (z) {
    case 2:
    case 5:
    case 13:
      return {kDirt, 0.8f, false};
    case 3:
      return {kGravel, 6.32f, true};
    case 6:
      return {kSpray, 6.32f, true};
    case 9:
    case 15:
      return {kSand, 6.32f, true};
    default:
      return {};
  }
}

float distance_sq(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A car emitter takes its limit and rate from a definition; its rate comes
// from the scaled budget.
void bind_definition(ParticleEmitter& e, const CarEffects& fx, std::size_t d) {
  const ParticleDef& def = fx.definitions[d];
  e.definition = d;
  e.limit = track_particles::particle_limit(def, fx.scale);
  // The limit has to be set first, because the rate is worked out from it.
  e.rate = track_particles::emitter_rate(def, static_cast<float>(e.limit));
  e.particles.reserve(e.limit);
}

ParticleEmitter new_emitter(const CarEffects& fx, std::size_t slot, std::size_t d) {
  ParticleEmitter e;
  e.kind = slot_kind(slot);
  e.slot = static_cast<std::uint16_t>(slot);
  bind_definition(e, fx, d);
  const ParticleDef& def = fx.definitions[d];
  e.no_sprite = def.start_size == 0.0f && def.end_size == 0.0f ? 1 : 0;
  // Sparks are held relative to the car, matching the subtraction in car_sparks; the other
  // emitters get world positions.
  e.car_relative = slot == kSparksSlot ? 1 : 0;
  return e;
}

std::string four(const std::array<WheelContact, 4>& w, bool zones) {
  if (zones) return fmt::format("[{}, {}, {}, {}]", w[0].zone, w[1].zone, w[2].zone, w[3].zone);
  return fmt::format("[{}, {}, {}, {}]", w[0].slip, w[1].slip, w[2].slip, w[3].slip);
}

std::string vec(Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

}  // namespace

CarContactSnapshot car_wheel_contacts(const kvq_physics::vehicle::Vehicle& car) {
  CarContactSnapshot s;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& w = car.wheels[i];
    // Only the low four bits of the zone count, so 0x13 reads as zone 3.
    s.wheels[i] = {w.zone & 0xFu, w.slip, {w.world_pos.x, w.world_pos.y - car.ride_height, w.world_pos.z}};
  }
  const auto& m = car.orientation;
  s.position = car.position;
  s.velocity = car.velocity;
  // Forward is the third column of the orientation. The dot product with it makes forward_speed
  // negative when the car rolls backwards, which keeps dirt and spray off.
  s.forward = {m[0][2], m[1][2], m[2][2]};
  s.forward_speed = s.forward.x * s.velocity.x + s.forward.y * s.velocity.y + s.forward.z * s.velocity.z;
  return s;
}

std::uint32_t slot_kind(std::size_t slot) noexcept {
  if (slot < 4) return kSmoke;
  if (slot == kSparksSlot) return kSparks;
  if (slot < kFirstDirtSlot) return kSpray;
  return kDirt;
}

// Asking for car 3 on an empty list creates slots 0 to 3. An emitter whose definition is not found
// stays empty, so callers test each one before use. Take references into fx.slots only after this
// call, since growing the list can move its slots.
void ensure_car_slots(CarEffects& fx, std::size_t car) {
  while (fx.slots.size() <= car) {
    CarEffectSlot slot;
    for (std::size_t i = 0; i < kSlotEmitters; ++i) {
      const std::size_t d = track_particles::find_definition(fx.definitions, slot_kind(i));
      if (d < fx.definitions.size()) slot.emitters[i] = new_emitter(fx, i, d);
    }
    fx.slots.push_back(std::move(slot));
  }
}

void car_effects_drive(CarEffects& fx, std::size_t car, const CarContactSnapshot& c, Vec3 viewer, bool wet,
                       bool spray_allowed) {
  if (fx.scale == 0) return;
  const float p = distance_sq(c.position, viewer);
  ensure_car_slots(fx, car);
  KVQ_TRACE("car effects drive (0x43EF80)", field("car", car), field("wet", wet),
            field("surf", display(four(c.wheels, true))), field("slip", display(four(c.wheels, false))),
            field("speed", c.forward_speed));
  auto& slot = fx.slots[car];
  const Vec3 f = c.forward, u = c.velocity;
  const float w = c.forward_speed;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [z, s, point] = c.wheels[i];
    if (auto& e = slot.emitters[i]) {
      // A failed test only clears the active flag; position, strength and axis keep the values of
      // the last active call.
      e->active = s >= 0.5f && smoke_zone(z) && !wet ? 1 : 0;
      if (e->active != 0) {
        e->position = point;
        e->strength = s;
        e->distance_sq = p;
        e->axis_2 = {u.x, u.y + 0.8f, u.z};
      }
    }
    if (auto& e = slot.emitters[kFirstDirtSlot + i]) {
      const DirtZone dz = dirt_zone(z);
      e->active = s >= 0.3f && dz.kind != 0 && w > 0.0f ? 1 : 0;
      if (e->active != 0) {
        e->position = point;
        e->strength = s;
        if (dz.kind != e->kind) {
          e->kind = dz.kind;
          const std::size_t d = track_particles::find_definition(fx.definitions, dz.kind);
          if (d < fx.definitions.size()) {
            // Compared before bind_definition overwrites e->definition. Live particles survive a
            // change of material only if both definitions have the same count.
            if (fx.definitions[d].count != fx.definitions[e->definition].count) e->particles.clear();
            bind_definition(*e, fx, d);
          }
        }
        e->distance_sq = p;
        if (dz.behind) {
          e->position.x -= f.x;
          e->position.z -= f.z;
        }
        e->axis_2 = {u.x - 3.66f * f.x, u.y + dz.lift, u.z - 3.66f * f.z};
      }
    }
    if (i >= 2) {
      if (auto& e = slot.emitters[3 + i]) {
        e->active = w > 7.5f && spray_allowed && smoke_zone(z) && wet ? 1 : 0;
        if (e->active != 0) {
          // Strength ramps from 0 at a forward speed of 7.5 to full at 22.5: a speed of 15 gives
          // 7.5 / 15 = 0.5.
          e->strength = std::min((w - 7.5f) / 15.0f, 1.0f);
          e->position = {point.x - 1.14f * f.x, point.y, point.z - 1.14f * f.z};
          e->distance_sq = p;
          e->axis_2 = {u.x - 2.0f * f.x, u.y + 4.35f + 0.05f * w, u.z - 2.0f * f.z};
        }
      }
    }
  }
  // Lets the next update_car_effects step this car. car_sparks does not set it, so sparks move
  // only when the car is driven too.
  slot.touched = 1;
}

void car_sparks(CarEffects& fx, std::size_t car, Vec3 point, Vec3 v, Vec3 car_position, Vec3 viewer) {
  if (fx.scale == 0) return;
  const float p = distance_sq(point, viewer);
  ensure_car_slots(fx, car);
  auto& e = fx.slots[car].emitters[kSparksSlot];
  if (!e) return;
  e->position = {point.x - car_position.x, point.y - car_position.y, point.z - car_position.z};
  e->axis_2 = {-0.1f * v.x, -0.1f * v.y, -0.1f * v.z};
  // The reference is straight up, tilted slightly when v is nearly vertical, since the cross
  // product of two parallel vectors is zero.
  const Vec3 a = std::fabs(v.x) < 0.01f && std::fabs(v.z) < 0.01f ? Vec3{0.015f, 1.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  // Gives a direction at right angles to v, leaning away from the reference: v = (10, 0, 0) gives
  // (0, -100, 0), normalised to (0, -1, 0).
  Vec3 d = cross(cross(a, v), v);
  const float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A zero v makes the length 0 and inv infinite, so both axes fall back to the zero vector
  // instead of NaN.
  if (inv > 0.0f && std::isfinite(inv)) {
    d = {d.x * inv, d.y * inv, d.z * inv};
  } else {
    d = {};
  }
  e->axis_1 = d;
  e->axis_3 = d;
  e->active = 1;
  e->tick = 0;
  e->distance_sq = p;
  KVQ_DEBUG("car sparks (0x43F4C0)", field("car", car), field("point", display(vec(point))),
            field("v", display(vec(v))));
}

void update_car_effects(CarEffects& fx, std::uint32_t& random_state, float far_distance) {
  for (auto& slot : fx.slots) {
    if (slot.touched == 0) continue;
    for (auto& e : slot.emitters) {
      if (e) track_particles::update_emitter(*e, fx.definitions, random_state, far_distance);
    }
    // Cleared after stepping, so a car not driven again before the next update keeps its particles
    // frozen.
    slot.touched = 0;
  }
}

}  // namespace kvq_game::car_effects
