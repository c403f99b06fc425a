#pragma once

// Trackside props that a car can strike but that are not simulated bodies:
// their knock records, the box fitted around a box prop's points, the knock
// decision, and where a segment crosses a prop's footprint.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_physics/maths.hpp"

namespace kvq_physics::props {

// An axis-aligned box, world units (metres).
struct Bounds {
  Vec3 min;
  Vec3 max;
};

// A prop's knock data and collision shape, one per track prop (present or
// not); the track world keeps them as its knock_records.
struct KnockRecord {
  bool present = false;
  std::vector<float> speed_limits;          // ascending bracket limits, m/s
  std::vector<std::uint64_t> part_counts;   // parts per bracket
  std::vector<std::uint8_t> part_flags;     // per part: 1 = the part can fly
  std::uint64_t instance_key = 0;
  bool triggered = false;
  std::uint32_t start_tick = 0;             // race tick of the knock
  Vec3 impulse;                             // the striking car's velocity, m/s
  std::array<Vec3, 4> footprint{};          // collision rectangle, corners in order, metres
  std::uint8_t boxed = 0;                   // 1: a solid box, 0: a pole
  float radius = 0.0f;                      // a pole's collision radius, metres
  Bounds bounds;                            // bounding box, metres; files the prop in the track tree
  std::uint32_t hit_tag = 0;                // reported with a solid hit
  std::uint8_t bush = 0;                    // cars drive through it
};

enum class KnockResult : std::uint32_t {
  AlreadyKnocked = 0,  // the car passes through
  KnockedNow = 1,      // every part of the bracket flies; the car passes through
  Solid = 2,           // the prop stands and the car collides with it
  Bush = 3,            // an absent record with bush set
};

struct FootprintHit {
  std::uint32_t count = 0;  // crossed edges
  Vec3 point;               // metres
  Vec3 normal;              // y = 0, unit in x and z (or zero)
};

// The smallest-area rectangle around the points in x-z by trial rotations of
// 0.1 degree; the corners in order, y = 0.
std::array<Vec3, 4> fit_prop_box(std::span<const Vec3> points);

// What a car at `velocity` (m/s) does to the prop at race tick `tick`.
KnockResult knock_prop(KnockRecord& record, std::uint32_t tick, Vec3 velocity);

// Where the segment a -> b crosses the footprint's edges (x-z plane).
FootprintHit footprint_crossing(const std::array<Vec3, 4>& corners, Vec3 a, Vec3 b);

// The same, keeping the crossing point nearest to a (the camera's rule).
FootprintHit camera_footprint_crossing(const std::array<Vec3, 4>& corners, Vec3 a, Vec3 b);

}  // namespace kvq_physics::props
