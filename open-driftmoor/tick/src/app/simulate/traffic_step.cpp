/*
 * Prepares the inputs of one traffic tick, runs the traffic update on them, then refreshes the
 * traffic cars' slices and their distances to the racers. The racers come from the tick's seat
 * list by way of a scratch view. When that view is empty, the player, the opponents and the cops
 * are read straight from the race state instead. Player, opponents, cops and traffic cars share
 * one numbering in that order, and ids and offsets are derived from it. The lists are cleared and
 * refilled in place, so the order of the steps matters: view, records, inputs, update, slices,
 * distances.
 */
#include "open_driftmoor/app/simulate/traffic_step.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_race/ai.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/police/tracking.hpp"
#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/police_step.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace lr = kvq_game::race::lane_records;
using kvq_physics::dot;
using kvq_physics::Vec3;
using race_start::race_state::OpponentCar;

float magnitude(Vec3 v) { return std::sqrt(dot(v, v)); }

// The player's slice is its race progress's, else its current one.
lr::RacerViewEntry view_entry(const kvq_game::race::RaceTrack& track, const OpponentCar& car, std::uint64_t racer,
                              std::uint8_t horn) {
  const auto& b = car.vehicle;
  lr::RacerViewEntry e;
  e.slice = racer == 0 && car.progress ? car.progress->slice : car_slice(car);
  e.position = b.position;
  // A car without progress counts as being on lap 0.
  e.lap = car.progress ? car.progress->laps : 0;
  e.forward_speed = b.v_local.z;
  // The sign is taken against the slice chosen above, so for the player it follows the progress
  // slice where there is one.
  e.direction = direction_sign(b.v_local.z, kvq_physics::column(b.orientation, 2),
                               kvq_game::lanes::slice_clamped(track, e.slice).forward);
  e.speed = magnitude(b.velocity);
  e.half_width = b.half_extents.x;
  e.half_length = b.half_extents.z;
  e.horn = horn;
  e.racer = racer;
  return e;
}

// The opponents' form for a tick without a view. Unlike view_entry it takes car_slice in each case
// and does not look at the car's progress.
kvq_game::traffic::TrafficReference reference_of(const kvq_game::race::RaceTrack& track, const OpponentCar& car,
                                                 std::uint64_t id) {
  const auto& b = car.vehicle;
  const std::uint64_t s = car_slice(car);
  return {s, id, b.position, b.v_local.z,
          direction_sign(b.v_local.z, kvq_physics::column(b.orientation, 2),
                         kvq_game::lanes::slice_clamped(track, s).forward)};
}

}  // namespace

std::uint8_t tick_horn(const state::AppState& app) {
  return kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::C1_HORN) ? 1 : 0;
}

// Gives 1 or -1 for travel along or against the slice. At -3 or slower the car counts as
// reversing, and at 0 or more as going forward. Between them, say at -1.5, the heading decides:
// the sign of the dot product of the two directions. A NaN speed fails both comparisons and also
// ends at the heading.
float direction_sign(float forward_speed, Vec3 forward_axis, Vec3 slice_direction) {
  if (forward_speed <= -3.0f) return -1.0f;
  if (forward_speed >= 0.0f) return 1.0f;
  const float d = dot(forward_axis, slice_direction);
  // copysign would turn a NaN into a plain 1 or -1, so a NaN is handed on as it is. A dot product
  // of +0 gives 1.
  return std::isnan(d) ? d : std::copysign(1.0f, d);
}

// Fills out in the order of ctx.car_order, numbering the player 0 and opponent i as i + 1. The
// list is cleared before the track check, so an empty result tells traffic_step to use its
// fallback.
void traffic_racer_view(const state::AppState& app, const TickContext& ctx, std::uint8_t horn,
                        std::vector<lr::RacerViewEntry>& out) {
  out.clear();
  const auto& race = app.race;
  if (!race.track || race.track->slices.empty()) return;
  const auto& track = *race.track;
  for (const auto& seated : ctx.car_order) {
    // A seat without a racer index is the player's own car, and its horn is the key read this
    // tick.
    if (!seated.racer) {
      if (race.player_car) out.push_back(view_entry(track, *race.player_car, 0, horn));
      continue;
    }
    const std::uint64_t i = *seated.racer;
    // A seat pointing past the opponents is dropped, so the view can be shorter than the seat
    // list. A missing horn flag counts as silent.
    if (i >= race.opponent_cars.size()) continue;
    const std::uint8_t h = i < ctx.horn_flags.size() ? ctx.horn_flags[i] : 0;
    out.push_back(view_entry(track, race.opponent_cars[i], i + 1, h));
  }
}

void traffic_step(state::AppState& app, TickContext& ctx) { traffic_step(app, ctx, TrafficCalls{}); }

void traffic_step(state::AppState& app, TickContext& ctx, const TrafficCalls& calls) {
  auto& race = app.race;
  // Set before the checks so that each early return leaves it true. It is cleared once player,
  // traffic and a track with slices are all there.
  ctx.no_traffic = true;
  if (!race.player_car) return;
  // 1. The horn of the tick.
  const std::uint8_t horn = tick_horn(app);
  // 2. Without traffic or track the tick has no traffic.
  if (!race.traffic || !race.track || race.track->slices.empty()) return;
  ctx.no_traffic = false;
  const auto& track = *race.track;
  auto& traffic = *race.traffic;
  auto& scratch = race.police_traffic_scratch;
  const auto* grid = race.track_world ? &race.track_world->collision_grid : nullptr;
  const auto& player = *race.player_car;
  const auto& body = player.vehicle;
  const std::uint64_t tick = race.race_tick;
  const std::uint64_t o = race.opponent_cars.size();
  // Counts inactive cops too, so the numbers of the traffic cars behind them do not shift when a
  // cop becomes active or inactive.
  const std::uint64_t c = race.police ? race.police->cops.size() : 0;
  const std::span<const std::uint64_t> ids = race.racer_ids;

  // 3. The player's place.
  const std::uint64_t p = player_slice(player);
  const float f = body.v_local.z;
  const float s = direction_sign(f, kvq_physics::column(body.orientation, 2),
                                 kvq_game::lanes::slice_clamped(track, p).forward);

  // 4. The racer view.
  auto& view = scratch.view;
  traffic_racer_view(app, ctx, horn, view);

  // 5. Lane records: the racers (or the view), then the active cops up to
  // the first without a record.
  // Room for every car that can take part, so that cops joining later
  // allocate nothing.
  auto& records = scratch.records;
  records.clear();
  records.reserve(std::max<std::size_t>(1 + o, view.size()) + c);
  if (view.empty()) {
    records.push_back(lr::record_at_point(
        track, p, body.position, {f, magnitude(body.velocity), body.half_extents.z, race.player_half_width, 1}));
    lr::lane_records_of_cars(race.opponent_cars, track, records, [](const OpponentCar& car) {
      return std::pair<std::uint64_t, const kvq_physics::vehicle::Vehicle&>(car_slice(car), car.vehicle);
    });
  } else {
    lr::lane_records_of_view(view, track, records);
  }
  if (race.police) {
    for (const auto& cop : race.police->cops) {
      // An inactive cop is passed over, but an active one without a record ends the loop. With
      // active cops A, B and C and no record for B, only A is added.
      if (cop.active == 0) continue;
      const auto r = kvq_game::police::car_lane_mask(cop, track);
      if (!lr::has_record(r)) break;
      records.push_back(r);
    }
  }

  // 6. The traffic's inputs.
  traffic.base_positions.clear();
  // Filled from the view alone; in the fallback branch it stays empty.
  traffic.racer_marks.clear();
  traffic.base_keys.clear();
  traffic.references.clear();
  if (!view.empty()) {
    for (const auto& e : view) {
      const std::uint64_t id = racer_id(ids, e.racer);
      traffic.base_positions.push_back(e.position);
      traffic.racer_marks.push_back({e.lap, e.position, e.horn});
      traffic.base_keys.push_back(id);
      traffic.references.push_back({e.slice, id, e.position, e.forward_speed, e.direction});
    }
  } else {
    traffic.base_positions.push_back(body.position);
    for (const auto& car : race.opponent_cars) traffic.base_positions.push_back(car.vehicle.position);
    // Runs to o inclusive, one key for the player and one for each opponent, so that keys and
    // positions stay parallel. The cops below continue at o + 1.
    for (std::uint64_t n = 0; n <= o; ++n) traffic.base_keys.push_back(racer_id(ids, n));
    if (race.police) {
      for (std::uint64_t k = 0; k < c; ++k) {
        traffic.base_positions.push_back(race.police->cops[k].position);
        traffic.base_keys.push_back(racer_id(ids, o + 1 + k));
      }
    }
    traffic.references.push_back({p, racer_id(ids, 0), body.position, f, s});
    for (std::uint64_t i = 0; i < o; ++i) {
      traffic.references.push_back(reference_of(track, race.opponent_cars[i], racer_id(ids, i + 1)));
    }
  }
  traffic.cops.clear();
  if (race.police) {
    for (const auto& cop : race.police->cops) traffic.cops.push_back({cop.slice, cop.speed, cop.active, cop.chasing});
  }
  // Traffic is numbered after all the others: with 3 opponents and 2 cops, traffic car 0 has
  // number 6, which is also the offset stored below.
  for (std::uint64_t k = 0; k < traffic.cars.size(); ++k) traffic.cars[k].order_key = racer_id(ids, o + c + 1 + k);
  traffic.car_offset = o + c + 1;
  // The limit is lent to the traffic for the update and copied back after it. Without police the
  // traffic keeps its own value.
  if (race.police) traffic.lane_limit = race.police->lane_limit_seen;

  // 7. The update, the shared float handed back.
  kvq_game::traffic::TrafficViewer viewer;
  viewer.slice = p;
  viewer.position = body.position;
  viewer.laps = player.progress ? player.progress->laps : 0;
  viewer.speed = f;
  viewer.direction = s;
  viewer.flag = horn;
  calls.update(traffic, track, tick, viewer, records, grid, kvq_game::ai::shared_sim_random());
  scratch.viewer = viewer;  // the contacts' steering drives against it
  if (race.police) race.police->lane_limit_seen = traffic.lane_limit;

  // 8. The cars' slices.
  kvq_game::traffic::update_traffic_slices(traffic, track, grid);

  // 9. Each active car's distance to the nearest racer, at most 1000.
  auto& racers = scratch.racer_positions;
  // Taken from the race state and not from the view, so an opponent without a seat still counts as
  // a racer here.
  racers.clear();
  racers.push_back(body.position);
  for (const auto& car : race.opponent_cars) racers.push_back(car.vehicle.position);
  kvq_game::traffic::update_racer_distances(traffic, racers);
}

}  // namespace open_driftmoor::app::simulate
