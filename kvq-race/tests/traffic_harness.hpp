#pragma once

// The police and traffic part of a race tick, in the race tick's order,
// around scripted race cars: race car 0 is the police harness's reference
// car, the others drive the same course from other slices and lanes. The
// tests' and the benchmark's stand-in for the race tick.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_race/traffic.hpp"
#include "kvq_testkit/traffic.hpp"
#include "police_harness.hpp"

namespace kvq_game::traffic::testing {

using police::testing::PoliceRun;
using RacePose = kvq_testkit::police::ReferencePose;

inline std::vector<TrafficCarSetup> setups_of(const std::vector<kvq_testkit::traffic::CarSetup>& list) {
  std::vector<TrafficCarSetup> out;
  for (const auto& s : list) out.push_back({s.model, s.half_extents, s.variant});
  return out;
}

// A fleet built the way the race stages build one (CarSpecs from the
// police harness's test car, three body point lists).
inline TrafficState make_fleet(std::size_t count, const RaceTrack& track, bool open_road = false) {
  const auto setups = setups_of(kvq_testkit::traffic::traffic_setups(count));
  TrafficState s = new_traffic_state(setups, track, 1.0f, open_road);
  const auto sp = police::testing::cop_specs();
  std::vector<CarSpecs> specs(count, sp);
  std::vector<std::vector<Vec3>> points(3);
  build_traffic_cars(s, specs, sp, points);
  for (std::size_t i = 0; i < count; ++i) s.script_rows.push_back(static_cast<std::int32_t>(i));
  s.level = 7;
  return s;
}

struct RaceCarScript {
  std::uint64_t first = 0;  // slice it starts on
  float lateral = 4.0f;
};

struct TrafficRun {
  PoliceRun police;
  TrafficState traffic;
  bool with_police = true;
  std::vector<RaceCarScript> race_cars;  // race car 0 is the police's reference
  float half_width = 1.0f;
  float half_length = 2.3f;

  // Race car poses by tick (tick x race cars + car), worked out beforehand
  // (the benchmark's); empty: scripted each tick.
  std::vector<RacePose> pose_table;

  // Reused from tick to tick.
  std::vector<RacePose> poses;
  std::vector<std::uint64_t> slices;
  std::vector<lanes::LaneOccupant> occupants;
  std::vector<Vec3> positions;
  std::vector<float> keys;
  std::uint64_t collisions = 0;

  const CollisionGrid* grid() const { return police.grid_ptr(); }

  void reserve() {
    const std::size_t n = race_cars.size();
    poses.resize(n);
    slices.resize(n);
    occupants.reserve(n + police.police.cops.size());
    positions.reserve(n);
    keys.reserve(n + traffic.cars.size());
    traffic.references.reserve(n);
    traffic.racer_marks.reserve(n);
    traffic.base_keys.reserve(n);
    traffic.base_positions.reserve(n);
    traffic.cops.reserve(police.police.cops.size());
    traffic.slice_scratch.reserve(traffic.cars.size());
    traffic.reference_order.reserve(n);
    traffic.viewer_list.reserve(1);
    // The lane choice's lists hold every car at once.
    const std::size_t all = n + police.police.cops.size() + traffic.cars.size();
    auto& scratch = traffic.lane_scratch;
    scratch.occupants.reserve(all);
    scratch.keys.reserve(all);
    scratch.positions.reserve(all);
    scratch.order.reserve(all);
    scratch.sort_tmp.reserve(all);
  }

  void race_car_poses(std::uint64_t t) {
    const RaceTrack& track = police.track;
    const std::size_t n = race_cars.size();
    for (std::size_t k = 0; k < n; ++k) {
      poses[k] = (t + 1) * n <= pose_table.size()
                     ? pose_table[t * n + k]
                     : kvq_testkit::police::reference_at(police.course.slices, police.closed, race_cars[k].first,
                                                         race_cars[k].lateral, t);
      slices[k] = race::nearest_track_slice(track, poses[k].position, slices[k]);
    }
  }

  void tick(std::uint64_t t, ai::DrawSource random) {
    const RaceTrack& track = police.track;
    if (!race_cars.empty()) {
      police.ref_first = race_cars[0].first;
      police.ref_lateral = race_cars[0].lateral;
    }
    if (with_police) police.tick(t, random);
    race_car_poses(t);
    const std::size_t n = race_cars.size();

    // The race cars as the traffic sees them, then the active cops.
    TrafficState& f = traffic;
    occupants.clear();
    positions.clear();
    f.references.clear();
    f.racer_marks.clear();
    f.base_keys.clear();
    f.base_positions.clear();
    const float lap = static_cast<float>(std::max<std::uint64_t>(track.route_length, 1)) * 4.0f;
    for (std::size_t k = 0; k < n; ++k) {
      const RacePose& p = poses[k];
      const race::TrackSlice& s = lanes::slice_clamped(track, slices[k]);
      lanes::LaneOccupant o;
      o.slice = slices[k];
      o.lane = lanes::lane_of_offset(s, p.lateral);
      o.lane_mask = lanes::lanes_covered_mask(s, p.lateral, half_width);
      o.speed = p.forward_speed;
      o.speed_magnitude = lanes::ground_distance(p.velocity.x, p.velocity.z);
      o.half_length = half_length;
      o.lateral_offset = p.lateral;
      o.half_width = half_width;
      o.flag_a = 1;
      o.racer = 1;
      occupants.push_back(o);
      positions.push_back(p.position);
      const std::uint64_t key = static_cast<std::uint64_t>(lanes::order_number(track, slices[k])) * 64 + k;
      f.references.push_back({slices[k], key, p.position, p.forward_speed, 1.0f});
      f.racer_marks.push_back({static_cast<std::uint32_t>(p.distance / lap), p.position, 0});
      f.base_keys.push_back(key);
      f.base_positions.push_back(p.position);
    }
    f.cops.clear();
    if (with_police) {
      for (const police::CopState& c : police.police.cops) {
        f.cops.push_back({c.slice, c.speed, c.active, police.police.wanted});
      }
      for (const lanes::LaneOccupant& o : police.traffic_masks) occupants.push_back(o);
    }

    TrafficViewer viewer;
    if (n != 0) {
      viewer = {slices[0], poses[0].position, f.racer_marks[0].laps, poses[0].forward_speed, 1.0f, 0};
    }
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
      f.cars[i].order_key = static_cast<std::uint64_t>(lanes::order_number(track, f.cars[i].slice)) * 64 + n + i;
    }
    if (with_police) f.lane_limit = police.police.lane_limit_seen;
    traffic_update(f, track, t, viewer, occupants, grid(), random);
    if (with_police) police.police.lane_limit_seen = f.lane_limit;
    update_traffic_slices(f, track, grid());
    update_racer_distances(f, positions);
    traffic_drive(f, track, t, viewer, grid(), slices);
    if (grid() != nullptr) traffic_ground(f, grid(), t);
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
      if (f.cars[i].active == 0) continue;
      traffic_state_to_body(f, i);
      // The race tick's collision stand-in: a race car within 3 units hits.
      for (const Vec3& p : positions) {
        if (lanes::ground_distance(f.cars[i].position, p) < 3.0f) {
          ++f.cars[i].hits;
          f.cars[i].last_hit_tick = t;
          ++collisions;
        }
      }
      traffic_state_from_body(f, i);
    }
    traffic_crash_countdown(f, track, grid(), slices);
    keys.clear();
    for (std::size_t k = 0; k < n; ++k) keys.push_back(static_cast<float>(f.base_keys[k]));
    for (const TrafficCarState& c : f.cars) keys.push_back(static_cast<float>(c.order_key));
    reorder_traffic_by_key(f, keys, t, n);
    traffic_move(f, track, 1.0f / 64.0f, grid(), true, static_cast<std::uint8_t>(t & 0xFFu));
  }
};

// Eight race cars spread over the first slices in the two right lanes.
inline std::vector<RaceCarScript> eight_race_cars() {
  std::vector<RaceCarScript> out;
  for (std::uint64_t k = 0; k < 8; ++k) out.push_back({k * 5, k % 2 == 0 ? 2.0f : 6.0f});
  return out;
}

// The poses of every race car over `ticks` ticks, for pose_table (and race
// car 0's for the police harness's poses).
inline void precompute_poses(TrafficRun& run, std::uint64_t ticks) {
  run.pose_table.clear();
  run.police.poses.clear();
  for (std::uint64_t t = 0; t < ticks; ++t) {
    for (const RaceCarScript& c : run.race_cars) {
      run.pose_table.push_back(
          kvq_testkit::police::reference_at(run.police.course.slices, run.police.closed, c.first, c.lateral, t));
    }
    if (!run.race_cars.empty()) run.police.poses.push_back(run.pose_table[t * run.race_cars.size()]);
  }
}

inline TrafficRun make_traffic_run(kvq_testkit::police::PoliceCourse course, bool closed, std::size_t cops,
                                   std::size_t traffic_cars, std::vector<RaceCarScript> race_cars,
                                   bool with_grid = true) {
  TrafficRun r;
  r.police = police::testing::make_run(std::move(course), closed, kvq_testkit::police::spaced_cop_records(12, 10, 10),
                                       cops, with_grid);
  r.with_police = cops != 0;
  r.traffic = make_fleet(traffic_cars, r.police.track, !closed);
  r.race_cars = std::move(race_cars);
  r.reserve();
  return r;
}

}  // namespace kvq_game::traffic::testing
