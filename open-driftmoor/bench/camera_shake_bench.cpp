// Camera shake: one noise value (goal: 50 ns) and one frame's whole shake
// step, and the live enhancement change over 20 models whose rebuild costs
// 3 ms each, budgeted: the longest frame it took (goal: 25 ms plus one
// model).

#include <benchmark/benchmark.h>

#include <thread>

#include "open_driftmoor/app/camera/shake.hpp"
#include "open_driftmoor/app/render_scene/live_change.hpp"

namespace {

namespace sh = open_driftmoor::app::camera::shake;
namespace lc = open_driftmoor::app::render_scene::live_change;

// Time moves on by about one 60 Hz frame per iteration, so the noise is asked for at a new point
// each time and not repeatedly at one value.
void BM_ShakeNoise(benchmark::State& state) {
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sh::shake_noise(t, 24.0, 3));
    t += 0.0167;
  }
}
BENCHMARK(BM_ShakeNoise);

void BM_ShakeStep(benchmark::State& state) {
  kvq_physics::vehicle::Vehicle car;
  car.velocity = {0.0f, 0.0f, 30.0f};
  // Every wheel touches the ground and has a nonzero rough target, and the car is moving, so the
  // step is not measured on a car at rest.
  for (auto& w : car.wheels) {
    w.contact = true;
    w.rough_target = 0.05f;
  }
  kvq_renderer::camera::Camera cam{{0, 2, -5}, {0, 1, 5}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  sh::ShakeState st;
  sh::ShakeView view;
  sh::ShakeInput in;
  // The input keeps a pointer to the car, so the car must outlive the loop.
  in.car = &car;
  in.level = 2;
  in.dt = 1.0 / 60.0;
  for (auto _ : state) {
    // Time and tick count advance together, one tick per 1/60 s, while the shake state carries
    // over from one step to the next as it would in a race.
    in.time += in.dt;
    ++in.race_ticks;
    sh::shake_step(st, view, in, cam);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_ShakeStep);

void BM_LiveChangeBudgeted(benchmark::State& state) {
  double longest_ms = 0.0;
  for (auto _ : state) {
    std::vector<bool> done(20, false);
    lc::LiveChangeWork work;
    // Each model is a pair of callables: the first tells whether work is left, the second does it
    // and sets the flag. They hold the flag list by reference and the index by value, so the list
    // must stay alive while the work is used.
    for (std::size_t i = 0; i < done.size(); ++i)
      work.models.push_back({[&done, i] { return !done[i]; }, [&done, i] {
                               // The sleep stands in for a rebuild. Twenty of them take at least
                               // 60 ms, well over the 25 ms goal, so the work has to be spread
                               // over several frames.
                               std::this_thread::sleep_for(std::chrono::milliseconds(3));
                               done[i] = true;
                             }});
    bool pending = true;
    // Each turn plays one frame, and the loop ends only when the call clears pending.
    while (pending) {
      const auto start = std::chrono::steady_clock::now();
      lc::apply_enhancement_change(pending, work, true, [] { return std::chrono::steady_clock::now(); });
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      // The maximum is kept across all iterations, so a single slow frame shows and is not
      // averaged away.
      longest_ms = std::max(longest_ms, took.count());
    }
  }
  state.counters["longest_frame_ms"] = longest_ms;
}
BENCHMARK(BM_LiveChangeBudgeted)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
