// The placement phase of the launch over the race stages' results.
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_world/world/car_model/part_bounds.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/track_grid.hpp"
#include "open_driftmoor/app/race_start/damage.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::placement {

namespace {
KVQ_LOG_TARGET("open_driftmoor::app::race_start");
}

// Moves the start to the test's first gate by overwriting start and start_frame; without a test,
// or without a gate, both stay as the caller set them. It reads stages.track, so it must run
// before place_cars moves that track into the race.
std::optional<SkillCheckpoint> skill_test_start(state::AppState& app, const race_stages::RaceStages& stages,
                                                Vec3& start, Mat3& start_frame) {
  auto& race = app.race;
  if (!race.skill_test) return std::nullopt;
  auto& test = *race.skill_test;
  // An empty set stands in when there is no track world, so the test can start all the same.
  std::unordered_set<std::uint64_t> no_world;
  const auto gate = start_skill_test(test, race.track_world ? race.track_world->hidden_owners : no_world);
  if (gate) {
    start = gate->point;
    start_frame = frame_from_direction(gate->direction);
    race.start_orientation = quaternion_from_frame(start_frame);
    const auto* track = stages.track ? &*stages.track : nullptr;
    // On a first launch there may be no player car yet, and then the progress is left alone here.
    if (race.player_car && race.player_car->progress && track != nullptr && !track->slices.empty()) {
      auto& progress = *race.player_car->progress;
      const auto slice = kvq_game::race::nearest_track_slice(*track, gate->point, 0);
      const bool linear = progress.lap_mode == 1;
      // A lapped course keeps 0.98 as its finish fraction. A linear one (lap_mode 1) works it out
      // from the first finish trigger among the start markers, taken in the race's direction.
      float finish = 0.98f;
      if (linear) {
        const auto markers = race_stages::track_grid::start_markers(
            race_stages::track_grid::start_scene(app.prepared.track, race.settings.race.backwards));
        finish = race_stages::track_grid::finish_fraction(*track, race_stages::track_grid::first_finish_trigger(markers));
      }
      race_stages::track_grid::reset_progress(progress, *track, slice, linear, finish);
      race.player_car->slice = slice;
    }
  }
  // Both copies are raised, because place_cars has already copied the settings' laps into
  // race.laps. This happens even when the test gave no gate.
  race.settings.race.laps = 99;
  race.laps = 99;
  KVQ_INFO("skill test loaded", field("checkpoints", test.checkpoints.size()), field("cones", test.cones.size()),
           field("arrows", test.arrows.size()));
  return gate;
}

void load_event_course(race_start::race_state::RaceState& race) {
  // Cleared before the early return, so a plain race never inherits a mission or queued
  // checkpoints from the race before.
  race.mission.reset();
  race.checkpoint_queue.clear();
  race.pa_finish_done = false;
  if (!race.settings.mission && !race.skill_test) return;
  // No targets of its own yet: the scene's checkpoints are not turned into
  // targets, so the course runs to the race's own finish.
  race.mission = kvq_game::race::missions::new_mission_state({});
  KVQ_INFO("event course loaded", field("targets", race.mission->targets.size()),
           field("mission", race.settings.mission.has_value()), field("skill_test", race.skill_test.has_value()));
}

// Puts every car on the track: the player first, then opponents, police and traffic. It needs the
// world, the player model and the stages' results already in place. race.start_position is both
// input and output: it comes in as the rough start and leaves as the place where the car came to
// stand.
void place_cars(state::AppState& app, race_stages::RaceStages& stages, std::int64_t clock_seconds) {
  auto& race = app.race;
  load_event_course(race);
  // A clock below 1 seeds with 1; a larger one keeps its low 32 bits, so 4294967301 gives 5.
  kvq_game::opponents::set_title_seed(
      clock_seconds < 1 ? 1u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_seconds)));
  const kvq_physics::collision::CollisionGrid* grid = race.track_world ? &race.track_world->collision_grid : nullptr;
  // Without a model the fixed sizes still allow a vehicle to be built.
  const float wheel_radius = race.player_model ? race.player_model->wheel_radius : 0.3f;
  const float half_track = race.player_model ? race.player_model->half_track : 0.7f;

  Vec3 start{race.start_position[0], race.start_position[1], race.start_position[2]};
  if (grid != nullptr) {
    // The ray starts 5 above the rough start and points down, so a start slightly below the road
    // still finds it. A hit at height 12.0 with wheel radius 0.3 puts the start at 12.3; with no
    // hit the height stays as it was.
    const auto hit = kvq_physics::collision::raycast_collision_grid(*grid, start + Vec3{0.0f, 5.0f, 0.0f},
                                                                    {0.0f, -1.0f, 0.0f}, 50.0f);
    if (hit.hit != 0) start.y = hit.point.y + wheel_radius;
  }
  race.start_orientation = quaternion_from_frame(stages.start_frame);
  Mat3 start_frame = stages.start_frame;
  // The race's lap count is its settings' (a skill test raises it to 99):
  // the laps, the finish and the knock-outs count against it.
  race.laps = race.settings.race.laps;
  // The autopilot's driver is built afresh for each race: one carried over
  // from the last race (into its automatic replay) steers from that race's
  // end and draws other numbers than the race did.
  race.player_driver.reset();
  // Cleared with the driver, so a failed set-up in one race doesn't carry into the next.
  race.autopilot_setup_failed = false;
  // Has to follow the stage's frame and lap count, which it may replace, and precede the move of
  // stages.track below.
  const auto gate = skill_test_start(app, stages, start, start_frame);
  race.start_point = {start.x, start.y, start.z};
  // The track now belongs to the race; the code below reads race.track and not stages.track.
  race.track = std::move(stages.track);
  if (race.player_model) {
    // Half the body's width: sides at -0.9 and 0.9 give 0.9. The absolute value makes the order of
    // the two bounds irrelevant.
    race.player_half_width = std::abs(race.player_model->body_max[0] - race.player_model->body_min[0]) * 0.5f;
  }

  const bool tiny = (race.settings.cheat_bits & 2u) != 0;
  if (app.prepared.car) {
    auto& car = *app.prepared.car;
    auto body = kvq_physics::vehicle::init_vehicle(start, start_frame, car.specs.wheelbase, car.specs.mass,
                                                   half_track, wheel_radius);
    const bool mission29 = race.settings.mission && race.settings.mission->kind == 29;
    // Mission kind 29 turns the automatic gearbox off whatever the car's own setting says; the
    // next line turns tcs on for kind 14 alone.
    body.automatic = mission29 ? false : car.transmission;
    body.tcs = race.settings.mission && race.settings.mission->kind == 14;
    const bool playing = options::playing_recording(app);
    // Points into the race header and is null when no player car was recorded. carry_body_damage
    // gets this and the garage car's damage, either of which may be null.
    damage::DamageValues* recorded =
        race.header && race.header->player_car ? &race.header->player_car->carried_damage : nullptr;
    const auto* garage = app.career ? app.career->garage_car() : nullptr;
    damage::carry_body_damage(body, {playing, recorded, garage ? &garage->damage : nullptr});
    // Must follow the carry, since it spreads body.damage over the parts in the car's specs.
    damage::unfold_damage_onto_parts(car.specs, body.damage);
    const auto box = kvq_game::world::car_model::part_bounds::measure_car_box(car.files, 5);
    fit_body_bounds(body,
                    {{box.min[0], box.min[1], box.min[2]},
                     {box.max[0], box.max[1], box.max[2]},
                     kvq_game::world::car_model::part_bounds::load_crp_bounds_into_body(car.files)},
                    tiny);
    // A skill test's gate takes precedence over the stage's starting slot; both ways need a
    // collision grid.
    if (gate && grid != nullptr) {
      body.game_tick = race.race_tick;
      kvq_physics::placement::ground_car_at(body, *grid, car.specs, gate->point, gate->direction);
      // Read back after grounding, so the stored start is where the car really stands and not the
      // point that was asked for.
      const Vec3 base = body_base(body);
      race.start_position = {base.x, base.y, base.z};
      race.start_orientation = quaternion_from_frame(body.orientation);
      race.start_point = race.start_position;
    } else if (stages.start && race.track && grid != nullptr && stages.start->slice < race.track->slices.size()) {
      body.game_tick = race.race_tick;
      place_on_slice(body, *grid, car.specs, *race.track, stages.start->slice, stages.start->offset, false);
      const Vec3 base = body_base(body);
      race.start_position = {base.x, base.y, base.z};
      race.start_point = race.start_position;
    } else {
      // With no gate and no usable slot, the ray's height from above is the final one.
      race.start_position = {start.x, start.y, start.z};
    }
    // An existing player car is kept and just has its vehicle and specs replaced, so its other
    // state lives on.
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
      // A placement for a car that isn't in the list is skipped, so a longer placement list can't
      // index past the end.
      if (p.car >= race.opponent_cars.size()) continue;
      auto& oc = race.opponent_cars[p.car];
      oc.vehicle.game_tick = race.race_tick;
      place_on_slice(oc.vehicle, *grid, oc.specs, *race.track, p.pose.slice, p.pose.offset, true);
    }
  }
  // Police, then traffic, from their start lists.
  if (race.police && race.track) kvq_game::police::place_police_cars(*race.police, *race.track, grid, race.race_tick);
  if (race.traffic && race.track && race.traffic->placement) {
    // A copy, because the call below receives the traffic state that holds the original and may
    // change it.
    const auto start_list = *race.traffic->placement;
    kvq_game::traffic::place_traffic_cars(*race.traffic, *race.track, grid, start_list, race.race_tick);
  }
  // Uses night_track, which load_hud_and_cameras set earlier in the launch.
  if (race.player_car) race.player_car->light_switch = start_light_switches(race.night_track);
}

}  // namespace open_driftmoor::app::race_start::placement
