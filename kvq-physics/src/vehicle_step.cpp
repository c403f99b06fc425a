// The dynamics step of one car; see vehicle_step in vehicle.hpp.
#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/drivetrain.hpp"
#include "kvq_physics/vehicle/tyre.hpp"

namespace kvq_physics::vehicle {
namespace {

// Shared by every car. A value above 0 makes the pedals reach full travel at byte 240 instead of
// 252.
std::int32_t g_pedal_mode = 0;
// Zero lets step 14 add the slope accelerations; any other value leaves them out for all cars.
std::uint8_t g_slope_force_switch = 0;

constexpr std::uint16_t kWobbleParts[] = {4, 5, 8};
constexpr std::uint16_t kBrakeParts[] = {2};
constexpr std::uint16_t kAeroParts[] = {6};
constexpr std::uint16_t kTyreParts[] = {9};

// Surface factor of a wheel's load, by surface kind and car class (dry road).
constexpr std::array<std::array<float, 3>, 16> kGrip{{{0.5f, 0.5f, 0.5f},
                                                       {1.0f, 0.9f, 1.1f},
                                                       {0.85f, 0.9f, 0.85f},
                                                       {0.7f, 0.775f, 0.625f},
                                                       {0.95f, 0.9f, 1.05f},
                                                       {0.85f, 0.875f, 0.8f},
                                                       {0.7f, 0.8f, 0.6f},
                                                       {0.9f, 0.9f, 1.0f},
                                                       {0.6f, 0.75f, 0.5f},
                                                       {0.675f, 0.75f, 0.6f},
                                                       {0.85f, 0.8f, 0.95f},
                                                       {0.9f, 0.85f, 0.9f},
                                                       {1.0f, 1.0f, 1.0f},
                                                       {1.0f, 1.0f, 1.0f},
                                                       {1.0f, 1.0f, 1.0f},
                                                       {1.0f, 1.0f, 1.0f}}};

// The grip factor for a surface: the wet table is the dry one with its first
// two columns exchanged.
float grip_factor(const Vehicle& car, std::uint64_t handling_class, std::uint64_t surface) {
  bool wet_table = false;
  std::uint64_t column = handling_class;
  // With traction control, classes 0 and 1 both read column 0 of kGrip: on a wet track class 0 is
  // raised to 1 and swapped back to 0, on a dry one class 1 is set to 0. Without it, class 0 on
  // wet surface 2 reads 0.9 instead of 0.85.
  if (!car.traction_control) {
    wet_table = car.wet_track;
  } else if (car.wet_track) {
    wet_table = true;
    column = std::max<std::uint64_t>(handling_class, 1);
  } else if (handling_class == 1) {
    column = 0;
  }
  column = std::min<std::uint64_t>(column, 2);
  if (wet_table && column < 2) column = 1 - column;
  // The mask and the cap at 2 keep both indices inside the table for any surface or class value.
  return kGrip[surface & 15][column];
}

// F^T * v in double, stored as f32.
Vec3 to_frame(const Mat3& f, Vec3 v) {
  // The columns of f are the frame's axes, so each sum is the part of v along one axis.
  const double x = double{f[0][0]} * v.x + double{f[1][0]} * v.y + double{f[2][0]} * v.z;
  const double y = double{f[0][1]} * v.x + double{f[1][1]} * v.y + double{f[2][1]} * v.z;
  const double z = double{f[0][2]} * v.x + double{f[1][2]} * v.y + double{f[2][2]} * v.z;
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void tipped(Vehicle& car) {
  car.rear_spin = false;
  car.slip_tangent = 0.0f;
  for (Wheel& w : car.wheels) w.slip = 0.0f;
  // Loses 500 a tick without going below zero: 3200 reaches 0 on the seventh tick.
  car.rpm = car.rpm > 500.0f ? car.rpm - 500.0f : 0.0f;
  if (car.body_height < 0.5f) {
    car.velocity = car.velocity * 0.95f;
    if (car.cos_tilt < 0.2f) {
      car.angular_velocity.y *= 0.98f;
      car.dive *= 0.98f;
      car.roll_lp *= 0.98f;
    }
  }
}

}  // namespace

void set_pedal_mode(std::int32_t mode) { g_pedal_mode = mode; }
std::int32_t pedal_mode() { return g_pedal_mode; }
void set_slope_force_switch(std::uint8_t value) { g_slope_force_switch = value; }
std::uint8_t slope_force_switch() { return g_slope_force_switch; }

// Advances one car by a tick of 1/32 s, the divisor used in the integration. The order matters:
// steering and engine come before the wheel loads, the loads before the tyre forces, and the
// forces before the integration. accel_local carries over between calls, because the load transfer
// uses the previous tick's value. A tipped car returns after the input latch, and a car with both
// axles in the air returns after the engine update; neither reaches the integration.
void vehicle_step(Vehicle& car, const DriveInput& input, const specs::CarSpecs& specs) {
  const Mat3& F = car.frame;
  // An axle counts as airborne only when both its wheels are off the ground and the body is above
  // 0.05, so one touching wheel keeps the whole axle active. fa and ra hold the opposite: true
  // means grounded.
  const auto airborne = [&](std::size_t a, std::size_t b) {
    return car.wheels[a].airborne && car.wheels[b].airborne && car.body_height > 0.05f;
  };
  const bool fa = !airborne(0, 1);
  const bool ra = !airborne(2, 3);

  // 1. Input latch and the gear request.
  car.ticks_alive += 1;
  car.throttle_raw = input.throttle;
  car.brake_raw = input.brake;
  car.steer_target = std::clamp(input.steer, -126, 126);
  car.handbrake = input.handbrake != 0;
  // Runs before the tilt test, so a tipped car still takes in its inputs and gear request.
  drivetrain::gear_request(car, specs, input.shift);

  // 2. A tipped car only winds down.
  if (car.cos_tilt < 0.5f) {
    tipped(car);
    return;
  }

  // 3. Motion in the driving frame.
  car.v_local = to_frame(F, car.velocity);
  car.w_local = to_frame(F, car.angular_velocity);
  const double vz = car.v_local.z;
  // Sideways over forward speed: 2 over 20 gives 0.1. At 5 or less, and in reverse, it is 0, which
  // avoids dividing by a tiny or zero speed.
  car.slip_tangent = car.v_local.z > 5.0000002f ? static_cast<float>(car.v_local.x / vz) : 0.0f;

  // 4. Contact-patch slip velocity (x -16), with the yaw damping by speed.
  {
    const bool slow = car.speed_est < 10.0f;
    const double a = slow ? 30.0 : 70.0;
    const double b = slow ? 0.025 : 0.0125;
    // Both pairs of constants give a factor of 1 at speed 10 (40 x 0.025 and 80 x 0.0125), so the
    // damping has no jump there. The rear wheels take the opposite sign below because yaw moves
    // the two axles sideways in opposite directions.
    const double y = (a + car.speed_est) * b * (-16.0 * specs.yaw_lever * car.angular_velocity.y);
    for (std::size_t i = 0; i < 4; ++i) {
      const double yy = i < 2 ? y : -y;
      car.wheels[i].slip_vel = {static_cast<float>(yy - 16.0 * car.v_local.x), -16.0f * car.v_local.y,
                                -16.0f * car.v_local.z};
    }
  }

  // 5. Start hold.
  if (car.engine_alive != 0) car.engine_alive += 1;
  // A zero counter is not incremented above, so the car stays suppressed until the counter is set
  // elsewhere. AI cars and cars with keep_control ignore the race state.
  const bool suppressed = car.engine_alive == 0 ||
                          (!car.ai_driven && car.race_state != CarRaceStatus::Racing && !car.keep_control);
  const bool throttle_held = suppressed || car.engine_alive < 64;
  // Includes the throttle hold, so a held throttle always comes with full brakes. Before the race
  // starts the throttle can already open while the brakes stay on.
  const bool brake_held = throttle_held || !car.race_started;
  car.throttle_byte = throttle_held ? 0 : car.throttle_raw;
  car.brake_byte = brake_held ? 255 : car.brake_raw;

  // 6-7. Steering, gear change and pedal fractions.
  if (suppressed) {
    car.downshift_blip = false;
    car.reverse_latch = false;
    car.shift_timer = 0;
    car.throttle = 0.0f;
    car.brake = 1.0f;
  } else {
    if (car.shift_timer != 0) car.shift_timer -= 1;
    if (car.ai_driven) {
      // Halves the gap in integers: from 0 towards 100 it goes 50, 75, 87. The limited rate below
      // needs nine ticks for that at 12 a tick and six at 18.
      car.steer = (car.steer + car.steer_target) / 2;
    } else {
      const std::int32_t rate = car.tiny || car.rally ? 18 : 12;
      car.steer += std::clamp(car.steer_target - car.steer, -rate, rate);
    }
    car.steer = std::clamp(car.steer, -127, 127);

    drivetrain::gear_change(car, specs);
    const float n = g_pedal_mode > 0 ? 240.0f : 252.0f;
    // The 255 of the brake hold exceeds either divisor, so the cap is what keeps a pedal fraction
    // at 1.
    car.throttle = std::min(static_cast<float>(car.throttle_byte) / n, 1.0f);
    car.brake = std::min(static_cast<float>(car.brake_byte) / n, 1.0f);
    // In automatic reverse the brake pedal drives and the throttle pedal brakes. Only the
    // fractions are swapped; later tests on throttle_byte and brake_byte still see the pedals
    // unswapped.
    if (car.automatic && car.reverse_latch && car.gear == 0) std::swap(car.throttle, car.brake);
  }

  // 8. Camber: gravity's lateral part in the driving frame, x 8.
  const float camber_f = kvq_base::round_ties_even(-9.8f * F[1][0] * 8.0f);
  // A sideways slope of 0.1 gives -7.84, rounded to -8. The limit of 64 is about half the steering
  // range, so camber alone cannot reach full lock.
  const std::int32_t camber = std::clamp(kvq_base::saturating_cast<std::int32_t>(camber_f), -64, 64);

  // 9. Damage pull, with a wobble every fourth tick.
  car.damage_pull = 0.25f * car.damage[2] - 0.25f * car.damage[0];
  double wobble = 0.0;
  if (car.game_tick % 4 == 0) {
    const double r = random::next_random();
    const PartZoneSum parts = kept_part_zone_effects(car, specs, kWobbleParts, 0.0);
    double s = parts.sum;
    // From two parts on, the average counts instead of the sum. For a draw from 0 to 65535, s = 8
    // keeps the wobble within 2 either way, and below speed 15 it fades towards zero.
    if (parts.count >= 2) s /= parts.count;
    const double a = (r / 65536.0 - 0.5) * s * 0.5;
    wobble = car.speed_est < 15.0f ? a * car.speed_est / 15.0 : a;
    car.damage_pull = static_cast<float>(car.damage_pull + wobble);
  }

  // 10. Force-feedback levels.
  if (fa) {
    // The cap of 0.8 keeps q at 0.2 or more. Front slip therefore weakens the first two words and
    // strengthens the third, but never cancels the first two entirely. The speed term reaches
    // 10000 at 50, where the constant branch takes over.
    const double x = std::min((double{car.wheels[0].slip} + car.wheels[1].slip) * 4.0 / specs.grip, 0.8);
    const double q = 1.0 - x;
    car.ff_words[0] = static_cast<float>(car.speed_est <= 50.0f ? q * car.speed_est * 200.0 : q * 10000.0);
    car.ff_words[1] = static_cast<float>((double{car.damage_pull} + camber) * q * 100.0);
    car.ff_words[2] = static_cast<float>(std::fabs(200.0 * wobble + 2000.0 * x));
  } else {
    car.ff_words = {};
  }

  // 11. Front wheel angles.
  {
    const float pull = kvq_base::round_ties_even(car.damage_pull);
    // Pull, camber and steering share one limit: at full lock, camber to the same side adds
    // nothing.
    const std::int32_t s = std::clamp(kvq_base::saturating_cast<std::int32_t>(pull) + camber + car.steer, -127, 127);
    const double m = specs.max_steer;
    // The factor falls from 1.75 at rest to 1 at speed 30, where it meets the plain value. For a
    // max_steer of 16, standstill gives 28, capped to 20, and k becomes 21.25; from 30 on k is 17
    // for any nonzero max_steer up to 20.
    double big_k = car.speed_est < 30.0f ? m * (1.75 - 0.025 * car.speed_est) : m;
    big_k = std::min(big_k, 20.0);
    // No lock, no steering (and no 0 / 0).
    const double k = m == 0.0 ? 0.0 : 17.0 / m * big_k;
    // Damage 128 on a front corner leaves that wheel three quarters of its angle. The offset
    // enters with opposite signs, so the two front wheels differ even without damage.
    double w0 = k * (1.0 - car.damage[0] / 512.0) * (s + double{specs.steer_offset}) / 127.0;
    double w1 = k * (1.0 - car.damage[2] / 512.0) * (s - double{specs.steer_offset}) / 127.0;
    if (car.v_local.z > 80.0000038f) {
      // The divisor is 1 at speed 80, so the angles shrink without a step; at 160 they are halved.
      w0 /= vz * 0.0125;
      w1 /= vz * 0.0125;
    }
    car.wheels[0].steer = static_cast<float>(w0);
    car.wheels[1].steer = static_cast<float>(w1);
    car.wheels[2].steer = car.wheels[3].steer = 0.0f;
    car.steer_smoothed[0] = static_cast<float>(0.5 * car.steer_smoothed[0] + 0.5 * car.wheels[0].steer);
    car.steer_smoothed[1] = static_cast<float>(0.5 * car.steer_smoothed[1] + 0.5 * car.wheels[1].steer);
  }

  // 12. Engine.
  const double drive = drivetrain::engine_update(car, specs, ra);
  // The engine has already been updated, so it keeps running in a jump. Clearing accel_local stops
  // the first tick back on the ground from shifting load by an acceleration from before the jump.
  if (!fa && !ra) {
    car.accel_local = {};
    for (Wheel& w : car.wheels) w.slip = 0.0f;
    return;
  }

  // 13.1 Brake.
  const double k2 = 1.0 - 0.005 * kept_part_zone_effects(car, specs, kBrakeParts, 0.0).sum;
  const double b = car.brake * specs.brake_decel * k2;
  double brake_force = 0.0;
  // 32 times the speed is the deceleration that stops the car in exactly one tick. Without this
  // limit strong brakes would push a slow car backwards: at 0.25 the force is held to 8.
  if (vz != 0.0) brake_force = (vz > 0.0 ? -1.0 : 1.0) * std::min(b, 32.0 * std::fabs(vz));
  const double pf = specs.front_brake * brake_force;
  const double pr = brake_force - pf;

  // 13.2 Base loads.
  std::array<double, 4> load{};
  const double g = specs.grip * double{F[1][1]} * 9.8;
  for (std::size_t i = 0; i < 4; ++i) {
    Wheel& w = car.wheels[i];
    w.wet = car.wet_track;
    const double t = grip_factor(car, specs.handling_class, w.surface);
    const double share = i < 2 ? specs.front_weight : 1.0 - specs.front_weight;
    // The half splits an axle's share between its two wheels. g shrinks with F[1][1], so a tilted
    // car loads its tyres less.
    load[i] = t * share * g * 0.5;
  }

  // 13.3 Longitudinal transfer from last tick's acceleration.
  double lt = car.accel_local.z * specs.weight_transfer * (-1.0 / 9.8) * g * (-0.2) / specs.transfer_div;
  // Under throttle a sideways slide reduces the transfer: a slip tangent of 0.05 halves it, and
  // 0.1 or more removes it.
  if (car.throttle_byte != 0 && vz > 0.0) lt *= std::max(1.0 - 10.0 * std::fabs(car.slip_tangent), 0.0);
  // Forward acceleration makes lt positive and moves load to the rear wheels; braking moves it to
  // the front.
  load[0] -= lt;
  load[1] -= lt;
  load[2] += lt;
  load[3] += lt;
  if (car.rally) {
    load[0] *= 1.1;
    load[1] *= 1.1;
  }

  // 13.4 Lateral transfer; the losing side gives less than the gaining side takes.
  const double st = car.accel_local.x * specs.weight_transfer * (-1.0 / 9.8) * g * 0.2 / specs.transfer_div;
  if (st > 0.0) {
    load[1] += st;
    load[3] += st;
    load[0] -= st / specs.lateral_div;
    load[2] -= st / specs.lateral_div;
  } else {
    load[0] += -st;
    load[2] += -st;
    load[1] -= -st / specs.lateral_div;
    load[3] -= -st / specs.lateral_div;
  }
  for (std::size_t i = 0; i < 4; ++i) car.wheels[i].limit = static_cast<float>(load[i]);

  // 13.5 Downforce.
  car.gravity_scale = 1.16f;
  if (vz > 5.0) {
    const double k6 = 1.0 - 0.005 * kept_part_zone_effects(car, specs, kAeroParts, 0.0).sum;
    for (std::size_t i = 0; i < 4; ++i) {
      const double df = i < 2 ? specs.downforce_front : specs.downforce_rear;
      car.wheels[i].limit = static_cast<float>(car.wheels[i].limit + df * k6 * vz);
    }
    if (car.cos_tilt > 0.939f) {
      // Adds to the 1.16 set just above, so the extra does not accumulate from tick to tick.
      car.gravity_scale = static_cast<float>(car.gravity_scale + 8.0 * specs.downforce_rear * k6 * vz);
    }
  }

  // 13.6 Demands: brake halves plus the drive shared by load.
  const double front_sum = double{car.wheels[0].limit} + car.wheels[1].limit;
  const double rear_sum = double{car.wheels[2].limit} + car.wheels[3].limit;
  for (std::size_t i = 0; i < 4; ++i) {
    Wheel& w = car.wheels[i];
    const bool fr = i < 2;
    const double half = (fr ? pf : pr) / 2.0;
    const double sum = fr ? front_sum : rear_sum;
    const double share = fr ? specs.front_drive : 1.0 - specs.front_drive;
    // The wheel with more load gets more of the drive: limits 3 and 5 split an axle's drive of 8
    // into 3 and 5. A zero sum leaves just the brake half and avoids dividing by zero.
    w.demand = static_cast<float>(sum != 0.0 ? half + drive * share * w.limit / sum : half);
  }

  // 13.7 Tyres of the grounded axles.
  for (Wheel& w : car.wheels) w.lateral = w.longitudinal = 0.0f;
  const double wear = kept_part_zone_effects(car, specs, kTyreParts, 0.0).sum;
  // The forces were cleared just above, so wheels this call leaves alone add nothing from an
  // earlier tick to the sums below.
  tyre::axle_tyre_forces(car, specs, wear, fa, ra);

  // 14. Body accelerations.
  const auto& wh = car.wheels;
  double ax = double{wh[0].lateral} + wh[1].lateral + wh[2].lateral + wh[3].lateral;
  double az = specs.inv_grip *
              (double{wh[0].longitudinal} + wh[1].longitudinal + wh[2].longitudinal + wh[3].longitudinal);
  // Front and rear lateral forces turn the car in opposite directions. Wheels 0 and 2 form one
  // side, and more forward force there than on 1 and 3 lowers the yaw acceleration.
  const double yaw_accel = specs.inv_yaw_lever * ((double{wh[0].lateral} + wh[1].lateral - wh[2].lateral - wh[3].lateral) -
                                                  (double{wh[0].longitudinal} + wh[2].longitudinal -
                                                   wh[1].longitudinal - wh[3].longitudinal));
  if (g_slope_force_switch == 0) {
    // The sideways pull needs real sliding or a steep tilt, so a car at rest on a mild slope does
    // not creep sideways. The next line likewise leaves out the lengthwise pull once the brake
    // byte reaches 64.
    if (std::fabs(car.v_local.x) > 1.0f || car.orientation[1][1] < 0.833f) ax += -19.6 * car.orientation[1][0];
    if (car.brake_byte < 64) az += -4.9 * car.orientation[1][2];
  }
  car.accel_local = {static_cast<float>(ax), 0.0f, static_cast<float>(az)};

  // 15. Integration.
  const double yaw_k = car.tiny ? 1.0 / 32.0 : 1.0 / 48.0;
  // The yaw acceleration acts about the frame's second column, so a banked car gets part of it on
  // x and z. A car that is not tiny gains only two thirds as much on y.
  car.angular_velocity = {static_cast<float>(car.angular_velocity.x + F[0][1] * yaw_accel / 32.0),
                          static_cast<float>(car.angular_velocity.y + F[1][1] * yaw_accel * yaw_k),
                          static_cast<float>(car.angular_velocity.z + F[2][1] * yaw_accel / 32.0)};
  const Vec3 al = car.accel_local;
  // The inverse of to_frame: rows instead of columns turn the local acceleration back into world
  // axes.
  const double wx = double{F[0][0]} * al.x + double{F[0][1]} * al.y + double{F[0][2]} * al.z;
  const double wy = double{F[1][0]} * al.x + double{F[1][1]} * al.y + double{F[1][2]} * al.z;
  const double wz = double{F[2][0]} * al.x + double{F[2][1]} * al.y + double{F[2][2]} * al.z;
  car.accel_world = {static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(wz)};
  car.velocity = {static_cast<float>(car.velocity.x + wx / 32.0), static_cast<float>(car.velocity.y + wy / 32.0),
                  static_cast<float>(car.velocity.z + wz / 32.0)};
  // Running averages: after a jump from 0 to 1 this one reads 0.25 and then 0.4375, while the one
  // below moves by a tenth of the gap.
  car.lateral_filtered = static_cast<float>(0.75 * car.lateral_filtered + 0.25 * al.x);
  car.long_filtered = static_cast<float>(0.9 * car.long_filtered + 0.1 * al.z);
  if (car.rally) {
    // The loss is at most 1% a tick, reached at a slip tangent of 5.
    const double k = 1.0 - 0.002 * std::min(std::fabs(double{car.slip_tangent}), 5.0);
    car.velocity = {static_cast<float>(car.velocity.x * k), static_cast<float>(car.velocity.y * k),
                    static_cast<float>(car.velocity.z * k)};
  }

  // 16. Damping, the first case that applies.
  const double yaw = car.angular_velocity.y;
  if (car.speed_est > 44.64f && (car.tracker.word & 15u) == 3) {
    car.velocity = car.velocity * 0.995f;
  } else if (car.gear >= 2 && car.speed_est < 30.0f && car.v_local.z > 2.5f && car.throttle < 0.25f) {
    // Coasting in gear costs speed only while turning: a yaw of 2 removes a tenth. y is left out,
    // so vertical motion is not damped.
    const double k = 1.0 - 0.05 * std::fabs(yaw);
    car.velocity.x = static_cast<float>(car.velocity.x * k);
    car.velocity.z = static_cast<float>(car.velocity.z * k);
  } else if (car.gear == 1 && std::fabs(9.8 * F[1][2]) < 0.5) {
    // At 0.99 a tick about 72% of the motion is left after 32 ticks. Fast travel with little
    // steering loses only 0.2% a tick.
    const float f = std::fabs(car.v_local.z) >= 20.0f && std::abs(car.steer) <= 32 ? 0.998f : 0.99f;
    car.velocity = car.velocity * f;
    car.angular_velocity = car.angular_velocity * f;
  } else if (car.speed_est < 1.0f && car.handbrake) {
    car.velocity = car.velocity * 0.5f;
  }
}

}  // namespace kvq_physics::vehicle
