#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/track_world.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/render_scene/rain.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/render_scene/wet_road.hpp"
#include "open_driftmoor/app/haze.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"
#include "race_fixture.hpp"

// After the frame pass, on a recording front: the rear-view mirror and one
// environment face of a complete cube, the full field of 16 cars (the
// racers with the plain test car's model) and 400 world draws a view.
// Goal: 150 us of CPU for both together, no allocation once warm (the front
// reuses its scene copies once the queue has run, as clearing it here does).
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::render_scene;

constexpr std::uint64_t kWorldDraws = 400;

void BM_MirrorAndOneFace(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, ts::full_field());
  app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  for (int i = 0; i < 8; ++i) open_driftmoor::app::simulate::step_race(app);
  const auto range = [&] {
    rs::render_frame(app);
    const auto [first, last] = app.scene_state.world_draw_range;
    return last - first;
  };
  for (std::uint64_t n = range(); n < kWorldDraws; ++n) {
    kvq_testkit::track_world::add_prop(*app.race.track_world,
                                       kvq_testkit::track_world::draw_item(static_cast<std::uint32_t>(n + 1)));
  }
  const open_driftmoor_bench::PlainCarFolder plain;
  if (!plain.files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  const auto load = [&] {
    auto model = kvq_game::world::car_model::load_race_car_model(*app.front, *plain.files, plain.root, 1, {}, {}, {});
    return model ? std::move(*model) : kvq_game::world::car_model::CarModel{};
  };
  auto& race = app.race;
  race.player_model = load();
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    race.opponent_models.push_back(load());
    race.opponent_cars[i].model_index = i;
  }
  race.traffic_models.push_back(load());
  const auto pose = open_driftmoor::app::simulate::racer_pose(race.player_car->vehicle);
  race.camera_target = {pose.reference, pose.orientation};
  auto& levels = app.enhancements.level;
  levels[*kvq_game::enhanced::settings::find_enhancement_row("E8")] = 1;
  rs::render_frame(app);
  auto& mirror = app.scene_state.mirror_camera;
  mirror.present = true;
  mirror.eye = app.scene_state.camera.eye;
  mirror.target = {2 * mirror.eye[0] - app.scene_state.camera.target[0], mirror.eye[1],
                   2 * mirror.eye[2] - app.scene_state.camera.target[2]};
  mirror.up = {0, 1, 0};
  const auto frame = [&] {
    rs::mirror::draw_mirror(app);
    rs::reflections::prepare_scene_frame(app);
    app.front->commands.clear();
    app.front->arena.clear();
  };
  for (int i = 0; i < 16; ++i) frame();  // warm-up: the cube is complete
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.scene_state.extra_draws.data());
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["frame_draws"] = static_cast<double>(app.scene_state.scene.draws.size());
  state.counters["world_draws"] = static_cast<double>(app.scene_state.world_draw_range.second -
                                                      app.scene_state.world_draw_range.first);
}
BENCHMARK(BM_MirrorAndOneFace);

// The closing phases the program installs so far (the weather, the wet road
// and the haze), E9, E26 and E36 with E7 on, on a wet track, with both
// precipitation layers full (2 x 1200 vertices).
void BM_ClosingPhases(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, ts::full_field());
  app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  auto& levels = app.enhancements.level;
  for (const auto* id : {"E26", "E36", "E7", "E9"}) levels[*kvq_game::enhanced::settings::find_enhancement_row(id)] = 1;
  kvq_formats::sky::SkyBin sky;
  for (const std::int32_t slice : {0, 1 << 20}) {
    kvq_formats::sky::SkyKeyframe k;
    k.time = slice;
    k.channels[5] = 0x3F000000u;  // 0.5
    sky.keyframes.rows.push_back(k);
  }
  app.race.sky = std::move(sky);
  app.race.settings.track = "bench";
  const std::vector<std::uint32_t> indices(rs::rain::kLayerVertices);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto mesh =
        kvq_renderer::front::create_dynamic_mesh(*app.front, std::vector<std::uint8_t>(rs::rain::kLayerBytes), indices);
    app.race.visuals.weather_slots[i] = {1, mesh, 0};
  }
  app.race.weather.emplace();
  for (auto* layer : {&app.race.weather->snow, &app.race.weather->rain}) {
    for (std::size_t v = 0; v < rs::rain::kLayerVertices; ++v) {
      const auto f = static_cast<float>(v % 400);
      layer->vertices.push_back({f * 0.05f - 10.0f, 1.0f, 5.0f + f * 0.02f, 0.5f, 0.5f});
    }
  }
  rs::render_frame(app);
  // Each frame starts from the pass's own list, as the pass leaves it.
  const std::size_t frame_draws = app.scene_state.scene.draws.size();
  const auto phases = [&] {
    app.scene_state.scene.draws.resize(frame_draws);
    rs::rain::weather_phase(app);
    rs::wet_road::shadows_wet_road_phase(app);
    open_driftmoor::app::haze::haze_phase(app);
    // The frame's submission takes the queued mesh bytes.
    app.front->commands.clear();
    app.front->arena.clear();
  };
  for (int i = 0; i < 16; ++i) phases();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    phases();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.scene_state.scene.rain);
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ClosingPhases);

}  // namespace

BENCHMARK_MAIN();
