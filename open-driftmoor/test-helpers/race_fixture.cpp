/*
 * Builds a complete race in the application state straight from generated test data, so the race
 * tick can run without a launch. build_race resets the race, then adds track, cars, props and
 * track world, in an order where later steps use what earlier ones stored. Drivers come
 * afterwards: drive_field_by_ai writes into the race that the build has just replaced, and
 * fixture_resim_record reads the finished field. place_field_keeping_launch chains both steps
 * inside a real launch, while prepare_demo_launch instead writes data to disk for a launch to
 * load.
 */
#include "race_fixture.hpp"

#include <algorithm>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_race/race.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"
#include "kvq_testkit/track_world.hpp"
#include "kvq_world/skidmarks.hpp"

namespace open_driftmoor::testing {
namespace {

namespace rs = app::race_start::race_state;
namespace race = kvq_game::race;
namespace tk = kvq_testkit::race_track;
using kvq_physics::Vec3;

constexpr std::size_t kMaxOpponents = 15;
constexpr float kCellSize = 20.0f;

// The loop is generated on the first call and then shared, so the track data and the collision
// triangles of each build come from the same geometry. The reference stays valid for the rest of
// the program.
const tk::DrivingLoop& loop() {
  static const tk::DrivingLoop l = tk::driving_loop();
  return l;
}

race::RaceTrack loop_track() {
  const auto bytes = tk::track_crp(loop().slices);
  const auto crp = kvq_formats::crp::parse_crp_header(bytes);
  if (!crp) return {};
  auto track = race::load_sim_data(crp->levels, bytes);
  return track ? std::move(*track) : race::RaceTrack{};
}

// Indices wrap after eight cars: 7 gives car 7, 8 gives car 0 again. The index can therefore be a
// plain running count of racers, cops or traffic.
kvq_physics::specs::CarSpecs car_specs(std::size_t i) {
  return kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(static_cast<int>(i % 8)), false)
      .value();
}

// The body starts at the origin with no rotation; place() moves it to its slot afterwards.
kvq_physics::vehicle::Vehicle new_body(const kvq_physics::specs::CarSpecs& specs) {
  auto v = kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, specs.wheelbase, specs.mass, 0.8f, 0.35f);
  v.race_started = false;
  return v;
}

// Each body on its grid slot from `start_slice`, as the launch places cars.
void place(std::span<kvq_physics::vehicle::Vehicle* const> bodies,
           std::span<const kvq_physics::specs::CarSpecs* const> specs, std::uint64_t start_slice,
           const race::RaceTrack& track, const kvq_physics::collision::CollisionGrid& grid) {
  // Sized in full before the loop, because the grid cars keep pointers to these elements and
  // growing the vector would invalidate them. `bodies` and `specs` run in parallel and must have
  // the same length.
  std::vector<race::KeptCarState> kept(bodies.size());
  std::vector<race::GridCar> cars;
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    cars.push_back({bodies[i], specs[i], &kept[i]});
    // Numbers restart at 1 in each call, so with a player the player is 1 and the first opponent
    // 2, and the first cop is 1 again.
    numbers.push_back(static_cast<std::int32_t>(i + 1));
  }
  race::place_race_cars({cars, race::GridSettings{}, numbers, start_slice, static_cast<std::int32_t>(bodies.size()),
                         false},
                        track, grid, 0);
}

}  // namespace

RaceShape full_field() {
  RaceShape s;
  s.opponents = 7;
  s.cops = 4;
  s.traffic = 4;
  s.smackables = 50;
  return s;
}

void build_race(app::state::AppState& app, const RaceShape& shape) {
  rs::RaceState& r = app.race;
  // Everything from an earlier race goes here, including the recorder, header, settings and end
  // that place_field_keeping_launch moves out beforehand.
  r = rs::RaceState{};
  r.laps = shape.laps;
  r.track = loop_track();

  // The loop's collision grid; the track world takes it over at the end.
  kvq_physics::collision::CollisionGrid grid =
      kvq_physics::collision::build_collision_grid(loop().triangles, kCellSize);

  // The racers: player first, then the opponents, on one grid.
  std::vector<kvq_physics::vehicle::Vehicle*> bodies;
  std::vector<const kvq_physics::specs::CarSpecs*> specs;
  if (shape.player) {
    rs::OpponentCar car;
    car.specs = car_specs(0);
    car.vehicle = new_body(car.specs);
    r.player_car = std::move(car);
  }
  // A larger request is cut without an error: 20 opponents become 15. Code that needs the real
  // count must read opponent_cars.size(), not the shape.
  const std::size_t opponents = std::min(shape.opponents, kMaxOpponents);
  r.opponent_cars.reserve(opponents);
  for (std::size_t i = 0; i < opponents; ++i) {
    rs::OpponentCar car;
    // The player has car 0, so opponents start at car 1. Seven opponents use cars 1 to 7, and an
    // eighth shares the player's car.
    car.specs = car_specs(i + 1);
    car.vehicle = new_body(car.specs);
    car.vehicle.ai_driven = true;
    r.opponent_cars.push_back(std::move(car));
    r.opponent_names.push_back("opponent " + std::to_string(i + 1));
  }
  // Addresses are taken once the cars sit in the race state; pointers to the local `car` objects
  // above would dangle after the moves.
  if (r.player_car) {
    bodies.push_back(&r.player_car->vehicle);
    specs.push_back(&r.player_car->specs);
  }
  for (auto& car : r.opponent_cars) {
    bodies.push_back(&car.vehicle);
    specs.push_back(&car.specs);
  }
  place(bodies, specs, 4, *r.track, grid);
  // Needs the final positions, so it runs after place(). Progress and car start on the same slice,
  // the one nearest to where the car was put.
  auto start_progress = [&](rs::OpponentCar& car) {
    kvq_game::race_order::RaceProgress p;
    p.slice = race::nearest_track_slice(*r.track, car.vehicle.position, 0);
    p.second_slice = p.slice;  // race rules: as the launch sets it
    p.last_lap_tick = race::kStartTicks;
    car.slice = p.slice;
    car.progress = p;
  };
  if (r.player_car) start_progress(*r.player_car);
  for (auto& car : r.opponent_cars) start_progress(car);

  // Cops a third of the way round, traffic two thirds.
  bodies.clear();
  specs.clear();
  if (shape.cops > 0) {
    r.police.emplace();
    r.police->cops.resize(shape.cops);
    for (std::size_t i = 0; i < shape.cops; ++i) {
      auto& cop = r.police->cops[i];
      cop.specs = car_specs(i);
      cop.vehicle = new_body(cop.specs);
      cop.vehicle.ai_driven = true;
      bodies.push_back(&cop.vehicle);
      specs.push_back(&cop.specs);
    }
    place(bodies, specs, 80, *r.track, grid);
  }
  // Without this the cops would still be in the lists and would be placed a second time, among the
  // traffic.
  bodies.clear();
  specs.clear();
  if (shape.traffic > 0) {
    r.traffic.emplace();
    auto& t = *r.traffic;
    t.cars.resize(shape.traffic);
    for (std::size_t i = 0; i < shape.traffic; ++i) {
      t.specs.push_back(car_specs(i + 4));
      t.bodies.push_back(new_body(t.specs.back()));
      t.bodies.back().ai_driven = true;
      t.bodies.back().is_traffic = true;
    }
    // A second loop, because push_back above can move the vectors' elements; pointers are taken
    // only when both have their full size.
    for (std::size_t i = 0; i < shape.traffic; ++i) {
      bodies.push_back(&t.bodies[i]);
      specs.push_back(&t.specs[i]);
    }
    place(bodies, specs, 160, *r.track, grid);
  }

  // Props on the road's outer edge, spread round the loop.
  const std::vector<Vec3> box{{-0.3f, 0.0f, -0.3f}, {0.3f, 0.0f, -0.3f}, {0.3f, 1.0f, 0.3f}, {-0.3f, 1.0f, 0.3f}};
  const auto& slices = r.track->slices;
  for (std::size_t i = 0; i < shape.smackables && !slices.empty(); ++i) {
    // Spreads the props evenly, starting two slices in. With 200 slices and 50 props, prop 0
    // stands at slice 2, prop 1 at 6 and prop 49 at 198; the remainder wraps an index that passes
    // the end.
    const auto& s = slices[(i * slices.size() / shape.smackables + 2) % slices.size()];
    const Vec3 at = s.position + s.right * 7.0f;
    r.smackables.bodies.push_back(kvq_physics::smackable::smackable_vehicle(at, kvq_physics::kIdentity, box, 20.0f,
                                                                     static_cast<std::uint32_t>(i % 13), grid));
  }
  if (shape.smackables > 0) r.smackables.spawned = 1;  // these are the race's props

  if (shape.track_world) {
    kvq_testkit::track_world::FullTrackShape world_shape;
    world_shape.sections = 100;
    world_shape.prop_items = 200;
    world_shape.grouped_props = 100;
    world_shape.animated_groups = 10;
    world_shape.smackables = 10;
    world_shape.scrolling = 50;
    world_shape.occluders = 10;
    r.track_world = kvq_testkit::track_world::full_track(world_shape);
    // The move must follow the placements and the props, which read the grid. Without a track
    // world the grid ends with this function.
    r.track_world->collision_grid = std::move(grid);
  }
  // The skid marks as the launch leaves them: a store over the track's tree.
  r.contacts.skidmarks = kvq_game::skidmarks::reset_skidmarks_for_track(r.track_world ? r.track_world->fitted_tree : nullptr);
  // Seeding last makes the generator's state depend on the seed alone, whatever the steps above
  // may have drawn.
  kvq_physics::random::seed_random(shape.seed);
}

// Look-ahead grows by one per speed entry (6, 7, 8) while speed falls by one per bend entry (45,
// 44, 43).
kvq_game::ai::AiCarState fixture_driver() {
  kvq_game::ai::AiSetup setup;
  for (std::size_t k = 0; k < setup.lookahead_by_speed.size(); ++k) {
    setup.lookahead_by_speed[k] = 6.0f + static_cast<float>(k);
  }
  for (std::size_t k = 0; k < setup.speed_by_bend.size(); ++k) setup.speed_by_bend[k] = 45.0f - static_cast<float>(k);
  return kvq_game::ai::new_ai_car_state(setup);
}

// Call after build_race, which would discard these drivers. The player's driver sits in the race
// rather than in the car; cops and traffic are not touched.
void drive_field_by_ai(app::state::AppState& app) {
  app.autopilot = true;
  if (app.race.player_car) app.race.player_driver = fixture_driver();
  for (auto& car : app.race.opponent_cars) {
    car.ai_kind = 2;
    car.ai = fixture_driver();
  }
}

kvq_game::resim::run::ResimRun fixture_resim_record(const app::state::AppState& app, std::uint64_t frames_ticks) {
  kvq_game::resim::run::ResimRun run;
  run.local_index = 0;
  run.frames_ticks = frames_ticks;
  run.laps = app.race.laps;
  run.track = "fixture loop";
  run.notes = {"fixture race, every car on its AI driver"};
  // The player counts as a finisher but has no roster entry: with two opponents the roster holds 1
  // and 2, the finishers 0, 1 and 2.
  if (app.race.player_car) run.expected_finishers.push_back(0);
  for (std::size_t i = 0; i < app.race.opponent_cars.size(); ++i) {
    run.roster.emplace_back(static_cast<std::uint32_t>(i + 1));
    run.expected_finishers.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return run;
}

void place_field_keeping_launch(app::state::AppState& app) {
  auto& r = app.race;
  // Moved out first because build_race overwrites the whole race. `r` stays valid, since the build
  // assigns into the same object.
  auto recorder = std::move(r.recorder);
  auto header = std::move(r.header);
  auto settings = std::move(r.settings);
  auto end = std::move(r.end);
  auto shape = full_field();
  shape.laps = 1;
  build_race(app, shape);
  drive_field_by_ai(app);
  r.recorder = std::move(recorder);
  r.header = std::move(header);
  r.settings = std::move(settings);
  r.end = std::move(end);
}

void prepare_demo_launch(app::state::AppState& app, const std::filesystem::path& data) {
  // The files must exist before the loaders below read them from the same root.
  kvq_testkit::demo::write_demo_data(data);
  app.game_data_root = data;
  const kvq_assets::GameDataRoot root{data};
  app.prepared.track = *kvq_assets::track::load_track(root, kvq_testkit::demo::kDemoTrack);
  app.prepared.car.emplace();
  app.prepared.car->files =
      *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), kvq_testkit::demo::kDemoCar);
  // The specs come from the test kit's driving car 0, not from the files just loaded.
  app.prepared.car->specs = kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
  auto& s = app.race.settings;
  s.track = kvq_testkit::demo::kDemoTrack;
  s.car = kvq_testkit::demo::kDemoCar;
  s.sim_name = kvq_testkit::demo::kDemoCar;
}

}  // namespace open_driftmoor::testing
