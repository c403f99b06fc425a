/*
 * Steers, grounds, moves and recovers the active cars of a traffic fleet along the track's slices.
 * The distance to the nearest racer sets how often a car is driven and grounded, with longer steps
 * for the cars handled less often. Driving changes velocities only; traffic_move turns them into
 * position and orientation, and its slice, offset and speed figures feed the next drive. A car
 * that tips over, leaves the surface or reaches absurd values ends up in reset_traffic_to_slice.
 * The car state is the master copy, and a physics body is refilled from it before each use.
 */
#include "kvq_race/traffic/driving.hpp"

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_race/aidrive.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/traffic/update.hpp"
#include "kvq_physics/frame.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_game::traffic {

KVQ_LOG_TARGET("kvq_game::traffic");

using kvq_physics::column;
using kvq_physics::dot;

// Describes the car for lane checks. On a track without slices the lane and mask keep their
// default values.
lanes::LaneOccupant traffic_lane_mask(const TrafficCarState& car, const RaceTrack& track) {
  lanes::LaneOccupant o;
  o.slice = car.slice;
  o.speed = car.speed;
  o.speed_magnitude = lanes::ground_distance(car.velocity.x, car.velocity.z);
  o.half_length = car.half_extents.z;
  o.lateral_offset = car.lateral_offset;
  o.half_width = car.half_extents.x;
  if (!track.slices.empty()) {
    const race::TrackSlice& s = lanes::slice_clamped(track, car.slice);
    const lanes::CentreLanes at = lanes::centre_lanes(s, car.lateral_offset, car.half_extents.x);
    o.lane = at.lane;
    o.lane_mask = at.mask;
  }
  return o;
}

void update_traffic_slices(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid) {
  if (track.slices.empty()) return;
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    TrafficCarState& c = state.cars[i];
    if (c.active == 0) continue;
    c.slice = race::nearest_track_slice(track, c.position, c.slice);
    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    Vehicle* body = detail::body_for(state, i);
    if (grid != nullptr && body != nullptr) {
      // The patch refresh must stay on the left of the test, since it has to run even when the
      // frame is still zero. The frame taken here is the one traffic_move measures offset and
      // speed against, so it changes only with the patch.
      if (detail::refresh_patch(*body, *grid, c.position) || detail::frame_is_zero(c)) detail::take_slice_frame(c, s);
    } else {
      detail::take_slice_frame(c, s);
    }
  }
}

void update_racer_distances(TrafficState& state, std::span<const Vec3> race_cars) {
  for (TrafficCarState& c : state.cars) {
    if (c.active == 0) continue;
    // This is also the ceiling: with no race cars, or none nearer, the car counts as 1000 away and
    // gets the sparse updates.
    float best = 1000.0f;
    for (const Vec3& p : race_cars) best = std::min(best, lanes::ground_distance(c.position, p));
    c.racer_distance = best;
  }
}

void traffic_drive(TrafficState& state, const RaceTrack& track, std::uint64_t tick, const TrafficViewer& viewer,
                   const CollisionGrid* grid, std::span<const std::uint64_t> blocked) {
  if (track.slices.empty()) return;
  const auto now = static_cast<std::int64_t>(tick);
  const auto& tune = state.drive_tuning;
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    TrafficCarState& c = state.cars[i];
    if (c.active == 0) continue;

    std::uint32_t b = 1;
    float dt = 0.03125f;
    // From tick 16 on, cars 160 or more from any racer skip alternate pairs of ticks and make up
    // for it with a doubled step. With car_offset 0, car 0 is skipped at tick 16 (8 is even) and
    // driven at tick 18 (9 is odd), while car 1 does the opposite.
    if (tick >= 16 && kvq_base::saturating_cast<std::int64_t>(c.racer_distance) >= 160) {
      if (((tick / 2 + i + state.car_offset) & 1u) == 0) continue;
      b = 2;
      dt = 0.0625f;
    }

    // A car tipped far over without hits, or one told to stop, only bleeds off speed; the continue
    // also skips the sanity reset at the end of the loop.
    if ((c.orientation[1][1] < 0.3f && c.hits == 0) || c.target_speed == 0.0f) {
      c.accel_local = {};
      c.velocity = c.velocity * 0.94f;
      c.angular_velocity.y *= 0.98f;
      continue;
    }

    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    const std::int32_t lane = lanes::lane_of_offset(s, c.lateral_offset);
    // Captured before drive_sign can change below, so the speed clamp and the centre-line target
    // still apply in the pass that ends the reverse.
    const bool reversing = c.drive_sign < 0.0f;
    if (reversing) {
      // While a reversing car more than 10 off its target is closing on it, the elapsed time is
      // pinned at 24. With a period of 64 the reverse goes on, and ends at the earliest 41 ticks
      // after the last pin, when 65 exceeds 64.
      if ((c.lateral_offset < c.target_offset - 10.0f && c.lateral_speed > 0.0f) ||
          (c.lateral_offset > c.target_offset + 10.0f && c.lateral_speed < 0.0f)) {
        c.reverse_since = now - 24;
      }
      if (now - c.reverse_since > c.reverse_period) {
        c.drive_sign = 1.0f;
        c.reverse_since = now;
      }
      c.target_speed = std::clamp(c.target_speed, -20.0f, 20.0f);
    }
    // Lanes left of the centre end at 6 and those on the right start at 7. With two lanes on each
    // side, 5 to 8 are on the road, and 4 or 9 is off it.
    if (lane < 7 - std::int64_t{s.lanes_left} || lane > 6 + std::int64_t{s.lanes_right}) {
      if (c.drive_sign < 0.0f) {
        // Adding b keeps the count in step for cars driven half as often. The unsigned sum avoids
        // signed overflow.
        c.off_road_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.off_road_count) + b);
      } else {
        c.off_road_count = 0;
      }
      // Off the road, a tilted car, or one that has reversed there for a count of 9, changes
      // direction. Half the period must have passed since the last change, which stops it flipping
      // back and forth, and a forward car must also be slower than 20.
      if (c.orientation[1][1] <= 0.85f || (c.drive_sign < 0.0f && c.off_road_count >= 9)) {
        if (now - c.reverse_since > c.reverse_period / 2 && (c.drive_sign < 0.0f || std::fabs(c.speed) < 20.0f)) {
          c.drive_sign = -c.drive_sign;
          c.reverse_since = now;
          c.reverse_period = 64;
        }
      }
    }

    const CarSpecs* sp = detail::specs_for(state, i);
    const float measure = lanes::ground_distance(c.velocity.x, c.velocity.z);
    aidrive::AiDriveState st;
    st.slice = c.slice;
    st.position = c.position;
    st.orientation = c.orientation;
    st.velocity = c.velocity;
    st.angular_velocity = c.angular_velocity;
    st.direction = c.direction;
    st.direction_goal = c.direction;
    st.travel_sign = c.drive_sign;
    st.speed = c.speed;
    st.speed_magnitude = measure;
    st.target_speed = c.target_speed;
    st.lateral_offset = c.lateral_offset;
    // A car that reverses or rolls against its direction aims for the centre line instead of its
    // lane.
    st.target_offset = reversing || c.direction * c.speed < 0.0f ? 0.0f : c.target_offset;
    st.max_yaw_accel = state.max_yaw_accel;
    st.max_lateral_accel = sp != nullptr ? sp->grip * 9.8f : state.max_lateral_accel;
    const Vec3 aim = aidrive::aim_point(st, track, tune.look);
    const float e = aidrive::heading_error(st, aim);

    const auto& script = c.script;
    const float u =
        script.running_state != scripts::kNoState && (script.actions & (1u << 2)) != 0 ? 1.5f : 1.0f;
    float m = 1.0f;
    // Early in the race, cars further round than the viewer pull harder: level 2 gives 1.4 and
    // level 3 gives 1.6.
    if (state.flag_a == 0 && state.level >= 2 && tick < 1920 &&
        c.lap_fraction > static_cast<float>(viewer.laps) + race::slice_lap_fraction(track, viewer.slice)) {
      m = 1.0f + 0.2f * static_cast<float>(state.level);
    }
    // Throttle fades linearly with speed: 0.25 at rest, 0.125 at 7, and nothing from 14 upwards,
    // before the factors.
    float throttle = u * std::clamp(0.25f - std::fabs(c.speed) / 56.0f, 0.0f, 0.25f) * m;
    if (state.flag_b != 0) throttle *= 0.9f;
    const float brake = 12.0f * kScriptRows[std::min<std::uint64_t>(script.row, kScriptRows.size() - 1)].gain;

    const float side_speed = dot(c.velocity, column(c.orientation, 0));
    // The recovery controller takes over for a large heading error, reversing, low speed, a sharp
    // bend, a car outside its lanes, or a slide. At 20 ground speed, a slide means more than 8
    // sideways.
    const bool recover =
        std::fabs(e) > 0.25f || c.drive_sign < 0.0f || std::fabs(c.speed) < tune.recovery.slow_speed - 3.0f ||
        std::fabs(aidrive::bend_ahead(track, c.slice, c.direction)) > 0.8f ||
        c.lateral_offset < -(static_cast<float>(s.lanes_left) * s.lane_width_left) ||
        c.lateral_offset > static_cast<float>(s.lanes_right) * s.lane_width_right ||
        (std::fabs(c.speed) >= 15.0f && std::fabs(side_speed) > 0.4f * measure);
    aidrive::DriveAccel a;
    if (recover) {
      a = aidrive::recovery_controller(st, tune.recovery, e, throttle, brake);
    } else {
      const float factor = 1.0f + 0.0015f * dot(column(c.orientation, 2), c.velocity);
      a = aidrive::road_controller(st, tune.road, e, aim, factor, 1.0f, throttle, brake);
    }
    KVQ_TRACE("traffic drive", field("car", i), field("err", e), field("ooc", recover), field("lat", c.lateral_offset),
              field("lat_t", st.target_offset), field("speed", c.speed), field("yaw", c.angular_velocity.y),
              field("cmd_lat", a.lateral), field("cmd_yaw", a.yaw), field("aim", display(detail::vec_text(aim))),
              field("v", display(detail::vec_text(c.velocity))), field("maxlat", st.max_lateral_accel));

    // Only the two velocities are copied back from st; traffic_move applies them to the car's
    // pose.
    aidrive::integrate_drive(st, a, dt);
    c.velocity = st.velocity;
    c.angular_velocity = st.angular_velocity;
    // Mode 1 raises the level by 4 per step up to 255, and mode 0 lowers it by 1 per step down to
    // 0; other modes leave it alone. The test against b keeps the subtraction from wrapping.
    if (a.mode == 1) {
      c.brake_level = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.brake_level + 4u * b, 255u));
    } else if (a.mode == 0) {
      c.brake_level = static_cast<std::uint8_t>(c.brake_level > b ? c.brake_level - b : 0u);
    }
    c.accel_local = {a.lateral, 0.0f, a.longitudinal};
    c.accel_world = column(c.orientation, 0) * a.lateral + column(c.orientation, 2) * a.longitudinal;
    c.lateral_speed = dot(c.velocity, detail::unit_or_zero(s.right));

    const float edge = track.backwards ? s.edge_right : s.edge_left;
    const float now_measure = lanes::ground_distance(c.velocity.x, c.velocity.z);
    // Kept last in the loop because the reset moves the car and zeroes its velocity, which would
    // undo the values computed above.
    if (c.velocity.x > 115.0f || c.velocity.z > 115.0f || now_measure > 115.0f ||
        std::fabs(c.lateral_offset) > edge + 35.0f) {
      KVQ_DEBUG("traffic insane: 0x408750 reset", field("car", i), field("vel", display(detail::vec_text(c.velocity))),
                field("lateral", c.lateral_offset));
      reset_traffic_to_slice(state, i, track, grid, blocked, 1);
    }
  }
}

// Settles each car on the ground, at full rate near the racers and less often further out. Without
// default specs or a grid nothing happens.
void traffic_ground(TrafficState& state, const CollisionGrid* grid, std::uint64_t tick) {
  if (!state.default_specs || grid == nullptr) return;
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    TrafficCarState& c = state.cars[i];
    Vehicle* body = detail::body_for(state, i);
    if (c.active == 0 || body == nullptr) continue;
    detail::car_to_body(c, *body);
    detail::refresh_patch(*body, *grid, c.position);
    bool due = true;
    float rate = 32.0f;
    std::int32_t steps = 1;
    if (tick >= 16) {
      const auto v = kvq_base::saturating_cast<std::int64_t>(c.racer_distance);
      const std::uint64_t phase = i + state.car_offset + tick / 2;
      // Rate times steps stays at 32, so a car aligned less often gets a longer correction. In the
      // last band with car_offset 0, car 0 is due at tick 22 (phase 11, remainder 3) but not at
      // tick 24 (phase 12).
      if (v >= -15 && v <= 95) {
      } else if (v >= 96 && v <= 127) {
        due = (phase & 1u) != 0;
        rate = 16.0f;
        steps = 2;
      } else {
        due = phase % 4 == 3;
        rate = 8.0f;
        steps = 4;
      }
    }
    if (due) {
      // The default specs were checked on entry, so this pointer cannot be null.
      const CarSpecs& sp = *detail::specs_for(state, i);
      const auto contact = kvq_physics::vehicle::ground::wheel_ground_contact(*body, *grid, sp, false, body->position);
      kvq_physics::vehicle::ground::align_car_to_ground(*body, contact.mean_height, column(body->orientation, 1), *grid,
                                                        sp, rate, steps, false);
      KVQ_TRACE("traffic ground", field("car", i), field("tick", tick), field("patch", body->tracker.word & 0xFu),
                field("cos_tilt", body->cos_tilt), field("air", body->airborne_count),
                field("h424", body->body_height), field("y", body->position.y));
    }
    // Copied back even when the car was not due, because the refreshed patch decides off_surface
    // and the ground normal.
    detail::body_to_car(*body, c);
    c.body_frame.reset();
  }
}

// Gives a tipped or off-surface car time to right itself before it is put back on the road.
void traffic_crash_countdown(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid,
                             std::span<const std::uint64_t> blocked) {
  if (track.slices.empty()) return;
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    TrafficCarState& c = state.cars[i];
    if (c.active == 0) continue;
    if (c.crash_countdown > 0) {
      // From 192 the count lasts 192 calls on the surface but only 22 off it, at 9 a call. An
      // upright, living car cancels it early.
      c.crash_countdown -= c.off_surface != 0 ? 9 : 1;
      if (c.cos_tilt > 0.75f && c.alive != 0) {
        c.crash_countdown = 0;
      } else if (c.crash_countdown <= 0) {
        KVQ_DEBUG("traffic crash countdown: 0x40F540 reset", field("car", i), field("alive", c.alive),
                  field("off_surface", c.off_surface), field("tilt", c.cos_tilt));
        reset_traffic_to_slice(state, i, track, grid, blocked, 0);
      }
    }
    // This also runs after a cancel or a reset in the same pass, so the count can start again at
    // once. A dot product below 0.1 means leaning more than about 84 degrees from the ground
    // normal.
    if (c.crash_countdown <= 0) {
      const Vec3 up = c.ground_normal ? *c.ground_normal : detail::unit_or_zero(lanes::slice_clamped(track, c.slice).up);
      if (dot(up, column(c.orientation, 1)) < 0.1f || c.off_surface != 0) c.crash_countdown = 192;
    }
  }
}

// Puts a car at rest on the first suitable slice at or ahead of its own. A car number past the
// fleet panics, while a track without slices returns quietly. The mode only reaches the log line.
void reset_traffic_to_slice(TrafficState& state, std::uint64_t car, const RaceTrack& track,
                            const CollisionGrid* grid, std::span<const std::uint64_t> blocked, std::uint8_t mode) {
  if (car >= state.cars.size()) kvq_base::panic("reset_traffic_to_slice: car number past the fleet");
  if (track.slices.empty()) return;
  auto& taken = state.slice_scratch;
  taken.clear();
  for (std::size_t j = 0; j < state.cars.size(); ++j) {
    // The car's own slice is left out, or it would count as taken and the car could never stay
    // where it is.
    if (j != car && state.cars[j].active != 0) taken.push_back(state.cars[j].slice);
  }
  TrafficCarState& c = state.cars[car];
  c.crash_countdown = 0;
  std::uint64_t s = std::min<std::uint64_t>(c.slice, track.slices.size() - 1);
  const std::uint64_t walk = std::max<std::uint64_t>(track.route_length, 1);
  // The walk is bounded by the route length, with at least one slice tested. If none is both free
  // and grounded, the slice where the walk stops is used untested.
  for (std::uint64_t k = 0; k < walk; ++k) {
    const bool free = std::find(blocked.begin(), blocked.end(), s) == blocked.end() &&
                      std::find(taken.begin(), taken.end(), s) == taken.end();
    const bool ground =
        grid == nullptr ||
        (kvq_physics::collision::grid_triangle_at(*grid, lanes::slice_clamped(track, s).position) & 0xFu) != 0;
    if (free && ground) break;
    s = race::slice_ahead_clamped(track, state.open_road != 0, s, 1);
  }
  c.slice = s;
  const race::TrackSlice& at = lanes::slice_clamped(track, s);
  const CarSpecs* sp = detail::specs_for(state, car);
  Vehicle* body = detail::body_for(state, car);
  if (sp != nullptr && grid != nullptr && body != nullptr) {
    c.accel_local = {};
    c.accel_world = {};
    c.alive = 1;
    detail::car_to_body(c, *body);
    // Must follow car_to_body, which has just written 1 here and copied the car's old countdown.
    body->engine_alive = 60;
    body->reset_countdown = 0;
    body->steer_smoothed = {};
    body->wheels = {};
    body->tracker = {};
    detail::place_body(*body, *sp, track, *grid, at.position, at.position, detail::unit_or_zero(at.forward), s, {},
                       0x10000u | (c.direction < 0.0f ? 0x100u : 0u));
    detail::body_to_car(*body, c);
    detail::take_slice_frame(c, at);
  } else {
    const Vec3 up = detail::unit_or_zero(at.up);
    const Vec3 f = detail::unit_or_zero(at.forward * c.direction);
    // Builds an orthogonal frame with side, up and forward as columns. Up is recomputed because
    // the slice's up need not be square to its forward. An up of (0,1,0) and forward of (0,0,1)
    // give a side of (1,0,0).
    const Vec3 side = detail::unit_or_zero(kvq_physics::cross(up, f));
    const Vec3 up2 = detail::unit_or_zero(kvq_physics::cross(f, side));
    c.position = at.position + up * (c.half_extents.y + 0.001f);
    c.orientation = {{{side.x, up2.x, f.x}, {side.y, up2.y, f.y}, {side.z, up2.z, f.z}}};
  }
  // These writes come after body_to_car, which would otherwise bring back the body's own velocity,
  // tilt and surface state.
  c.alive = 1;
  c.off_surface = 0;
  c.lateral_offset = 0.0f;
  c.lateral_speed = 0.0f;
  c.hits = 0;
  c.velocity = {};
  c.angular_velocity = {};
  c.cos_tilt = 1.0f;
  c.resets += 1;
  KVQ_DEBUG("traffic reset to slice", field("car", car), field("slice", s), field("mode", mode));
}

void traffic_move(TrafficState& state, const RaceTrack& track, float dt, const CollisionGrid* grid, bool keep_slices,
                  std::uint8_t tick_low) {
  if (track.slices.empty()) return;
  // With kept slices, offset and speed are measured on even ticks only, before the car moves,
  // against the frame stored by update_traffic_slices. A zero frame leaves both at their old
  // values.
  const bool measure = keep_slices && (tick_low & 1u) == 0;
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    TrafficCarState& c = state.cars[i];
    if (c.active == 0) continue;
    if (measure) {
      c.lap_fraction = race::slice_lap_fraction(track, c.slice);
      if (!detail::is_zero(c.slice_frame[0])) {
        const Vec3 p = lanes::slice_clamped(track, c.slice).position;
        c.lateral_offset = dot(c.position - p, c.slice_frame[0]);
        c.speed = dot(c.velocity, c.slice_frame[2]);
      }
    }
    const Vec3 step = c.velocity * dt;
    c.position = c.position + step;
    Vehicle* body = detail::body_for(state, i);
    const bool physical = body != nullptr && grid != nullptr;
    if (physical) {
      // The wheels live only in the body and car_to_body does not copy them, so they are shifted
      // along with the car here.
      for (auto& w : body->wheels) w.world_pos = w.world_pos + step;
      c.orientation = kvq_physics::frame::rotation_from_angles(c.orientation, c.angular_velocity * dt);
      c.body_frame.reset();
      // Repeated small rotations let the matrix drift, so it is made orthonormal again every 32
      // moves. A countdown that starts at 0 wraps to 255 and first gets there after 256 moves.
      c.reframe_countdown = static_cast<std::uint8_t>(c.reframe_countdown - 1u);
      if (c.reframe_countdown == 0) {
        // The uncorrected matrix is kept for the next car_to_body, which hands it over as
        // point_rows; traffic_ground then drops it.
        c.body_frame = c.orientation;
        c.orientation = kvq_physics::frame::orthonormalize_frame(c.orientation);
        c.reframe_countdown = 32;
      }
    } else if (c.angular_velocity.y != 0.0f) {
      c.orientation =
          kvq_physics::frame::rotation_from_angles(c.orientation, {0.0f, c.angular_velocity.y * dt, 0.0f});
    }
    if (!keep_slices) {
      c.slice = race::nearest_track_slice(track, c.position, c.slice);
      const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
      c.lap_fraction = race::slice_lap_fraction(track, c.slice);
      c.lateral_offset = dot(c.position - s.position, detail::unit_or_zero(s.right));
      c.speed = dot(c.velocity, detail::unit_or_zero(s.forward));
    }
    // Without physics the car rides at the height of its slice, so vertical speed is cleared, and
    // tilt and surface contact are worked out here instead of coming from a body.
    if (!physical) {
      c.position.y = lanes::slice_clamped(track, c.slice).position.y + c.half_extents.y + 0.001f;
      c.cos_tilt = c.orientation[1][1];
      c.off_surface =
          grid != nullptr && (kvq_physics::collision::grid_triangle_at(*grid, c.position) & 0xFu) == 0 ? 1 : 0;
      c.velocity.y = 0.0f;
    }
  }
}

// Does nothing when the car or its body does not exist, unlike the reset, which panics on a bad
// car number.
void traffic_state_to_body(TrafficState& state, std::uint64_t car) {
  if (car >= state.cars.size() || car >= state.bodies.size()) return;
  detail::car_to_body(state.cars[car], state.bodies[car]);
}

void traffic_state_from_body(TrafficState& state, std::uint64_t car) {
  if (car >= state.cars.size() || car >= state.bodies.size()) return;
  detail::body_to_car(state.bodies[car], state.cars[car]);
}

}  // namespace kvq_game::traffic
