/*
 * Builds synthetic collision meshes, car data and scripted driver input for simulation tests.
 * Nothing here draws on a clock or random source: results follow from the arguments and constants
 * alone. The track functions return plain triangle lists, while driving_track, driving_slot,
 * driving_car and scripted_input fit together as one eight-car run, keyed by car index. The road
 * and floor meshes share one corner order, and the ceiling of driving_track reverses it.
 */
#include "kvq_testkit/physics.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_physics/maths.hpp"

namespace kvq_testkit::physics {

// The simulation's own routines, so the synthetic tracks have the same bits everywhere.
namespace maths = kvq_physics::maths;

CollisionTriangle triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t material) {
  CollisionTriangle t;
  t.p0 = a;
  t.p1 = b;
  t.p2 = c;
  t.material = material;
  return t;
}

// Lays nx by nz squares in the xz plane from (x0, z0), with x running fastest. Neither count may
// be negative, because the reserve multiplies them as size_t; a zero count gives an empty list.
std::vector<CollisionTriangle> flat_quads(int nx, int nz, float size, float y, float x0, float z0,
                                          std::uint32_t material) {
  std::vector<CollisionTriangle> out;
  out.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(nz) * 2);
  std::uint64_t face = 0;
  for (int iz = 0; iz < nz; ++iz) {
    for (int ix = 0; ix < nx; ++ix) {
      const float xa = x0 + static_cast<float>(ix) * size, xb = xa + size;
      const float za = z0 + static_cast<float>(iz) * size, zb = za + size;
      CollisionTriangle a = triangle({xa, y, za}, {xb, y, za}, {xb, y, zb}, material);
      CollisionTriangle b = triangle({xa, y, za}, {xb, y, zb}, {xa, y, zb}, material);
      a.article = b.article = 1;
      // Both halves of a square take the same primitive number, so a primitive names a quad and
      // not a triangle. A 2 by 1 floor gives 0, 0, 1, 1.
      a.primitive = b.primitive = face++;
      out.push_back(a);
      out.push_back(b);
    }
  }
  return out;
}

// Climbs along z from height 0 to rise and is level across x. The two triangles share the diagonal
// from the origin to the far top corner.
std::vector<CollisionTriangle> ramp(float width, float length, float rise) {
  return {triangle({0, 0, 0}, {width, 0, 0}, {width, rise, length}),
          triangle({0, 0, 0}, {width, rise, length}, {0, rise, length})};
}

// The floor covers x and z from 0 to 40, and the deck at height 6 spans x from 10 to 30. A query
// at x = 20 therefore has two surfaces beneath a high point, while x = 5 has just the floor.
std::vector<CollisionTriangle> two_level_bridge() {
  std::vector<CollisionTriangle> out = flat_quads(1, 1, 40.0f, 0.0f);
  const std::vector<CollisionTriangle> deck = {
      triangle({10, 6, 0}, {30, 6, 0}, {30, 6, 40}), triangle({10, 6, 0}, {30, 6, 40}, {10, 6, 40})};
  out.insert(out.end(), deck.begin(), deck.end());
  return out;
}

// The triangles meet over the diagonal from (0, 0) to (10, 10) in xz. Equal heights make one flat
// square; different heights leave a vertical step along that diagonal.
std::vector<CollisionTriangle> shared_edge(float y_first, float y_second) {
  return {triangle({0, y_first, 0}, {10, y_first, 0}, {10, y_first, 10}),
          triangle({0, y_second, 0}, {10, y_second, 10}, {0, y_second, 10})};
}

// An upright rectangle in the plane z = z_at, 10 wide and 3 high, so it has no extent in xz apart
// from a line.
std::vector<CollisionTriangle> wall(float z_at) {
  return {triangle({0, 0, z_at}, {10, 0, z_at}, {10, 3, z_at}), triangle({0, 0, z_at}, {10, 3, z_at}, {0, 3, z_at})};
}

CollisionTriangle kind0_triangle(float y) { return triangle({0, y, 0}, {10, y, 0}, {0, y, 10}, 0x0010); }

// A closed ring of 2500 by 10 quads, 50000 triangles in all. Its height goes through seven sine
// waves of amplitude 4 per lap and gains 0.05 per lane outwards.
std::vector<CollisionTriangle> ring_track() {
  constexpr int kSegments = 2500;
  constexpr int kLanes = 10;
  constexpr float kRadius = 600.0f;
  constexpr float kLaneWidth = 1.2f;
  std::vector<CollisionTriangle> out;
  out.reserve(kSegments * kLanes * 2);
  const auto at = [](int seg, int lane) {
    const double a = 6.283185307179586 * seg / kSegments;
    const double r = kRadius + lane * kLaneWidth;
    const double y = 4.0 * maths::sin(a * 7.0) + 0.05 * lane;
    return Vec3{static_cast<float>(r * maths::cos(a)), static_cast<float>(y), static_cast<float>(r * maths::sin(a))};
  };
  std::uint64_t face = 0;
  for (int s = 0; s < kSegments; ++s) {
    for (int l = 0; l < kLanes; ++l) {
      // Neighbouring quads ask for a common corner with the same segment and lane, so both get
      // identical bits and no crack opens between them.
      const Vec3 a = at(s, l), b = at(s, l + 1), c = at(s + 1, l + 1), d = at(s + 1, l);
      CollisionTriangle t0 = triangle(a, b, c);
      CollisionTriangle t1 = triangle(a, c, d);
      t0.article = t1.article = 7;
      t0.primitive = t1.primitive = face++;
      out.push_back(t0);
      out.push_back(t1);
    }
  }
  return out;
}

// Height of the road at a fraction of a lap: a climb to 6 between 0.10 and 0.20, a plateau up to
// and including 0.30, then 0 again at once. From 0.50 to 0.65 the road banks, pivoting on the
// inner radius 144. At 0.575 the sine is 1, so radius 156 rises by 12 * 0.125 = 1.5.
float driving_track_height(float fraction, float radius) {
  float y = 0.0f;
  if (fraction >= 0.10f && fraction < 0.20f) y = 6.0f * (fraction - 0.10f) / 0.10f;
  if (fraction >= 0.20f && fraction <= 0.30f) y = 6.0f;
  if (fraction >= 0.50f && fraction < 0.65f) {
    const float bank = maths::sin((fraction - 0.50f) / 0.15f * 3.1415927f);
    y += bank * (radius - 144.0f) * 0.125f;
  }
  return y;
}

std::vector<CollisionTriangle> driving_track() {
  constexpr int kSegments = 360;
  constexpr int kLanes = 6;
  constexpr int kDropSegment = 108;  // the segment that starts at fraction 0.30
  constexpr float kLane = 2.0f;
  std::vector<CollisionTriangle> out;
  out.reserve(kSegments * kLanes * 2 + 80);
  // The height depends on the segment as well as the edge, because edge 108 has two heights.
  // Segment 107 ends there at 6 and segment 108 starts there at 0, which makes a sheer drop with
  // no triangles closing it. Capping the fraction at 0.30 keeps rounding from pushing the
  // plateau's last edge past the drop.
  const auto vertex = [](int seg, int end, int lane) {
    const int k = seg + end;
    const double a = 6.283185307179586 * k / kSegments;
    const float r = 144.0f + kLane * static_cast<float>(lane);
    const float f = static_cast<float>(k) / kSegments;
    // The plateau's last edge is its own; the next segment starts below it.
    float y = seg < kDropSegment ? driving_track_height(std::min(f, 0.30f), r)
                                 : (k == kDropSegment ? 0.0f : driving_track_height(f, r));
    return Vec3{static_cast<float>(r * maths::cos(a)), y, static_cast<float>(r * maths::sin(a))};
  };
  std::uint64_t face = 0;
  for (int s = 0; s < kSegments; ++s) {
    for (int l = 0; l < kLanes; ++l) {
      const Vec3 a = vertex(s, 0, l), b = vertex(s, 0, l + 1), c = vertex(s, 1, l + 1), d = vertex(s, 1, l);
      CollisionTriangle t0 = triangle(a, b, c);
      CollisionTriangle t1 = triangle(a, c, d);
      t0.article = t1.article = 3;
      t0.primitive = t1.primitive = face++;
      out.push_back(t0);
      out.push_back(t1);
    }
  }
  // The ceiling: one strip over the road, facing down.
  for (int s = 270; s < 306; ++s) {
    // The strip covers lap fractions 0.75 to 0.85, where the road is at height 0, so the clearance
    // is 10. It adds 72 triangles, which fit in the 80 extra places reserved.
    const auto at = [](int k, float r) {
      const double a = 6.283185307179586 * k / kSegments;
      return Vec3{static_cast<float>(r * maths::cos(a)), 10.0f, static_cast<float>(r * maths::sin(a))};
    };
    out.push_back(triangle(at(s, 144.0f), at(s + 1, 156.0f), at(s, 156.0f), 0x0010));
    out.push_back(triangle(at(s, 144.0f), at(s + 1, 144.0f), at(s + 1, 156.0f), 0x0010));
  }
  return out;
}

// Cars stand two to a row, and later rows are 0.01 of a lap further back: cars 0 and 1 at 0.90,
// cars 2 and 3 at 0.89. The base stays on the loop's line, with the sideways offset returned
// separately for the caller to apply. The heading is the tangent towards increasing angle.
DrivingSlot driving_slot(int car) {
  const int row = car / 2;
  const double f = 0.9 - 0.01 * row;
  const double a = 6.283185307179586 * f;
  const float lateral = (car % 2 == 0) ? -2.5f : 2.5f;
  DrivingSlot slot;
  slot.base = {static_cast<float>(kLoopRadius * maths::cos(a)), 0.0f, static_cast<float>(kLoopRadius * maths::sin(a))};
  slot.heading = {static_cast<float>(-maths::sin(a)), 0.0f, static_cast<float>(maths::cos(a))};
  slot.lateral = lateral;
  return slot;
}

// A pure function of car and tick, so a run can be repeated exactly. The multiples of c shift the
// cars' patterns against one another: at tick 0, car 0 has 40 braking ticks ahead and car 1, at
// phase 37, has three.
kvq_physics::vehicle::DriveInput scripted_input(int car, std::uint64_t tick) {
  const auto c = static_cast<std::uint64_t>(car);
  kvq_physics::vehicle::DriveInput in;
  const std::uint64_t phase = (tick + c * 37) % 512;
  if (phase < 40) {
    // The remainders keep both pedals within a byte: the brake peaks at 180 + 75 and the throttle
    // at 170 + 85, each 255.
    in.brake = static_cast<std::uint8_t>(180 + (c * 9) % 76);
  } else {
    in.throttle = static_cast<std::uint8_t>(170 + (c * 11) % 86);
  }
  // A steer that leans left (the loop turns left) and wavers.
  const std::uint64_t period = 300 + c * 20;
  const auto p = static_cast<std::int64_t>((tick + c * 53) % period);
  const std::int64_t half = static_cast<std::int64_t>(period / 2);
  // Signed arithmetic is needed as the wave goes below zero. For car 0 the period is 300 and half
  // is 150, so tri runs from -75 to 75, its term from -40 to 40, and the steer from -60 to 20.
  const std::int64_t tri = (p < half ? p : 2 * half - p) - half / 2;  // -half/2 .. half/2
  in.steer = static_cast<std::int32_t>(-20 - static_cast<std::int64_t>(c % 3) * 5 + tri * 80 / half);
  if (c % 2 == 1) {
    if ((tick + c * 13) % 192 == 0) in.shift = 2;
    // When both conditions hold on one tick, this later assignment wins.
    if (phase == 10) in.shift = 3;
  }
  if ((tick + c * 91) % 1000 < 8) in.handbrake = 1;
  // Car 7 backs up for a while every so often.
  if (c == 7 && tick % 1600 >= 1200 && tick % 1600 < 1300) {
    in.throttle = 0;
    in.brake = 255;
  }
  return in;
}

// Varies the base car by index so the eight differ in drive split, induction, grip and mass. Car
// 6, for example, gets a 40 percent front drive, induction 2, grip 1.3 and mass 1440.
kvq_physics::specs::CarPhysicsEntry driving_car(int car) {
  kvq_physics::specs::CarPhysicsEntry p = plausible_car().physics;
  p.max_steer = 10.0f;
  if (car % 4 == 1) p.front_drive_pct = 100.0f;
  if (car % 4 == 2) p.front_drive_pct = 40.0f;
  if (car == 3 || car == 6) p.induction = car == 3 ? 1 : 2;
  p.grip = 1.0f + 0.05f * static_cast<float>(car);
  p.mass = 1200.0f + 40.0f * static_cast<float>(car);
  return p;
}

// One car whose entry, catalogue and physics parts agree on their ids. The parts given physics
// entries are exactly the four stock ones; 102 and 302 appear in the catalogue alone.
PlausibleCar plausible_car() {
  PlausibleCar car;
  car.entry.car_id = 12;
  car.entry.name = "Coupe GT";
  car.entry.designation = "Coupe";
  car.entry.model_code = "CPE";
  car.entry.variant_key = "coupe_gt";
  car.entry.stock_parts = {101, 201, 301, 901};
  car.entry.part_ids = {101, 102, 201, 301, 302, 901};

  const auto record = [](std::uint16_t id, std::uint16_t type, const char* name) {
    kvq_formats::career::PartRecord r;
    r.part_id = id;
    r.part_type = type;
    r.name = name;
    return r;
  };
  car.catalogue = {record(101, 1, "Engine"), record(102, 1, "Turbo"), record(201, 2, "Brakes"),
                   record(301, 3, "Gear Box"), record(302, 3, "Flywheel"), record(901, 9, "Tyres")};

  auto& p = car.physics;
  p.name = car.entry.name;
  p.mass = 1350.0f;
  p.wheelbase_mm = 2550.0f;
  p.induction = 0;
  p.forward_gears = 5;
  p.shift_ticks = 12;
  p.efficiency_pct = 85.0f;
  p.front_drive_pct = 0.0f;
  p.final_drive = 3.7f;
  p.reverse_ratio = -3.2f;
  p.forward_ratios = {3.3f, 2.1f, 1.5f, 1.15f, 0.92f, 0.0f};
  p.top_speed_mph = 155.0f;
  p.engine[0] = 7000.0f;  // redline
  p.engine[1] = 30.0f;    // engine braking x 100
  for (std::size_t i = 0; i < 20; ++i) {
    const float rpm = 500.0f * static_cast<float>(i);
    // Twenty torque points, 500 rpm apart, fill engine[2] to engine[21]. The curve rises from 150
    // at rest to 400 at 6000 rpm, and the clamp holds it there up to 9500.
    p.engine[2 + i] = 150.0f + 250.0f * maths::sin(std::min(rpm, 6000.0f) / 6000.0f * 1.5707964f);
  }
  p.torque_10000 = 200.0f;
  p.front_weight_pct = 52.0f;
  p.weight_transfer_pct = 40.0f;
  p.front_brake_pct = 60.0f;
  p.grip = 1.1f;
  p.max_steer = 0.1f;
  p.steer_offset = 0.0f;
  p.brake_decel = 1.0f;
  p.downforce_front_x1000 = 2.0f;
  p.downforce_rear_x1000 = 3.0f;
  p.transfer_div = 2.0f;
  p.lateral_div = 1.5f;
  p.pitch_ret_pct = 10.0f;
  p.roll_ret_pct = 12.0f;
  p.probe_offset_mm = 50.0f;
  p.bump_travel_mm = 120.0f;
  p.dive_gain_x1000 = 15.0f;
  p.roll_gain_x1000 = 20.0f;
  p.pitch_clamp = 0.05f;
  p.roll_clamp = 0.06f;
  p.tyre_width_mm = 225.0f;
  p.tyre_aspect_pct = 45.0f;
  p.rim_diameter_in = 17.0f;

  using kvq_physics::specs::PhysicsPartEntry;
  PhysicsPartEntry engine;
  engine.part_id = 101;
  engine.kind = 1;
  engine.name = "Engine";
  engine.condition = 20.0f;
  engine.damage_constant = 1.0f;
  engine.zones = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
  engine.mass_change = 10.0f;
  // The part has 21 points against the car's 20, so the index is clamped and the last two both
  // read engine[21].
  for (std::size_t i = 0; i < 21; ++i) engine.torque[i] = p.engine[std::min<std::size_t>(2 + i, 21)] * 1.1f;
  PhysicsPartEntry brakes;
  brakes.part_id = 201;
  brakes.kind = 2;
  brakes.name = "Brakes";
  brakes.zones = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
  brakes.level = 1.0f;
  PhysicsPartEntry gearbox;
  gearbox.part_id = 301;
  gearbox.kind = 3;
  gearbox.name = "Gear Box";
  gearbox.zones = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
  gearbox.level = 3.9f;  // the final drive
  // A negative ratio and a zero come before the six forward ratios that gear_count counts.
  gearbox.gear_ratios = {-3.0f, 0.0f, 3.1f, 2.0f, 1.45f, 1.1f, 0.9f, 0.75f};
  gearbox.gear_count = 6;
  gearbox.shift_ticks = 10;
  PhysicsPartEntry tyres;
  tyres.part_id = 901;
  tyres.kind = 9;
  tyres.name = "Tyres";
  tyres.zones = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
  tyres.level = 2.0f;
  tyres.second_value = 1.5f;
  tyres.tyre_class = 1;
  car.parts = {engine, brakes, gearbox, tyres};
  return car;
}

}  // namespace kvq_testkit::physics
