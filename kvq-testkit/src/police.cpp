/*
 * Builds police test courses, cop placements and a moving reference to chase. A course starts as
 * track slices, which are given lanes and then a flat floor sized to their extent, so the floor
 * comes after all slices are in place. The reference is computed afresh from the tick, with no
 * state carried between calls, so ticks can be asked for in any order.
 */
#include "kvq_testkit/police.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_testkit/physics.hpp"

namespace kvq_testkit::police {

namespace {

void set_lanes(SliceRecord& s) {
  // The four bits set here match two lanes on each side.
  s.lane_mask = lane_bits(5, 8);
  s.lanes_left = 2;
  s.lanes_right = 2;
  s.lane_width_left = 4.0f;
  s.lane_width_right = 4.0f;
  s.edge_left = 9.0f;
  s.edge_right = 9.0f;
}

// A flat floor of 20-unit quads over the box, grown by 40 on every side.
std::vector<kvq_physics::collision::CollisionTriangle> floor_under(std::span<const SliceRecord> slices) {
  // Needs at least one slice, as the bounds start from the first.
  float x0 = slices.front().position[0];
  float x1 = x0;
  float z0 = slices.front().position[2];
  float z1 = z0;
  for (const SliceRecord& s : slices) {
    x0 = std::min(x0, s.position[0]);
    x1 = std::max(x1, s.position[0]);
    z0 = std::min(z0, s.position[2]);
    z1 = std::max(z1, s.position[2]);
  }
  constexpr float kSize = 20.0f;
  // Snapping to multiples of 20 can only widen the margin. For x from 0 to 230, bx is -40 and nx
  // is ceil(310 / 20) = 16, so the floor ends at 280.
  const float bx = std::floor((x0 - 40.0f) / kSize) * kSize;
  const float bz = std::floor((z0 - 40.0f) / kSize) * kSize;
  const int nx = static_cast<int>(std::ceil((x1 + 40.0f - bx) / kSize));
  const int nz = static_cast<int>(std::ceil((z1 + 40.0f - bz) / kSize));
  return physics::flat_quads(nx, nz, kSize, 0.0f, bx, bz);
}

struct Phase {
  std::uint64_t ticks;
  float speed;
};
// Written as seconds times 64 ticks. One cycle lasts 30 seconds, or 1920 ticks, and covers 360 +
// 72 + 0 + 260 = 692 units, including a two-second standstill.
constexpr Phase kPhases[] = {{12 * 64, 30.0f}, {6 * 64, 12.0f}, {2 * 64, 0.0f}, {10 * 64, 26.0f}};

}  // namespace

// Lane n maps to bit 22 - n, so higher lanes use lower bits: lanes 5 to 8 set bits 17 down to 14,
// which is 0x3C000. Lanes must stay within -9 to 22 to keep the shift valid, and first above last
// gives 0.
std::uint32_t lane_bits(int first, int last) {
  std::uint32_t m = 0;
  for (int n = first; n <= last; ++n) m |= 1u << (22 - n);
  return m;
}

PoliceCourse police_loop(std::size_t count, float radius) {
  PoliceCourse c;
  c.slices = race_track::circle(count, radius);
  for (SliceRecord& s : c.slices) set_lanes(s);
  c.triangles = floor_under(c.slices);
  return c;
}

PoliceCourse police_straight(std::size_t count, float spacing) {
  PoliceCourse c;
  c.slices = race_track::straight(count, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f}, spacing);
  for (SliceRecord& s : c.slices) set_lanes(s);
  c.sections = {static_cast<std::uint32_t>(count)};
  c.triangles = floor_under(c.slices);
  return c;
}

PoliceCourse police_fork() {
  PoliceCourse c;
  c.slices = race_track::straight(120, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f});
  auto side = race_track::straight(40, {240.0f, 0.0f, 12.0f}, {0.0f, 1.0f});
  c.slices.insert(c.slices.end(), side.begin(), side.end());
  for (SliceRecord& s : c.slices) set_lanes(s);
  // The section lengths follow the order in which the slices were joined and must add up to their
  // total, here 160.
  c.sections = {120, 40};
  c.triangles = floor_under(c.slices);
  return c;
}

std::vector<kvq_formats::career::CopRecord> cop_records(std::span<const CopPlan> specs) {
  using namespace kvq_formats::career;
  std::vector<CopRecord> out;
  for (const CopPlan& s : specs) {
    // The slice number becomes the record's order, unsigned, so a negative slice would wrap to a
    // huge value.
    const auto order = static_cast<std::uint32_t>(s.slice);
    if (s.type == 3) {
      out.push_back({CopKind1{order, 0, 0, 0, 0, 0, 0}});
    } else if (s.type == 5) {
      out.push_back({CopKind2{order, 0}});
    } else {
      // This record alone carries the plan's type and moving flag; the two kinds above drop both.
      out.push_back({CopKind0{s.type, order, s.moving}});
    }
  }
  return out;
}

std::vector<kvq_formats::career::CopRecord> mixed_cop_records(std::int32_t slice) {
  // Types 1 and 2 become CopKind0, 3 becomes CopKind1 and 5 becomes CopKind2, so one slice gets
  // all three kinds.
  const CopPlan specs[] = {{1, slice, true}, {2, slice, true}, {3, slice, false}, {5, slice, false}};
  return cop_records(specs);
}

std::vector<kvq_formats::career::CopRecord> spaced_cop_records(std::size_t count, std::int32_t first,
                                                               std::int32_t spacing) {
  std::vector<CopPlan> specs;
  for (std::size_t i = 0; i < count; ++i) {
    // With first 10 and spacing 5, three cops land on slices 10, 15 and 20.
    specs.push_back({1, first + static_cast<std::int32_t>(i) * spacing, true});
  }
  return cop_records(specs);
}

ReferencePose reference_at(std::span<const SliceRecord> slices, bool closed, std::uint64_t first, float lateral,
                           std::uint64_t tick) {
  ReferencePose r;
  if (slices.empty()) return r;
  // Distance and speed from the phases: whole cycles, then the phases begun.
  std::uint64_t cycle = 0;
  double cycle_distance = 0.0;
  for (const Phase& p : kPhases) {
    cycle += p.ticks;
    cycle_distance += static_cast<double>(p.speed) * static_cast<double>(p.ticks) / 64.0;
  }
  double distance = static_cast<double>(tick / cycle) * cycle_distance;
  std::uint64_t k = tick % cycle;
  float speed = 0.0f;
  for (const Phase& p : kPhases) {
    // Tick 1000 takes all 768 ticks of the first phase, 360 units, then 232 ticks at speed 12,
    // 43.5 units, giving 403.5 in total. A tick on a boundary belongs to the phase that begins
    // there.
    const std::uint64_t in = std::min(k, p.ticks);
    distance += static_cast<double>(p.speed) * static_cast<double>(in) / 64.0;
    if (k < p.ticks) {
      speed = p.speed;
      break;
    }
    k -= p.ticks;
  }
  const std::size_t n = slices.size();
  auto point = [&](std::size_t i) { return Vec3{slices[i].position[0], slices[i].position[1], slices[i].position[2]}; };
  std::size_t at = std::min<std::size_t>(first, n - 1);
  double left = distance;
  double frac = 0.0;
  // Walks slice by slice until the remaining distance falls inside a segment. An open track stops
  // at its last slice, a closed one wraps to 0, and the guard ends the walk when a closed track
  // has no length to use up.
  for (std::size_t guard = 0; guard < 1000000; ++guard) {
    const std::size_t next = at + 1 < n ? at + 1 : (closed ? 0 : at);
    if (next == at) break;
    const Vec3 d = point(next) - point(at);
    const double len = std::sqrt(static_cast<double>(kvq_physics::dot(d, d)));
    if (left < len) {
      frac = len > 0.0 ? left / len : 0.0;
      break;
    }
    left -= len;
    at = next;
  }
  const std::size_t next = at + 1 < n ? at + 1 : (closed ? 0 : at);
  const Vec3 a = point(at);
  const Vec3 b = point(next);
  const auto f = static_cast<float>(frac);
  const Vec3 centre = a + (b - a) * f;
  const SliceRecord& s = slices[at];
  const Vec3 right{s.right[0], s.right[1], s.right[2]};
  const Vec3 forward{s.forward[0], s.forward[1], s.forward[2]};
  // A triangle wave of period 256 ticks between -1.5 and +1.5.
  const std::uint64_t w = tick % 256;
  // Gives -1 at tick 0, 0 at 64, 1 at 128 and 0 at 192, then meets itself at 256 without a jump.
  const float tri = w < 128 ? static_cast<float>(w) / 64.0f - 1.0f : 3.0f - static_cast<float>(w) / 64.0f;
  r.lateral = lateral + 1.5f * tri;
  r.slice = at;
  r.position = centre + right * r.lateral;
  // Past the end of an open track the speed is 0 and the centre stays put, though distance keeps
  // growing and the sideways weave goes on. The velocity leaves that weave out.
  r.forward_speed = next == at ? 0.0f : speed;
  r.velocity = forward * r.forward_speed;
  r.distance = distance;
  return r;
}

}  // namespace kvq_testkit::police
