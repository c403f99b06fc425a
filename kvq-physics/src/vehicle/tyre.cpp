#include "kvq_physics/vehicle/tyre.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvq_physics::vehicle::tyre {
namespace {

constexpr double kTwoPi = 6.2831855f;

// v limited to -p..p; a negative p (a negative load) gives p.
double limited(double v, double p) { return std::min(std::max(v, -p), p); }

// The wheel's steering angle in 1/256 revolutions, and in radians.
double steer_theta(const Wheel& w, const specs::CarSpecs& specs) {
  return static_cast<double>(w.steer) * specs.max_steer / 17.0;
}
double steer_phi(double theta) { return theta / 256.0 * kTwoPi; }

// 1. The slip velocity turned into the wheel's frame.
void into_wheel_frame(Wheel& w, maths::SinCos turn) {
  const double sx = w.slip_vel[0];
  const double sz = w.slip_vel[2];
  const double c = turn.cos, s = turn.sin;
  const double rx = c * sx - s * sz;
  const double rz = s * sx + c * sz;
  w.slip_vel[0] = static_cast<float>(rx);
  w.slip_vel[2] = static_cast<float>(rz);
}

// The slip angle's atan2 of step 7, from the turned slip velocity.
double slip_atan_y(const Wheel& w) { return w.slip_vel[0]; }
double slip_atan_x(const Wheel& w) { return -double{w.slip_vel[2]} / 2.0; }

// Steps 2 to 11 of a wheel already turned into its frame (turn: the
// steering's turn when theta is nonzero); slip_atan is atan2 of the slip
// velocity as step 7 takes it.
void wheel_forces(Vehicle& car, std::size_t index, const specs::CarSpecs& specs, double wear, double theta,
                  maths::SinCos turn, double slip_atan) {
  Wheel& w = car.wheels[index];
  const bool front = index < 2;
  const std::uint64_t cls = specs.handling_class;
  const double sx = w.slip_vel[0];
  const double sz = w.slip_vel[2];

  // 2-3. Demand, limited by what the slip can take.
  w.slip = 0.0f;
  w.locked = false;
  w.lateral = w.longitudinal = 0.0f;
  double d = w.demand;
  bool limit_applied = false;
  if (sz < 0.0 && d < 0.0) {
    if (!(car.gear == 0 && car.throttle > 0.25f)) {
      d = std::max(d, sz);
      limit_applied = true;
    }
  } else if (sz > 0.0 && d > 0.0) {
    if (!(car.throttle > 0.25f && car.gear >= 2)) {
      d = std::min(d, sz);
      limit_applied = true;
    }
  }
  double D = d * specs.grip;
  const double limit = w.limit;

  // 4-5. Lock or clamp.
  bool lock = false;
  if (limit_applied && limit < std::fabs(D)) {
    const double vz = car.v_local.z;
    bool clamp = false;
    if (car.handbrake) {
      lock = true;
    } else if (car.brake_byte < 236 || vz > 2.0 * (16.0 - limit) || (std::fabs(vz) < 5.0 && !car.rear_spin)) {
      clamp = true;
    } else if (!car.traction_control) {
      lock = true;
    } else if (cls == 2 || w.zone >= 2) {
      clamp = true;
    } else {
      lock = true;
    }
    if (clamp) D = limited(D, limit);
  } else if (!front && car.handbrake && std::fabs(car.v_local.z) > 0.5f) {
    lock = true;
  }

  const double G = (1.0 - 0.005 * wear) * limit;
  double c = slide_divisor(cls);

  // 6. A locked wheel slides on its octagonal slip; forces stay in its frame.
  if (lock) {
    const double a = std::fabs(sx), b = std::fabs(sz);
    const double n = std::max(a, b) + 0.25 * std::min(a, b);
    w.slip = n > G ? static_cast<float>(std::min((n - G) * 0.025, 1.0)) : 0.0f;
    const double f = n > 0.01 ? (G - G / c) / n : a;
    w.lateral = static_cast<float>(sx * f);
    w.longitudinal = static_cast<float>(sz * f);
    w.locked = w.sliding = true;
    w.demand = static_cast<float>(D);
    return;
  }

  // 7. Rolling wheel: cornering force from the slip angle (1/256 revolution).
  w.demand = static_cast<float>(D);
  double a256 = 0.0;
  if (sz != 0.0) {
    const double a0 = slip_atan / kTwoPi;
    double alpha = a0;
    if (sz > 0.0) {
      if (sx > 0.0) alpha = 0.5 - a0;
      else if (sx < 0.0) alpha = -0.5 - a0;
    }
    a256 = 256.0 * alpha;
  }
  const double m = std::fabs(a256);
  double lateral = 0.0;
  if (front) {
    const double p = limit * std::min(m, 16.0) / 12.0;
    if (std::fabs(sz) + std::fabs(sx) < 32.0) {
      lateral = limited(sx, p);
    } else {
      lateral = a256 < 0.0 ? -p : p;
    }
  } else {
    double p = limit * 0.5;
    if (m > 1.0000001) p *= std::min(m, 2.0);
    lateral = limited(sx, p);
  }
  double longitudinal = D;

  // 8. Octagonal friction limit.
  const double k = car.rally ? 0.5 : 0.9;
  const double fa = std::fabs(lateral), fb = k * std::fabs(D);
  const double n = std::max(fa, fb) + 0.25 * std::min(fa, fb);
  const bool over_throttle = std::fabs(D) > G && car.throttle_byte >= 129;
  const bool spinning = front ? over_throttle : (over_throttle || car.rear_spin);
  if (spinning && !front) c = 4.0;
  double s = 0.0;
  // A wheel with no slip and no demand keeps its zero forces: with a load
  // below zero G / n would be 0 x infinity.
  if (n > G && n > 0.0) {
    if (!front && std::fabs(car.slip_tangent) < 0.15f && car.tcs) {
      const double scale = G / n;
      longitudinal *= scale;
      if (!(car.gear < 3 && !car.traction_control)) lateral *= scale;
    } else if (car.traction_control && (cls == 2 || w.zone >= 2)) {
      lateral *= G / n;
      longitudinal *= G / n;
    } else {
      const double e = n - G;
      const double scale = (G - std::min(e / c, G / c)) / n;
      lateral *= scale;
      longitudinal *= scale;
      s = front ? e / 8.0 : 3.0 * e;
    }
  } else if (n > G) {
    const double e = n - G;
    if (!(!front && std::fabs(car.slip_tangent) < 0.15f && car.tcs) &&
        !(car.traction_control && (cls == 2 || w.zone >= 2))) {
      s = front ? e / 8.0 : 3.0 * e;
    }
  }

  // 9-10.
  if (car.rally && front) lateral *= 1.2;
  double slip = (spinning && !front && !car.tcs) ? std::min(n, 1.0) : std::min(s, 1.0);
  if (car.tcs) slip *= 0.5;
  w.slip = static_cast<float>(slip);
  w.sliding = w.slip > 0.5f;

  // 11. Back into the body frame.
  if (theta != 0.0) {
    const double cb = turn.cos, sb = -turn.sin;
    const double l2 = lateral * cb - longitudinal * sb;
    const double g2 = lateral * sb + longitudinal * cb;
    lateral = l2;
    longitudinal = g2;
  }
  w.lateral = static_cast<float>(lateral);
  w.longitudinal = static_cast<float>(longitudinal);
}

}  // namespace

float slide_divisor(std::uint64_t handling_class) { return handling_class == 2 ? 6.0f : 8.0f; }

void tyre_forces(Vehicle& car, std::size_t index, const specs::CarSpecs& specs, double wear) {
  Wheel& w = car.wheels[index];
  const double theta = steer_theta(w, specs);
  maths::SinCos turn{0.0, 1.0};
  if (theta != 0.0) {
    turn = maths::sincos(steer_phi(theta));
    into_wheel_frame(w, turn);
  }
  wheel_forces(car, index, specs, wear, theta, turn, maths::atan2(slip_atan_y(w), slip_atan_x(w)));
}

void axle_tyre_forces(Vehicle& car, const specs::CarSpecs& specs, double wear, bool front_axle, bool rear_axle) {
  std::array<std::size_t, 4> wheels{};
  std::size_t n = 0;
  if (front_axle) {
    wheels[n++] = 0;
    wheels[n++] = 1;
  }
  if (rear_axle) {
    wheels[n++] = 2;
    wheels[n++] = 3;
  }
  // The wheels' turns, then their slip angles, each as one four-wide call.
  if (n == 0) return;
  std::array<double, 4> theta{};
  maths::Double4 phi{};
  bool steered = false;
  for (std::size_t k = 0; k < n; ++k) {
    theta[k] = steer_theta(car.wheels[wheels[k]], specs);
    phi[k] = theta[k] != 0.0 ? steer_phi(theta[k]) : 0.0;
    steered = steered || theta[k] != 0.0;
  }
  const maths::SinCos4 turns = steered ? maths::sincos(phi) : maths::SinCos4{};
  std::array<maths::SinCos, 4> turn{};
  maths::Double4 y{}, x{};
  for (std::size_t k = 0; k < n; ++k) {
    Wheel& w = car.wheels[wheels[k]];
    turn[k] = {0.0, 1.0};
    if (theta[k] != 0.0) {
      turn[k] = {turns.sin[k], turns.cos[k]};
      into_wheel_frame(w, turn[k]);
    }
    y[k] = slip_atan_y(w);
    x[k] = slip_atan_x(w);
  }
  const maths::Double4 slip_atan = maths::atan2(y, x);
  for (std::size_t k = 0; k < n; ++k) {
    wheel_forces(car, wheels[k], specs, wear, theta[k], turn[k], slip_atan[k]);
  }
}

}  // namespace kvq_physics::vehicle::tyre
