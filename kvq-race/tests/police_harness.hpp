/*
 * Builds a track, a set of cops and a scripted reference car, and steps the police through race
 * ticks. make_run turns a course into a PoliceRun, which owns the track, the grid and the police
 * state, and tick() advances it. Within a tick, the order keys, targets and offence are set before
 * police_update reads them; slices, distances, driving, ground contact, crash countdown and
 * progress follow. Ticks are meant to be run in rising order from 0, because the slice search and
 * the police state carry over from the one before.
 */
#pragma once

// The police part of a race tick, in the race tick's order, around a
// scripted reference car: the tests' and the benchmark's stand-in for the
// race tick. Inputs are plain values set the way the race stages set them.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_race/police.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/police.hpp"

namespace kvq_game::police::testing {

// Sends the course through the binary form and the regular loader instead of filling a RaceTrack
// directly, so the tests run on data as the loader prepares it. If parsing or loading fails, the
// result is an empty track and no error is raised.
inline RaceTrack track_of(const kvq_testkit::police::PoliceCourse& course) {
  std::optional<std::vector<std::uint32_t>> sections;
  if (!course.sections.empty()) sections = course.sections;
  const auto bytes = kvq_testkit::race_track::track_crp(course.slices, sections);
  auto crp = kvq_formats::crp::parse_crp_header(bytes);
  if (!crp) return {};
  auto t = race::load_sim_data(crp->levels, bytes);
  return t ? std::move(*t) : RaceTrack{};
}

inline kvq_physics::specs::CarSpecs cop_specs() {
  return kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
}

inline constexpr CopSize kCopSize{1.0f, 0.6f, 2.3f};

// A police record with `count` cops built the way the race stages build them.
inline PoliceState make_police(std::vector<CopRecord> records, std::size_t count, std::uint8_t level = 1) {
  const auto specs = cop_specs();
  std::vector<CopState> cops;
  for (std::size_t i = 0; i < count; ++i) cops.push_back(build_cop_car(i, kCopSize, specs, 2));
  PoliceState p = build_police_state(std::move(records), std::move(cops), level, 0);
  // Cops are numbered after two other cars: cop i is car i + 2. That is why the profile list needs
  // count + 2 entries, and cop 0 reads the third, with value 2.
  p.car_base = 2;
  for (std::size_t i = 0; i < count + 2; ++i) p.profiles.push_back(static_cast<std::int32_t>(i));
  return p;
}

struct PoliceRun {
  kvq_testkit::police::PoliceCourse course;
  RaceTrack track;
  std::optional<kvq_physics::collision::CollisionGrid> grid;
  PoliceState police;
  bool closed = true;
  std::uint64_t ref_first = 0;
  float ref_lateral = 4.0f;
  float ref_half_width = 1.0f;
  float ref_half_length = 2.3f;

  // Reference poses by tick, worked out beforehand (the benchmark's); empty: scripted each tick.
  std::vector<kvq_testkit::police::ReferencePose> poses;

  // Reused from tick to tick.
  std::uint64_t ref_slice = 0;
  kvq_testkit::police::ReferencePose pose;
  std::vector<PoliceTarget> targets;
  std::vector<lanes::LaneOccupant> occupants;
  std::vector<std::uint64_t> keep_clear;
  std::vector<lanes::LaneOccupant> traffic_masks;

  // The pointer leads into this object, so it must be fetched again after a PoliceRun has been
  // moved or copied.
  const kvq_physics::collision::CollisionGrid* grid_ptr() const { return grid ? &*grid : nullptr; }

  void tick(std::uint64_t t, DrawSource random) {
    PoliceState& p = police;
    for (std::size_t i = 0; i < p.cops.size(); ++i) {
      // The order number fills the upper part and the car number breaks ties on one slice: for
      // order number 5 the reference car has 320, cop 0 has 322 and cop 1 has 323. Slices changed
      // during the last tick, so the keys are rebuilt first.
      p.cops[i].order_key = static_cast<std::uint64_t>(lanes::order_number(track, p.cops[i].slice)) * 64 + 2 + i;
    }
    pose = t < poses.size() ? poses[t]
                            : kvq_testkit::police::reference_at(course.slices, closed, ref_first, ref_lateral, t);
    ref_slice = race::nearest_track_slice(track, pose.position, ref_slice);
    // A route length of 0 is raised to 1 to avoid a division by zero. Progress counts laps with a
    // fraction, and its whole part is the lap count: 2.75 gives 2.
    const float lap = static_cast<float>(std::max<std::uint64_t>(track.route_length, 1)) * 4.0f;
    const float progress = static_cast<float>(pose.distance) / lap;
    targets.clear();
    targets.push_back({ref_slice, pose.position, progress, static_cast<std::uint32_t>(progress), pose.forward_speed});
    update_police_targets(p, targets);

    // Offences are looked for in the first 16 ticks and then on two ticks out of eight: 22, 23,
    // 30, 31 and so on. An offence from 1 to 3 is kept, and a new one needs an active cop and at
    // least 512 ticks, or 8 s.
    if (t < 16 || ((t / 2) & 3u) == 3) {
      if (p.offence < 1 || p.offence > 3) {
        bool any_active = false;
        for (const CopState& c : p.cops) any_active = any_active || c.active != 0;
        p.offence = 0;
        if (any_active && t >= 512) {
          if (pose.forward_speed > 22.0f) {
            p.offence = 1;
          } else if (pose.forward_speed < -4.0f || pose.lateral < 0.0f) {
            p.offence = 2;
          }
        }
      }
    }
    p.wanted = p.offence != 0 ? 1 : 0;

    const race::TrackSlice& rs = lanes::slice_clamped(track, ref_slice);
    PoliceReference ref;
    ref.slice = ref_slice;
    ref.position = pose.position;
    ref.lateral = pose.lateral;
    ref.lane = lanes::lane_of_offset(rs, pose.lateral);
    ref.forward_speed = pose.forward_speed;
    ref.half_width = ref_half_width;
    ref.half_length = ref_half_length;
    lanes::LaneOccupant o;
    o.slice = ref_slice;
    o.lane = ref.lane;
    o.lane_mask = lanes::lanes_covered_mask(rs, pose.lateral, ref_half_width);
    o.speed = pose.forward_speed;
    o.speed_magnitude = std::sqrt(kvq_physics::dot(pose.velocity, pose.velocity));
    o.half_length = ref_half_length;
    o.lateral_offset = pose.lateral;
    o.half_width = ref_half_width;
    o.racer = 1;
    occupants.assign(1, o);
    p.base_keys.assign(1, static_cast<std::uint64_t>(lanes::order_number(track, ref_slice)) * 64);
    p.base_positions.assign(1, pose.position);
    p.car_base = 2;
    keep_clear.assign(1, ref_slice);

    police_update(p, track, t, ref, occupants, std::span<const std::uint64_t>(keep_clear), random, grid_ptr());
    update_cop_slices(p, track, grid_ptr());
    update_race_car_distances(p);
    traffic_masks.clear();
    for (const CopState& c : p.cops) {
      if (c.active != 0) traffic_masks.push_back(car_lane_mask(c, track));
    }
    // Driving and ground contact need the grid. Without it the cops are still updated, but the
    // physics steps are left out.
    if (grid) {
      cop_drive(p, track, t, {grid_ptr(), keep_clear});
      cop_ground(p, *grid, t);
    }
    cop_crash_countdown(p, track, grid_ptr(), keep_clear);
    // The tick is passed as its low byte. Wrapping at 256 keeps it odd or even, which decides
    // whether progress is measured.
    update_cop_progress(p, track, 1.0f / 64.0f, grid.has_value(), true, static_cast<std::uint8_t>(t & 0xFFu));
  }
};

inline PoliceRun make_run(kvq_testkit::police::PoliceCourse course, bool closed, std::vector<CopRecord> records,
                          std::size_t cops, bool with_grid) {
  PoliceRun r;
  // Track and grid are built from the course before it is moved into the run.
  r.track = track_of(course);
  if (with_grid) r.grid = kvq_physics::collision::build_collision_grid(course.triangles, 20.0f);
  r.course = std::move(course);
  r.closed = closed;
  r.police = make_police(std::move(records), cops);
  r.traffic_masks.reserve(cops);
  return r;
}

}  // namespace kvq_game::police::testing
