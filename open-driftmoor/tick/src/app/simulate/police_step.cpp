/*
 * Runs one tick of the police: it places the player on the track, rebuilds the target, lane-record
 * and position lists, sets the alert level, then calls the police update. Cop slices and cop
 * distances follow from the state that update leaves. The player's record is refreshed last, so
 * the speed and offset read at the start come from an earlier measurement. The lists live in the
 * race state and are cleared and refilled on each full run.
 */
#include "open_driftmoor/app/simulate/police_step.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_race/ai.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace lr = kvq_game::race::lane_records;
using kvq_physics::dot;
using kvq_physics::Vec3;

constexpr float kSpeedingLimit = 22.0f;
constexpr float kWrongSideLimit = 4.0f;
constexpr std::uint64_t kAlertFromTick = 512;

bool is_zero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

float speed_along(Vec3 velocity, const kvq_game::race::TrackSlice& s) {
  return dot(velocity, lr::unit_axis(s.forward));
}

float magnitude(Vec3 v) { return std::sqrt(dot(v, v)); }

// The police's own measure of the player against its nearest slice.
void refresh_player_record(PolicePlayerRecord& rec, const kvq_game::race::RaceTrack& track,
                           const kvq_physics::collision::CollisionGrid& grid, const kvq_physics::vehicle::Vehicle& body,
                           std::uint64_t hint) {
  const std::uint64_t nearest = kvq_game::race::nearest_track_slice(track, body.position, hint);
  const auto& s = kvq_game::lanes::slice_clamped(track, nearest);
  kvq_physics::collision::point_in_triangle(rec.tracker, grid, body.position);
  // The axes are taken from the slice while all three are still zero, or when the tracker has a
  // patch whose weighted centre is not the origin. Otherwise the earlier axes stay, while the
  // slice centre below is always the nearest slice's.
  bool take = is_zero(rec.ref_lateral) && is_zero(rec.ref_up) && is_zero(rec.ref_forward);
  if (rec.tracker.patch) {
    const auto& t = *rec.tracker.patch;
    const Vec3 p = (t.p0 * 2.0f + t.p1 + t.p2) * 0.25f;
    if (!is_zero(p)) {
      rec.ground_point = p;
      take = true;
    }
  }
  if (take) {
    rec.ref_lateral = s.right;
    rec.ref_up = s.up;
    rec.ref_forward = s.forward;
  }
  rec.lateral = dot(body.position - s.position, rec.ref_lateral);
  rec.along_speed = dot(body.velocity, rec.ref_forward);
  rec.valid = true;
  rec.slice_centre = s.position;
}

}  // namespace

// An id beyond the table stands for itself, so an empty or short table still gives a key for every
// number.
std::uint64_t racer_id(std::span<const std::uint64_t> table, std::uint64_t id) {
  return id < table.size() ? table[id] : id;
}

std::uint64_t car_slice(const race_start::race_state::OpponentCar& car) { return car.slice; }

std::uint64_t player_slice(const race_start::race_state::OpponentCar& car) {
  return car.progress ? car.progress->slice : 0;
}

bool one_way_road(const kvq_game::race::RaceTrack& track) {
  if (track.slices.size() < 2) return false;
  // The second slice stands for the whole road. The road is one-way when the side opposite to the
  // race direction has no lanes, and that side swaps when the track runs backwards.
  const auto& s = track.slices[1];
  return (track.backwards ? s.lanes_right : s.lanes_left) == 0;
}

std::uint8_t alert_level(const AlertInputs& in) {
  // From tick 16 on, only ticks whose remainder by 8 is 6 or 7 are judged. As no change is let out
  // before tick 512, the first that can change the level is 518.
  const bool judged = in.tick < 16 || (in.tick & 6u) == 6u;
  if (!judged) return in.current;
  std::uint8_t a = in.current;
  if (in.on_route && in.finished) {
    a = 0;
  } else if (a == 0) {
    // Only level 0 can rise; a raised level holds until a player on the route finishes. Speeding
    // is tested first, so driving at 25 on the wrong side gives 1, not 2.
    const float v = std::fabs(in.speed);
    if (v > kSpeedingLimit) {
      a = 1;
    } else {
      // On a two-way road lanes from 7 up belong to forward travel and lower ones to backward
      // travel: speed 10 in lane 5 gives 2, speed -10 in lane 5 leaves 0. On a one-way road the
      // lane is ignored and any backward travel counts.
      const bool wrong_side = in.one_way ? in.speed < 0.0f
                                         : (in.speed >= 0.0f && in.lane < 7) || (in.speed < 0.0f && in.lane >= 7);
      if (wrong_side && v > kWrongSideLimit) a = 2;
    }
  }
  // Without an active cop even the reset to 0 after a finish is held back.
  return in.tick >= kAlertFromTick && in.cop_active ? a : in.current;
}

void police_step(state::AppState& app, TickContext& ctx) { police_step(app, ctx, PoliceCalls{}); }

void police_step(state::AppState& app, TickContext&, const PoliceCalls& calls) {
  auto& race = app.race;
  if (!race.player_car || !race.track_world || !race.track || !race.police) return;
  const auto& track = *race.track;
  if (track.slices.empty()) return;
  auto& police = *race.police;
  auto& scratch = race.police_traffic_scratch;
  const auto& grid = race.track_world->collision_grid;
  const auto& player = *race.player_car;
  const auto& body = player.vehicle;
  const std::uint64_t tick = race.race_tick;
  // Racer numbers are 0 for the player and 1 to o for the opponents; cops start at o + 1.
  const std::uint64_t o = race.opponent_cars.size();
  const std::span<const std::uint64_t> ids = race.racer_ids;

  // 1. The player's place.
  const bool on_route = player.progress.has_value();
  const std::uint64_t p = player_slice(player);
  const auto& sp = kvq_game::lanes::slice_clamped(track, p);
  PolicePlayerRecord& rec = race.slice_tracker;
  // Until the first refresh at the end of this step the record is not valid, so speed and offset
  // are measured directly from the slice.
  const float v = rec.valid ? rec.along_speed : speed_along(body.velocity, sp);
  const float offset = rec.valid ? rec.lateral : lr::lateral_offset(sp, body.position);
  const std::int32_t lane = lr::lane_of(sp, offset);

  // 2. The cops' ordering keys follow the racers'.
  for (std::uint64_t k = 0; k < police.cops.size(); ++k) police.cops[k].order_key = racer_id(ids, o + k + 1);

  // 3. Racer ids in race order, and the targets of the tick. The race order
  // also ranks the cops and traffic cars (numbers past o), which are no
  // racers here; an order that does not yet hold every racer gives index
  // order.
  police.base_keys.clear();
  for (const std::uint64_t n : race.race_order.order)
    if (n <= o) police.base_keys.push_back(racer_id(ids, n));
  // With three opponents, an order of 2, 5, 0, 1, 3 drops 5 and keeps four keys, which matches o +
  // 1. A shorter result is thrown away whole, not patched.
  if (police.base_keys.size() != o + 1) {
    police.base_keys.clear();
    for (std::uint64_t n = 0; n <= o; ++n) police.base_keys.push_back(racer_id(ids, n));
  }
  auto& targets = scratch.targets;
  targets.clear();
  // A player without progress is left out, so the first target may be an opponent; a list index is
  // not a racer number.
  if (on_route) targets.push_back({p, body.position, player.progress->progress, player.progress->laps, v});
  for (const auto& car : race.opponent_cars) {
    const std::uint64_t s = car_slice(car);
    const float along = speed_along(car.vehicle.velocity, kvq_game::lanes::slice_clamped(track, s));
    targets.push_back({s, car.vehicle.position, car.progress ? car.progress->progress : 0.0f,
                       car.progress ? car.progress->laps : 0u, along});
  }
  kvq_game::police::update_police_targets(police, targets);

  // 4. The alert level.
  const bool cop_active = std::any_of(police.cops.begin(), police.cops.end(),
                                      [](const kvq_game::police::CopState& c) { return c.active != 0; });
  // The present level goes in as the starting value and is overwritten by the result; wanted is
  // then derived from it and must be set afterwards.
  police.offence = alert_level({tick, police.offence, on_route, on_route && player.progress->finished, v, lane,
                                one_way_road(track), cop_active});
  police.wanted = police.offence != 0 ? 1 : 0;

  // 5. Lane records: the player, the opponents, the active traffic up to
  // the first without a record; the positions in the same order. Room for
  // every car that can take part, so that traffic joining later allocates
  // nothing.
  const std::size_t most = 1 + o + (race.traffic ? race.traffic->cars.size() : 0);
  auto& records = scratch.records;
  records.clear();
  records.reserve(most);
  police.base_positions.reserve(most);
  records.push_back(lr::record_at_offset(track, p, offset,
                                         {v, magnitude(body.velocity), body.half_extents.z, body.half_extents.x, 1}));
  lr::lane_records_of_cars(race.opponent_cars, track, records, [](const race_start::race_state::OpponentCar& c) {
    return std::pair<std::uint64_t, const kvq_physics::vehicle::Vehicle&>(car_slice(c), c.vehicle);
  });
  police.base_positions.clear();
  police.base_positions.push_back(body.position);
  for (const auto& car : race.opponent_cars) police.base_positions.push_back(car.vehicle.position);
  if (race.traffic) {
    for (const auto& t : race.traffic->cars) {
      // Inactive cars are skipped in both lists at once, and the break ends both, so a traffic
      // car's record and position are added together or not at all.
      if (t.active == 0) continue;
      const auto r = kvq_game::traffic::traffic_lane_mask(t, track);
      if (!lr::has_record(r)) break;
      records.push_back(r);
      police.base_positions.push_back(t.position);
    }
  }
  // Index of the first traffic car in the position list: with three opponents the player is 0, the
  // opponents 1 to 3, and traffic starts at 4.
  police.car_base = o + 1;

  // 6. The state machine, keeping spawns clear of the player's slice.
  kvq_game::police::PoliceReference reference;
  reference.slice = p;
  reference.position = body.position;
  reference.lateral = offset;
  reference.lane = lane;
  reference.forward_speed = v;
  reference.half_width = body.half_extents.x;
  reference.half_length = body.half_extents.z;
  reference.finished = on_route && player.progress->finished ? 1 : 0;
  const std::array<std::uint64_t, 1> keep_clear{p};
  calls.update(police, track, tick, reference, records, std::span<const std::uint64_t>(keep_clear),
               kvq_game::ai::shared_sim_random(), &grid);

  // 7. The cops' slices.
  kvq_game::police::update_cop_slices(police, track, &grid);

  // 8. Each active cop's distance to the nearest racer, at most 1000.
  for (auto& c : police.cops) {
    if (c.active == 0) continue;
    // Starting at 1000 makes that the cap when no racer is nearer. The player counts even without
    // progress, and an inactive cop keeps its old distance.
    float d = 1000.0f;
    d = std::min(d, kvq_game::lanes::ground_distance(c.position, body.position));
    for (const auto& car : race.opponent_cars) {
      d = std::min(d, kvq_game::lanes::ground_distance(c.position, car.vehicle.position));
    }
    c.race_car_distance = d;
  }

  // 9. The police's own record of the player.
  refresh_player_record(rec, track, grid, body, p);
}

}  // namespace open_driftmoor::app::simulate
