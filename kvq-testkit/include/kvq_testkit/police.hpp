#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/career/cop_db.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_testkit/race_track.hpp"

// Courses, cop files and a scripted reference car for the police tests:
// roads with two lanes either side of the centre line, a flat collision
// floor under them, cop record lists, and a reference car that drives the
// slices at a scripted speed while weaving across its lane. Units: track
// units, units per second, ticks of 1/64 s.
namespace kvq_testkit::police {

using kvq_physics::Vec3;
using race_track::SliceRecord;

// The lane bits of lanes first..last (lane n is bit 22 - n).
std::uint32_t lane_bits(int first, int last);

struct PoliceCourse {
  std::vector<SliceRecord> slices;         // lanes 5-8, 4 units wide, edges 9 from the centre
  std::vector<std::uint32_t> sections;     // SimT lengths; empty: one section
  std::vector<kvq_physics::collision::CollisionTriangle> triangles;  // flat floor at y = 0 under the whole road
};

// A circle of `count` slices around the origin (counter-clockwise, right outward).
PoliceCourse police_loop(std::size_t count = 240, float radius = 150.0f);
// A main road of 120 slices along +x and a 40-slice side road that leaves
// it near main slice 60 along +z: two sections.
PoliceCourse police_fork();

// A straight road of `count` slices along +x, `spacing` apart.
PoliceCourse police_straight(std::size_t count = 60, float spacing = 6.0f);

struct CopPlan {
  std::uint32_t type = 1;  // 1, 2, 3 or 5
  std::int32_t slice = 0;
  bool moving = true;      // types 1 and 2
};
std::vector<kvq_formats::career::CopRecord> cop_records(std::span<const CopPlan> specs);
// One record of each type 1, 2, 3 and 5, all on the same slice, in that order.
std::vector<kvq_formats::career::CopRecord> mixed_cop_records(std::int32_t slice);
// `count` moving type-1 records from `first`, `spacing` slices apart.
std::vector<kvq_formats::career::CopRecord> spaced_cop_records(std::size_t count, std::int32_t first,
                                                               std::int32_t spacing);

struct ReferencePose {
  std::uint64_t slice = 0;    // the slice behind the car
  Vec3 position;
  Vec3 velocity;
  float lateral = 0.0f;       // across the road, positive right
  float forward_speed = 0.0f;
  double distance = 0.0;      // along the slices from slice `first`
};

// The reference car at a tick: it starts on slice `first`, follows the
// slices in order (wrapping when `closed`, stopping at the last otherwise),
// runs the speed phases 30 for 12 s, 12 for 6 s, 0 for 2 s, 26 for 10 s
// (and again), and weaves 1.5 units either side of `lateral` every 4 s.
ReferencePose reference_at(std::span<const SliceRecord> slices, bool closed, std::uint64_t first, float lateral,
                           std::uint64_t tick);

}  // namespace kvq_testkit::police
