/*
 * Chooses the gear and turns throttle, engine speed and road speed into the force that drives the
 * car. A gear request is stored first, a gear change then acts on it, and the engine step moves
 * rpm and boost, shifts automatic gearboxes and returns the force less drag. They share the
 * Vehicle's gear, requested gear, shift timer and rpm, so a request has to be made before the
 * change that reads it. Gear 0 is reverse, 1 is neutral and 2 is the first forward gear. While the
 * shift timer is nonzero, the engine runs free of the wheels.
 */
#include "kvq_physics/vehicle/drivetrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_physics/random.hpp"

namespace kvq_physics::vehicle::drivetrain {
namespace {

constexpr std::uint16_t kEngineParts[] = {1};
constexpr std::uint16_t kInternalParts[] = {3};

double octagonal(double a, double b) {
  const double x = std::fabs(a), z = std::fabs(b);
  return std::max(x, z) + 0.25 * std::min(x, z);
}

// Moves v toward target by at most up (rising) or down (falling).
double approach(double v, double target, double up, double down) {
  if (v < target) return std::min(v + up, target);
  return std::max(v - down, target);
}

// Gears above 7 share the last table entry, which is 0 in both tables.
std::size_t slot(std::uint64_t gear) { return static_cast<std::size_t>(std::min<std::uint64_t>(gear, 7)); }

}  // namespace

// The rpm added per step during a blipped downshift. Brake bytes of 65 and up use the lower table:
// for gear 3, 175 instead of 200.
float downshift_blip_rpm(std::uint64_t requested_gear, std::uint8_t brake_byte) {
  static constexpr std::array<float, 8> kLightBrake{0, 0, 250, 200, 175, 150, 125, 0};
  static constexpr std::array<float, 8> kHeavyBrake{0, 0, 200, 175, 150, 125, 100, 0};
  const std::size_t g = slot(requested_gear);
  return brake_byte < 65 ? kLightBrake[g] : kHeavyBrake[g];
}

// The old gear is saved before it is overwritten, because the engine step needs it during the
// shift. requested_gear is left to the caller.
void shift_to(Vehicle& car, const specs::CarSpecs& specs, std::uint64_t to, bool blip) {
  car.prev_gear = car.gear;
  car.gear = to;
  car.shift_timer = specs.shift_ticks;
  car.downshift_blip = blip;
}

void engage_start_gear(Vehicle& car, const specs::CarSpecs& specs) {
  std::uint64_t g = 2;
  const std::uint64_t last = std::min<std::uint64_t>(specs.gear_slots - 1, 7);
  for (std::uint64_t k = 3; k <= last; ++k) {
    if (car.v_local.z > specs.mps_per_rpm[k] * specs.redline) g = k;
  }
  shift_to(car, specs, g, false);
}

// Player cars just record a wish here. A computer-driven car leaves reverse or neutral in this
// call, once the engage tick is reached, and gear_change then ignores it.
void gear_request(Vehicle& car, const specs::CarSpecs& specs, std::uint8_t shift) {
  if (car.ai_driven) {
    if (car.gear <= 1 && car.game_tick >= kEngageTick) {
      std::uint32_t r = 0;
      // A roll stored earlier is used once in place of a fresh draw, so the generator does not
      // advance for this car.
      if (car.shift_roll) {
        r = *car.shift_roll;
        car.shift_roll.reset();
      } else {
        r = random::next_random();
      }
      // For a 16-bit roll this gives 4 to 11 ticks: 40960 >> 13 is 5, so 9. The spread keeps cars
      // from pulling away in the same tick.
      car.shift_timer = ((r >> 13) & 0xFFFFu) + 4;
      car.gear = car.requested_gear = 2;
    }
    return;
  }
  if (shift == kShiftUp) {
    car.requested_gear = car.gear + 1 < specs.gear_slots ? car.gear + 1 : car.gear;
  } else if (shift == kShiftDown) {
    // The gear is unsigned, so going below 0 would wrap to a huge number. Above the redline a
    // downshift is ignored and the earlier request stays.
    if (car.gear == 0) {
      car.requested_gear = 0;
    } else if (!(car.rpm > specs.redline)) {
      car.requested_gear = car.gear - 1;
    }
  } else {
    car.requested_gear = car.gear;
  }
}

void gear_change(Vehicle& car, const specs::CarSpecs& specs) {
  if (car.ai_driven || car.game_tick < kEngageTick) return;
  if (!car.automatic) {
    if (car.requested_gear != car.gear) {
      // A blip is for a downshift into a forward gear; reverse and neutral get none.
      const bool blip = car.requested_gear < car.gear && car.requested_gear >= 2;
      shift_to(car, specs, car.requested_gear, blip);
    }
    return;
  }
  // Up to this tick an automatic car is held to a forward request, whatever was asked.
  if (car.game_tick <= 451) {
    car.requested_gear = 2;
    if (car.gear < 2) engage_start_gear(car, specs);
    return;
  }
  if (car.requested_gear == car.gear && car.race_state == CarRaceStatus::Racing) {
    // A car in its requested gear can swap direction just below 0.2 m/s. Holding the brake with no
    // throttle selects reverse; more than half throttle leaves it. The latch marks a reverse
    // chosen this way, so one picked by hand is not undone by the throttle.
    if (!(octagonal(car.velocity.x, car.velocity.z) < 0.2)) return;
    if (car.throttle_byte == 0 && car.brake_byte > 128 && car.requested_gear >= 2 && !car.reverse_latch) {
      car.requested_gear = 0;
      car.reverse_latch = true;
      shift_to(car, specs, 0, false);
    } else if (car.throttle_byte >= 129 && car.requested_gear == 0 && car.reverse_latch) {
      car.requested_gear = 2;
      car.reverse_latch = false;
      engage_start_gear(car, specs);
    }
    return;
  }
  // Reached by a differing request or outside the race. Requests above 2 change nothing here,
  // since the forward shifts are made in engine_update.
  car.reverse_latch = false;
  if (car.requested_gear < 2) {
    shift_to(car, specs, car.requested_gear, false);
  } else if (car.requested_gear == 2 && car.gear < 2) {
    engage_start_gear(car, specs);
  }
}

double engine_update(Vehicle& car, const specs::CarSpecs& specs, bool rear_grounded) {
  const double redline = specs.redline;
  const double vz = car.v_local.z;

  // 1. The misfire draw and the drag (the cube rounded to f32 first).
  const double rho = random::next_random() / 65536.0;
  // The cube keeps the sign of vz, so subtracting the drag opposes the motion in reverse as well.
  const double drag = static_cast<double>(specs.drag) * static_cast<float>(vz * vz * vz) * car.draft;

  // 2-4. Target speed, rev limiter and ignition cut.
  const double headroom = rear_grounded && car.gear != 1 ? 100.0 : 250.0;
  // Touching the limiter sets rpm to redline + 50 and cuts the ignition for some steps. With a
  // 16-bit draw, r >> 15 is 0 or 1, so gear 3 on the ground gives 9 or 10 steps. A computer-driven
  // car before tick 416 gets 10 to 29, other cases 2 or 3.
  if (redline <= car.rpm && car.rpm < redline + 250.0) {
    car.rpm = static_cast<float>(redline + 50.0);
    const std::uint32_t r = random::next_random();
    if (car.gear >= 2 && rear_grounded) {
      car.ignition_cut = static_cast<std::uint32_t>(3 * car.gear) + (r >> 15);
    } else if (car.ai_driven && car.game_tick < 416) {
      car.ignition_cut = ((r * 20) >> 16) + 10;
    } else {
      car.ignition_cut = (r >> 15) | 2u;
    }
  }
  double target = 0.0;
  // A cut clears the throttle itself as well as the target, so the boost and force below see a
  // closed throttle too.
  if (car.ignition_cut > 0) {
    car.throttle = 0.0f;
    car.ignition_cut -= 1;
  } else {
    target = std::min(car.throttle * (redline + headroom), redline + headroom);
  }

  // 5. Forced induction.
  if ((specs.induction == 1 || specs.induction == 2) && car.shift_timer == 0) {
    const bool turbo = specs.induction == 1;
    const double lo = turbo ? 0.25 : 1.0 / 6.0;
    const double hi = turbo ? 0.5 : 2.0 / 3.0;
    double base = car.rpm / redline * 0.5;
    if (turbo) base *= car.throttle;
    double ramp = 0.0;
    if (car.rpm > lo * redline) {
      // Rises from 0 at lo to 1 at hi. In the turbo case at 0.375 of the redline with full
      // throttle it is 0.5, above the base of 0.1875, and boost moves there by 0.05 a step. The
      // other type jumps up at once and falls by 0.1.
      ramp = std::min((car.rpm - lo * redline) / (hi * redline - lo * redline), 1.0) * car.throttle;
    }
    const double t = std::max(ramp, base);
    if (turbo) {
      car.boost = static_cast<float>(approach(car.boost, t, 0.05, 0.05));
    } else {
      car.boost = static_cast<float>(t > car.boost ? t : std::max(car.boost - 0.1, t));
    }
  }

  // 6. Engine damage and the misfire.
  car.rear_spin = false;
  const PartZoneSum engine_parts = kept_part_zone_effects(car, specs, kEngineParts, car.damage[1]);
  // A chance per step: a sum of 150 from one part gives 150 / 2 / 300 = 0.25, so the engine
  // misfires in about a quarter of the steps. The same value also weakens the force.
  const double wear = engine_parts.sum / (engine_parts.count + 1.0) / 300.0;
  const bool misfire = wear > rho;

  double force = 0.0;
  const bool clutch_open = car.shift_timer != 0 || car.gear == 1 || !rear_grounded;
  if (clutch_open) {
    // 7. Free engine.
    if (misfire) {
      car.rpm = static_cast<float>(std::max(car.rpm - 100.0, 0.0));
    } else if (car.shift_timer == 0) {
      car.rpm = static_cast<float>(approach(car.rpm, target, 250.0, 200.0));
    } else if (car.prev_gear == 1) {
      if (car.rpm > target) car.rpm = static_cast<float>(std::max(car.rpm - 200.0, target));
    } else if (car.downshift_blip) {
      car.rpm = static_cast<float>(
          std::min(static_cast<double>(car.rpm) + downshift_blip_rpm(car.requested_gear, car.brake_byte), redline));
    } else {
      const double fall = car.gear < 4 ? 100.0 : 200.0;
      car.rpm = static_cast<float>(std::max(car.rpm - fall, 0.0));
    }
    car.boost = std::max(car.boost - 0.1f, 0.0f);
  } else {
    // 8. Automatic gearbox.
    bool shifted_plain = false;
    if ((car.automatic || car.ai_driven) && car.gear >= 2) {
      const std::uint32_t r = random::next_random();
      const std::uint64_t slots = specs.gear_slots;
      // If the last gear but one already passes the top speed at the redline, the last gear is not
      // used.
      const std::uint64_t top =
          specs.mps_per_rpm[slots - 2] * redline > specs.top_speed ? slots - 2 : slots - 1;
      const std::uint64_t up = car.gear < top ? car.gear + 1 : car.gear;
      const std::uint64_t down = car.gear == 2 ? 2 : car.gear - 1;
      double s = octagonal(car.velocity.x, car.velocity.z);
      if (vz < 0.0) s = -s;
      double e = specs.ratio_rpm_per_mps[car.gear] * s;
      // Uses the real engine speed unless it is well above what the wheels imply, so a spinning
      // engine does not cause an upshift by itself.
      if (car.rpm < 1.2 * e) e = car.rpm;
      const double rd = specs.ratio_rpm_per_mps[down] * s;
      if (car.throttle <= 0.5 && std::fabs(e) <= redline) {
        if (car.gear > 2 && std::fabs(car.slip_tangent) < 0.1 && rd < 0.8 * redline) {
          shift_to(car, specs, down, true);
        }
      } else if (car.gear < top && e > 0.9 * redline + 0.1 * redline * r / 65536.0) {
        // The draw spreads the shift point over 90 to 100 percent of the redline: at 8000 a roll
        // of 32768 gives 7600.
        shift_to(car, specs, up, false);
        shifted_plain = true;
      } else if (car.gear > 2 && rd < 0.8 * redline) {
        shift_to(car, specs, down, true);
      }
    }

    // 9. Engine model.
    const std::uint64_t gi = shifted_plain ? car.prev_gear : car.gear;
    const double w = specs.ratio_rpm_per_mps[gi] * vz;
    const double aw = std::fabs(w);
    const double x = std::clamp(static_cast<double>(car.rpm), 0.0, redline);
    // Torque points are 500 rpm apart: 3250 gives index 6 and a fraction of 0.5. The cap of 19
    // keeps i + 1 at 20, so the table needs 21 entries.
    const auto i = static_cast<std::size_t>(std::min(std::floor(x * 0.002), 19.0));
    const double torque = specs.torque[i] + (static_cast<double>(specs.torque[i + 1]) - specs.torque[i]) *
                                                (x - 500.0 * static_cast<double>(i)) * 0.002;
    const PartZoneSum internals = kept_part_zone_effects(car, specs, kInternalParts, 0.0);
    force = specs.accel_per_torque[car.gear] * torque * (1.0 - wear) * (1.0 - 0.005 * internals.sum);
    const double dr = car.rpm - aw;
    double gap = target - aw;
    // Small differences count as none, which holds a steady speed instead of swinging between
    // drive and overrun.
    if (std::fabs(gap) < 125.0 && target < redline - 300.0) gap = 0.0;

    const bool forward = car.gear >= 2;
    // The clutch slips when the engine is over 250 rpm ahead of the wheels or the car rolls
    // against its gear.
    if ((car.gear != 1 && dr > 250.0 && car.shift_timer == 0) || (vz < -0.1 && forward) ||
        (vz > 0.1 && car.gear == 0)) {
      car.engine_arm = EngineArm::Clutch;
      double load = 0.0;
      double base = 0.0;
      if (specs.front_drive > 0.0f) {
        for (const Wheel& wh : car.wheels) load += wh.limit;
        base = 120.0;
      } else {
        load = static_cast<double>(car.wheels[2].limit) + car.wheels[3].limit;
        base = 100.0;
      }
      if (car.gear >= 3 && specs.shift_ticks < 5) car.rpm = static_cast<float>(car.rpm - dr / 6.0);
      if (car.throttle >= 0.5 && !misfire) {
        // The more grip the driven wheels have over the engine's force, the faster rpm falls
        // towards the wheels. The floor of 0.3 prevents a division by zero.
        const double drop = (1.0 - car.throttle) * 100.0 +
                            (load - std::fabs(15.0 * force) + base) / std::max(car.throttle_raw / 254.0, 0.3);
        car.rear_spin = dr > redline / 8.0;
        car.rpm = static_cast<float>(car.rpm - std::min(dr, drop));
      } else {
        car.rpm = static_cast<float>(car.rpm - dr / 6.0);
      }
    } else if (gap < 0.0) {
      car.engine_arm = EngineArm::Overrun;
      const double q = specs.mps_per_rpm[car.gear] * 81920.0;
      const double d = car.gear == 0 ? std::max(-dr, q) : std::min(-dr, q);
      if (aw > redline + 500.0) {
        car.rpm = static_cast<float>(car.rpm + d);
        force = -force;
      } else {
        if (car.ignition_cut != 0) force *= 4.0;
        force = -force * specs.engine_brake * std::min(1.0 + 0.02 * internals.sum, 5.0);
        car.rpm = static_cast<float>(std::max(car.rpm + d, target));
      }
    } else {
      if (gap == 0.0) {
        car.engine_arm = EngineArm::AtTarget;
        car.rpm = static_cast<float>(w);
        // Equal to the drag, so the subtraction at the end leaves no net force and the speed is
        // held.
        force = drag;
      } else if (misfire) {
        car.engine_arm = EngineArm::Misfire;
        car.rpm = static_cast<float>(std::min(car.rpm - 100.0, target));
        force = 0.0;
      } else {
        car.engine_arm = EngineArm::Driving;
        // Engine speed follows the wheels by at most 200 rpm a step and stops at the target.
        if (dr > 200.0) {
          car.rpm = static_cast<float>(std::min(car.rpm - 200.0, target));
        } else if (dr < -200.0) {
          car.rpm = static_cast<float>(std::min(car.rpm + 200.0, target));
        } else {
          car.rpm = static_cast<float>(std::min(w, target));
        }
        force *= car.throttle;
      }
      if (car.engine_arm != EngineArm::AtTarget && car.rally) {
        force *= 1.25 * std::min(std::fabs(car.slip_tangent) + 1.0, 2.0);
      }
    }
  }

  // 10. Drive force; an engine driven below zero stalls against the car.
  if (car.rpm >= 0.0f) {
    car.rpm = static_cast<float>(std::min(static_cast<double>(car.rpm), 1.25 * redline));
    return force - drag;
  }
  // The force that would stop the car within one 1/32 s step. At vz = 2 it is -64: a force of -80
  // is kept, while -10 stalls the engine and -64 is used instead.
  const double u = -32.0 * vz;
  if ((force > u && u > 0.0 && force > 0.0) || (force < u && u < 0.0 && force < 0.0)) return force - drag;
  car.rpm = 0.0f;
  return u - drag;
}

}  // namespace kvq_physics::vehicle::drivetrain
