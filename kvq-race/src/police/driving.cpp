/*
 * Steers and accelerates the cops, picks their lanes, and puts them back on the road when they are
 * lost. choose_cop_lane scores the lanes and leaves a lateral target and a speed on the cop;
 * cop_drive later reads those, selects a recovery or road controller and integrates the
 * velocities. cop_crash_countdown watches for cops that have tipped over or have no ground, and
 * shares reset_cop_to_slice with the sanity check in cop_drive. Speeds and lateral offsets are
 * signed along the track, so a cop with direction -1 normally has negative speeds.
 */
#include "kvq_race/police/driving.hpp"

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/aidrive.hpp"
#include "kvq_race/police/tracking.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::police {

KVQ_LOG_TARGET("kvq_game::police");

namespace {

using kvq_physics::column;
using kvq_physics::dot;

bool all_finite(std::span<const Vec3> points) {
  return std::all_of(points.begin(), points.end(), [](Vec3 p) { return kvq_physics::is_finite(p); });
}

bool lane_in(std::uint32_t mask, std::int64_t lane) { return (mask & lanes::lane_bit(lane)) != 0; }

}  // namespace

// The result is always a valid row from 0 to 4: a stored 7 gives 2, while -3 and a number past the
// list give 0.
std::size_t cop_profile_row(const PoliceState& police, std::uint64_t cop) {
  const std::uint64_t k = police.car_base + cop;
  if (k >= police.profiles.size()) return 0;
  const std::int32_t r = police.profiles[k] % 5;
  return r < 1 ? 0 : static_cast<std::size_t>(r);
}

// Lane 7 is the first lane right of the centre line and 6 the first on the left. The penalties
// push a cop with direction 1 towards the right half and any other cop towards the left half. In
// lane 5 with direction 1, both keeping the lane and going left cost 4.
void cop_side_preference(lanes::LaneScores& scores, float direction, std::int32_t lane) {
  auto& s = scores.score;
  if (direction != 1.0f) {
    if (lane >= 7) {
      s[lanes::kKeep] -= 4.0f;
      s[lanes::kRight] -= 4.0f;
    } else if (lane == 6) {
      s[lanes::kRight] -= 4.0f;
    }
  } else if (lane < 8) {
    s[lanes::kLeft] -= 4.0f;
    if (lane != 7) s[lanes::kKeep] -= 4.0f;
  }
}

// Needs slice, lateral, direction and target_speed set beforehand. It writes back lateral_target,
// lane_countdown and blocked_ticks, and replaces target_speed with a value limited by the traffic
// ahead.
void choose_cop_lane(PoliceState& police, const RaceTrack& track, std::uint64_t i, std::uint64_t goal_slice,
                     std::int32_t goal_lane, std::span<const lanes::LaneOccupant> occupants, bool chasing,
                     std::uint32_t step, DrawSource random) {
  if (i >= police.cops.size()) kvq_base::panic("choose_cop_lane: cop number past the list");
  const DrivingProfile& profile = kProfiles[cop_profile_row(police, i)];
  // Bits 8-23 of the draw's product are the value drawn.
  const std::uint32_t drawn = random();
  // The draw only decides whether a second one is taken and thrown away: a product of 70000 takes
  // it, 65535 does not. Both come before the empty-track return, so the random stream advances the
  // same way on any track.
  const std::uint32_t weighted = drawn * static_cast<std::uint32_t>(profile.weight);
  if (weighted >= 65536u && weighted <= 131071u) random();
  if (track.slices.empty()) return;

  auto& scratch = police.lane_scratch;
  // Room for every car at once, so the lists stop growing after the first choice.
  const std::size_t most = occupants.size() + police.cops.size();
  scratch.occupants.reserve(most);
  scratch.keys.reserve(most);
  scratch.positions.reserve(most);
  scratch.order.reserve(most);
  scratch.places.reserve(most);
  // Rebuilt for each cop, because the list has to leave out the cop that is choosing.
  lanes::build_lane_occupants(scratch, occupants, police.base_keys, police.base_positions);
  for (std::size_t j = 0; j < police.cops.size(); ++j) {
    const CopState& o = police.cops[j];
    if (j == i || o.active == 0) continue;
    lanes::add_lane_occupant(scratch, car_lane_mask(o, track), o.order_key, o.position);
  }
  police.lane_keys_valid = scratch.keys_valid ? 1 : 0;
  // Taken after the last occupant is added, since growth of the vector would leave an earlier view
  // dangling.
  const std::span<const lanes::LaneOccupant> all = scratch.occupants;

  CopState& c = police.cops[i];
  const race::TrackSlice& own = lanes::slice_clamped(track, c.slice);
  const std::int32_t u = lanes::lane_of_offset(own, c.lateral);
  const float d = c.direction;
  lanes::LaneDriver driver;
  driver.slice = c.slice;
  driver.lane = u;
  driver.lateral_offset = c.lateral;
  driver.direction = d;
  driver.speed = c.speed;
  driver.target_speed = c.target_speed;
  driver.half_width = c.half_width;
  driver.half_length = c.half_length;
  driver.context_distance = 1000.0f;
  driver.civilian = 0;

  lanes::LaneScanContext context;
  context.position = c.position;
  // One non-finite base position turns position use off for the whole scan.
  context.has_positions = all_finite(police.base_positions);
  context.positions = scratch.positions;
  context.key = c.order_key;
  context.has_keys = police.lane_keys_valid != 0;
  context.keys = scratch.keys;

  lanes::LaneScores scores;
  std::int32_t countdown = c.lane_countdown;
  std::int32_t blocked = c.blocked_ticks;
  lanes::scan_lane_leaders(scores, scratch, track, driver, all, context, profile.row);
  police.lane_limit_seen = scores.limit_near[lanes::kKeep];

  auto& s = scores.score;
  // The side preference is dropped once the cop drives in chase mode, so it may use either half of
  // the road.
  if (c.chase_drive == 0 && police.no_side_preference == 0) cop_side_preference(scores, d, u);
  if (chasing) {
    // State 2 lets the blocked time grow, 1 and 3 clear it, and 0 leaves it as it was. In state 3
    // the way across is open here but not at the goal, so a bonus of 15 pulls the cop over now.
    switch (lane_path_state(track, c.slice, u, goal_slice, goal_lane, c.plan_gap)) {
      case 2:
        // The sum is done unsigned so that it wraps instead of overflowing a signed value.
        blocked = static_cast<std::int32_t>(static_cast<std::uint32_t>(blocked) + step);
        break;
      case 3:
        if (goal_lane > u) {
          s[lanes::kRight] += 15.0f;
        } else if (goal_lane < u) {
          s[lanes::kLeft] += 15.0f;
        }
        blocked = 0;
        break;
      case 1:
        blocked = 0;
        break;
      default:
        break;
    }
  }
  lanes::score_closing_speeds(scores, driver);
  lanes::score_alongside(scores, track, driver, all);
  lanes::score_lane_presence(scores, track, driver, countdown, static_cast<std::int32_t>(step));
  lanes::score_lane_end(scores, track, driver);
  lanes::score_road_edges(scores, track, driver, all);

  const lanes::LaneMove move = lanes::choose_lane(scores, u);
  float target = 0.0f;
  // A held target set by the chase logic is kept as long as it passes the test against the scores;
  // otherwise the offset comes from the chosen lane.
  if (c.hold_bonus > 0.0f && lanes::lane_target_holds(scores, track, driver, c.held_lateral_target, c.hold_bonus)) {
    target = c.held_lateral_target;
  } else {
    target = lanes::lane_target_offset(scores, track, driver, move.lane, move.entry, all);
  }

  float p = scores.limit_near[lanes::kKeep];
  const float q = c.target_speed;
  bool behind_fast = false;
  if (move.move != 0 && scores.found[lanes::kKeep] != 0 && scores.occupant[lanes::kKeep] < all.size()) {
    const float x = all[scores.occupant[lanes::kKeep]].speed;
    // The product is zero when the cop is already at its lateral target or matches the leader's
    // speed. Only then does the limit of the lane being entered replace that of the current lane.
    if ((target - c.lateral) * (c.speed - x) == 0.0f) {
      p = scores.limit_near[move.move > 0 ? lanes::kRight : lanes::kLeft];
    }
    behind_fast = std::fabs(x) > 10.0f;
  }
  float speed = 0.0f;
  if (d != 1.0f) {
    // With negative speeds max picks the slower one, so this mirrors the branch below. For
    // direction 1, a wish of 20 and a limit of 3 give 3, or 6.6667 when the leader moves faster
    // than 10. The floor of -1.3 lets the cop creep slightly backwards.
    speed = std::min(std::max(q, p), behind_fast ? -6.6667f : 1.3f);
  } else {
    speed = std::max(std::min(q, p), behind_fast ? 6.6667f : -1.3f);
  }

  c.lane_countdown = countdown;
  c.blocked_ticks = blocked;
  c.lateral_target = target;
  c.target_speed = speed;
}

// Returns 0 when no judgement is possible, 1 when all lanes from m to k are open at slice b, 3
// when they are open only at slice a, and 2 when they are open at neither. For m = 7 and k = 9,
// with lane 8 closed at b but 7 to 9 open at a, the result is 3.
std::uint8_t lane_path_state(const RaceTrack& track, std::uint64_t a, std::int32_t m, std::uint64_t b, std::int32_t k,
                             float gap) {
  if (std::fabs(gap) > 500.0f || track.slices.empty()) return 0;
  const race::TrackSlice& sa = lanes::slice_clamped(track, a);
  const race::TrackSlice& sb = lanes::slice_clamped(track, b);
  auto in_range = [](const race::TrackSlice& s, std::int64_t lane) {
    // One lane wider than the road on each side: with two lanes each way the road has lanes 5 to
    // 8, and 4 to 9 are accepted.
    return 6 - std::int64_t{s.lanes_left} <= lane && lane <= std::int64_t{s.lanes_right} + 7;
  };
  if (!in_range(sa, m) || !in_range(sb, k)) return 0;
  const std::int64_t lo = std::min(m, k);
  const std::int64_t hi = std::max(m, k);
  bool far_clear = true;
  for (std::int64_t n = lo; n <= hi; ++n) far_clear = far_clear && lane_in(sb.lane_mask, n);
  if (far_clear) return 1;
  for (std::int64_t n = lo; n < hi; ++n) {
    if (!lane_in(sa.lane_mask, n)) return 2;
  }
  return lane_in(sa.lane_mask, hi) ? 3 : 2;
}

// Runs once over the active cops. Each one leaves early when it is skipped or only damped;
// otherwise it goes through sense, goal offset, controller, integration and sanity check in that
// order.
void cop_drive(PoliceState& police, const RaceTrack& track, std::uint64_t tick, const DriveContext& context) {
  if (track.slices.empty()) return;
  const aidrive::LookBlock look{static_cast<std::uint32_t>(police.steer_limits[0]), police.steer_limits[1],
                                police.steer_limits[2]};
  const auto& tune = police.tuning;
  const aidrive::RoadBlock road = aidrive::road_block(std::span<const float, 11>(tune.data() + kTuneRoad, 11));
  const aidrive::RecoveryBlock recovery =
      aidrive::recovery_block(std::span<const float, 11>(tune.data() + kTuneRecovery, 11));
  for (std::size_t i = 0; i < police.cops.size(); ++i) {
    CopState& c = police.cops[i];
    if (c.active == 0) continue;

    std::uint32_t b = 1;
    float dt = 0.03125f;
    // Past the first 16 ticks, cops at a distance of 160 or more are driven only when their phase
    // is odd, with the time step and counter step doubled to make up for it. Adding the cop number
    // staggers neighbours.
    if (tick >= 16 && kvq_base::saturating_cast<std::int64_t>(c.race_car_distance) >= 160) {
      if (((tick / 2 + police.car_base + i) & 1u) == 0) continue;
      b = 2;
      dt = 0.0625f;
    }

    const float measure = detail::speed_measure(c.velocity);
    // A new goal direction takes effect only below 8.889, so a fast cop has to slow down before it
    // turns round.
    if (measure < 8.889f) c.direction = c.goal_direction;

    // Knocked-over cops, cops resting on their side and cops told to stop are only slowed, and
    // skip the controllers. A target_speed of exactly 0 therefore means coasting to a halt.
    float damp = 0.0f;
    if (c.vehicle.knocked_over) {
      damp = 0.98f;
    } else if ((c.vehicle.airborne_count == 0 && c.orientation[1][1] < 0.3f) || c.target_speed == 0.0f) {
      damp = 0.94f;
    }
    if (damp != 0.0f) {
      c.accel_local = {};
      c.velocity = c.velocity * damp;
      c.angular_velocity.y *= 0.98f;
      continue;
    }

    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    const std::int32_t u = lanes::lane_of_offset(s, c.lateral);
    const bool reversing = c.sense < 0.0f;
    if (reversing) {
      const float v = dot(c.velocity, detail::unit_or_zero(s.right));
      if ((c.lateral < c.lateral_target - 10.0f && v > 0.0f) || (c.lateral > c.lateral_target + 10.0f && v < 0.0f)) {
        // While the cop is more than 10 off its target and moving back towards it, the start is
        // moved to 24 ticks ago. With a hold of 64 the reversing then goes on for as long as this
        // lasts.
        c.sense_since = tick - 24;
      }
      if (tick - c.sense_since > c.sense_hold) {
        c.sense = 1.0f;
        c.sense_since = tick;
      }
      c.target_speed = std::clamp(c.target_speed, -20.0f, 20.0f);
    }
    const std::int64_t leftmost = 7 - std::int64_t{s.lanes_left};
    const std::int64_t rightmost = std::int64_t{s.lanes_right} + 6;
    if (u < leftmost || u > rightmost) {
      c.off_lane_ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.off_lane_ticks) + b);
      // Counts only while reversing, so the limit of 8 below never applies to a cop going forward.
      if (c.sense >= 0.0f) c.off_lane_ticks = 0;
      if (c.orientation[1][1] <= 0.85f || (c.sense < 0.0f && c.off_lane_ticks > 8)) {
        // Flipping needs half the hold time to have passed, which keeps the cop from switching
        // back and forth on each call.
        if ((c.sense < 0.0f || std::fabs(c.speed) < 20.0f) && tick - c.sense_since > c.sense_hold / 2) {
          c.sense = -c.sense;
          c.sense_since = tick;
          c.sense_hold = 64;
        }
      }
    }
    const float d = c.direction;
    float goal = 0.0f;
    // A zero vector means there is no hold point. A cop that is reversing or rolling against its
    // direction aims for the centre line, offset 0.
    if (!detail::is_zero(c.hold_point)) {
      goal = c.hold_lateral;
    } else if (d * c.speed >= 0.0f) {
      goal = reversing ? 0.0f : c.lateral_target;
    }

    // The controllers work on this copy; only the velocities are taken back after integration.
    aidrive::AiDriveState st;
    st.slice = c.slice;
    st.position = c.position;
    st.orientation = c.orientation;
    st.velocity = c.velocity;
    st.angular_velocity = c.angular_velocity;
    st.direction = d;
    st.direction_goal = c.goal_direction;
    st.travel_sign = c.sense;
    st.speed = c.speed;
    st.speed_magnitude = measure;
    st.target_speed = c.target_speed;
    st.lateral_offset = c.lateral;
    st.target_offset = goal;
    st.aim_override = c.hold_point;
    st.max_yaw_accel = tune[kTuneMaxYaw];
    // Grip counts in multiples of gravity, so 1.2 allows 11.76.
    st.max_lateral_accel = c.specs.grip * 9.8f;
    const Vec3 aim = aidrive::aim_point(st, track, look);
    const float e = aidrive::heading_error(st, aim);

    const float throttle = c.speed_boost * (police.gentle_drive != 0 ? 0.9f : 1.0f);
    float brake = kProfiles[cop_profile_row(police, i)].brake * tune[kTuneBrake];
    if (c.applied_boost > 1.0f) brake *= c.applied_boost;
    const float side_speed = dot(c.velocity, column(c.orientation, 0));
    // Recovery takes over for a large heading error, reversing, low speed, a sharp bend, leaving
    // the lanes, or a slide in which more than 40 percent of the speed is sideways.
    const bool recover =
        std::fabs(e) > 0.25f || c.sense < 0.0f || std::fabs(c.speed) < tune[kTuneRecoverySlowSpeed] - 3.0f ||
        std::fabs(aidrive::bend_ahead(track, c.slice, d)) > 0.8f ||
        c.lateral < -(static_cast<float>(s.lanes_left) * s.lane_width_left) ||
        c.lateral > static_cast<float>(s.lanes_right) * s.lane_width_right ||
        (std::fabs(c.speed) >= 15.0f && std::fabs(side_speed) > 0.4f * measure);
    aidrive::DriveAccel a;
    if (recover) {
      a = aidrive::recovery_controller(st, recovery, e, throttle, brake);
    } else {
      const float factor = 1.0f + 0.0015f * dot(c.velocity, column(c.orientation, 2));
      a = aidrive::road_controller(st, road, e, aim, factor, c.applied_boost, throttle, brake);
    }

    // Mode 1 adds 4 per tick up to 255 and mode 0 takes off 1 per tick down to 0; other modes
    // leave it alone. The cap makes the cast back to 8 bits exact.
    std::uint32_t count = c.drive_state_count;
    if (a.mode == 0) {
      count = count > b ? count - b : 0;
    } else if (a.mode == 1) {
      count = std::min<std::uint32_t>(count + 4 * b, 255);
    }
    // Slopes slow or speed the cop only below a count of 64, which mode 1 reaches from zero in 16
    // single ticks. A forward axis pointing uphill gives a negative pull.
    if (count < 64) a.longitudinal += c.orientation[1][2] * -4.9f;
    if (std::fabs(side_speed) > 1.0f || c.orientation[1][1] < 0.833f) a.lateral += c.orientation[1][0] * -19.6f;

    KVQ_TRACE("cop drive", field("cop", i), field("tick", tick), field("slice", c.slice), field("dir", d),
              field("lat", c.lateral), field("lat_t", goal), field("speed", c.speed), field("tgt", c.target_speed),
              field("up_y", c.orientation[1][1]), field("pos", display(detail::vec_text(c.position))),
              field("err", e), field("sense", c.sense));

    aidrive::integrate_drive(st, a, dt);
    c.drive_state_count = static_cast<std::uint8_t>(count);
    c.velocity = st.velocity;
    c.angular_velocity = st.angular_velocity;
    c.accel_local = {a.lateral, 0.0f, a.longitudinal};
    c.accel_world = column(c.orientation, 0) * a.lateral + column(c.orientation, 2) * a.longitudinal;

    const float now = detail::speed_measure(c.velocity);
    const bool insane = c.velocity.z > 115.0f || c.velocity.x > 115.0f || now > 115.0f;
    const float edge = track.backwards ? s.edge_right : s.edge_left;
    const bool off_road = std::fabs(c.lateral) > edge + 35.0f;
    // The reset needs a collision grid; without one even an extreme speed is left as it is.
    if ((insane || off_road) && context.grid != nullptr) {
      KVQ_DEBUG("cop sanity net 0x408750", field("cop", i), field("tick", tick), field("insane", insane),
                field("off_road", off_road), field("lat", c.lateral),
                field("vel", display(detail::vec_text(c.velocity))));
      reset_cop_to_slice(police.cops, track, context.grid, i, context.race_car_slices, police.slice_scratch);
    }
  }
}

// A cop without ground or tipped over gets 192 counts to recover before it is put back on the
// road. Losing 9 per call without ground, it is reset on the 22nd call; with ground it loses 1 per
// call.
void cop_crash_countdown(PoliceState& police, const RaceTrack& track, const CollisionGrid* grid,
                         std::span<const std::uint64_t> race_car_slices) {
  // Without a collision world no cop has ground to lose.
  if (grid == nullptr || track.slices.empty()) return;
  for (std::size_t i = 0; i < police.cops.size(); ++i) {
    CopState& c = police.cops[i];
    if (c.active == 0) continue;
    auto& v = c.vehicle;
    const bool no_ground = (v.tracker.word & 0xFu) == 0;
    if (v.reset_countdown >= 1) {
      v.reset_countdown -= no_ground ? 9 : 1;
      // A cop that is upright again with its engine alive cancels the countdown.
      if (v.cos_tilt > 0.75f && v.engine_alive != 0) {
        v.reset_countdown = 0;
      } else if (v.reset_countdown <= 0) {
        KVQ_DEBUG("cop crash countdown: reset to its slice (0x40F540 mode 0)", field("cop", i),
                  field("slice", c.slice));
        reset_cop_to_slice(police.cops, track, grid, i, race_car_slices, police.slice_scratch);
      }
    }
    // Runs after a cancel or reset too, so a cop that still lacks ground starts a new countdown in
    // the same call. An up axis more than about 84 degrees from the slice's counts as tipped over.
    if (v.reset_countdown < 1) {
      const Vec3 up = detail::unit_or_zero(lanes::slice_clamped(track, c.slice).up);
      if (no_ground || dot(up, column(v.orientation, 1)) < 0.1f) v.reset_countdown = 192;
    }
  }
}

void other_cop_slices(std::span<const CopState> cops, std::uint64_t cop, std::vector<std::uint64_t>& out) {
  out.clear();
  for (std::size_t j = 0; j < cops.size(); ++j) {
    if (j != cop && cops[j].active != 0) out.push_back(cops[j].slice);
  }
}

// Leaves the cop standing still on a slice, facing its goal direction. The buffer others is
// overwritten and is passed in so that its storage can be reused.
void reset_cop_to_slice(std::span<CopState> cops, const RaceTrack& track, const CollisionGrid* grid,
                        std::uint64_t cop, std::span<const std::uint64_t> race_car_slices,
                        std::vector<std::uint64_t>& others) {
  if (cop >= cops.size()) kvq_base::panic("reset_cop_to_slice: cop number past the list");
  if (track.slices.empty()) return;
  other_cop_slices(cops, cop, others);
  CopState& c = cops[cop];
  std::uint64_t s = std::min<std::uint64_t>(c.slice, track.slices.size() - 1);
  const std::uint64_t walk = std::max<std::uint64_t>(track.route_length, 1);
  // Searches forward from the cop's own slice for the first one with ground under its centre and
  // no race car or other active cop on it. The walk is bounded by the route length, so a full
  // track cannot loop forever; s then stays where the walk ended.
  for (std::uint64_t k = 0; k < walk; ++k) {
    const std::uint32_t word =
        grid != nullptr ? kvq_physics::collision::grid_triangle_at(*grid, lanes::slice_clamped(track, s).position) : 0;
    const bool taken = std::find(race_car_slices.begin(), race_car_slices.end(), s) != race_car_slices.end() ||
                       std::find(others.begin(), others.end(), s) != others.end();
    if ((word & 0xFu) != 0 && !taken) break;
    s = race::slice_ahead(track, s, 1);
  }

  auto& v = c.vehicle;
  v.reset_countdown = 0;
  // Nonzero either way, which the countdown's cancel test relies on.
  v.engine_alive = v.engine_alive != 0 ? 60 : 1;
  v.steer_smoothed = {};
  v.wheels = {};
  c.drive_state_count = 0;
  c.accel_local = {};
  c.accel_world = {};
  c.slice = s;
  const race::TrackSlice& at = lanes::slice_clamped(track, s);
  if (grid != nullptr) {
    detail::place_cop(c, track, *grid, s, {}, 0x10000u | (c.goal_direction < 0.0f ? 0x100u : 0u));
  } else {
    detail::pose_cop_on_slice(c, track, s, c.goal_direction < 0.0f ? -1.0f : 1.0f, 0.0f);
  }
  detail::take_slice_frame(c, at);
  // Cleared after the placement, because place_cop copies the vehicle's velocities back into the
  // cop.
  c.velocity = {};
  c.angular_velocity = {};
  v.velocity = {};
  v.angular_velocity = {};
  v.airborne_count = 0;
  v.knocked_over = false;
  v.impact = 0.0f;
  // Measured from the final position, since the physics may have put the cop slightly off the
  // slice centre.
  c.lateral = dot(c.position - at.position, detail::unit_or_zero(at.right));
  c.speed = 0.0f;
  KVQ_DEBUG("cop reset to slice (0x40F540)", field("cop", cop), field("slice", s),
            field("pos", display(detail::vec_text(c.position))));
}

}  // namespace kvq_game::police
