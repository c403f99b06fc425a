/*
 * Generates track geometry and the binary records that describe it. Straights and circles of
 * slices are the building blocks of the track shapes, and the byte writers turn slices, section
 * lengths, junction records and a racing line into data. The circuit functions work on a Circuit
 * from stadium_circuit and find points by an offset along a slice's right vector. Ground height is
 * 0 in the closed shapes, and directions lie in the x-z plane. A separate random source replays a
 * script and logs its draws.
 */
#include "kvq_testkit/race_track.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_testkit::race_track {

// The order of the writes is the record layout, so moving a field shifts all that follow it. The
// leading number is the slice's position in the span, counted from 0 across all sections.
std::vector<std::uint8_t> sim_d_bytes(std::span<const SliceRecord> slices) {
  ByteBuilder b;
  std::uint32_t index = 0;
  for (const SliceRecord& s : slices) {
    b.u32(index++);
    for (float v : s.position) b.f32(v);
    for (float v : s.up) b.f32(v);
    for (float v : s.forward) b.f32(v);
    for (float v : s.right) b.f32(v);
    b.u32(s.lane_mask).u32(s.lanes_left).u32(s.lanes_right);
    b.f32(s.edge_left).f32(s.edge_right).f32(s.lane_width_left).f32(s.lane_width_right);
  }
  return b.take();
}

std::vector<std::uint8_t> sim_t_bytes(std::span<const std::uint32_t> lengths) {
  ByteBuilder b;
  for (std::uint32_t l : lengths) b.u32(l);
  return b.take();
}

std::vector<std::uint8_t> track_crp(std::span<const SliceRecord> slices,
                                    std::optional<std::vector<std::uint32_t>> sections) {
  crp::CrpLayout layout;
  layout.levels.push_back(
      crp::tag_entry("SimD", sim_d_bytes(slices), static_cast<std::uint32_t>(slices.size())));
  // No sections means no SimT entry at all, whereas an empty list still writes an entry without
  // data.
  if (sections) layout.levels.push_back(crp::tag_entry("SimT", sim_t_bytes(*sections)));
  return crp::write_crp(layout);
}

// dir is taken as x and z and should have length 1; otherwise the slices are not spacing apart and
// forward and right are not unit vectors. The height stays at from[1].
std::vector<SliceRecord> straight(std::size_t count, std::array<float, 3> from, std::array<float, 2> dir,
                                  float spacing) {
  std::vector<SliceRecord> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float d = spacing * static_cast<float>(i);
    SliceRecord& s = out[i];
    s.position = {from[0] + dir[0] * d, from[1], from[2] + dir[1] * d};
    s.forward = {dir[0], 0.0f, dir[1]};
    s.right = {dir[1], 0.0f, -dir[0]};  // up x forward
  }
  return out;
}

// Slice 0 is at (radius, 0, 0) heading along +z, and the angle grows from +x towards +z. The right
// vector is therefore the outward radius. The last slice stops one step before slice 0, so no
// point is doubled.
std::vector<SliceRecord> circle(std::size_t count, float radius) {
  std::vector<SliceRecord> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
    const auto c = static_cast<float>(std::cos(a));
    const auto s = static_cast<float>(std::sin(a));
    out[i].position = {radius * c, 0.0f, radius * s};
    out[i].forward = {-s, 0.0f, c};
    out[i].right = {c, 0.0f, s};
  }
  return out;
}

TrackShape closed_loop(std::size_t count) {
  // The circumference is 4 * count, which puts the slices 4 units apart along the arc: 100 slices
  // give a radius of about 63.7.
  const float radius = 4.0f * static_cast<float>(count) / (2.0f * std::numbers::pi_v<float>);
  return {circle(count, radius), {}};
}

TrackShape open_course(std::size_t count) { return {straight(count, {0, 0, 0}, {1, 0}), {}}; }

TrackShape side_road(std::uint64_t join) {
  TrackShape t;
  t.slices = straight(100, {0, 0, 0}, {1, 0});
  // Comes in along -z and stops 8 units short of the main road at x = 4 * join.
  const float x = 4.0f * static_cast<float>(join);
  // 30 slices start at z = 8 + 4 * 29 = 124 and run down to z = 8. With join = 50 the side road
  // meets the line x = 200.
  auto side = straight(30, {x, 0.0f, 8.0f + 4.0f * 29.0f}, {0, -1});
  t.slices.insert(t.slices.end(), side.begin(), side.end());
  // The lengths must add up to the number of slices and follow the order in which they were
  // appended: the main road first, then the side road.
  t.sections = {100, 30};
  return t;
}

// Nine arms of 10 slices leave the origin 40 degrees apart, each its own section. They begin 4
// units out, so no two arms share a point.
TrackShape nine_ends() {
  TrackShape t;
  for (int i = 0; i < 9; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 9.0;
    const std::array<float, 2> dir{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    auto arm = straight(10, {4.0f * dir[0], 0.0f, 4.0f * dir[1]}, dir);
    t.slices.insert(t.slices.end(), arm.begin(), arm.end());
    t.sections.push_back(10);
  }
  return t;
}

std::vector<std::uint8_t> jnc_bytes(std::span<const JncRecord> records) {
  ByteBuilder b;
  for (const JncRecord& r : records) {
    b.u32(r.junction);
    for (float w : r.weights) b.f32(w);
  }
  return b.take();
}

DrivingLoop driving_loop(std::size_t count, float radius, float width) {
  DrivingLoop loop;
  loop.radius = radius;
  loop.slices = circle(count, radius);
  const float half = 0.5f * width;
  for (SliceRecord& s : loop.slices) {
    s.edge_left = half;
    s.edge_right = half;
    s.lane_width_left = half;
    s.lane_width_right = half;
  }
  // Quad i spans the angles half a slice either side of slice i.
  auto at = [&](double slot, float r) {
    // The half-slot shift puts slice i in the middle of its quad. The end angle of the last quad
    // is a full turn past the start of the first, which closes the surface.
    const double a = 2.0 * std::numbers::pi * (slot - 0.5) / static_cast<double>(count);
    return kvq_physics::Vec3{r * static_cast<float>(std::cos(a)), 0.0f, r * static_cast<float>(std::sin(a))};
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<double>(i);
    const auto a = at(k, radius - half);
    const auto b = at(k, radius + half);
    const auto c = at(k + 1.0, radius + half);
    const auto d = at(k + 1.0, radius - half);
    // Both triangles share the diagonal a-c and go round in the same sense. Changing the corner
    // order of just one would turn its normal the other way.
    loop.triangles.push_back(physics::triangle(a, b, c));
    loop.triangles.push_back(physics::triangle(a, c, d));
  }
  return loop;
}

// The result has 2 * (straight + bend) slices. Each part leaves out its end point because the next
// part starts there, so the joints keep the 4-unit spacing and have no doubled slice. For example,
// the first straight ends at x = length - 4 and the bend begins at x = length. The right vector
// points out of the circuit all the way round.
Circuit stadium_circuit(std::size_t straight, std::size_t bend, float road_half, float verge) {
  Circuit c;
  c.road_half = road_half;
  c.verge = verge;
  constexpr float kSpacing = 4.0f;
  // The half circles' radius makes their slices 4 units apart along the arc.
  const double radius = kSpacing * static_cast<double>(bend) / std::numbers::pi;
  const float length = kSpacing * static_cast<float>(straight);
  const float r = static_cast<float>(radius);
  auto add = [&](std::array<float, 3> p, float fx, float fz) {
    SliceRecord s;
    s.position = p;
    s.forward = {fx, 0.0f, fz};
    s.right = {fz, 0.0f, -fx};  // up x forward
    s.edge_left = s.edge_right = road_half;
    s.lane_width_left = s.lane_width_right = road_half;
    c.slices.push_back(s);
  };
  // Straight along +x at z = -r, bend about (length, 0), straight back at
  // z = +r, bend about (0, 0).
  for (std::size_t i = 0; i < straight; ++i) add({kSpacing * static_cast<float>(i), 0.0f, -r}, 1.0f, 0.0f);
  for (std::size_t i = 0; i < bend; ++i) {
    // The angle runs from 0 up to just below pi. At 0 the heading is +x, as on the straight
    // before; halfway it is +z.
    const auto a = kvq_physics::maths::sincos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(bend));
    add({length + static_cast<float>(radius * a.sin), 0.0f, static_cast<float>(-radius * a.cos)},
        static_cast<float>(a.cos), static_cast<float>(a.sin));
  }
  for (std::size_t i = 0; i < straight; ++i) add({length - kSpacing * static_cast<float>(i), 0.0f, r}, -1.0f, 0.0f);
  for (std::size_t i = 0; i < bend; ++i) {
    const auto a = kvq_physics::maths::sincos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(bend));
    add({static_cast<float>(-radius * a.sin), 0.0f, static_cast<float>(radius * a.cos)}, -static_cast<float>(a.cos),
        -static_cast<float>(a.sin));
  }
  return c;
}

// A positive offset lies to the right of the road, a negative one to the left. The slice number
// wraps, so one past the last is slice 0. The circuit must have slices, as the modulo would
// otherwise divide by zero.
std::array<float, 3> circuit_point(const Circuit& c, std::size_t slice, float offset) {
  const SliceRecord& s = c.slices[slice % c.slices.size()];
  return {s.position[0] + offset * s.right[0], s.position[1] + offset * s.right[1],
          s.position[2] + offset * s.right[2]};
}

// Both ends are included, and last may run past the final slice: on 100 slices, 98 to 101 gives
// 98, 99, 0 and 1. If first is greater than last, the result is empty.
std::vector<std::array<float, 3>> circuit_edge(const Circuit& c, std::size_t first, std::size_t last, float offset) {
  std::vector<std::array<float, 3>> out;
  for (std::size_t i = first; i <= last; ++i) out.push_back(circuit_point(c, i, offset));
  return out;
}

std::vector<std::array<float, 6>> circuit_walls(const Circuit& c) {
  std::vector<std::array<float, 6>> out;
  const float side = c.road_half + c.verge;
  // A wall's normal is its line turned to the left: the right wall runs
  // with the road, the left one against it, so both normals face the road.
  for (const float offset : {-side, side}) {
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      auto a = circuit_point(c, i, offset);
      // At the last slice i + 1 wraps to slice 0, which closes the wall. Each side has one wall
      // per slice, the left side first.
      auto b = circuit_point(c, i + 1, offset);
      if (offset < 0.0f) std::swap(a, b);
      out.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
    }
  }
  return out;
}

// The circuit plays no part: the single record is the same for each one, with weight 1 on its
// first two entries and defaults elsewhere.
std::vector<std::uint8_t> circuit_jnc(const Circuit&) {
  JncRecord r;
  r.weights[0] = 1.0f;
  r.weights[1] = 1.0f;
  return jnc_bytes(std::span<const JncRecord>(&r, 1));
}

std::vector<std::uint8_t> circuit_racing_line(const Circuit& c, bool backwards) {
  ByteBuilder b;
  b.u32(2);
  const std::size_t n = c.slices.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Backwards lists the same points from the end, so four slices are written as 3, 2, 1, 0. Only
    // x and z are written, not the height.
    const SliceRecord& s = c.slices[backwards ? n - 1 - k : k];
    b.f32(s.position[0]).f32(s.position[2]);
  }
  return b.take();
}

// The script is used up first, and state_ does not move meanwhile, so the first draw after it is
// the generator's first from the starting state. Each call logs the caller's line with the value,
// whichever source it came from.
std::uint16_t CountingRandom::next(const std::source_location& site) {
  std::uint16_t v = 0;
  if (used_ < script_.size()) {
    v = script_[used_++];
  } else {
    const auto step = kvq_physics::random::step_random(state_);
    state_ = step.state;
    v = step.value;
  }
  draws_.push_back({site.line(), v});
  return v;
}

}  // namespace kvq_testkit::race_track
