/*
 * Turns a blow into stored zone damage and spin, and separately measures how high the body sits
 * over a ground plane. A blow's direction is mapped to one of eight zones round the car, or to the
 * roof as a ninth, and that zone's damage is raised. The same zone then sets the signs of the
 * spin, and a strong blow also throws the car up and can stop the engine. Damage needs a racing
 * car with damage enabled; the spin does not. The results are written straight into the Vehicle.
 */
#include "kvq_physics/vehicle/damage.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_physics/random.hpp"

namespace kvq_physics::vehicle::damage {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr std::size_t kRoofZone = 8;

float damage_scale(const Vehicle& car) { return car.derby ? 1.5f : 0.5f; }

bool takes_damage(const Vehicle& car) {
  return car.damage_enabled && car.race_state == CarRaceStatus::Racing;
}

// Spin limit per axis, revolutions per second.
float spin_limit(const Vehicle& car) {
  if (car.tiny) return 2.25f;
  if (car.smackable) return car.collision_mass < 0.75f ? 6.75f : 0.75f;
  return 0.75f;
}

// A uniform value in [-range / 2, range / 2) from one draw.
float spread(float range) {
  const float r = random::next_random();
  return r * range / 65536.0f - range / 2.0f;
}

// C++ keeps the sign of a remainder, so -1 % 8 is -1; adding 8 first turns it into 7, the
// neighbour of zone 0.
std::size_t ring(int z) { return static_cast<std::size_t>((z % 8 + 8) % 8); }

}  // namespace

// Components within 0.1 of zero, about 6 degrees, count as square to that axis. A normal that is
// nearly vertical for the car has both parts in that band and gives -1, as does a part of exactly
// 0.1 that fits no case, so callers must test for it.
int ring_zone(const Vehicle& car, Vec3 n) {
  const float f = dot(n, column(car.orientation, 2));
  const float s = dot(n, column(car.orientation, 0));
  const bool back = f < -0.1f, front = f > 0.1f, mid_f = f > -0.1f && f < 0.1f;
  const bool plus = s > 0.1f, minus = s < -0.1f, mid_s = s > -0.1f && s < 0.1f;
  if (back && plus) return 0;
  if (back && mid_s) return 1;
  if (back && minus) return 2;
  if (mid_f && minus) return 3;
  if (front && minus) return 4;
  if (front && mid_s) return 5;
  if (front && plus) return 6;
  if (mid_f && plus) return 7;
  return -1;
}

void apply_impact_damage(Vehicle& car, float impact, Vec3 n, std::uint8_t kind, float mass) {
  // The limit applies to the raw impact, before scaling, and the negated form also stops a NaN.
  if (!(impact > 10.0f)) return;
  const float u = std::min(damage_scale(car) * impact, 100.0f);

  // The normal points against the car's up axis by more than half, as when it lands on its roof.
  // There is no return here: a slanted normal goes on to a side zone and spins the car a second
  // time.
  if (dot(column(car.orientation, 1), n) < -0.5f && !car.smackable) {
    if (takes_damage(car)) {
      float& roof = car.damage[kRoofZone];
      if (u > 30.0f && roof < 30.0f) car.crash_sound = true;
      roof = std::max(roof, u);
    }
    impact_spin(car, impact, static_cast<int>(kRoofZone), kind, mass);
  }

  const int t = ring_zone(car, n);
  if (t < 0) return;
  if (takes_damage(car)) {
    auto& d = car.damage;
    if (t % 2 == 0 && u > 30.0f && d[ring(t)] < 30.0f) car.crash_sound = true;
    // Raised before the neighbours, which read it. A blow of 60 to zone 1 on an undamaged car
    // leaves 30 in zones 0 and 2.
    d[ring(t)] = std::max(d[ring(t)], u);
    // The blow spreads half-way into the neighbouring zones.
    d[ring(t - 1)] = std::max(d[ring(t - 1)], (d[ring(t)] + d[ring(t - 2)]) / 2.0f);
    d[ring(t + 1)] = std::max(d[ring(t + 1)], (d[ring(t)] + d[ring(t + 2)]) / 2.0f);
  }
  impact_spin(car, impact, t, kind, mass);
}

// Kind 0 does nothing. Kind 2 may start a random tumble and skips the height change and the spin
// limit; other kinds get both. All thresholds use x, which is doubled for a tiny car.
void impact_spin(Vehicle& car, float impact, int zone, std::uint8_t kind, float mass) {
  if (kind == 0) return;
  const float x = car.tiny ? impact * 2.0f : impact;
  float a = 0.0f;
  float g = 1.0f;
  if (x > 80.0f) {
    if (!car.tiny && x > 120.0f) {
      if (car.engine_alive != 0) car.engine_kill = 1;
      car.engine_alive = 0;
    }
    if (car.height_marker < 0.1f) car.position.y += 0.1f;
    g = car.tiny ? 3.0f : 1.2f;
    const float xk = x * 0.125f;
    // A light body rises in proportion to its mass, with a random floor of 0.1 to 0.15. At x = 96,
    // xk is 12, so a mass of 0.5 gains about 2 m/s where other cars gain 4.
    if (car.smackable && mass < 1.0f) {
      const float r = random::next_random();
      car.velocity.y += xk * std::max(mass, r * 0.05f / 65536.0f + 0.1f) * 0.33f;
    } else {
      car.velocity.y += xk / 3.0f;
      if (!car.smackable) car.knocked_over = true;
    }
    car.reset_countdown = 192;
    car.airborne_count = 1;
    a = std::min(xk / 32.0f, 2.0f);
    // Replaces the spin just when the car is not already tumbling, so a second blow does not
    // restart it.
    if (kind == 2 && std::fabs(car.angular_velocity.x) < 0.5f && std::fabs(car.angular_velocity.z) < 0.5f) {
      const bool light_body = car.tiny || car.smackable;
      const Vec3 range = light_body ? Vec3{20.0f, 10.0f, 20.0f} : Vec3{5.0f, 2.0f, 5.0f};
      car.angular_velocity.x = spread(range.x);
      car.angular_velocity.y = spread(range.y);
      car.angular_velocity.z = spread(range.z);
    }
  } else {
    a = std::min(x / 32.0f, 0.33f);
  }

  const float b = a * g * 0.5f;
  const Mat3& r = car.orientation;
  // The nudges are signed for the car's axes, so the spin is brought into them here and taken back
  // to world axes afterwards. The roof zone falls in the else side of all three signs.
  Vec3 w = mul_transposed(r, car.angular_velocity);
  w.x += zone <= 2 ? -b : b;
  const bool left_side = zone >= 2 && zone <= 4;
  w.y += left_side ? b : -b;
  w.z += left_side ? b : -b;
  if (kind != 2) {
    const double turn = static_cast<double>(kTwoPi * w.z);
    const maths::SinCos sc = maths::sincos(turn);
    const auto sn = static_cast<float>(sc.sin);
    const auto cs = static_cast<float>(sc.cos);
    car.position.y += (-sn * car.half_extents.x * r[1][0] - cs * car.half_extents.y * r[1][1]) / 32.0f;
  }
  car.angular_velocity = mul(r, w);
  if (kind != 2) {
    const float limit = spin_limit(car);
    car.angular_velocity = {std::clamp(car.angular_velocity.x, -limit, limit),
                            std::clamp(car.angular_velocity.y, -limit, limit),
                            std::clamp(car.angular_velocity.z, -limit, limit)};
  }
}

// Heights are signed distances from the plane, so ground_normal should have unit length.
// first_points, when given, replaces the first four points and is already in world coordinates.
// With fewer than four body points the wheel offsets, lowered by the ride height, stand in.
void fit_body_height(Vehicle& car, Vec3 ground_normal, Vec3 ground_point, const std::array<Vec3, 4>* first_points) {
  const bool body = car.body_points.size() >= 4;
  const auto height = [&](std::size_t k) {
    Vec3 world;
    if (first_points != nullptr && k < 4) {
      world = (*first_points)[k];
    } else {
      Vec3 p = body ? car.body_points[k] : car.wheel_offsets[k];
      if (!body) p.y -= car.ride_height;
      world = car.position + mul(car.orientation, p);
    }
    return dot(ground_normal, world - ground_point);
  };
  // A level car stands on its four lowest corners; a prop or a tilted body
  // may touch with any point.
  const bool all_points = car.smackable || car.cos_tilt <= 0.939f;
  if (!all_points) {
    // The four corners in rising order, one above 1000 (or a NaN) taken as
    // 1000 as the lowest-four list below leaves it. Only equal heights can
    // change places against that list, which the mean and the lowest
    // cannot tell apart here.
    std::array<float, 4> low;
    for (std::size_t k = 0; k < 4; ++k) {
      const float h = height(k);
      low[k] = h <= 1000.0f ? h : 1000.0f;
    }
    const auto order = [&](std::size_t i, std::size_t j) {
      const float lo = std::min(low[i], low[j]), hi = std::max(low[i], low[j]);
      low[i] = lo;
      low[j] = hi;
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    order(1, 2);
    // Halfway between the lowest corner and the average: 0.1, 0.2, 0.3 and 0.4 give (0.1 + 0.25) /
    // 2 = 0.175.
    const float both = (low[0] + (low[0] + low[1] + low[2] + low[3]) / 4.0f) / 2.0f;
    car.body_height = both;
    car.min_height = both;
    return;
  }

  std::array<float, 4> low{1000.0f, 1000.0f, 1000.0f, 1000.0f};
  const std::size_t count = body ? car.body_points.size() : 4;
  for (std::size_t k = 0; k < count; ++k) {
    const float h = height(k);
    for (std::size_t i = 0; i < low.size(); ++i) {
      if (h <= low[i]) {
        // Moves the higher entries down from the end, so none is overwritten before it is copied.
        for (std::size_t j = low.size() - 1; j > i; --j) low[j] = low[j - 1];
        low[i] = h;
        break;
      }
    }
  }
  // On this path the two differ: the lowest point, and the mean of the lowest three.
  car.body_height = low[0];
  car.min_height = (low[0] + low[1] + low[2]) / 3.0f;
}

}  // namespace kvq_physics::vehicle::damage
