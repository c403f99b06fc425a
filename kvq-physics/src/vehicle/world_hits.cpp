/*
 * Resolves the contact of one vehicle with a plane given by a normal and a point. contact_impulse
 * averages the body points at or behind the plane into one contact, changes velocity and spin
 * there, pushes the car out and passes the remaining normal speed on as damage strength. Spin is
 * stored in revolutions per second, so it is converted to radians for the impulse and back,
 * capped, at the end. scrub_after_contact rebuilds the speed estimate and local velocity from the
 * changed world velocity, so it belongs after the impulse.
 */
#include "kvq_physics/vehicle/world_hits.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_physics/vehicle/damage.hpp"

namespace kvq_physics::vehicle::world_hits {
namespace {

constexpr float kTwoPi = 6.2831855f;

float length(Vec3 v) { return std::sqrt(dot(v, v)); }

// Spin limit per axis, revolutions per second.
float spin_cap(const Vehicle& car) {
  if (car.tiny) return 2.25f;
  if (car.smackable) return car.collision_mass < 0.75f ? 6.75f : 0.75f;
  return 0.75f;
}

// Calls f with every body point in world coordinates (metres): the body
// points, or the eight corners of the half-extent box without them.
template <typename F>
void for_each_world_point(const Vehicle& car, F&& f) {
  if (!car.body_points.empty()) {
    for (const Vec3& p : car.body_points) f(car.position + mul(car.orientation, p));
    return;
  }
  const Vec3 h = car.half_extents;
  for (int i = 0; i < 8; ++i) {
    const Vec3 p{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    f(car.position + mul(car.orientation, p));
  }
}

}  // namespace

ContactResult contact_impulse(Vehicle& car, float mass, Vec3 n, Vec3 point, float mu) {
  // 1-2. Contact points and their mean.
  Vec3 sum{};
  std::uint32_t count = 0;
  float deepest = 0.0f;
  for_each_world_point(car, [&](Vec3 w) {
    const float d = dot(w - point, n);
    // Points up to 0.01 in front of the plane still count as touching; the negated test also drops
    // a NaN distance.
    if (!(d < 0.01f)) return;
    sum = sum + w;
    deepest = count == 0 ? d : std::min(deepest, d);
    ++count;
  });
  if (count == 0) return {};
  const Vec3 c = sum * (1.0f / static_cast<float>(count));
  car.last_contact = c;
  const Vec3 r = c - car.position;
  Vec3 omega = car.angular_velocity * kTwoPi;  // radians per second
  const Vec3 u = car.velocity + cross(omega, r);
  const float vn = dot(u, n);

  // 3-4. Impulse along the normal, with restitution.
  const float z = std::max(mass, 1e-6f) / 128.0f;
  // With mass 128, z is 1; if r is parallel to n, k is 0.25. An approach of 2 gives j = 8,
  // restitution 0.4 leaves 3.2, and the velocity gains 1.6 along n.
  const float k = length(cross(r, n)) / (6.0f * z) + 0.25f / z;
  const float j = k > 1e-12f ? -vn / k : 0.0f;
  float e = 0.3f;
  if (!car.smackable) {
    const float h = std::min({car.half_extents.x, car.half_extents.y, car.half_extents.z});
    // Meets the 0.4 of smaller bodies at h = 1.5, then falls: h = 3 gives 0.2.
    e = h > 1.5f ? 0.6f / h : 0.4f;
  }
  const float big_j = j * e;
  car.impact = std::max(car.impact, std::fabs(dot(car.velocity, n)));

  // A body already leaving the plane has vn > 0, so its negative impulse ends up here too.
  if (big_j < 0.001f) {
    // 5. No impulse: the body only loses a tenth of its motion.
    car.velocity = car.velocity * 0.9f;
    omega = omega * 0.9f;
  } else {
    // 6. Normal impulse plus friction, capped at what stops the sliding.
    Vec3 impulse = n * big_j;
    const Vec3 t = u - n * vn;
    if (mu > 0.0f && !(t.x == 0.0f && t.y == 0.0f && t.z == 0.0f)) {
      const float l = length(t);
      const Vec3 dir = l > 0.01f ? t * (-1.0f / l) : t * -1.0f;
      float fr = mu * big_j;
      const Vec3 f_imp = dir * fr;
      const Vec3 dv = f_imp * (0.5f / z) + cross(cross(r, f_imp) * (1.0f / (3.0f * z)), r);
      const float change = std::fabs(dot(dv, dir));
      // The velocity change is proportional to fr, so this scaling makes it equal the sliding
      // speed instead of reversing the slide.
      if (l < change) fr = fr * l / change;
      impulse = impulse + dir * fr;
    }
    car.velocity = car.velocity + impulse * (0.5f / z);
    omega = omega + cross(r, impulse) * (1.0f / (3.0f * z));
    const float spin = std::max({std::fabs(omega.x), std::fabs(omega.y), std::fabs(omega.z)});
    if (big_j < 10.0f && (car.smackable || car.cos_tilt < 0.2f) && car.min_height < 0.005f && spin < 1.0f) {
      car.velocity = car.velocity * 0.95f;
      omega = omega * 0.75f;
    }
  }

  // 7. Out of the plane.
  const float lift = std::max(-deepest, 0.0f);
  // Wheel positions are stored in world space and must shift with the body.
  const Vec3 push = n * lift;
  car.position = car.position + push;
  for (Wheel& w : car.wheels) w.world_pos = w.world_pos + push;

  // 8. Back to revolutions, capped.
  const float cap = spin_cap(car);
  const Vec3 rev = omega * (1.0f / kTwoPi);
  car.angular_velocity = {std::clamp(rev.x, -cap, cap), std::clamp(rev.y, -cap, cap), std::clamp(rev.z, -cap, cap)};

  // 9.
  const float strength = 4.0f * std::fabs(dot(car.velocity, n));
  damage::apply_impact_damage(car, strength, n, 0, mass);
  return {true, strength};
}

void scrub_after_contact(Vehicle& car) {
  car.velocity = car.velocity * 0.998f;
  const float x = std::fabs(car.velocity.x), z = std::fabs(car.velocity.z);
  // Horizontal speed without a square root: 3 and 4 give 4.75, where the exact length is 5.
  car.speed_est = std::max(x, z) + 0.25f * std::min(x, z);
  car.v_local = mul_transposed(car.orientation, car.velocity);
  if (car.ai_driven || car.is_traffic || car.smackable) return;
  // From here x and z come from the driving frame, while y keeps the value from the body
  // orientation.
  car.v_local.x = dot(column(car.frame, 0), car.velocity);
  car.v_local.z = dot(column(car.frame, 2), car.velocity);
  car.slip_tangent = 0.0f;
  for (Wheel& w : car.wheels) w.slip = 0.0f;
  car.rear_spin = false;
}

}  // namespace kvq_physics::vehicle::world_hits
