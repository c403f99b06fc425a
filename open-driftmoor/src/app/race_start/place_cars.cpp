// The placement phase of the launch over the race stages' results.
#include <cmath>

#include "kvq_game/opponents.hpp"
#include "kvq_game/police/state.hpp"
#include "kvq_game/traffic/state.hpp"
#include "kvq_game/world/car_model/part_bounds.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_start/damage.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::placement {

void place_cars(state::AppState& app, race_stages::RaceStages& stages, std::int64_t clock_seconds) {
  auto& race = app.race;
  kvq_game::opponents::set_title_seed(
      clock_seconds < 1 ? 1u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_seconds)));
  const kvq_physics::collision::CollisionGrid* grid = race.track_world ? &race.track_world->collision_grid : nullptr;
  const float wheel_radius = race.player_model ? race.player_model->wheel_radius : 0.3f;
  const float half_track = race.player_model ? race.player_model->half_track : 0.7f;

  Vec3 start{race.start_position[0], race.start_position[1], race.start_position[2]};
  if (grid != nullptr) {
    const auto hit = kvq_physics::collision::raycast_collision_grid(*grid, start + Vec3{0.0f, 5.0f, 0.0f},
                                                                    {0.0f, -1.0f, 0.0f}, 50.0f);
    if (hit.hit != 0) start.y = hit.point.y + wheel_radius;
  }
  race.start_orientation = quaternion_from_frame(stages.start_frame);
  race.start_point = {start.x, start.y, start.z};
  race.track = std::move(stages.track);
  if (race.player_model) {
    race.player_half_width = std::abs(race.player_model->body_max[0] - race.player_model->body_min[0]) * 0.5f;
  }

  const bool tiny = (race.settings.cheat_bits & 2u) != 0;
  if (app.prepared.car) {
    auto& car = *app.prepared.car;
    auto body = kvq_physics::vehicle::init_vehicle(start, stages.start_frame, car.specs.wheelbase, car.specs.mass,
                                                   half_track, wheel_radius);
    const bool mission29 = race.settings.mission && race.settings.mission->kind == 29;
    body.automatic = mission29 ? false : car.transmission;
    body.tcs = race.settings.mission && race.settings.mission->kind == 14;
    damage::carry_body_damage(body, {false, nullptr, nullptr});
    damage::unfold_damage_onto_parts(car.specs, body.damage);
    const auto box = kvq_game::world::car_model::part_bounds::measure_car_box(car.files, 5);
    fit_body_bounds(body,
                    {{box.min[0], box.min[1], box.min[2]},
                     {box.max[0], box.max[1], box.max[2]},
                     kvq_game::world::car_model::part_bounds::load_crp_bounds_into_body(car.files)},
                    tiny);
    if (stages.start && race.track && grid != nullptr && stages.start->slice < race.track->slices.size()) {
      body.game_tick = race.race_tick;
      place_on_slice(body, *grid, car.specs, *race.track, stages.start->slice, stages.start->offset, false);
      const Vec3 base = body_base(body);
      race.start_position = {base.x, base.y, base.z};
      race.start_point = race.start_position;
    } else {
      race.start_position = {start.x, start.y, start.z};
    }
    if (!race.player_car) race.player_car.emplace();
    race.player_car->vehicle = std::move(body);
    race.player_car->specs = car.specs;
    // A car built here did not exist when the stages set the progress.
    if (stages.player_progress) {
      race.player_car->progress = stages.player_progress;
      if (stages.start) race.player_car->slice = stages.start->slice;
    }
  }

  if (race.track && grid != nullptr) {
    for (const auto& p : stages.placements) {
      if (p.car >= race.opponent_cars.size()) continue;
      auto& oc = race.opponent_cars[p.car];
      oc.vehicle.game_tick = race.race_tick;
      place_on_slice(oc.vehicle, *grid, oc.specs, *race.track, p.pose.slice, p.pose.offset, true);
    }
  }
  // Police, then traffic, from their start lists.
  if (race.police && race.track) kvq_game::police::place_police_cars(*race.police, *race.track, grid, race.race_tick);
  if (race.traffic && race.track && race.traffic->placement) {
    const auto start_list = *race.traffic->placement;
    kvq_game::traffic::place_traffic_cars(*race.traffic, *race.track, grid, start_list, race.race_tick);
  }
  if (race.player_car) race.player_car->light_switch = start_light_switches(race.night_track);
}

}  // namespace open_driftmoor::app::race_start::placement
