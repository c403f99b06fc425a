/*
 * Sets cars on the starting grid, ranks racers and writes the records that end a race. A slot
 * number becomes a count of slices ahead of the start slice plus a sideways offset; grid_slot_pose
 * turns that into a plain pose, while place_race_cars passes it to the physics placement and
 * stores the outcome in each car's kept state. The ranking yields racer indices, best first, and
 * the end records look up places in a list of that form.
 */
#include "kvq_race/race/grid.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/placement.hpp"

namespace kvq_game::race {

namespace {

// Slots count from 0 and lower ones stand further ahead: with four slots, slot 0 is 10 slices
// ahead and slot 3 is 1.
std::int32_t slot_steps(std::uint32_t slot, std::int32_t slots, const GridSettings& g) {
  const auto b = static_cast<std::uint32_t>(slot);
  const auto c = static_cast<std::uint32_t>(slots);
  if (g.spread) {
    const std::int32_t group = 234 / std::max(g.spread_count, 1);
    // Unsigned arithmetic lets the result wrap to a negative count. With four slots and a
    // spread_count of 6 the group is 39, so slot 0 gives 79, slot 2 gives 1 and slot 3 gives -38,
    // behind the start.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(group) * (c - b - 2u) + 1u);
  }
  if (slots < 3) return 1;
  return static_cast<std::int32_t>(3u * c - 3u * b - 2u);
}

float slot_lateral(const RaceTrack& t, std::uint64_t s, std::uint32_t slot) {
  const std::uint64_t n = t.slices.size();
  if (n == 0 || s >= n) return 0.0f;
  // The layout is chosen from one fixed slice near the start, so all slots agree on it, while the
  // widths come from the slot's own slice.
  const TrackSlice& r = t.slices[n == 1 ? 0 : 1];
  const TrackSlice& at = t.slices[s];
  const bool odd = (slot & 1u) != 0;
  if ((t.backwards ? r.lanes_right : r.lanes_left) != 0) {
    return odd ? -0.5f * at.lane_width_left : 0.5f * at.lane_width_right;
  }
  const auto l = static_cast<float>(at.lanes_left);
  const auto rn = static_cast<float>(at.lanes_right);
  const float h = l * at.lane_width_left;
  const float w = rn * at.lane_width_right + h;
  const std::uint64_t lanes = std::uint64_t{at.lanes_left} + at.lanes_right;
  const float m = w / (lanes == 0 ? 1.0f : static_cast<float>(lanes));
  // Places the pair one mean lane width either side of the road's middle, which lies at 0.5 * w -
  // h. With no left lanes and four right lanes of width 3, h is 0, w 12 and m 3, giving offsets 3
  // and 9.
  return odd ? 0.5f * w - h - m : 0.5f * w - h + m;
}

// v times the reciprocal of its length; zero when that is no finite positive number.
Vec3 unit_or_zero(Vec3 v) {
  const float inv = 1.0f / std::sqrt(kvq_physics::dot(v, v));
  if (!std::isfinite(inv) || !(inv > 0.0f)) return {};
  return v * inv;
}

// v divided by its length; zero for a zero vector.
Vec3 normalised(Vec3 v) {
  const float len = std::sqrt(kvq_physics::dot(v, v));
  if (!(len > 0.0f)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

GridSlot grid_slot_slice(const RaceTrack& t, std::uint64_t a, std::uint32_t slot, std::int32_t slots,
                         const GridSettings& g) {
  // On a backwards track a is a number of steps from slice 0 in the route's direction and must
  // become a slice index first; a fixed start is already an index.
  if (t.backwards && !g.fixed_start) a = slice_ahead(t, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(a)));
  const std::uint64_t s = slice_ahead(t, a, slot_steps(slot, slots, g));
  return {s, slot_lateral(t, s, slot), 0.5f, 0.0f};
}

// Follows the same steps as grid_slot_slice, but both walks are clamped ones that take no_wrap
// into account.
GridSlot grid_slot_on_route(const RaceTrack& t, std::uint64_t a, std::uint32_t slot, std::int32_t slots,
                            const GridSettings& g, bool no_wrap) {
  if (t.backwards && !g.fixed_start) {
    a = slice_ahead_clamped(t, no_wrap, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(a)));
  }
  const std::uint64_t s = slice_ahead_clamped(t, no_wrap, a, slot_steps(slot, slots, g));
  return {s, slot_lateral(t, s, slot), 0.5f, 0.0f};
}

std::uint64_t grid_start_slice(const RaceTrack& t, std::span<const StartMarker> markers, const GridSettings& g) {
  for (const StartMarker& m : markers) {
    // The first marker of this kind overrides the default start slices below.
    if (kvq_base::saturating_cast<std::int32_t>(m.first_parameter) == 2) return nearest_track_slice(t, m.position, 0);
  }
  return (g.fixed_start && t.route_length >= 100) ? 50 : 1;
}

GridPose grid_slot_pose(const RaceTrack& t, std::span<const StartMarker> markers, std::uint32_t slot,
                        std::int32_t slots, const GridSettings& g) {
  const GridSlot gs = grid_slot_slice(t, grid_start_slice(t, markers, g), slot, slots, g);
  GridPose pose;
  pose.slice = gs.slice;
  pose.lateral = gs.lateral;
  if (t.slices.empty()) return pose;
  // The slot's slice may lie outside the table, so the index is held to the last entry.
  const TrackSlice& s = t.slices[std::min<std::uint64_t>(gs.slice, t.slices.size() - 1)];
  pose.position = s.position + s.right * gs.lateral + s.up * 0.5f;
  const Vec3 u = normalised(s.up);
  const Vec3 f = normalised(s.forward);
  // Forward is kept as it is and up is rebuilt from the two cross products, so a slice whose up
  // and forward are not quite perpendicular still gives an orthogonal frame. The columns are
  // right, up and forward.
  const Vec3 r = normalised(kvq_physics::cross(u, f));
  const Vec3 u2 = normalised(kvq_physics::cross(f, r));
  pose.orientation = {{{r.x, u2.x, f.x}, {r.y, u2.y, f.y}, {r.z, u2.z, f.z}}};
  return pose;
}

void place_race_cars(const GridRace& race, const RaceTrack& t, const kvq_physics::collision::CollisionGrid& grid,
                     std::uint64_t tick) {
  if (!race.settings || t.slices.empty()) return;
  for (std::size_t i = 0; i < race.cars.size(); ++i) {
    const GridCar& car = race.cars[i];
    if (car.vehicle == nullptr || car.specs == nullptr || car.kept == nullptr) continue;
    const std::int32_t number = i < race.grid_numbers.size() ? race.grid_numbers[i] : 0;
    // Grid numbers count from 1. A missing number is 0 and wraps to the largest slot; without
    // spread and with at least three slots, slot_steps then lands three slices ahead of slot 0.
    const auto slot = static_cast<std::uint32_t>(number) - 1u;
    const GridSlot gs = grid_slot_on_route(t, race.start_slice, slot, race.slots, *race.settings, race.no_wrap);
    const TrackSlice& s = t.slices[std::min<std::uint64_t>(gs.slice, t.slices.size() - 1)];

    auto& v = *car.vehicle;
    KeptCarState& k = *car.kept;
    v.position = k.position;
    v.orientation = k.orientation;
    v.velocity = k.velocity;
    v.angular_velocity = k.angular_velocity;
    // Derived from the kept orientation and velocity instead of copied, so the local and world
    // velocities agree when placement starts.
    v.v_local = kvq_physics::mul_transposed(k.orientation, k.velocity);
    v.accel_local = k.accel_local;
    v.accel_world = k.accel_world;
    v.half_extents = k.half_extents;
    // The vehicle carries the caller's tick only during placement; its own count is put back
    // afterwards.
    const std::uint64_t saved_tick = v.game_tick;
    v.game_tick = tick;

    kvq_physics::placement::PlacementPose pose;
    pose.frame_source = track_frame_source(t);
    pose.hint = gs.slice;
    pose.base = s.position;
    pose.heading = unit_or_zero(s.forward);
    // This frame has the axes as rows, the transpose of the orientation built in grid_slot_pose.
    pose.stored_frame = {{{s.right.x, s.right.y, s.right.z}, {s.up.x, s.up.y, s.up.z},
                          {s.forward.x, s.forward.y, s.forward.z}}};
    Vec3 query = s.position;
    Vec3 offset{gs.lateral, 0.5f, 0.0f};
    kvq_physics::placement::place_car_on_track(v, grid, *car.specs, query, pose, offset, placement_flags(0x10000));
    v.game_tick = saved_tick;

    // Only these four go back; the kept accelerations and half extents stay as they were.
    k.position = v.position;
    k.orientation = v.orientation;
    k.velocity = v.velocity;
    k.angular_velocity = v.angular_velocity;
  }
}

std::vector<std::uint64_t> rank_racers(std::span<const RacerStanding> racers) {
  std::vector<std::uint64_t> order;
  rank_racers_into(racers, order);
  return order;
}

void rank_racers_into(std::span<const RacerStanding> racers, std::vector<std::uint64_t>& order) {
  order.resize(racers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Not a strict weak order once a progress is NaN, so one fixed stable
  // insertion sort rather than a library sort whose result would depend on it.
  auto before = [&](std::uint64_t a, std::uint64_t b) {
    const float pa = racers[a].progress;
    const float pb = racers[b].progress;
    // Equal or NaN progress falls back to the lower time, and full ties keep input order. Progress
    // 5, 7, 5 with times 30, 40, 20 ranks as 1, 2, 0.
    if (std::isnan(pa) || std::isnan(pb) || pa == pb) return racers[a].time < racers[b].time;
    return pa > pb;
  };
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::uint64_t v = order[i];
    std::size_t j = i;
    while (j > 0 && before(v, order[j - 1])) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = v;
  }
}

std::int32_t estimate_ticks(double v) {
  // Going through float costs single ticks above 2^24: 16777217 becomes 16777216.
  const auto f = static_cast<float>(v);
  return kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(f));
}

std::vector<RaceEndRecord> race_end_records(std::span<ResultInput> inputs, std::size_t leading,
                                            std::span<const std::uint64_t> order, std::uint32_t laps,
                                            std::int64_t eliminated_ticks, bool span, bool elimination) {
  std::vector<RaceEndRecord> out;
  race_end_records_into(inputs, leading, order, laps, eliminated_ticks, span, elimination, out);
  return out;
}

// The inputs are changed too: an undecided one gets its status, finish time and possibly a first
// lap written back, so a second call sees it as decided.
void race_end_records_into(std::span<ResultInput> inputs, std::size_t leading, std::span<const std::uint64_t> order,
                           std::uint32_t laps, std::int64_t eliminated_ticks, bool span, bool elimination,
                           std::vector<RaceEndRecord>& out) {
  // Records past the inputs are dropped; those kept are rewritten whole below.
  if (out.size() > inputs.size()) out.resize(inputs.size());
  if (out.capacity() < inputs.size()) out.reserve(inputs.size());
  // The first input's start progress serves as the origin for every racer.
  const double s0 = inputs.empty() ? 0.0 : static_cast<double>(inputs[0].start_progress);
  const double nlaps = static_cast<double>(laps);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ResultInput& in = inputs[i];
    std::int32_t best = 0;
    if (i < leading) {
      best = in.lap_times.empty() ? 0 : in.lap_times.front();
    } else {
      if (in.status == static_cast<std::uint8_t>(ResultStatus::Undecided)) {
        if (elimination && in.rank != 1) {
          in.race_ticks = eliminated_ticks;
          in.finish_time = 0;
          in.status = static_cast<std::uint8_t>(ResultStatus::Eliminated);
        } else {
          const double t = static_cast<double>(in.race_ticks - kStartTicks);
          double v = 0.0;
          if (span) {
            const double share = std::max(static_cast<double>(0.001f), static_cast<double>(in.progress) - s0) /
                                 (static_cast<double>(in.goal_progress) - s0);
            // Below a share of 0.005 the elapsed time is replaced by share * 250000, so the share
            // cancels out and the estimate is 250000 * nlaps, however little was covered.
            v = (share < static_cast<double>(0.005f) ? share * 250000.0 : t) * nlaps / share;
          } else {
            // Scales elapsed time up to the full distance: 6000 ticks at progress 1.5 of 3 laps
            // gives 12000.
            v = t / (static_cast<double>(in.progress) / nlaps);
          }
          in.finish_time = estimate_ticks(v);
          in.status = static_cast<std::uint8_t>(ResultStatus::Estimated);
          if (in.lap_times.empty()) {
            in.lap_times.push_back(in.finish_time);
          } else if (in.lap_times.front() == 0) {
            in.lap_times.front() = in.finish_time;
          }
        }
      }
      best = kNoBestLap;
    }
    if (out.size() <= i) out.emplace_back();
    RaceEndRecord& r = out[i];
    // Gives exactly one entry per lap; missing laps stay 0, which the best-lap search skips, and
    // extra ones are cut.
    r.lap_times.assign(laps, 0);
    for (std::size_t k = 0; k < laps && k < in.lap_times.size(); ++k) r.lap_times[k] = in.lap_times[k];
    for (std::int32_t lap : r.lap_times) {
      if (lap != 0 && lap < best) best = lap;
    }
    const auto it = std::find(order.begin(), order.end(), static_cast<std::uint64_t>(i));
    // Places count from 1, and 0 marks an input that the order does not contain.
    r.place = it == order.end() ? 0 : static_cast<std::int32_t>(1 + (it - order.begin()));
    r.identity = in.identity;
    r.tag = in.tag;
    r.finish_time = in.finish_time;
    r.best_lap = best;
    r.status = in.status;
  }
}

}  // namespace kvq_game::race
