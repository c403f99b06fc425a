// The car draw lists of one view over the player and 15 opponents on the
// start grid, each with the plain test car's model and body (headless
// front, so the level choice runs), every operator new counted after a
// warm-up build. Goal: 150 us, no allocation.
#include <benchmark/benchmark.h>

#include "kvq_assets/car.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"
#include "race_fixture.hpp"

namespace {

namespace cd = open_driftmoor::app::car_draw;
using open_driftmoor::app::state::AppState;

void BM_build_car_draw_lists_16_cars(benchmark::State& state) {
  AppState app;
  open_driftmoor::testing::RaceShape shape;
  shape.opponents = 15;
  open_driftmoor::testing::build_race(app, shape);
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  auto& race = app.race;
  // Every car with the plain test car's model and body.
  const open_driftmoor_bench::PlainCarFolder plain;
  const auto& root = plain.root;
  const auto& files = plain.files;
  if (!files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  kvq_game::world::car_model::CarLoadFlags flags;
  flags.headless = true;
  auto model = kvq_game::world::car_model::load_race_car_model(*app.front, *files, root, 1, {}, {}, flags);
  if (!model) {
    state.SkipWithError("the plain car does not load");
    return;
  }
  const auto fit = [](kvq_physics::vehicle::Vehicle& v) {
    v.half_extents = {0.9f, 0.65f, 2.2f};
    v.body_lift = 0.65f;
  };
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    race.opponent_models.push_back(*model);
    race.opponent_cars[i].model_index = i;
    fit(race.opponent_cars[i].vehicle);
  }
  fit(race.player_car->vehicle);
  race.player_model = std::move(*model);
  cd::CarDrawView view;
  const auto& p = race.player_car->vehicle.position;
  view.camera = {{p.x, p.y + 2.0f, p.z - 6.0f}, {p.x, p.y, p.z}, {0, 1, 0}, 1.0f, 0.1f, 5000.0f};
  view.player_pose.draw_position = {p.x, p.y, p.z};
  view.player_pose.lamp_position = view.player_pose.draw_position;
  std::vector<cd::SortedDraw> sorted;
  cd::PoolCursors cursors;
  cd::build_car_draw_lists(app, view, cursors, sorted);  // warm-up
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    sorted.clear();
    cursors = {};
    const std::uint64_t before = kvq_testkit::allocation_count();
    cd::build_car_draw_lists(app, view, cursors, sorted);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(sorted.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["sorted_draws"] = static_cast<double>(sorted.size());
}
BENCHMARK(BM_build_car_draw_lists_16_cars);

}  // namespace

BENCHMARK_MAIN();
