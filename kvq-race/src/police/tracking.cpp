/*
 * Keeps the cops' view of the race current: the targets and their orderings, the distance to race
 * cars, the track slice, ground contact and motion. The passes share the fields of CopState, so
 * order matters: cop_ground picks its update rate from the distance that update_race_car_distances
 * stores, and the slice search starts from the slice found last time. Apart from the lap fraction,
 * which is zeroed for them, inactive cops are left untouched. car_lane_mask then packs a cop's
 * slice, speed and lateral offset for the lane code.
 */
#include "kvq_race/police/tracking.hpp"

#include <algorithm>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/frame.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_game::police {

KVQ_LOG_TARGET("kvq_game::police");

namespace {

// An order of the right size is kept as it is, so the stable sort starts from the last result and
// ties keep their previous relative order. A change in size resets it to 0..n-1, which also
// removes indices past the end.
void refill_order(std::vector<std::uint64_t>& order, std::size_t n) {
  if (order.size() == n) return;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
}

bool frame_is_zero(const CopState& c) {
  return detail::is_zero(c.slice_right) && detail::is_zero(c.slice_up) && detail::is_zero(c.slice_forward);
}

}  // namespace

void update_police_targets(PoliceState& police, std::span<const PoliceTarget> targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (police.perp_probe.size() <= i) police.perp_probe.resize(i + 1);
    // A probe takes its target's slice only once; later calls leave a set probe alone.
    if (police.perp_probe[i].set == 0) {
      police.perp_probe[i] = {1, static_cast<std::int32_t>(static_cast<std::uint32_t>(targets[i].slice))};
    }
  }
  police.targets.assign(targets.begin(), targets.end());
  const auto& t = police.targets;
  refill_order(police.target_order, t.size());
  lanes::stable_index_sort(police.target_order, police.sort_scratch, [&](std::uint64_t a, std::uint64_t b) {
    // Taking off the laps compares place within the lap: progress 2.25 with 2 laps sorts as 0.25,
    // ahead of 1.5 with 1 lap. The perp order below uses the full progress instead.
    return t[a].progress - static_cast<float>(t[a].laps) < t[b].progress - static_cast<float>(t[b].laps);
  });
  refill_order(police.perp_order, t.size());
  lanes::stable_index_sort(police.perp_order, police.sort_scratch,
                           [&](std::uint64_t a, std::uint64_t b) { return t[a].progress < t[b].progress; });
}

void update_race_car_distances(PoliceState& police) {
  for (CopState& c : police.cops) {
    if (c.active == 0) continue;
    float best = 1000.0f;
    bool any = false;
    for (const Vec3& p : police.base_positions) {
      const float d = lanes::ground_distance(c.position, p);
      // The first position replaces the 1000 whatever its distance, so 1000 is a default for an
      // empty list and not a cap; a lone car 1500 away gives 1500.
      if (!any || d < best) best = d;
      any = true;
    }
    c.race_car_distance = best;
  }
}

void update_cop_slices(PoliceState& police, const RaceTrack& track, const CollisionGrid* grid) {
  if (track.slices.empty()) return;
  for (CopState& c : police.cops) {
    if (c.active == 0) continue;
    c.slice = race::nearest_track_slice(track, c.position, c.slice);
    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    if (grid != nullptr) {
      // With a grid, the slice frame is renewed only when refresh_patch reports true or no frame
      // has been taken yet. In between, the frame may belong to an earlier slice than c.slice.
      if (detail::refresh_patch(c.vehicle, *grid, c.position) || frame_is_zero(c)) detail::take_slice_frame(c, s);
    } else {
      detail::take_slice_frame(c, s);
    }
  }
}

void cop_ground(PoliceState& police, const CollisionGrid& grid, std::uint64_t tick) {
  for (std::size_t i = 0; i < police.cops.size(); ++i) {
    CopState& c = police.cops[i];
    if (c.active == 0) continue;
    // The ground code works on the vehicle, so the cop's state is copied in here and back out at
    // the end, even on ticks without a contact update.
    detail::state_to_vehicle(c);
    c.vehicle.accel_local = c.accel_local;
    c.vehicle.accel_world = c.accel_world;
    c.vehicle.half_extents = {c.half_width, c.height, c.half_length};
    detail::refresh_patch(c.vehicle, grid, c.position);

    bool scheduled = true;
    float rate = 32.0f;
    std::int32_t step = 1;
    if (tick >= 16) {
      const auto d = kvq_base::saturating_cast<std::int64_t>(c.race_car_distance);
      // Adding the cop's index and car_base staggers the work across cars. The halved tick holds
      // the phase for two ticks: at tick 20, cop 1 with car_base 0 has phase 11, and 11 % 4 == 3
      // lets a distant cop run.
      const std::uint64_t phase = tick / 2 + i + police.car_base;
      // The distance is cut to a whole number first, so 95.9 still counts as near and is updated
      // on every call, as are all cops before tick 16.
      if (d < 96) {
      } else if (d < 128) {
        scheduled = (phase & 1u) != 0;
        rate = 16.0f;
        step = 2;
      } else {
        scheduled = phase % 4 == 3;
        rate = 8.0f;
        step = 4;
      }
    }
    if (scheduled) {
      const auto contact =
          kvq_physics::vehicle::ground::wheel_ground_contact(c.vehicle, grid, c.specs, true, c.position);
      kvq_physics::vehicle::ground::align_car_to_ground(c.vehicle, contact.mean_height,
                                                        kvq_physics::column(c.vehicle.orientation, 1), grid, c.specs,
                                                        rate, step, false);
      KVQ_TRACE("cop ground", field("cop", i), field("tick", tick), field("patch", c.vehicle.tracker.word & 0xFu),
                field("cos_tilt", c.vehicle.cos_tilt), field("air", c.vehicle.airborne_count),
                field("h424", c.vehicle.body_height), field("y", c.vehicle.position.y));
    }
    detail::state_from_vehicle(c);
  }
}

void update_cop_progress(PoliceState& police, const RaceTrack& track, float dt, bool grounded, bool integrate,
                         std::uint8_t parity) {
  if (track.slices.empty()) return;
  // Lateral offset and speed are measured here from the position before this step's move. Calls
  // without integrate measure after the move instead, against a freshly searched slice.
  const bool measure = integrate && (parity & 1u) == 0;
  if (measure) {
    for (CopState& c : police.cops) c.lap_fraction = c.active != 0 ? race::slice_lap_fraction(track, c.slice) : 0.0f;
  }
  for (CopState& c : police.cops) {
    if (c.active == 0) continue;
    if (measure && !frame_is_zero(c)) {
      const Vec3 p = lanes::slice_clamped(track, c.slice).position;
      c.lateral = kvq_physics::dot(c.position - p, c.slice_right);
      c.speed = kvq_physics::dot(c.velocity, c.slice_forward);
    }
    const Vec3 step = c.velocity * dt;
    c.position = c.position + step;
    if (grounded) {
      // The wheels hold world positions, so they must move with the body or they would trail
      // behind it.
      for (auto& w : c.vehicle.wheels) w.world_pos = w.world_pos + step;
    }
    c.orientation = kvq_physics::frame::rotation_from_angles(c.orientation, c.angular_velocity * dt);
    if (integrate && grounded) {
      c.vehicle.point_rows.reset();
      const std::uint8_t was = c.reortho_countdown;
      c.reortho_countdown = static_cast<std::uint8_t>(was - 1u);
      // Adding small rotations lets the axes drift from unit length and right angles, so every
      // 32nd grounded, integrated step rebuilds them. point_rows keeps the matrix from before the
      // rebuild for that step alone; the reset above clears it on the others.
      if (was == 1) {
        c.vehicle.point_rows = c.orientation;
        c.orientation = kvq_physics::frame::orthonormalize_frame(c.orientation);
        c.reortho_countdown = 32;
      }
    }
    if (!integrate) {
      c.slice = race::nearest_track_slice(track, c.position, c.slice);
      const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
      // The slice's own axes may not be unit length, and unscaled they would stretch the offset
      // and speed.
      c.lateral = kvq_physics::dot(c.position - s.position, detail::unit_or_zero(s.right));
      c.speed = kvq_physics::dot(c.velocity, detail::unit_or_zero(s.forward));
    }
    if (!grounded) {
      // Without ground contact the height follows the slice: a slice at y 10 and a height of 0.5
      // give 10.501. Vertical speed is cleared so it cannot build up.
      c.position.y = lanes::slice_clamped(track, c.slice).position.y + c.height + 0.001f;
      c.velocity.y = 0.0f;
    }
  }
}

lanes::LaneOccupant car_lane_mask(const CopState& c, const RaceTrack& track) {
  lanes::LaneOccupant o;
  o.slice = c.slice;
  o.speed = c.speed;
  o.speed_magnitude = detail::speed_measure(c.velocity);
  o.half_length = c.half_length;
  o.lateral_offset = c.lateral;
  o.half_width = c.half_width;
  // On a track without slices, lane and lane_mask keep their defaults.
  if (!track.slices.empty()) {
    const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
    const lanes::CentreLanes at = lanes::centre_lanes(s, c.lateral, c.half_width);
    o.lane = at.lane;
    o.lane_mask = at.mask;
  }
  return o;
}

}  // namespace kvq_game::police
