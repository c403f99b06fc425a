#pragma once

// Every car's tyre smoke, sparks, water spray and road dirt: eleven particle
// emitters per car index, steered from the car's wheel contacts and then run
// and drawn like the trackside ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_game/track_particles.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::car_effects {

using track_particles::ParticleDef;
using track_particles::ParticleEmitter;
using track_particles::Vec3;

inline constexpr std::size_t kSlotEmitters = 11;
inline constexpr std::size_t kSparksSlot = 4;
inline constexpr std::size_t kFirstSpraySlot = 5;
inline constexpr std::size_t kFirstDirtSlot = 7;

struct CarEffectSlot {
  std::array<std::optional<ParticleEmitter>, kSlotEmitters> emitters;
  std::uint8_t touched = 0;  // driven since its emitters last ran
};

struct CarEffects {
  std::vector<ParticleDef> definitions;
  std::vector<CarEffectSlot> slots;  // by car index
  std::uint32_t scale = 0;           // rate scale in 1/256
};

struct WheelContact {
  std::uint32_t zone = 0;  // the wheel's zone AND 0xF
  float slip = 0.0f;
  Vec3 point;  // the wheel's world position lowered by the ride height
};

struct CarContactSnapshot {
  std::array<WheelContact, 4> wheels{};
  Vec3 position;
  Vec3 velocity;
  Vec3 forward;  // the orientation's third column
  float forward_speed = 0.0f;
};

CarContactSnapshot car_wheel_contacts(const kvq_physics::vehicle::Vehicle& car);

// The kind an emitter slot takes ("SMRT", "CSPK", "WTSP", "RDDT").
std::uint32_t slot_kind(std::size_t slot) noexcept;

void ensure_car_slots(CarEffects& fx, std::size_t car);

// Sets the car's emitters up for the next update and draw.
void car_effects_drive(CarEffects& fx, std::size_t car, const CarContactSnapshot& contacts, Vec3 viewer, bool wet,
                       bool spray_allowed);

// Aims the car's sparks at a contact point; `v` the contact's vector.
void car_sparks(CarEffects& fx, std::size_t car, Vec3 point, Vec3 v, Vec3 car_position, Vec3 viewer);

// The per-tick run of every touched slot's emitters; clears the flags.
void update_car_effects(CarEffects& fx, std::uint32_t& random_state, float far_distance);

}  // namespace kvq_game::car_effects
