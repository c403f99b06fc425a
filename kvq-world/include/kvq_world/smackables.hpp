#pragma once

// The knock-over props of a race as free bodies: built from the track's
// props on the first tick, then woken, moved, damped and laid to rest each
// tick, collided with the world, the cars and each other. Simulation: fixed
// body order, the physics maths only, no clock.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_world/world/smackables.hpp"

namespace kvq_game::smackables {

// The body, its id (`phase`), its previous ground, its nearest-car metric
// and its resting flag.
using SmackableBody = kvq_physics::smackable::Smackable;
using OwnerRecord = std::array<std::uint64_t, 2>;  // the prop's source and id
using SmackableHit = kvq_physics::smackable::HitEntry;

struct SmackablesState {
  std::vector<SmackableBody> bodies;  // in the track's prop order
  std::vector<OwnerRecord> owners;
  std::vector<std::uint64_t> slices;  // each body's nearest track slice
  std::uint8_t spawned = 0;
  // Reused each tick.
  std::vector<kvq_physics::Vec3> car_positions;
  kvq_physics::smackable::FarLists car_far;
  // The awake props as their pair tests see them: body index, and far-test
  // reach and position side by side.
  struct AwakeProps {
    std::vector<std::size_t> index;
    kvq_physics::smackable::FarLists far;
  } awake;
  std::vector<SmackableHit> hits;
};

struct SmackablesInput {
  std::span<const world::smackables::SmackableProp> props;
  const kvq_physics::collision::CollisionGrid* grid = nullptr;
  const race::RaceTrack* track = nullptr;  // none: no slices are kept
  std::uint64_t tick = 0;
  std::uint64_t first_id = 0;
  std::uint64_t racers = 0;  // the leading cars that count for the nearest-car metric
  std::span<const kvq_physics::smackable::CarEntry> cars;
  const kvq_physics::vehicle::car_hits::BodyAction* world_hits = nullptr;
};

std::vector<SmackableBody> collect_smackable_bodies(std::span<const world::smackables::SmackableProp> props,
                                                    const kvq_physics::collision::CollisionGrid& grid,
                                                    std::uint64_t first_id);

// One race tick; the hits (car index, effect) of this tick, valid until the
// next call.
std::span<const SmackableHit> smackables_tick(SmackablesState& state, const SmackablesInput& input);

}  // namespace kvq_game::smackables
