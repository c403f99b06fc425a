#include "kvq_physics/vehicle.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_physics/frame.hpp"

namespace kvq_physics::vehicle {
namespace {

// Ticks between re-orthonormalisations once the first one has run.
constexpr std::uint8_t kOrthonormalizeEvery = 32;

// Adds one tick of spin (rev/s) to an angle kept in [0, 1).
void spin(float& rotation, double revs_per_second) {
  const auto turned = static_cast<float>(static_cast<double>(rotation) + revs_per_second * (1.0 / 64.0));
  // fmod(x, 1) is x itself below one turn in size (a tick seldom turns a
  // wheel further): the library call only for the rest.
  float r = std::fabs(turned) < 1.0f ? turned : std::fmod(turned, 1.0f);
  if (r < 0.0f) r += 1.0f;
  // A tiny negative remainder plus one rounds to 1 itself.
  if (r >= 1.0f) r = 0.0f;
  rotation = r;
}

}  // namespace

Vehicle init_vehicle(Vec3 position, const Mat3& frame, float wheelbase, float mass, float half_track,
                     float ride_height) {
  Vehicle car;
  car.position = position;
  car.orientation = frame;
  car.frame = frame;
  car.collision_mass = mass / 128.0f;
  car.travel_dir = column(frame, 2);
  const float w = wheelbase / 2.0f;
  car.wheel_offsets = {Vec3{-half_track, ride_height, w}, Vec3{half_track, ride_height, w},
                       Vec3{-half_track, ride_height, -w}, Vec3{half_track, ride_height, -w}};
  car.ride_height = ride_height;
  car.ground_h = position.y - ride_height;
  car.half_extents = {half_track + 0.15f, 0.6f, w + 0.9f};
  car.sim_mass = mass;
  car.tracker.plane_point = {position.x, position.y - ride_height, position.z};
  return car;
}

void reset_vehicle_pose(Vehicle& car, Vec3 position, const Mat3& frame) {
  car.position = position;
  car.orientation = frame;
  car.frame = frame;
  car.velocity = {};
  car.angular_velocity = {};
  car.speed_est = 0.0f;
  car.accel_world = {};
  car.rpm = 0.0f;
  car.gear = car.requested_gear = car.automatic ? 2 : 1;
  car.shift_timer = 0;
  car.wheels = {};
  // A running engine keeps running and skips most of the start hold.
  car.engine_alive = car.engine_alive != 0 ? 60 : 1;
  car.steer_smoothed = {};
  car.reset_countdown = 0;
  car.airborne_count = 0;
  car.impact = 0.0f;
  car.knocked_over = false;
}

namespace {

// integrate_orientation's work around the turn, before and after it.
void move_by_velocity(Vehicle& car) {
  const Vec3 step = car.velocity * kTickSeconds;
  car.position = car.position + step;
  if (!car.smackable) {
    for (Wheel& w : car.wheels) w.world_pos = w.world_pos + step;
  }
}

bool same_bits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

void count_down_to_orthonormalize(Vehicle& car) {
  const std::uint8_t before = car.orient_countdown;
  car.orient_countdown = static_cast<std::uint8_t>(before - 1);
  if (!car.net_car) car.point_rows.reset();
  if (before != 1) return;
  // The ground contact probes once more with the pose as it stood.
  if (!car.net_car) car.point_rows = car.orientation;
  // A body at rest brings the frame it brought last time: the answer kept.
  KeptFrame& kept = car.kept_frame;
  if (!kept.valid || !same_bits(&kept.from, &car.orientation, sizeof(Mat3))) {
    kept.from = car.orientation;
    kept.to = frame::orthonormalize_frame(car.orientation);
    kept.valid = true;
  }
  car.orientation = kept.to;
  car.orient_countdown = kOrthonormalizeEvery;
}

// The three turns' sines and cosines in one four-wide call (the fourth lane
// idle), or the last ones for the same turns: a car holding its spin.
const maths::SinCos4& turn_sincos(KeptTurns& kept, const std::array<double, 3>& turns) {
  if (!kept.valid || !same_bits(kept.turns.data(), turns.data(), sizeof turns)) {
    kept.turns = turns;
    kept.sincos = maths::sincos(maths::Double4{turns[0], turns[1], turns[2], 0.0});
    kept.valid = true;
  }
  return kept.sincos;
}

}  // namespace

void integrate_orientation(Vehicle& car) {
  move_by_velocity(car);
  // rotate_by_angles, its turns' sines and cosines kept.
  const maths::SinCos4& t = turn_sincos(car.kept_turns, frame::turn_radians(car.angular_velocity * kTickSeconds));
  frame::rotate_by_turns(car.orientation, t.sin.data(), t.cos.data());
  count_down_to_orthonormalize(car);
}

void integrate_orientations(std::span<Vehicle* const> bodies) {
  // Eight bodies' three turns a batch: three eight-wide calls with AVX-512.
  constexpr std::size_t kBatch = 8;
  std::array<double, 3 * kBatch> turns, sin, cos;  // the first 3 n written and read
  static constexpr std::array<double, 3 * kBatch> kOnes = [] {
    std::array<double, 3 * kBatch> ones{};
    ones.fill(1.0);
    return ones;
  }();
  for (std::size_t first = 0; first < bodies.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, bodies.size() - first);
    // Written in place: a copy of the three as one block would read them
    // back wider than they were written.
    std::uint64_t magnitudes = 0;  // every bit of the turns but their signs
    for (std::size_t k = 0; k < n; ++k) {
      double* t = turns.data() + 3 * k;
      frame::turn_radians(bodies[first + k]->angular_velocity * kTickSeconds, t);
      magnitudes |= (std::bit_cast<std::uint64_t>(t[0]) | std::bit_cast<std::uint64_t>(t[1]) |
                     std::bit_cast<std::uint64_t>(t[2])) << 1;
    }
    // Bodies at rest turn by signed zeros, whose sines are the zeros
    // themselves and cosines 1 in every form: no call for a batch of them.
    const double* s = turns.data();
    const double* c = kOnes.data();
    if (magnitudes != 0) {
      maths::sincos(std::span<const double>(turns.data(), 3 * n), sin, cos);
      s = sin.data();
      c = cos.data();
    }
    for (std::size_t k = 0; k < n; ++k) {
      Vehicle& car = *bodies[first + k];
      move_by_velocity(car);
      frame::rotate_by_turns(car.orientation, s + 3 * k, c + 3 * k);
      count_down_to_orthonormalize(car);
    }
  }
}

void advance_car_tick(Vehicle& car, const specs::CarSpecs& specs) {
  if (car.game_tick != std::numeric_limits<std::uint64_t>::max()) ++car.game_tick;
  integrate_orientation(car);

  const double c = specs.circumference;  // metres per revolution
  if (car.net_car) {
    for (Wheel& w : car.wheels) spin(w.rotation, car.speed_est / c);
    return;
  }
  if (car.gear >= specs.ratio_rpm_per_mps.size()) kvq_base::panic("engaged gear outside the gear tables");
  const double rolling = car.v_local.z / c;
  const bool in_gear = car.gear != 1;
  const bool front_driven = in_gear && specs.front_drive >= 0.01f;
  const bool rear_driven = in_gear && specs.front_drive <= 0.99f;
  const float ratio = specs.ratio_rpm_per_mps[car.gear];
  const double driven = ratio != 0.0f ? car.rpm / (static_cast<double>(ratio) * c) : rolling;
  for (std::size_t i = 0; i < car.wheels.size(); ++i) {
    Wheel& w = car.wheels[i];
    if (w.locked) continue;
    const bool is_driven = i < 2 ? front_driven : rear_driven;
    spin(w.rotation, is_driven ? driven : rolling);
  }
}

float render_angle(const Wheel& wheel) { return static_cast<float>(maths::asin(double{wheel.render_sine})); }

namespace {

bool same_damage(const std::array<float, 10>& a, const std::array<float, 10>& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

}  // namespace

PartZoneSum kept_part_zone_effects(Vehicle& car, const specs::CarSpecs& specs,
                                   std::span<const std::uint16_t> kinds, double initial) {
  const specs::PartZoneIndex& index = specs.part_index;
  if (index.parts.size() != specs.parts.size()) kvq_base::panic("car parts changed without index_part_zones");
  std::uint64_t wanted = 0;
  for (const std::uint16_t k : kinds) {
    // A kind of 64 or above is searched for: asked plainly.
    if (k >= 64 || index.stamp == 0) return sum_part_zone_effects(car, specs, kinds, initial);
    wanted |= std::uint64_t{1} << k;
  }
  if ((wanted & index.kinds) == 0) return {0, initial};
  KeptPartZoneSums& kept = car.part_zone_sums;
  if (kept.index_stamp != index.stamp || kept.index_parts != index.parts.data() ||
      kept.index_size != index.parts.size() || !same_damage(kept.damage, car.damage)) {
    kept.index_stamp = index.stamp;
    kept.index_parts = index.parts.data();
    kept.index_size = index.parts.size();
    kept.damage = car.damage;
    kept.used = 0;
  }
  const std::uint64_t initial_bits = std::bit_cast<std::uint64_t>(initial);
  for (std::size_t i = 0; i < kept.used; ++i) {
    if (kept.wanted[i] == wanted && kept.initial[i] == initial_bits) return kept.sums[i];
  }
  const PartZoneSum sum = sum_part_zone_effects(car, specs, kinds, initial);
  if (kept.used < KeptPartZoneSums::kSlots) {
    kept.wanted[kept.used] = wanted;
    kept.initial[kept.used] = initial_bits;
    kept.sums[kept.used] = sum;
    ++kept.used;
  }
  return sum;
}

PartZoneSum sum_part_zone_effects(const Vehicle& car, const specs::CarSpecs& specs,
                                  std::span<const std::uint16_t> kinds, double initial) {
  const specs::PartZoneIndex& index = specs.part_index;
  if (index.parts.size() != specs.parts.size()) kvq_base::panic("car parts changed without index_part_zones");
  std::uint64_t wanted = 0;
  bool high = false;
  for (const std::uint16_t k : kinds) {
    if (k < 64) {
      wanted |= std::uint64_t{1} << k;
    } else {
      high = true;
    }
  }
  PartZoneSum out{0, initial};
  if ((wanted & index.kinds) == 0 && !(high && index.high_kinds)) return out;
  for (const specs::PartZones& part : index.parts) {
    const bool take = part.kind < 64 ? ((wanted >> part.kind) & 1u) != 0
                                     : std::find(kinds.begin(), kinds.end(), part.kind) != kinds.end();
    if (!take) continue;
    double u = 0.0;
    for (std::uint8_t z = 0; z < part.zone_count; ++z) u += car.damage[part.zones[z]];
    const std::uint32_t n = part.zone_count;
    out.sum += part.state + part.weight * (n < 2 ? u : u / n);
    ++out.count;
  }
  return out;
}

}  // namespace kvq_physics::vehicle
