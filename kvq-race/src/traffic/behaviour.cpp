/*
 * Decides for one traffic car at a time where across the road it should be and how fast it should
 * go, leaving the results in target_offset and target_speed. traffic_behaviour first settles
 * whether the car stops for a cop; otherwise normal_update steps the car's script, offers it new
 * triggers, scores the lanes and picks a speed. reorder_traffic_by_key records who has just passed
 * whom, and normal_update turns fresh records into triggers. All random choices draw on the same
 * generator, so the order and number of draws affect every later car.
 */
#include "kvq_race/traffic/behaviour.hpp"

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/scripts.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "kvq_race/traffic/update.hpp"

namespace kvq_game::traffic {

KVQ_LOG_TARGET("kvq_game::traffic");

// Without references the viewer stands in as a single entry. The span points into state, so it
// must not be kept across changes to either list.
std::span<const TrafficReference> reference_list(TrafficState& state, const TrafficViewer& viewer) {
  if (!state.references.empty()) return state.references;
  state.viewer_list.resize(1);
  state.viewer_list[0] = {viewer.slice, 0, viewer.position, viewer.speed, viewer.direction};
  return state.viewer_list;
}

namespace {

float reference_speed(TrafficState& state, const TrafficCarState& c, const TrafficViewer& viewer) {
  if (state.references.empty()) return viewer.speed;
  // A reference past the end uses the last entry, so a shortened list still yields a speed.
  return state.references[std::min<std::uint64_t>(c.reference, state.references.size() - 1)].speed;
}

// 0 no cop near or none counts, 1 a cop counts.
bool counting_cop(const TrafficState& state, const RaceTrack& track, const TrafficCarState& c) {
  const CopSighting* best = nullptr;
  float best_d = 20000.0f;
  for (const CopSighting& cop : state.cops) {
    if (cop.present != 1) continue;
    const float d = std::fabs(lanes::road_gap(track, c.slice, cop.slice));
    if (d < best_d) {
      best_d = d;
      best = &cop;
    }
  }
  // Only the nearest present cop is judged: if that one does not count, a farther one is not
  // considered.
  if (best == nullptr || best_d >= 75.0f) return false;
  const float s = std::fabs(best->speed);
  // A cop that is almost standing counts only while its alert is set.
  return s > 2.0f || (s < 2.0f && best->alert != 0);
}

// The car's own road edge, on the side of its own lanes.
float pull_over_offset(const RaceTrack& track, const TrafficCarState& c) {
  const race::TrackSlice& s = lanes::slice_clamped(track, c.slice);
  if (c.direction == 1.0f) return static_cast<float>(s.lanes_right) * s.lane_width_right;
  return -(static_cast<float>(s.lanes_left) * s.lane_width_left);
}

// Lower kinds take precedence: a pending 3 is replaced by 2 but not by 6. Nothing is taken on
// while a state is running.
void offer_trigger(TrafficCarState& c, std::uint64_t car, std::uint64_t tick, std::uint32_t target,
                   std::uint8_t kind) {
  KVQ_DEBUG("traffic script trigger", field("car", car), field("target", target), field("trigger", kind));
  auto& s = c.script;
  const auto now = static_cast<std::int64_t>(tick);
  // After more than 1280 ticks without a trigger, each state's cursor goes back to -1, so the
  // script walk begins again at step 0.
  if (now - s.last_trigger_tick > 1280) s.cursors.fill(-1);
  s.last_trigger_tick = now;
  if (s.running_state == scripts::kNoState && kind < s.pending_state) {
    s.pending_state = kind;
    s.trigger_target = static_cast<std::int32_t>(target);
  }
}

bool all_finite(std::span<const Vec3> points) {
  return std::all_of(points.begin(), points.end(), [](Vec3 p) { return kvq_physics::is_finite(p); });
}

// Lanes up to 6 lie left of the centre line and lanes from 7 lie right, so lane 7 at width 4 has
// its middle at (7 - 6.5) * 4 = 2. The lane just past the outermost one puts the car's side
// against that lane's edge.
float nominal_place(const race::TrackSlice& s, std::int32_t lane, float half_width) {
  float p = 0.0f;
  const auto n = static_cast<float>(lane);
  if (lane == 6 - static_cast<std::int64_t>(s.lanes_left)) {
    p = (n - 6.0f) * s.lane_width_left - half_width;
  } else if (lane == 7 + static_cast<std::int64_t>(s.lanes_right)) {
    p = (n - 7.0f) * s.lane_width_right + half_width;
  } else {
    p = (n - 6.5f) * (lane <= 6 ? s.lane_width_left : s.lane_width_right);
  }
  const float lo = half_width - s.edge_left;
  const float hi = s.edge_right - half_width;
  // Keeps the whole car within the road edges. If the road is narrower than the car, the left
  // bound wins because it is applied last.
  return std::max(lo, std::min(p, hi));
}

// Runs in a fixed order: collect the occupants, step the script, offer triggers, score the lanes,
// then choose lane and speed. Triggers offered here are therefore taken up at the car's next
// script step, not in this one.
void normal_update(TrafficState& state, const BehaviourInputs& in, std::uint64_t i, std::uint32_t step) {
  const RaceTrack& track = in.track;
  const std::uint64_t h = track.route_length;
  TrafficCarState& c0 = state.cars[i];
  const float dir = c0.direction;
  const float v = cruise_speed(state, dir, reference_speed(state, c0, in.viewer), c0.speed_factor);
  const ScriptRowTuning& row = kScriptRows[std::min<std::uint64_t>(c0.script.row, kScriptRows.size() - 1)];

  auto& scratch = state.lane_scratch;
  const std::size_t most = in.occupants.size() + state.cars.size();
  // Reserved for the largest possible count, so filling the lists does not reallocate part way.
  scratch.occupants.reserve(most);
  scratch.keys.reserve(most);
  scratch.positions.reserve(most);
  scratch.order.reserve(most);
  scratch.places.reserve(most);
  lanes::build_lane_occupants(scratch, in.occupants, state.base_keys, state.base_positions);
  for (std::size_t j = 0; j < state.cars.size(); ++j) {
    const TrafficCarState& o = state.cars[j];
    // The car must not see itself, or it would brake for its own position.
    if (j == i || o.active == 0) continue;
    lanes::add_lane_occupant(scratch, traffic_lane_mask(o, track), o.order_key, o.position);
  }
  // Taken only after the last occupant is added, since adding could move the storage under the
  // span.
  const std::span<const lanes::LaneOccupant> all = scratch.occupants;

  TrafficCarState& c = state.cars[i];
  const race::TrackSlice& own = lanes::slice_clamped(track, c.slice);
  const std::int32_t lane = lanes::lane_of_offset(own, c.lateral_offset);
  // Distance into the lap at 6 units per slice: fraction 0.25 of a 1000-slice route is 1500.
  const float context = c.lap_fraction * static_cast<float>(h) * 6.0f;
  lanes::LaneDriver driver;
  driver.slice = c.slice;
  driver.lane = lane;
  driver.lateral_offset = c.lateral_offset;
  driver.direction = dir;
  driver.speed = c.speed;
  // Speeds are signed along the track, so an oncoming car's target is negative.
  driver.target_speed = dir * v;
  driver.half_width = c.half_extents.x;
  driver.half_length = c.half_extents.z;
  driver.context_distance = context;
  driver.civilian = 1;

  const std::uint8_t was = c.script.running_state;
  scripts::traffic_script_step(c.script, state.scripts, static_cast<std::int32_t>(step));
  if (c.script.running_state != scripts::kNoState && c.script.running_state != was) {
    KVQ_DEBUG("traffic script starts", field("car", i), field("id", c.script.running_state));
  }

  const std::uint64_t ahead = race::slice_ahead_clamped(
      track, state.open_road != 0, c.slice, detail::clamp_steps(2 * (i + state.car_offset)));
  // How many numbers are drawn depends on the slice's parity and on r; adding or dropping a draw
  // shifts those that later decisions get.
  if ((ahead & 1u) == 0) {
    const std::uint32_t r = detail::draw(state, in.random);
    if (((r * row.divisor) >> 16) == 1) detail::draw(state, in.random);
  }

  // No triggers are offered in the first 800 units of a lap.
  if (context >= 800.0f) {
    const auto now = static_cast<std::int64_t>(in.tick);
    const std::int64_t since_hit = now - static_cast<std::int64_t>(c.last_hit_tick);
    if (since_hit < 15) offer_trigger(c, i, in.tick, 0, 0);
    const std::uint64_t key_entry = i + state.key_offset;
    for (std::size_t j = 0; j < all.size(); ++j) {
      const lanes::LaneOccupant& o = all[j];
      if (o.flag_a != 1) continue;
      std::uint32_t laps = in.viewer.laps;
      std::uint8_t flag = in.viewer.flag;
      std::uint64_t mark_slice = in.viewer.slice;
      // The first occupants line up with racer_marks by index; past the marks, the viewer's laps,
      // flag and slice are used.
      if (j < state.racer_marks.size()) {
        laps = state.racer_marks[j].laps;
        flag = state.racer_marks[j].flag;
        mark_slice = o.slice;
      }
      const float big_d =
          (static_cast<float>(laps) + race::slice_lap_fraction(track, mark_slice)) * static_cast<float>(h) * 6.0f;
      const float d = std::fabs(lanes::road_gap(track, c.slice, o.slice));
      const auto target = static_cast<std::uint32_t>(j);
      // Fires when this car is over 40 faster than the other along its own direction and within 12
      // of it.
      if (o.speed * dir + 40.0f < c.speed * dir && d < 12.0f) offer_trigger(c, i, in.tick, target, 1);
      // Kind 2 when the other is farther into the race by laps and fraction, otherwise 3.
      if (d < 12.0f && o.lane == lane) offer_trigger(c, i, in.tick, target, big_d > context ? 2 : 3);
      // Uses the swaps recorded by reorder_traffic_by_key. Car numbers are shifted by key_offset
      // to reach their key entries, and a pass stays fresh for under 15 ticks.
      if (j < state.pass_partner.size() && state.pass_partner[j] == key_entry && key_entry < state.pass_tick.size() &&
          state.pass_tick[key_entry] && now - static_cast<std::int64_t>(*state.pass_tick[key_entry]) < 15) {
        offer_trigger(c, i, in.tick, target, big_d < context ? 4 : 5);
      }
      if (state.night == 0 && d < 30.0f && flag != 0) offer_trigger(c, i, in.tick, target, 6);
    }
  }

  // Still the limit from the car updated before this point; it is overwritten after the scan
  // below.
  if (state.lane_limit > -3.0f) {
    bool near = false;
    if (state.racer_marks.empty()) {
      near = lanes::ground_distance(c.position, in.viewer.position) <= 360.0f;
    } else {
      for (const RacerMark& m : state.racer_marks) near = near || lanes::ground_distance(c.position, m.position) <= 360.0f;
    }
    // The draw sits behind the nearness and direction tests, so reordering the conditions would
    // change the random sequence.
    if (near && dir != 1.0f && detail::draw(state, in.random) < 0x148u && std::fabs(c.speed) > 0.2f) {
      KVQ_DEBUG("traffic honks: HonkPattern(car, 2, 0x20, 8)", field("car", i));
      c.honk_request = in.tick;
    }
  }

  lanes::LaneScanContext scan;
  scan.position = c.position;
  scan.has_positions = all_finite(state.base_positions);
  scan.positions = scratch.positions;
  scan.key = c.order_key;
  scan.has_keys = scratch.keys_valid;
  scan.keys = scratch.keys;
  lanes::LaneScores scores;
  lanes::scan_lane_leaders(scores, scratch, track, driver, all, scan, row.lane);
  state.lane_limit = scores.limit_near[lanes::kKeep];

  auto& sc = scores.score;
  // Discourages lanes on the other direction's side. In lane 7 with direction 1, moving left would
  // enter lane 6 and costs 12, while staying costs nothing.
  if (state.one_way_start == 0) {
    if (dir == 1.0f) {
      if (lane - 1 < 7) sc[lanes::kLeft] -= 12.0f;
      if (lane < 7) sc[lanes::kKeep] -= 12.0f;
    } else {
      if (lane > 6) sc[lanes::kKeep] -= 12.0f;
      if (lane + 1 > 6) sc[lanes::kRight] -= 12.0f;
    }
  }
  const auto& script = c.script;
  if (script.running_state != scripts::kNoState) {
    // A negative target stands for occupant 0.
    const std::uint64_t t = script.running_target < 0 ? 0 : static_cast<std::uint64_t>(script.running_target);
    if (t < all.size()) {
      const lanes::LaneOccupant& target = all[t];
      if ((script.actions & (1u << 9)) != 0 && std::fabs(lanes::road_gap(track, c.slice, target.slice)) > 12.0f) {
        // Weaves by favouring each side for 32 step ticks in turn: 64 left gives 2 % 2 = 0 and
        // right, 63 gives 1 and left.
        sc[(script.step_ticks / 32) % 2 == 0 ? lanes::kRight : lanes::kLeft] += 30.0f;
      }
      if ((script.actions & (1u << 5)) != 0) {
        float a = static_cast<float>(lanes::wrapped_order_gap(track, c.slice, target.slice)) * 6.0f;
        // Slice counts are too coarse at close range, so within 12 units the gap is measured along
        // the slice's forward axis instead.
        if (scan.has_positions && t < scratch.positions.size() && std::fabs(a) <= 12.0f) {
          const Vec3 p = scratch.positions[t];
          a = (c.position.x - p.x) * own.forward.x + (c.position.z - p.z) * own.forward.z;
        }
        // Leans toward the target's lane until this car is 4 units or more past it in its own
        // direction.
        if (a * dir < 4.0f) {
          if (target.lane < lane) sc[lanes::kLeft] += 5.0f;
          if (target.lane > lane) sc[lanes::kRight] += 5.0f;
        }
      }
    }
  }

  std::int32_t countdown = c.lane_check_countdown;
  lanes::score_closing_speeds(scores, driver);
  lanes::score_alongside(scores, track, driver, all);
  lanes::score_lane_presence(scores, track, driver, countdown, static_cast<std::int32_t>(step));
  lanes::score_lane_end(scores, track, driver);
  lanes::score_road_edges(scores, track, driver, all);
  // Reads the finished scores, so every adjustment to them has to come before this call.
  const lanes::LaneMove move = lanes::choose_lane(scores, lane);
  if (move.lane != lane) {
    KVQ_DEBUG("traffic lane change", field("car", i), field("from", lane), field("to", move.lane),
              field("scores", display(fmt::format("{}, {}, {}", sc[0], sc[1], sc[2]))));
  }
  const float target_offset = lanes::lane_target_offset(scores, track, driver, move.lane, move.entry, all);
  // Worked out for the log only; the driving below uses target_offset, whatever the level.
  if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kvq_log_target)) {
    const float centre = nominal_place(lanes::slice_clamped(track, c.slice), move.lane, c.half_extents.x);
    if (std::fabs(target_offset - centre) > 0.01f) {
      KVQ_DEBUG("traffic squeezes past", field("car", i), field("lane", move.lane),
                field("lateral_target", target_offset), field("centre", centre));
    }
  }

  const float cruise = dir * v;
  float l = scores.limit_near[lanes::kKeep];
  const bool leader = scores.found[lanes::kKeep] != 0 && scores.occupant[lanes::kKeep] < all.size();
  bool fast_leader = false;
  if (move.move != 0 && leader) {
    const float ls = all[scores.occupant[lanes::kKeep]].speed;
    // Compares the time to slide across, with a fifth to spare, to the time to close the gap,
    // multiplied out so nothing divides by zero. With 3 to slide at 2, and a gap of 20 closing at
    // 10, 3 * 10 * 1.2 = 36 <= 2 * 20 = 40, so the new lane's limit applies.
    if (std::fabs((target_offset - c.lateral_offset) * (c.speed - ls)) * 1.2f <=
        std::fabs(c.lateral_speed * scores.gap[lanes::kKeep])) {
      l = scores.limit_near[move.move > 0 ? lanes::kRight : lanes::kLeft];
    }
    fast_leader = std::fabs(ls) > 10.0f;
  }
  float speed = 0.0f;
  if (dir == 1.0f) {
    // The lower of cruise and limit wins, but backing up is held to 1.3: cruise 20 with limit -5
    // gives -1.3. The other branch mirrors this for negative speeds.
    speed = std::max(std::min(cruise, l), -1.3f);
    // While changing lanes behind a leader faster than 10, the car keeps at least this speed so it
    // can complete the move.
    if (fast_leader) speed = std::max(speed, 6.6667f);
  } else {
    speed = std::min(std::max(cruise, l), 1.3f);
    if (fast_leader) speed = std::min(speed, -6.6667f);
  }
  c.lane_check_countdown = countdown;
  c.target_offset = target_offset;
  c.target_speed = speed;
}

}  // namespace

// cop_mode 2 is normal driving, 0 stops in the current line and 1 pulls over to the road's edge.
// Without cop_check the car drives normally whatever its mode.
void traffic_behaviour(TrafficState& state, const BehaviourInputs& in, std::uint64_t i, std::uint32_t step,
                       bool cop_check) {
  if (i >= state.cars.size() || in.track.slices.empty()) return;
  if (cop_check) {
    TrafficCarState& c = state.cars[i];
    const bool counts = counting_cop(state, in.track, c);
    bool stopping = false;
    if (c.cop_mode == 2) {
      // ignores_cop keeps a car that chose to drive on from drawing again until no cop counts.
      if (counts && c.ignores_cop == 0) {
        const std::uint32_t r = detail::draw(state, in.random);
        // Draws up to 6553 stop in place, 6554 to 52428 pull over, and higher ones ignore the cop.
        if (r <= 0x1999u) {
          c.cop_mode = 0;
          stopping = true;
        } else if (r < 0xCCCDu) {
          c.cop_mode = 1;
          c.pull_over_offset = pull_over_offset(in.track, c);
          stopping = true;
        } else {
          c.ignores_cop = 1;
          KVQ_DEBUG("traffic ignores the cop", field("car", i));
        }
        if (stopping) KVQ_DEBUG("traffic stops for a cop", field("car", i), field("mode", c.cop_mode));
      } else if (!counts) {
        c.ignores_cop = 0;
      }
    } else if (counts) {
      stopping = true;
    } else {
      // Leaves stopping false, so the car already gets a normal update in this call.
      c.cop_mode = 2;
      KVQ_DEBUG("traffic drives on: no cop near", field("car", i));
    }
    if (stopping) {
      // This path returns before normal_update, so the script is stepped here to keep its timing
      // running while the car stands.
      scripts::traffic_script_step(c.script, state.scripts, static_cast<std::int32_t>(step));
      if (c.cop_mode == 0) {
        c.target_speed = 0.0f;
        c.target_offset = c.lateral_offset;
      } else {
        c.target_offset = c.pull_over_offset;
        const float v = cruise_speed(state, c.direction, reference_speed(state, c, in.viewer), c.speed_factor);
        // Rolls at a quarter of cruise speed until within 1 unit of the edge offset, then stops.
        c.target_speed =
            std::fabs(c.lateral_offset - c.pull_over_offset) >= 1.0f ? c.direction * v * 0.25f : 0.0f;
      }
      return;
    }
  }
  normal_update(state, in, i, step);
}

// Sorts the kept order by ascending key and treats each swap as a pass, noted for both cars with
// the tick. If a car swaps several times in one call, its last partner remains.
void reorder_traffic_by_key(TrafficState& state, std::span<const float> keys, std::uint64_t tick,
                            std::uint64_t key_offset) {
  const std::size_t n = keys.size();
  // A different number of keys makes the old entries meaningless, so the order and the pass
  // records start over.
  if (state.pass_order.size() != n) {
    state.pass_order.resize(n);
    for (std::size_t i = 0; i < n; ++i) state.pass_order[i] = i;
    state.pass_partner.assign(n, std::nullopt);
    state.pass_tick.assign(n, std::nullopt);
  }
  // Stored before the early return, so normal_update has the current offset even with fewer than
  // two keys.
  state.key_offset = key_offset;
  if (n < 2) return;
  auto& order = state.pass_order;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t p = 0; p + 1 < n; ++p) {
      const std::uint64_t a = order[p];
      const std::uint64_t b = order[p + 1];
      if (a >= n || b >= n) continue;
      // Equal keys are not swapped, so cars level with each other do not register a pass on every
      // call.
      if (keys[a] > keys[b]) {
        state.pass_partner[a] = b;
        state.pass_partner[b] = a;
        state.pass_tick[a] = tick;
        state.pass_tick[b] = tick;
        order[p] = b;
        order[p + 1] = a;
        swapped = true;
      }
    }
  }
}

}  // namespace kvq_game::traffic
