/*
 * Sets up the traffic of a race in steps that build on each other. Car records come first, then
 * one physics body for each record, and then both are stood on the road at their starting slots.
 * Cars and bodies are parallel lists, so an index means the same car in both, and placing loads
 * the record into the body, moves the body and reads the result back. The tunnel lookup stands
 * apart and depends on the track name alone.
 */
#include "kvq_race/traffic/state.hpp"

#include <algorithm>
#include <string>

#include "common.hpp"
#include "kvq_race/race/slices.hpp"

namespace kvq_game::traffic {

TrafficState new_traffic_state(std::span<const TrafficCarSetup> setups, const RaceTrack& track,
                               float forward_direction, bool open_road) {
  TrafficState state;
  state.cars.reserve(setups.size());
  for (const TrafficCarSetup& s : setups) {
    TrafficCarState c;
    c.model = s.model;
    c.half_extents = s.half_extents;
    c.variant = s.variant;
    c.bulk = s.half_extents.x * 9.0f * s.half_extents.y * s.half_extents.z * 128.0f;
    state.cars.push_back(c);
  }
  state.forward_direction = forward_direction;
  state.open_road = open_road ? 1 : 0;
  // Slice 1 decides whether the road starts one-way: it does when the left side, or the right side
  // on a backwards track, has no lanes there. A track with fewer than two slices keeps the
  // default.
  if (track.slices.size() >= 2) {
    const race::TrackSlice& s1 = track.slices[1];
    state.one_way_start = (track.backwards ? s1.lanes_right : s1.lanes_left) == 0 ? 1 : 0;
  }
  return state;
}

// Bodies are rebuilt from nothing in the order of the cars, so this has to run after the car list
// is filled. A car past the end of the specs list gets the default specs, and a model without
// points keeps the body points init_vehicle gave it.
void build_traffic_cars(TrafficState& state, std::span<const CarSpecs> specs, const CarSpecs& default_specs,
                        std::span<const std::vector<Vec3>> model_points) {
  state.specs.assign(specs.begin(), specs.end());
  state.bodies.clear();
  state.bodies.reserve(state.cars.size());
  for (std::size_t i = 0; i < state.cars.size(); ++i) {
    const TrafficCarState& c = state.cars[i];
    const CarSpecs& sp = i < specs.size() ? specs[i] : default_specs;
    Vehicle body = kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, sp.wheelbase, sp.mass,
                                                      c.half_extents.x, 0.001f);
    body.ai_driven = true;
    body.is_traffic = true;
    body.gravity_scale = 1.0f;
    if (c.model < model_points.size()) body.body_points = model_points[c.model];
    body.half_extents = c.half_extents;
    body.body_lift = c.half_extents.y;
    body.position = c.position;
    state.bodies.push_back(std::move(body));
  }
  state.default_specs = default_specs;
}

// Needs a track with at least one slice, which place_traffic_cars checks before calling.
StartSlot start_slot(const RaceTrack& track, bool open_road, const TrafficPlacement& placement, std::size_t i) {
  std::uint64_t base = placement.start_slice;
  if (track.backwards && placement.no_shift == 0) {
    base = race::slice_ahead_clamped(track, open_road, 0, detail::clamp_steps(placement.start_slice));
  }
  const race::TrackSlice& probe = track.slices[track.slices.size() > 1 ? 1 : 0];
  const bool two_way = (track.backwards ? probe.lanes_right : probe.lanes_left) != 0;
  // Lane entries count from 1. A car without an entry gets -1, which the parity test below takes
  // as odd.
  const std::int64_t l = i < placement.lanes.size() ? std::int64_t{placement.lanes[i]} - 1 : -1;
  const std::int64_t count = placement.count;
  std::int64_t d = 0;
  if (placement.spread != 0) {
    // With a divisor of 6, a count of 4 and l = 0, this gives 39 * 2 + 1 = 79 slices; the close
    // formation below gives 3 * 4 - 2 = 10.
    d = (234 / std::max<std::int64_t>(placement.divisor, 1)) * (count - l - 2) + 1;
  } else {
    d = count < 3 ? 1 : 3 * (count - l) - 2;
  }
  const std::uint64_t s = race::slice_ahead_clamped(track, open_road, base, detail::clamp_steps(d));
  const race::TrackSlice& at = lanes::slice_clamped(track, s);
  const bool odd = (l & 1) != 0;
  float u = 0.0f;
  if (two_way) {
    u = odd ? -0.5f * at.lane_width_left : 0.5f * at.lane_width_right;
  } else {
    const float L = static_cast<float>(at.lanes_left);
    const float R = static_cast<float>(at.lanes_right);
    const float B = L * at.lane_width_left;
    const float C = R * at.lane_width_right + B;
    // D is the mean lane width. A road with no lanes at all uses its total width instead, which
    // avoids a division by zero.
    const float D = L + R != 0.0f ? C / (L + R) : C;
    u = odd ? C / 2.0f - B - D : C / 2.0f - B + D;
  }
  return {s, u};
}

void place_traffic_cars(TrafficState& state, const RaceTrack& track, const CollisionGrid* grid,
                        const TrafficPlacement& placement, std::uint64_t tick) {
  const std::size_t n = std::min(state.cars.size(), state.bodies.size());
  if (n == 0 || track.slices.empty() || grid == nullptr) return;
  for (std::size_t i = 0; i < n; ++i) {
    const CarSpecs* sp = detail::specs_for(state, i);
    if (sp == nullptr) continue;
    const StartSlot slot = start_slot(track, state.open_road != 0, placement, i);
    const race::TrackSlice& at = lanes::slice_clamped(track, slot.slice);
    TrafficCarState& c = state.cars[i];
    Vehicle& body = state.bodies[i];
    detail::car_to_body(c, body);
    // The body carries the race tick only while it is being placed; its own tick is put back
    // before the record is read from it.
    const std::uint64_t kept = body.game_tick;
    body.game_tick = tick;
    detail::place_body(body, *sp, track, *grid, at.position, at.position, detail::unit_or_zero(at.forward), slot.slice,
                       {slot.across, 0.5f, 0.0f}, 0x10000u);
    body.game_tick = kept;
    detail::body_to_car(body, c);
  }
}

// Compares only the first four characters, with ASCII capitals lowered, so "Canyon2" matches
// "cany". Any other name gives an empty list, and then no slice counts as tunnel.
std::vector<std::pair<std::uint64_t, std::uint64_t>> tunnel_windows_for(std::string_view name) {
  std::string head;
  for (std::size_t i = 0; i < name.size() && i < 4; ++i) {
    const char ch = name[i];
    head.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  if (head == "cany") return {{1713, 1770}, {1842, 1878}};
  if (head == "indu") return {{1654, 1829}, {2271, 2306}, {2360, 2411}, {2461, 2510}};
  return {};
}

}  // namespace kvq_game::traffic
