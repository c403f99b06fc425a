/*
 * Drives eight AI cars round a generated loop for 3840 ticks, twice from one seed, and requires
 * both runs to agree bit for bit. A run builds specs, cars and driver states, places the cars on
 * the grid, then repeats one fixed order for each car: control word, ground step, car tick, slice,
 * progress. The race order follows once all cars have moved. Every tick feeds one running hash,
 * while the final progress, order and slices are kept apart to help locate a mismatch.
 */
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_formats/career/sim_db.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/race.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"
#include "kvq_testkit/sim_entry.hpp"
#include "race/track_fixture.hpp"

namespace kvq_game {
namespace {

namespace tk = kvq_testkit::race_track;
namespace vh = kvq_physics::vehicle;
using kvq_testkit::physics::TraceHash;

constexpr int kCars = 8;
constexpr std::uint64_t kTicks = 64 * 60;

// The hash covers every tick; the vectors hold only the state after the last one.
struct RaceRun {
  std::uint64_t hash = 0;
  std::vector<float> progress;
  std::vector<std::uint64_t> order;
  std::vector<std::uint64_t> slices;
};

RaceRun run_race(std::uint32_t seed) {
  // The statics are built by the first run and shared with the second, so their construction is
  // not part of the comparison.
  static const tk::DrivingLoop loop = tk::driving_loop();
  static const auto grid = kvq_physics::collision::build_collision_grid(loop.triangles, 20.0f);
  static const race::RaceTrack track = race::testing::load_shape({loop.slices, {}});
  // These switches and the seed belong to no object of the run, so values left by earlier code
  // would carry over unless set here.
  vh::set_pedal_mode(0);
  vh::set_slope_force_switch(0);
  kvq_physics::random::seed_random(seed);

  // Specs from .sim records read through the word map.
  const auto map = kvq_testkit::sim_entry::sim_field_map();
  std::vector<kvq_physics::specs::CarSpecs> specs;
  std::vector<vh::Vehicle> cars;
  std::vector<ai::AiCarState> drivers;
  std::vector<race::KeptCarState> kept(kCars);
  for (int i = 0; i < kCars; ++i) {
    auto physics = kvq_testkit::physics::driving_car(i);
    physics.name = "car" + std::to_string(i);
    const auto record =
        kvq_formats::career::parse_sim_record(kvq_testkit::sim_entry::sim_record_bytes(physics, map)).value();
    const auto entry = kvq_physics::specs::physics_entry_from_sim(record, map).value();
    specs.push_back(kvq_physics::specs::build_car_specs(entry, false).value());
    vh::Vehicle car = vh::init_vehicle({}, kvq_physics::kIdentity, specs.back().wheelbase, specs.back().mass, 0.8f, 0.35f);
    car.ai_driven = true;
    car.race_started = false;
    cars.push_back(car);

    ai::AiSetup setup;
    for (std::size_t k = 0; k < 24; ++k) setup.lookahead_by_speed[k] = 6.0f + static_cast<float>(k);
    // Each car's table falls by one per entry and lies one above the previous car's: car 0 runs
    // from 45 down to 6, car 7 from 52 down to 13.
    for (std::size_t k = 0; k < 40; ++k) setup.speed_by_bend[k] = 45.0f - static_cast<float>(k) + static_cast<float>(i);
    setup.speed_index_scale = 1.0f;
    setup.bend_scale = 1.0f;
    setup.variation = ai::AiSetup::Variation{1.0f, {0.6f, 0.6f, 0.6f, 1.0f}, {0.05f, 0.05f, 0.05f, 0.05f}};
    drivers.push_back(ai::new_ai_car_state(setup));
    drivers.back().mode = static_cast<std::uint8_t>(i % 3);
    ai::car_family_tuning(drivers.back(), "loop", false, physics.name);
  }
  std::vector<race::GridCar> grid_cars;
  // The pointers are taken only now that the vectors have stopped growing; a later push_back could
  // reallocate and leave them dangling.
  for (int i = 0; i < kCars; ++i) grid_cars.push_back({&cars[i], &specs[i], &kept[i]});
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < kCars; ++i) numbers.push_back(i + 1);
  race::place_race_cars({grid_cars, race::GridSettings{}, numbers, 4, kCars, false}, track, grid, 0);

  std::vector<race_order::RaceProgress> progress(kCars);
  for (int i = 0; i < kCars; ++i) {
    progress[i].slice = race::nearest_track_slice(track, cars[i].position, 0);
    progress[i].last_lap_tick = race::kStartTicks;
  }
  race_order::RaceOrder order;
  std::vector<float> keys(kCars);
  TraceHash h;
  for (std::uint64_t tick = 0; tick < kTicks; ++tick) {
    // Cars move one after another, so index order matters: car 0 sees cars 1 and 2 where the last
    // tick left them, while car 7 sees cars 0 and 1 already moved.
    for (int i = 0; i < kCars; ++i) {
      vh::Vehicle& car = cars[i];
      car.game_tick = tick;
      car.race_started = tick >= race::kStartTicks;
      // The two nearest cars ahead in the listing are the ones to avoid.
      const ai::AvoidCar avoid[2] = {
          {0, cars[(i + 1) % kCars].position, cars[(i + 1) % kCars].v_local.z, 1.5f, 0},
          {0, cars[(i + 2) % kCars].position, cars[(i + 2) % kCars].v_local.z, 1.5f, 0}};
      const ai::AiControl word =
          ai::ai_drive(drivers[i], track, {}, progress[i], car, specs[i], tick, avoid, 0.5f);
      h.u(word.word);
      // The exchange empties the driver's draw, so each roll is handed over once.
      if (drivers[i].random_draw) car.shift_roll = std::exchange(drivers[i].random_draw, std::nullopt);
      vh::ground::step_vehicle_on_track(car, word.drive_input(), specs[i], grid);
      vh::advance_car_tick(car, specs[i]);
      // The old slice is saved before it is overwritten, as the progress update compares the two.
      const std::uint64_t before = progress[i].slice;
      progress[i].slice = race::car_slice_on_route(track, car.position, before, drivers[i].segment);
      race_order::update_car_race_progress(progress[i], track, before, kvq_physics::column(car.orientation, 2), tick,
                                           3);
      h.u(progress[i].slice);
      h.f(progress[i].progress);
      // Negated so that the leader has the smallest key: progress 1.5 gives -1.5, below the -0.5
      // of a car at 0.5.
      keys[i] = -progress[i].progress;
    }
    race_order::update_race_order(order, keys);
    for (std::uint64_t c : order.order) h.u(c);
    // Hashing the generator's state exposes an extra draw even before it changes any car.
    h.u(kvq_physics::random::random_state());
  }
  RaceRun run;
  run.hash = h.h;
  run.order = order.order;
  for (int i = 0; i < kCars; ++i) {
    run.progress.push_back(progress[i].progress);
    run.slices.push_back(progress[i].slice);
  }
  return run;
}

TEST(RaceDeterminism, EightAiCarsSixtySecondsTwiceFromOneSeedEndToEnd) {
  const RaceRun a = run_race(17);
  const RaceRun b = run_race(17);
  EXPECT_EQ(a.hash, b.hash);
  // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
  EXPECT_EQ(std::memcmp(a.progress.data(), b.progress.data(), a.progress.size() * sizeof(float)), 0);
  EXPECT_EQ(a.order, b.order);
  EXPECT_EQ(a.slices, b.slices);
  // The opponents drive the loop: every car got well along the road.
  for (int i = 0; i < kCars; ++i) EXPECT_GT(a.progress[i], 0.5f) << "car " << i;
}

}  // namespace
}  // namespace kvq_game
