#pragma once

// The police's decisions, once per tick for every cop that thinks: wait
// unplaced, deploy at a spawn point ahead of a car, patrol, chase the wanted
// car in formation, latch a ram, drive to a slice when stuck, or give up.
// It sets goals and runs the lane choice; the driving moves the cars.

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_race/lanes.hpp"
#include "kvq_race/police/driving.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::police {

// What the race tick hands the police each tick.
struct PoliceInputs {
  const RaceTrack& track;
  std::uint64_t tick = 0;
  const PoliceReference& reference;
  std::span<const lanes::LaneOccupant> occupants;  // the reference car's record first
  std::optional<std::span<const std::uint64_t>> keep_clear;  // none: no placing, spawning or nudges
  DrawSource random;
};

struct ThinkStep {
  bool thinks = false;
  std::uint32_t step = 1;
};
// distances: the cops' race_car_distance values in cop order.
using ThinkRule = ThinkStep (*)(std::span<const float> distances, std::uint64_t tick, std::uint64_t car_base,
                                std::uint64_t cop);

// Every cop every tick in ticks 0-15; then a cop nearer than 240 when
// (car_base + tick / 2 + i) mod 4 = 3 (step 4), any other when mod 8 = 7 (step 8).
ThinkStep cop_think_schedule(std::span<const float> distances, std::uint64_t tick, std::uint64_t car_base,
                             std::uint64_t cop);

void police_update(PoliceState& police, const RaceTrack& track, std::uint64_t tick, const PoliceReference& reference,
                   std::span<const lanes::LaneOccupant> occupants,
                   std::optional<std::span<const std::uint64_t>> keep_clear, DrawSource random,
                   const CollisionGrid* grid);

void police_tick(PoliceState& police, const PoliceInputs& inputs, ThinkRule think, const CollisionGrid* grid);

struct SpawnRequest {
  std::span<const std::uint64_t> keep_clear;
  std::uint64_t tick = 0;
  std::uint64_t seen = 0;   // active cops chasing this perp
  std::uint8_t level = 0;
  bool clean = false;       // the perp is not wanted
  bool near = false;        // an active cop is within 500 of it
};
std::optional<std::uint64_t> find_spawn_point(PoliceState& police, const RaceTrack& track, std::uint64_t perp,
                                              std::uint64_t perp_slice, float perp_speed, DrawSource random,
                                              const SpawnRequest& request);

bool deploy_police(PoliceState& police, const RaceTrack& track, std::uint64_t cop, std::uint64_t spawn_point,
                   std::uint64_t tick, const CollisionGrid* grid);

bool can_see_wanted(const PoliceState& police, const RaceTrack& track, std::uint64_t cop,
                    const PoliceReference& reference);

std::uint64_t update_pursuit_rank(PoliceState& police, const RaceTrack& track, std::uint64_t cop);

void replan_chase(std::span<CopState> cops, const RaceTrack& track, std::uint64_t cop,
                  const PoliceReference& reference, std::uint64_t tick, std::uint32_t step);

// Signed gap along the track from b to a, exact within 12 units.
float track_gap(const RaceTrack& track, std::uint64_t a, Vec3 pa, std::uint64_t b, Vec3 pb);

}  // namespace kvq_game::police
