/*
 * Turns one tick of a computer car's state into a steering, throttle and brake command. ai_drive
 * first asks ai_take_branch for a target speed, a call that may also change ai.link, the junction
 * choice that the aim samples further down follow. Pedals come from the gap between target and
 * actual speed, steering from the direction to an aim point that other cars or the race state may
 * move. AiCarState carries the memory between ticks, such as the chosen link, the recovery side
 * and the stuck count, so it must be the same object each tick.
 */
#include <algorithm>
#include <cmath>

#include "ai/common.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/random.hpp"

namespace kvq_game::ai {

using namespace detail;
using kvq_physics::dot;

DrawSource shared_sim_random() {
  return {[](void*, const std::source_location& site) { return kvq_physics::random::next_random(site); }, nullptr};
}

AiCarState new_ai_car_state(const AiSetup& setup) {
  AiCarState ai;
  ai.lookahead_by_speed = setup.lookahead_by_speed;
  ai.speed_by_bend = setup.speed_by_bend;
  // The untouched copies of the bend table and, below, the speed factor let car_family_tuning
  // start from the same numbers each time, so tuning a car twice does not compound.
  ai.base_speed_by_bend = setup.speed_by_bend;
  if (setup.variation) {
    for (std::size_t i = 0; i < 4; ++i) {
      ai.variation_centres[i] = setup.variation->multiplier * setup.variation->centres[i];
      ai.variation_spreads[i] = setup.variation->spreads[i];
    }
  }
  ai.speed_index_scale = setup.speed_index_scale;
  ai.speed_factor = setup.speed_factor;
  ai.base_speed_factor = setup.speed_factor;
  ai.bend_scale = setup.bend_scale;
  ai.blend = setup.blend;
  return ai;
}

namespace {

// A double-precision pedal value as the low byte of its saturated 32-bit integer.
std::int32_t pedal(double v) { return kvq_base::saturating_cast<std::int32_t>(v); }

}  // namespace

std::int32_t steering_from_raw(float raw) {
  const float scaled = std::round(raw * 256.0f);
  return std::clamp(kvq_base::saturating_cast<std::int32_t>(scaled), -126, 126);
}

AiControl ai_drive(AiCarState& ai, const RaceTrack& track, RacingLine line, const race_order::RaceProgress& progress,
                   const kvq_physics::vehicle::Vehicle& car, const kvq_physics::specs::CarSpecs& specs,
                   std::uint64_t tick, std::span<const AvoidCar> avoid, float margin, DrawSource random) {
  // 1. Target speed and branch.
  const float target = ai_take_branch(ai, track, progress, car, specs, random);
  ai.target_speed = target;

  // 2. Gear index, and the draw the physics uses when it engages first gear.
  std::uint64_t top = specs.gear_slots == 0 ? 0 : specs.gear_slots - 1;
  // The gear index must fit both the gear slots and the ratio table. Gears 0 and 1 use entry 2, or
  // the top entry when that is lower.
  top = std::min<std::uint64_t>(top, specs.ratio_rpm_per_mps.size() - 1);
  const std::uint64_t g = std::min(std::max<std::uint64_t>(car.gear, 2), top);
  ai.random_draw.reset();
  // This draw comes after those made inside ai_take_branch, so swapping the two steps would hand
  // each of them different numbers.
  if (car.gear < 2 && tick >= 449) ai.random_draw = random();

  // 3. Throttle and brake from the speed gap.
  const float fwd_speed = car.v_local.z;
  const double k = static_cast<double>(specs.ratio_rpm_per_mps[g]);
  const double redline = static_cast<double>(specs.redline);
  // Target speed times the gear ratio is an engine speed, and its share of the redline becomes the
  // pedal: half the redline gives 128. The cap of 254 keeps the value within a byte.
  std::int32_t throttle = std::min(254, pedal(static_cast<double>(target) * k / redline * 256.0));
  std::int32_t brake = 0;
  const auto gap = static_cast<float>(static_cast<double>(target) * k - static_cast<double>(fwd_speed) * k);
  if (gap < 0.0f) {
    // The brake grows twice as fast as the throttle scale: an overspeed worth a quarter of the
    // redline gives 128. The throttle is cut just when the brake byte is non-zero, so a tiny
    // overspeed that truncates to 0 leaves it on.
    brake = std::min(254, pedal(std::fabs(static_cast<double>(gap)) * 2.0 / redline * 256.0));
    if ((brake & 0xFF) != 0) throttle = 0;
  }

  const std::uint64_t n = track.slices.size();
  // Without slices n - 1 would wrap around, so this must come before the first index. The target
  // speed and random draw above are already stored by then.
  if (n == 0) return AiControl::make(0, 0, 0);
  const std::uint64_t here_k = std::min(progress.slice, n - 1);
  const race::TrackSlice& here = track.slices[here_k];

  // 4. Look-ahead steps.
  const float w = ai.road_scale > 0.0f ? (here.edge_left + here.edge_right) / ai.road_scale : 1.0f;
  const float s = std::fabs(ai.speed_factor * fwd_speed) * 4.0f / 21.0f;
  const float wn = std::min(w, 1.0f);
  // At speed factor 1 and 42 m/s, s is 8 steps. A road half the reference width shortens that to
  // 4, with a minimum of 2 steps instead of the 4 used at full width.
  float steps = wn == 1.0f ? std::max(s, 4.0f) : std::max(wn * s, 2.0f);
  const float planar = planar_speed(car.velocity);
  // From this tick on a slow car looks less far: at a ground speed of 8 the steps are halved, and
  // at rest the samples start at the car's own slice.
  if (tick >= 897) steps *= std::min(planar / 16.0f, 1.0f);
  const std::int32_t e_steps = kvq_base::saturating_cast<std::int32_t>(steps);

  // 5. The aim point: the mean of four samples ahead.
  const bool choice = ai.link.has_value();
  const std::uint64_t link = ai.link.value_or(0);
  const race::TrackBranch* held = race::branch_holding(track, progress.slice);
  Vec3 sum;
  for (std::int32_t d = 0; d < 4; ++d) {
    // Added as unsigned because a saturated step count plus d could overflow a signed integer.
    const auto step = static_cast<std::int32_t>(static_cast<std::uint32_t>(e_steps) + static_cast<std::uint32_t>(d));
    const std::uint64_t k2 =
        std::min(race::slice_ahead_from_branch(track, held, progress.slice, step, choice, link), n - 1);
    const race::TrackSlice& sl = track.slices[k2];
    Vec3 p{sl.position.x, sl.position.y + 1.0f, sl.position.z};
    // The racing line replaces just x and z; height still comes from the slice. Slices past the
    // end of the line keep their own position.
    if (k2 < line.size()) {
      p.x = line[k2][0];
      p.z = line[k2][1];
    }
    sum = sum + p;
  }
  Vec3 aim = sum * 0.25f;

  // 6. Around at most two cars, the second first. The direction to the aim
  // is worked out again only when a car moved the aim.
  Vec3 d = unit(aim - car.position);
  bool d_current = true;
  // Handling the first entry last gives it the final say over the aim.
  for (std::size_t idx : {std::size_t{1}, std::size_t{0}}) {
    if (idx >= avoid.size()) continue;
    const AvoidCar& other = avoid[idx];
    if (!d_current) d = unit(aim - car.position);
    d_current = true;
    const Vec3 rel = other.position - car.position;
    const float wd = dot(d, rel);
    // wd is how far along the aim direction the other car lies. It counts from just behind to 11
    // ahead, or to 20 when this car is more than 3 faster.
    if (wd > -1.0f && (wd < 11.0f || (fwd_speed - 3.0f > other.speed && wd < 20.0f))) {
      const Vec3 o = d * wd - rel;
      // The clearance grows with distance and stops at double: radius 2 with margin 0.5 at wd 10
      // gives 2.5 x 1.65 = 4.125. If the path passes closer than that, the aim moves to that
      // distance from the other car, on the side where the path already runs.
      const float radius = (other.radius + margin) * std::min(1.15f + 0.05f * wd, 2.0f);
      if (radius > length(o)) {
        aim = other.position + unit(o) * radius;
        d_current = false;
      }
    }
  }

  // 7. Race state: racing keeps the pedals, a stop brakes fully, anything else recovers.
  const auto state = static_cast<std::uint8_t>(car.race_state);
  if (state == 2) {
    throttle = 0;
    brake = 255;
  } else if (state != 0) {
    const std::int32_t q = round_even_i32(planar);
    const std::int32_t reach_steps = q < 2 ? 1 : std::min(q / 2, 15);
    const std::uint64_t sk =
        std::min(race::slice_ahead_from_branch(track, held, progress.slice, reach_steps, choice, link), n - 1);
    const race::TrackSlice& rs = track.slices[sk];
    const bool back = ai.backwards != 0;
    const float rho = back ? static_cast<float>(rs.lanes_left) * rs.lane_width_left
                           : static_cast<float>(rs.lanes_right) * rs.lane_width_right;
    const float lambda = back ? -(static_cast<float>(rs.lanes_right) * rs.lane_width_right)
                              : -(static_cast<float>(rs.lanes_left) * rs.lane_width_left);
    // A non-zero offset from an earlier tick keeps its side and can only widen to the road edge,
    // so the car does not swap sides halfway.
    float h = ai.recovery_offset;
    if (h > 0.0f) {
      h = std::max(h, rho);
    } else if (h < 0.0f) {
      h = std::min(h, lambda);
    } else {
      float c = here.right.z * rs.right.x - here.right.x * rs.right.z;
      if (back) c = -c;
      h = c < 0.0f ? rho : lambda;
      // A first offset lies beyond the edge: an edge at 8 gives 16, while one at 4 gives 10.
      h = std::fabs(h) <= 5.0f ? std::copysign(10.0f, h) : h * 2.0f;
    }
    ai.recovery_offset = h;
    const Vec3 across = unit(back ? rs.right * -1.0f : rs.right);
    aim = rs.position + across * h;
    d_current = false;
    throttle = 0;
    brake = 40;
  }

  // 8. Steering and the aim's place on the road.
  const Vec3 right_axis = kvq_physics::column(car.orientation, 0);
  if (!d_current) d = unit(aim - car.position);
  // Both vectors have unit length, so this is the sine of the angle toward the car's right, with
  // its sign giving the steering direction.
  ai.steering_raw = dot(d, right_axis);
  ai.lookahead_steps = e_steps;
  const race::TrackSlice& aim_slice = track.slices[std::min(race::nearest_track_slice(track, aim, progress.slice), n - 1)];
  ai.target_lateral = dot(aim - aim_slice.position, aim_slice.right);

  // 9. Stuck count.
  const bool stuck = fwd_speed < 2.0f && state == 0 && car.race_started;
  ai.stuck_ticks = stuck ? ai.stuck_ticks + 1 : 0;

  // 10. Heading against the road.
  ai.heading_cosine = dot(unit(here.forward), kvq_physics::column(car.orientation, 2));

  // 11. Notice.
  ai.notice.reset();
  if (car.engine_alive != 0) {
    // Below -0.707 the car points more than 135 degrees away from the road. This test precedes the
    // stuck one and leaves the stuck count running.
    if (ai.heading_cosine < -0.707f && planar < 10.0f) {
      ai.notice = kNoticeWrongWay;
    } else if (stuck && ai.stuck_ticks >= kStuckTicks) {
      ai.notice = kNoticeStuck;
      // Starting the count again makes the notice repeat after another kStuckTicks ticks instead
      // of on each one.
      ai.stuck_ticks = 0;
    }
  } else if (car.reset_countdown < 64) {
    ai.notice = kNoticeDeadCar;
  }
  ai.notice_flag = ai.notice ? 1 : 0;

  ai.lateral_speed = car.v_local.x;
  ai.slip = car.slip_tangent;
  ai.throttle = static_cast<std::uint8_t>(throttle & 0xFF);
  ai.brake = static_cast<std::uint8_t>(brake & 0xFF);
  const std::int32_t steer = steering_from_raw(ai.steering_raw);
  return AiControl::make(steer, ai.throttle, ai.brake);
}

}  // namespace kvq_game::ai
