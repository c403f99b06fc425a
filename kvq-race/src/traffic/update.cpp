/*
 * Runs the traffic cars tick by tick. Each car gets a turn only on some ticks, and the step of
 * that turn stands for the ticks it covers. On its turn a car is parked for the first time, driven
 * on, retired because it has strayed from every reference, kept waiting, or spawned ahead of a
 * reference and driven at once. Waiting rests on the delay in the car record, which parking sets
 * from a random draw and tail runs down. All the draws come from one source, so their number and
 * order shape everything that follows.
 */
#include "kvq_race/traffic/update.hpp"

#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/traffic/behaviour.hpp"

namespace kvq_game::traffic {

KVQ_LOG_TARGET("kvq_game::traffic");

using kvq_physics::column;
using kvq_physics::cross;
using kvq_physics::dot;

// A car going the forward direction starts from 16.5; one going the other way gets a base that
// depends on how fast the reference moves. The last line sets a floor of 8.9: an opposing car at
// reference speed 30 has base 8.8889, and with factor 1 it ends at 8.9.
float cruise_speed(const TrafficState& state, float direction, float reference_speed, float factor) {
  float base = 16.5f;
  if (direction != state.forward_direction) {
    const float a = std::fabs(reference_speed);
    if (a < 13.3333f) {
      base = 16.5f;
    } else if (a < 26.6667f) {
      base = 13.3333f;
    } else if (a < 40.0f) {
      base = 8.8889f;
    } else if (a < 55.5556f) {
      base = 4.4444f;
    } else if (a < 71.1111f) {
      base = 2.2222f;
    } else {
      base = 2.77f;
    }
  }
  return std::max(std::max(factor * base, base - 13.4f), 8.9f);
}

// The result is 0 to 4 and so can index the script rows directly: 13 gives 3, while a negative
// remainder or a car past the end of the list gives 0.
std::uint64_t script_row_of(const TrafficState& state, std::uint64_t car) {
  const std::uint64_t k = car + state.car_offset;
  if (k >= state.script_rows.size()) return 0;
  const std::int32_t r = state.script_rows[k] % 5;
  return r < 0 ? 0 : static_cast<std::uint64_t>(r);
}

// Since tick / 2 holds for two ticks, turns come in pairs. With car and offset 0, a near car is
// due at ticks 22 and 23, then 30 and 31: two turns of step 4 in 8 ticks. A far car gets two turns
// of step 8 in 16 ticks, so the steps add up to the time passed in both cases. Adding the car
// index spreads the cars over different ticks.
TrafficTurn traffic_turn(const TrafficState& state, std::uint64_t car, std::uint64_t tick) {
  if (tick < 16) return {true, 1};
  const auto q = static_cast<std::uint32_t>(tick / 2 + car + state.car_offset);
  const float d = car < state.cars.size() ? state.cars[car].racer_distance : 0.0f;
  if (kvq_base::saturating_cast<std::int64_t>(d) < 240) return {q % 4 == 3, 4};
  return {q % 8 == 7, 8};
}

namespace {

std::uint32_t park_delay(TrafficState& state, DrawSource random) {
  const std::uint32_t r = detail::draw(state, random);
  const std::uint32_t limit = kParkDelayLimits[std::min<std::size_t>(state.cars.size(), 11)];
  // Scales a 16-bit draw to 1 up to the limit: a draw of 32768 with a limit of 200 gives 101. The
  // result is never 0, so the car has some delay to wait out.
  return ((r * limit) >> 16) + 1;
}

// Stands the car on slice 1 at the given height. Without specs, body, grid or a second slice it
// does nothing, and the record keeps its old position. It reads the active flag, so callers must
// change that flag afterwards.
void park_traffic_car(TrafficState& state, std::uint64_t car, const RaceTrack& track, const CollisionGrid* grid,
                      float height) {
  const CarSpecs* sp = detail::specs_for(state, car);
  Vehicle* body = detail::body_for(state, car);
  if (sp == nullptr || grid == nullptr || body == nullptr || track.slices.size() < 2) return;
  TrafficCarState& c = state.cars[car];
  detail::car_to_body(c, *body);
  const race::TrackSlice& s0 = track.slices[0];
  const race::TrackSlice& s1 = track.slices[1];
  detail::place_body(*body, *sp, track, *grid, s0.position, s1.position, detail::unit_or_zero(s1.forward), 1,
                     {0.0f, height, 0.0f}, c.active != 0 ? 0x10000u : 0u);
  detail::body_to_car(*body, c);
}

void tail(TrafficCarState& c, std::uint64_t tick, std::uint32_t step) {
  c.crash_countdown = 0;
  // Before tick 960 the delay stands still, so an inactive car with a positive delay goes on
  // waiting. The step can carry the delay past zero, which is why the spawn test asks for delay >
  // 0 and not for equality. Subtracting as unsigned avoids signed overflow.
  if (tick >= 960) c.delay = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.delay) - step);
}

const TrafficReference& reference_of(std::span<const TrafficReference> refs, std::uint64_t k) {
  // An index past the end reads the last reference. The list must not be empty, because size() - 1
  // would then wrap round.
  return refs[std::min<std::uint64_t>(k, refs.size() - 1)];
}

// Retires the car when no reference is within 400; true when it stays.
bool keeps_near(TrafficState& state, std::uint64_t car, const RaceTrack& track, const TrafficViewer& viewer) {
  TrafficCarState& c = state.cars[car];
  if (state.open_road != 0) {
    if (c.slice >= track.route_order.size()) return false;
    const std::int64_t o = track.route_order[c.slice];
    const auto h = static_cast<std::int64_t>(track.route_length);
    // An open road has ends, so cars within six places of either one are retired: on a route of
    // 100, places 6 to 93 stay.
    if (o < 6 || o >= h - 6) return false;
  }
  const std::span<const TrafficReference> refs = reference_list(state, viewer);
  // The car's own reference is tried first and kept while in range, even if another is nearer.
  // Failing that, the first one in range takes over, not the closest.
  if (lanes::ground_distance(c.position, reference_of(refs, c.reference).position) <= 400.0f) return true;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    if (lanes::ground_distance(c.position, refs[k].position) <= 400.0f) {
      c.reference = k;
      return true;
    }
  }
  return false;
}

void retire(TrafficState& state, std::uint64_t car, const RaceTrack& track, const CollisionGrid* grid,
            DrawSource random) {
  // Parking comes first because it still needs the old active flag and writes the body back into
  // the record; the values set below then stand. The height grows by 10 with each car index, so
  // cars parked on the same slice do not share one spot.
  park_traffic_car(state, car, track, grid, static_cast<float>(car + state.car_offset) * 10.0f);
  TrafficCarState& c = state.cars[car];
  c.delay = static_cast<std::int32_t>(park_delay(state, random));
  c.active = 0;
  c.cop_mode = 2;
  c.reference = 0;
  c.lap_fraction = 0.0f;
  c.speed = 0.0f;
  KVQ_DEBUG("traffic retire", field("car", car), field("delay", c.delay));
}

bool in_tunnel(const TrafficState& state, std::uint64_t slice) {
  // Both ends of a window belong to the tunnel.
  return std::any_of(state.tunnel_windows.begin(), state.tunnel_windows.end(),
                     [&](const auto& w) { return slice >= w.first && slice <= w.second; });
}

// Room in the scratch lists for the most the tick can put in them (every
// racer, cop and traffic car), taken on the first tick, so a car spawning or
// turning active mid-race allocates nothing.
void reserve_scratch(TrafficState& state, std::size_t occupants) {
  const auto room = [](auto& v, std::size_t n) {
    if (v.capacity() < n) v.reserve(n);
  };
  // Sized for the longer of the occupant and base key lists, with all cops and traffic cars on
  // top.
  const std::size_t lane_most = std::max(occupants, state.base_keys.size()) + state.cops.size() + state.cars.size();
  auto& lane = state.lane_scratch;
  room(lane.occupants, lane_most);
  room(lane.keys, lane_most);
  room(lane.positions, lane_most);
  room(lane.order, lane_most);
  room(lane.sort_tmp, lane_most);
  room(lane.places, lane_most);
  const std::size_t refs = std::max<std::size_t>(state.references.size(), 1);
  room(state.reference_order, refs);
  room(state.sort_scratch, refs);
  room(state.viewer_list, 1);
}

// False when the car could not spawn (an empty route to fall back on).
bool spawn(TrafficState& state, std::uint64_t car, const RaceTrack& track, const TrafficViewer& viewer,
           const CollisionGrid* grid, DrawSource random) {
  const bool open = state.open_road != 0;
  const ScriptRowTuning& row = kScriptRows[script_row_of(state, car)];
  // The result is unused, but the draw moves the random source on; without it every later choice
  // would change.
  detail::draw(state, random);
  const float shift = row.lane[detail::draw(state, random) & 3u];
  const float factor = kSpeedFactors[detail::draw(state, random) & 3u];

  const std::span<const TrafficReference> refs = reference_list(state, viewer);
  const std::size_t n = refs.size();
  auto& order = state.reference_order;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  lanes::stable_index_sort(order, state.sort_scratch,
                           [&](std::uint64_t a, std::uint64_t b) { return refs[a].key < refs[b].key; });
  const std::uint32_t r3 = detail::draw(state, random);
  // Picks a reference evenly from a 16-bit draw: 40000 with three references gives 120000 >> 16 =
  // 1.
  std::uint64_t current = (static_cast<std::uint64_t>(r3) * n) >> 16;
  const std::uint32_t r4 = detail::draw(state, random);
  float ref_dir = refs[current].direction;
  // A reference at speed 30 or less has its direction replaced by an even random choice.
  if (std::fabs(refs[current].speed) <= 30.0f) ref_dir = r4 > 0x7FFFu ? 1.0f : -1.0f;
  const std::int64_t idir = ref_dir > 0.0f ? 1 : (ref_dir < 0.0f ? -1 : 0);
  const auto p = static_cast<std::int64_t>(std::find(order.begin(), order.end(), current) - order.begin());
  const auto sn = static_cast<std::int64_t>(n);
  // Walks the references in key order, in the direction of travel, and hands over to the next one
  // while it lies within 360 of the point 66 slices ahead of the current one and the road gap has
  // the right sign. The first miss ends the walk, so the car spawns ahead of the leader of a group
  // and not in its midst.
  for (std::int64_t i = 1; i < sn; ++i) {
    // Adding sn keeps the index positive when walking backwards: from place 0 of 4, one step back
    // is place 3.
    const std::int64_t place = (((p + i * idir) % sn) + sn) % sn;
    const std::uint64_t cand = order[static_cast<std::size_t>(place)];
    // Only reached with idir 0, where each step stays on the same place.
    if (cand == current) continue;
    const std::uint64_t s = race::slice_ahead_clamped(track, open, refs[current].slice,
                                                      static_cast<std::int32_t>(66 * idir));
    if (lanes::ground_distance(lanes::slice_clamped(track, s).position, refs[cand].position) > 360.0f) break;
    if (lanes::road_gap(track, refs[cand].slice, refs[current].slice) * ref_dir > 0.0f) {
      current = cand;
    } else {
      break;
    }
  }
  TrafficCarState& c = state.cars[car];
  c.reference = current;
  KVQ_DEBUG("traffic car's reference (0x4072B1)", field("car", car), field("reference", current), field("of", n));

  const std::uint32_t r5 = detail::draw(state, random);
  const float direction = state.one_way_start != 0 ? state.forward_direction : (r5 > 0x7FFFu ? 1.0f : -1.0f);
  const std::uint32_t r6 = detail::draw(state, random);
  // Gives 60 to 65 slices beyond the reference, on the side it is heading for.
  const std::int64_t ahead = idir * (60 + ((std::int64_t{r6} * 6) >> 16));
  std::uint64_t slice =
      race::slice_ahead_clamped(track, open, refs[current].slice, static_cast<std::int32_t>(ahead));
  // Getting the reference's own slice back means there was no road left to step along. The car
  // then starts on the third slice of the route, or on the last one if the route is shorter.
  if (slice == refs[current].slice) {
    const std::uint64_t place = std::min<std::uint64_t>(track.route_length - 1, 2);
    // Nothing to fall back on: the car waits for its next turn.
    if (place >= track.route.size()) return false;
    slice = track.route[place];
  }
  const race::TrackSlice& at = lanes::slice_clamped(track, slice);
  const std::uint32_t r7 = detail::draw(state, random);
  float offset = 0.0f;
  if (direction != 1.0f) {
    // A side without lanes counts as one lane, so the draw still has something to pick. With two
    // lanes of width 4, a draw of 40000 picks lane 2 and gives (0.5 - 2) * 4 = -6, the middle of
    // that lane; the right side below gives (2 - 0.25) * 4 = 7, three quarters of the way across
    // it.
    const std::uint64_t l = std::max<std::uint32_t>(at.lanes_left, 1);
    offset = (0.5f - static_cast<float>(1 + ((r7 * l) >> 16))) * at.lane_width_left;
  } else {
    const std::uint64_t r = std::max<std::uint32_t>(at.lanes_right, 1);
    offset = (static_cast<float>(1 + ((r7 * r) >> 16)) - 0.25f) * at.lane_width_right;
  }
  offset += shift;

  const float v = cruise_speed(state, direction, refs[current].speed, factor);
  c.slice = slice;
  c.direction = direction;
  c.speed_factor = factor;
  c.target_offset = offset;
  c.lateral_offset = offset;
  c.lateral_speed = 0.0f;
  // Speeds in the record are signed along the road, while v is a plain magnitude.
  c.speed = direction * v;
  c.target_speed = direction * v;
  const Vec3 forward = detail::unit_or_zero(at.forward * direction);
  const Vec3 up = detail::unit_or_zero(at.up);
  const Vec3 right = detail::unit_or_zero(at.right);
  const CarSpecs* sp = detail::specs_for(state, car);
  Vehicle* body = detail::body_for(state, car);
  if (sp != nullptr && grid != nullptr && body != nullptr) {
    detail::car_to_body(c, *body);
    detail::restart_body(*body);
    detail::place_body(*body, *sp, track, *grid, at.position, at.position, detail::unit_or_zero(at.forward), slice,
                       {offset, 1.0f, 0.0f}, 0x10000u | (direction < 0.0f ? 0x100u : 0u));
    detail::body_to_car(*body, c);
  } else {
    // Without a body to place, the orientation is built from the slice alone. The second cross
    // product makes up square to forward, and the car sits one unit above the road.
    const Vec3 side = detail::unit_or_zero(cross(up, forward));
    const Vec3 up2 = detail::unit_or_zero(cross(forward, side));
    c.orientation = {{{side.x, up2.x, forward.x}, {side.y, up2.y, forward.y}, {side.z, up2.z, forward.z}}};
    c.position = at.position + right * offset + up;
  }
  // The third column is the car's forward axis and already points the way it drives, so v goes in
  // without the sign of direction.
  c.velocity = column(c.orientation, 2) * v;
  c.body_frame.reset();
  detail::take_slice_frame(c, at);
  // Measured again from the final position, since placing the body may have moved the car. Making
  // the target the same value means the car starts with no sideways error to correct.
  c.lateral_offset = dot(c.position - at.position, right);
  c.target_offset = c.lateral_offset;
  c.angular_velocity = {};
  c.drive_sign = 1.0f;
  c.reverse_since = 0;
  c.reverse_period = 0;
  c.hits = 0;
  c.crash_countdown = 0;
  c.cos_tilt = 1.0f;
  c.off_surface = 0;
  c.active = 1;
  KVQ_DEBUG("traffic spawn", field("car", car), field("slice", slice), field("dir", direction),
            field("lateral", offset), field("lane", lanes::lane_of_offset(at, offset)), field("speed", v));
  return true;
}

}  // namespace

// An empty track ends the call before any random draw. Cars are handled in index order, so a car
// spawned early in the pass already counts for those after it.
void traffic_update(TrafficState& state, const RaceTrack& track, std::uint64_t tick, const TrafficViewer& viewer,
                    std::span<const lanes::LaneOccupant> occupants, const CollisionGrid* grid, DrawSource random) {
  if (track.slices.empty()) return;
  reserve_scratch(state, occupants.size());
  const BehaviourInputs in{track, tick, viewer, occupants, random};
  for (std::uint64_t i = 0; i < state.cars.size(); ++i) {
    const TrafficTurn turn = traffic_turn(state, i, tick);
    if (!turn.due) continue;
    state.cars[i].script.row = script_row_of(state, i);
    TrafficCarState& c = state.cars[i];
    if (c.needs_first_update != 0) {
      c.needs_first_update = 0;
      // This turn only parks the car and draws its delay; driving or spawning has to wait for a
      // later turn.
      park_traffic_car(state, i, track, grid, 100.0f);
      state.cars[i].delay = static_cast<std::int32_t>(park_delay(state, random));
      tail(state.cars[i], tick, turn.step);
      continue;
    }
    if (c.active != 0) {
      if (keeps_near(state, i, track, viewer)) {
        traffic_behaviour(state, in, i, turn.step, true);
      } else {
        retire(state, i, track, grid, random);
        tail(state.cars[i], tick, turn.step);
      }
      continue;
    }
    if (c.delay > 0) {
      tail(c, tick, turn.step);
      continue;
    }
    const auto active = std::count_if(state.cars.begin(), state.cars.end(),
                                      [](const TrafficCarState& o) { return o.active != 0; });
    // At most five cars are spawned to be active together: a sixth is held back with a delay of 1,
    // which a single turn uses up once tail is counting.
    if (active > 4) {
      c.delay = 1;
      tail(c, tick, turn.step);
      continue;
    }
    // Tests where the viewer is, not the car. The delay is not raised, so the car asks again on
    // its next turn.
    if (in_tunnel(state, viewer.slice)) {
      KVQ_DEBUG("traffic spawn gate: tunnel window", field("car", i), field("slice", viewer.slice));
      tail(c, tick, turn.step);
      continue;
    }
    if (!spawn(state, i, track, viewer, grid, random)) {
      state.cars[i].delay = 1;
      tail(state.cars[i], tick, turn.step);
      continue;
    }
    // A new car acts in the same turn it spawns. The last argument tells this first call apart
    // from that of a car already on the road.
    traffic_behaviour(state, in, i, turn.step, false);
  }
}

}  // namespace kvq_game::traffic
