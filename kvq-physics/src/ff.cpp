/*
 * Turns a car's motion and contacts into command lists for a force-feedback device.
 * ff_contact_effects answers a contact with at most one jolt, while ff_state_effects drives the
 * road, spring and engine effects from the car's state. Both work on the same FfState, and the
 * next_jolt time that one sets can hold back a jolt from the other. Its on flags record which
 * effects were started, so a stop goes out only for those.
 */
#include "kvq_physics/ff.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_physics::ff {

namespace {

using kvq_base::saturating_cast;

std::int32_t to_i32(double v) noexcept { return saturating_cast<std::int32_t>(std::trunc(v)); }
std::int32_t to_i32(float v) noexcept { return saturating_cast<std::int32_t>(std::trunc(v)); }

// Periods are divided in floating point, so a frequency of 0 saturates.
std::int32_t period_us(std::int64_t hz) noexcept {
  // Adding 0.5 before the truncation rounds to the nearest microsecond: 6 Hz gives 166667.
  return to_i32(1000000.0 / static_cast<double>(hz) + 0.5);
}

std::int32_t saturate(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

FfCommand stop(std::uint8_t slot) noexcept { return {kStop, slot, {}}; }

FfCommand jolt(std::int32_t level, std::int32_t duration, std::int32_t direction, std::int32_t attack_time,
               std::int32_t fade_time, std::int32_t gain) noexcept {
  return {kJolt, kCollision, {level, duration, direction, level, attack_time, level, fade_time, gain}};
}

// The bit test holds for negative t too, where t % 2 would give -1.
bool odd(std::int32_t t) noexcept { return (t & 1) != 0; }

struct RoadBand {
  float below;
  std::int32_t hz;
  std::int32_t magnitude;
};
// Rows must stay in ascending order, since road_effect takes the first whose bound lies above the
// speed: 35 mph gives 10 Hz at 5000. From 200 mph up no row matches and the 17 Hz and 3000 set
// before the loop stand.
constexpr std::array<RoadBand, 12> kRoadBands{{{5, 6, 2500},
                                               {10, 6, 3000},
                                               {15, 7, 3500},
                                               {20, 8, 4000},
                                               {30, 9, 4500},
                                               {40, 10, 5000},
                                               {60, 11, 4500},
                                               {80, 12, 4000},
                                               {100, 13, 4000},
                                               {140, 14, 3500},
                                               {170, 15, 3500},
                                               {200, 16, 3500}}};

void stop_road(FfState& s, FfCommands& out) noexcept {
  if (s.road_on) out.push(stop(kRoad));
  s.road_on = false;
}

void road_effect(FfState& s, const FfCarState& car, const FfLevels& levels, FfCommands& out) noexcept {
  const float mph = std::fabs(car.speed) * 2.24f;
  std::int32_t hz = 0, magnitude = 0;
  if (mph < 2) {
    stop_road(s, out);
  } else {
    hz = 17;
    magnitude = 3000;
    for (const RoadBand& b : kRoadBands) {
      if (mph < b.below) {
        hz = b.hz;
        magnitude = b.magnitude;
        break;
      }
    }
    std::uint32_t c = car.surface;
    if (car.tyre_wear >= 30 && c < 4) c = 3;
    if (car.tyre_wear >= 45 && c < 3) c = 2;
    if (car.engine_dead || car.tyre_wear >= 60) c = 7;
    s.road_class = c;
    bool adjusted = true;
    switch (c) {
      case 2: case 10: hz += 1; magnitude -= 500; break;
      case 3: hz -= 2; magnitude -= 1000; break;
      case 4: hz += 1; magnitude += 1000; break;
      case 5: hz += 4; magnitude -= 1500; break;
      // Class 6 sends neither an update nor a stop, so a running road effect plays on.
      case 6: adjusted = false; break;
      // The lowest band has 6 Hz, so taking off 5 still leaves 1 Hz for period_us.
      case 7: case 11: hz -= 5; magnitude += 2000; break;
      case 9: hz -= 3; break;
      default: adjusted = false; stop_road(s, out); break;
    }
    // Sent only on a start or a change of frequency or magnitude, unlike the spring and engine
    // effects, which go out on each call that reaches their push.
    if (adjusted && (!s.road_on || static_cast<std::uint32_t>(hz) != s.road_hz ||
                     static_cast<std::uint32_t>(magnitude) != s.road_magnitude)) {
      out.push({kPeriodic, kRoad, {magnitude, hz, period_us(hz), levels.road}});
      s.road_on = true;
    }
  }
  s.road_hz = static_cast<std::uint32_t>(hz);
  s.road_magnitude = static_cast<std::uint32_t>(magnitude);
}

void spring_effect(FfState& s, const FfCarState& car, const FfLevels& levels, FfCommands& out) noexcept {
  // The hold counts calls, and runs down even while the grip level is 0. A landing sets it to 2,
  // so the landing call and the one after it send no spring.
  if (s.spring_hold > 0) {
    --s.spring_hold;
    return;
  }
  if (levels.grip == 0) return;
  const std::int32_t centre = to_i32(car.spring_c);
  // Only spring_a loses its fraction before the sum: 10.9 and 0.9 give 10, not 11.
  const std::int32_t width = to_i32(std::trunc(car.spring_a) + std::fabs(car.spring_b));
  const float shift = car.spring_shift * -32500.0f;
  // std::clamp would pass a NaN through, hence the test. A spring_shift of 0.5 gives -16250, held
  // to -10000; the bound also means that negating k below cannot overflow.
  const std::int32_t k = std::isnan(shift) ? 0 : to_i32(std::clamp(shift, -10000.0f, 10000.0f));
  out.push({kSpring, kGrip, {levels.grip, centre, width, k, k < 0 ? -k : k}});
  s.spring_on = true;
}

void engine_effect(const FfCarState& car, const FfLevels& levels, FfCommands& out) noexcept {
  const std::int32_t hz = to_i32(car.rpm * 0.0026666668f + 10.0f);
  // The part above 5000 rpm doubles e every 180 rpm. At 6000 rpm the shift is 1000 / 180 = 5, so e
  // is 320 and base 5020; at 6620 rpm e reaches 5120 and the cap makes base 8000.
  const std::int32_t w = std::max(to_i32(car.rpm - 5000.0f), 0);
  // The shift runs on 32 bits; a result past 2^31 reads negative and loses
  // the min below.
  const std::uint32_t e = std::uint32_t{10} << ((static_cast<std::uint32_t>(w) / 180u) % 32u);
  const std::int32_t base = std::min(static_cast<std::int32_t>(e), 3300) + 4700;
  const std::int32_t m = to_i32(static_cast<float>(base) + car.engine_damage * 100.0f);
  // Read as unsigned, a negative m is huge, so it becomes 10000 as well.
  const std::int32_t magnitude = static_cast<std::uint32_t>(m) > 10000u ? 10000 : m;
  out.push({kPeriodic, kEngine, {magnitude, hz, period_us(hz), levels.engine}});
}

}  // namespace

FfCommands ff_contact_effects(FfState& state, float v, const FfContact& contact, const FfLevels& levels, bool paused,
                              std::int32_t t) noexcept {
  FfCommands out;
  if (contact.strength < 1 || paused || !state.device || levels.total == 0) return out;
  std::int32_t d = 0;
  if (contact.kind == kDirectionlessContact) {
    if (v == 0) return out;  // a NaN counts as nonzero
  } else {
    const double a = maths::atan2(static_cast<double>(contact.x), -static_cast<double>(contact.z)) *
                     (180.0 / 3.14159265358979323846);
    d = saturating_cast<std::int32_t>(std::rint(a));
    if (d < 0) d += 360;
    if (d > 360) d -= 360;
  }
  // Strengths up to 10 give the shortest duration and those from 50 the longest; 25 gives 250000.
  const std::int32_t duration =
      std::clamp(saturating_cast<std::int32_t>(std::rint(contact.strength * 10000.0f)), 100000, 500000);
  // The product is taken in 64 bits because a saturated strength times 1000 does not fit in 32.
  const std::int64_t scaled = std::int64_t{saturating_cast<std::int32_t>(std::rint(contact.strength))} * 1000;
  const auto level = static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 5000, 10000));
  // Returning before next_jolt is written means that a dropped contact does not lengthen the wait.
  if (levels.collision == 0 || t < state.next_jolt) return out;
  // The wait grows with the duration: 100000 gives 14 units of t and 500000 gives 71.
  state.next_jolt = saturate(std::int64_t{t} + std::int64_t{duration} * 128 / 900000);
  // A nonzero mode leaves just the two sides, 90 and 270. Directions on the axis between them, the
  // 0 of a directionless contact included, take a side by whether t is odd.
  if (state.direction_mode != 0) {
    if (d == 0 || d == 180 || d == 360) {
      d = odd(t) ? 90 : 270;
    } else {
      d = d >= 1 && d <= 179 ? 90 : 270;
    }
  }
  // The fade time carries the level in the place of a time.
  out.push(jolt(level, duration, d, duration / 2, duration - level, levels.collision));
  return out;
}

FfCommands ff_state_effects(FfState& state, const FfCarState& car, const FfLevels& levels, bool paused,
                            std::int32_t t) noexcept {
  FfCommands out;
  if (paused || !state.device || levels.total == 0) return out;
  if (car.body_height < 0) {
    // The stops go out once; the flag is cleared when body_height is no longer negative.
    if (!state.stopped) {
      if (state.road_on) {
        out.push(stop(kRoad));
        state.road_on = false;
        state.road_hz = state.road_magnitude = 0;
      }
      if (state.spring_on) {
        out.push(stop(kGrip));
        state.spring_on = false;
      }
      state.stopped = true;
    }
    return out;
  }
  state.stopped = false;
  if (car.airborne_count != 0) {
    if (state.road_on) out.push(stop(kRoad));
    state.road_on = false;
    state.road_hz = state.road_magnitude = 0;
    if (state.spring_on) out.push(stop(kGrip));
    state.spring_on = false;
    // Remembered so that the first call with airborne_count back at 0 is treated as the landing.
    state.airborne = true;
    return out;
  }
  if (state.airborne) {
    const bool moving = car.speed != 0;  // NaN counts as moving
    if (moving && levels.collision != 0 && t >= state.next_jolt) {
      // No wait is added here, so a contact at this same t can still jolt.
      state.next_jolt = t;
      const std::int32_t d = state.direction_mode != 0 ? (odd(t) ? 90 : 270) : (odd(t) ? 45 : 315);
      // The times follow the contact jolt's pattern: half the duration, then 500 - 10000 = -9500.
      out.push(jolt(10000, 500, d, 250, -9500, levels.collision));
    }
    if (moving) state.spring_hold = 2;
    state.airborne = false;
  }
  if (levels.road != 0) road_effect(state, car, levels, out);
  spring_effect(state, car, levels, out);
  if (levels.engine != 0) engine_effect(car, levels, out);
  return out;
}

}  // namespace kvq_physics::ff
