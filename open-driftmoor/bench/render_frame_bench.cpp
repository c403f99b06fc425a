#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

// The frame pass of a race on a recording front: the full field of eight
// racers, 40 traffic cars and the fixture's track world. Goal 1 ms of CPU
// a frame, no allocation once warm.
namespace {

namespace ts = open_driftmoor::testing;

void BM_RenderFrame(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  auto shape = ts::full_field();
  shape.traffic = 40;
  ts::build_race(app, shape);
  app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  for (int i = 0; i < 8; ++i) open_driftmoor::app::simulate::step_race(app);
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
}
BENCHMARK(BM_RenderFrame);

}  // namespace

BENCHMARK_MAIN();
