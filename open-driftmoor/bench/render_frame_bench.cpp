#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_renderer/front.hpp"
#include "kvq_assets/car.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"
#include "race_fixture.hpp"

// The frame pass of a race on a recording front: the full field of eight
// racers (each with the plain test car's model, the opponents lined up in
// the race camera's view), 40 traffic cars and the fixture's track world
// with props beside it up to 400 world draws a frame. Goal 1 ms of CPU a
// frame, no allocation once warm.
namespace {

namespace ts = open_driftmoor::testing;

constexpr std::uint64_t kWorldDraws = 400;

void BM_RenderFrame(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  auto shape = ts::full_field();
  shape.traffic = 40;
  ts::build_race(app, shape);
  app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  for (int i = 0; i < 8; ++i) open_driftmoor::app::simulate::step_race(app);
  const auto range = [&] {
    open_driftmoor::app::render_scene::render_frame(app);
    const auto [first, last] = app.scene_state.world_draw_range;
    return last - first;
  };
  // Props without a cull record are drawn every frame.
  for (std::uint64_t n = range(); n < kWorldDraws; ++n) {
    kvq_testkit::track_world::add_prop(*app.race.track_world,
                                       kvq_testkit::track_world::draw_item(static_cast<std::uint32_t>(n + 1)));
  }
  const std::uint64_t world_draws = range();

  // The cars: every one with the plain test car's model, the opponents in a
  // line ahead of the player, where the race camera behind it sees them.
  const open_driftmoor_bench::PlainCarFolder plain;
  const auto& root = plain.root;
  const auto& files = plain.files;
  if (!files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  bool loaded = true;
  const auto load = [&] {
    auto model = kvq_game::world::car_model::load_race_car_model(*app.front, *files, root, 1, {}, {}, {});
    loaded = loaded && model.has_value();
    return model ? std::move(*model) : kvq_game::world::car_model::CarModel{};
  };
  auto& race = app.race;
  const auto& player = race.player_car->vehicle;
  const kvq_physics::Vec3 ahead = kvq_physics::column(player.orientation, 2);
  const kvq_physics::Vec3 side = kvq_physics::column(player.orientation, 0);
  // The body as the launch fits it from the plain car's box.
  const auto fit = [](kvq_physics::vehicle::Vehicle& v) {
    v.half_extents = {0.9f, 0.65f, 2.2f};
    v.body_lift = 0.65f;
  };
  fit(race.player_car->vehicle);
  race.player_model = load();
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    fit(race.opponent_cars[i].vehicle);
    race.opponent_models.push_back(load());
    auto& car = race.opponent_cars[i];
    car.model_index = i;
    car.vehicle.orientation = player.orientation;
    car.vehicle.position = player.position + ahead * (8.0f + 6.0f * static_cast<float>(i)) +
                           side * ((i % 2 == 0) ? -2.5f : 2.5f);
  }
  race.traffic_models.push_back(load());
  if (!loaded) {
    state.SkipWithError("the plain car does not load");
    return;
  }
  const auto pose = open_driftmoor::app::simulate::racer_pose(player);
  race.camera_target = {pose.reference, pose.orientation};
  const std::uint64_t car_draws = range() - world_draws;
  for (int i = 0; i < 16; ++i) open_driftmoor::app::render_scene::render_frame(app);  // warm-up
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    open_driftmoor::app::render_scene::render_frame(app);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.scene_state.scene.draws.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["draws"] = static_cast<double>(app.scene_state.scene.draws.size());
  state.counters["world_draws"] = static_cast<double>(world_draws);
  state.counters["car_draws"] = static_cast<double>(car_draws);
}
BENCHMARK(BM_RenderFrame);

}  // namespace

BENCHMARK_MAIN();
