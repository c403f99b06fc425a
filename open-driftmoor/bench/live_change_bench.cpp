// The application's live enhancement change: E42 switched on over twenty car
// models, budgeted as the window frame calls it; the longest frame is
// reported (goal: the 25 ms budget plus one model's rebuild).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "kvq_base/log.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/app/render_scene/live_change.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace lc = open_driftmoor::app::render_scene::live_change;

// This thread's processor time: a shared machine's preemption left out.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_LiveChangeE42TwentyCarModels(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));  // the report line of each change
  open_driftmoor::app::state::AppState app;
  app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 64);
  app.front->sent_levels[38] = 1;  // E42
  for (int i = 0; i < 20; ++i)
    app.race.opponent_models.emplace_back().twin_source =
        std::make_shared<kvq_game::world::car_model::TwinSource>();
  double longest_ms = 0.0, longest_cpu_ms = 0.0;
  std::size_t frames = 0;
  for (auto _ : state) {
    for (auto& m : app.race.opponent_models) m.round_level = 0;
    app.enhancement_view.levels_changed = true;
    while (app.enhancement_view.levels_changed) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ms();
      lc::apply_enhancement_change(app, true);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longest_ms = std::max(longest_ms, took.count());
      longest_cpu_ms = std::max(longest_cpu_ms, thread_cpu_ms() - cpu_start);
      ++frames;
    }
  }
  state.counters["longest_frame_ms"] = longest_ms;
  state.counters["longest_frame_cpu_ms"] = longest_cpu_ms;
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveChangeE42TwentyCarModels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
