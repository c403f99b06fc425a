#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

// The frame pass of a race on a recording front: the full field of eight
// racers, 40 traffic cars and the fixture's track world with props beside
// it up to 400 world draws a frame. Goal 1 ms of CPU a frame, no allocation
// once warm.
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
  open_driftmoor::app::render_scene::render_frame(app);
  const auto world_draws = [&] {
    const auto [first, last] = app.scene_state.world_draw_range;
    return last - first;
  };
  // Props without a cull record are drawn every frame.
  for (std::uint64_t n = world_draws(); n < kWorldDraws; ++n) {
    kvq_testkit::track_world::add_prop(*app.race.track_world,
                                       kvq_testkit::track_world::draw_item(static_cast<std::uint32_t>(n + 1)));
  }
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
  state.counters["world_draws"] = static_cast<double>(world_draws());
}
BENCHMARK(BM_RenderFrame);

}  // namespace

BENCHMARK_MAIN();
