#pragma once

#include <cstdint>
#include <vector>

#include "kvq_physics/props.hpp"
#include "kvq_physics/quadtree.hpp"
#include "kvq_physics/walls.hpp"

// Synthetic walls, knock records and knock-over prop shapes for the physics
// tests. Positions in metres, speeds in m/s.
namespace kvq_testkit::props {

using kvq_physics::Vec3;
using kvq_physics::props::KnockRecord;
using kvq_physics::walls::WallSegment;

// A wall from (x0, z0) to (x1, z1) spanning heights low..high, level at its middle.
WallSegment wall_line(float x0, float z0, float x1, float z1, float low = 0.0f, float high = 2.0f,
                      std::uint8_t wall_class = 1);

// A present record with speed brackets, parts per bracket and part flags.
KnockRecord knock_record(std::vector<float> limits, std::vector<std::uint64_t> counts,
                         std::vector<std::uint8_t> flags);

// A solid box prop (no knock data: it stands) centred at (x, z) with half
// sizes hx, hz, `height` tall.
KnockRecord box_prop(float x, float z, float hx, float hz, float height = 1.0f, std::uint32_t hit_tag = 7);

// A solid pole of the given radius at (x, z).
KnockRecord pole_prop(float x, float z, float radius, float height = 3.0f, std::uint32_t hit_tag = 9);

// A bush (an absent record with bush set) of half size `half` at (x, z).
KnockRecord bush_prop(float x, float z, float half = 1.0f);

// Point sets of knock-over props, in the prop's own coordinates.
std::vector<Vec3> flat_points();           // a 1 x 1 square plate at y = 0.2 and its centre
std::vector<Vec3> post_with_wide_top();    // a 0.06-wide post to y = 1, a 1.2 x 0.8 board on top
std::vector<Vec3> collinear_points();      // three points on one x-z line
std::vector<Vec3> sign_on_one_post();      // a 1 x 0.8 face (x-y plane) on a post to the ground

// A track scene: 5,000 walls along both edges of the ring road
// (kvq_testkit::physics::ring_track, radius 600 to 612) and 1,000 props on
// it, boxes and poles in turn.
struct RingScene {
  std::vector<WallSegment> walls;
  std::vector<KnockRecord> knocks;
};
RingScene ring_scene();

// Every item of the lists: polygons, then knock records, then walls.
std::vector<kvq_physics::quadtree::TreeItem> all_items(std::uint64_t polygons, std::uint64_t knocks,
                                                       std::uint64_t walls);

}  // namespace kvq_testkit::props
