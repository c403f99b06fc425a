// The room frame of the empty stage with the room's car (the plain test
// car) and one 3-D car element showing it, on a headless front; every
// operator new counted after a warm-up frame. Goal: 0.3 ms, no allocation
// beyond the frame's draw list.
#include <benchmark/benchmark.h>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"

namespace {

namespace room = open_driftmoor::app::fe_room;
using open_driftmoor::app::state::AppState;

void BM_prepare_fe_room_headless(benchmark::State& state) {
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  const open_driftmoor_bench::PlainCarFolder plain;
  if (!plain.files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  kvq_game::world::car_model::CarLoadFlags flags;
  flags.headless = true;
  auto model = kvq_game::world::car_model::load_room_car_model(*app.front, *plain.files, plain.root, 2, 0x2040C0, flags);
  if (!model) {
    state.SkipWithError("the plain car does not load");
    return;
  }
  room::CarView view;
  view.model = std::move(*model);
  app.room.car_views.push_back(std::move(view));
  kvq_game::layout::screen::Screen screen;
  screen.elements.push_back({"KVQ5.SCREEN", "root", {}});
  screen.elements.push_back({"KVQ5.3DCAR", "car", {{"accessor", "OwnedCars.Car"}}});
  app.fe.fe_screen = std::move(screen);
  room::request_fe_room(app);
  room::prepare_fe_room(app);  // warm-up
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    app.frame.fe_clock_ms += 16;
    const std::uint64_t before = kvq_testkit::allocation_count();
    room::prepare_fe_room(app);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.room.room_draws.data());
  }
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["draws"] = static_cast<double>(app.room.room_draws.size());
}
BENCHMARK(BM_prepare_fe_room_headless);

}  // namespace

BENCHMARK_MAIN();
