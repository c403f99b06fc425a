// A car model load of the synthetic car (120 articles over four pages, with a
// wheel, a light, a morphing roof and a damageable panel), warm: headless as
// the live twins load it, and on a recording core as a race load does. The
// goal: under 5 ms headless, so a track and its cars load in under 0.5 s.

#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_base/log.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace cm = kvq_game::world::car_model;

struct SampleCar {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  kvq_assets::car::CarFiles files;
  SampleCar() {
    const auto plan = kvq_testkit::car::sample_car_plan(120);
    const auto models = kvq_testkit::car::write_car_folder(dir.path(), plan);
    files = kvq_assets::car::load_car_files(models, plan.name).value();
  }
};

const SampleCar& sample() {
  static const SampleCar car;
  return car;
}

void BM_CarModelLoadHeadless(benchmark::State& state) {
  const SampleCar& car = sample();
  cm::CarPaint paint;
  paint.body = {40, 50, 60};
  std::size_t draws = 0;
  for (auto _ : state) {
    auto front = kvq_renderer::front::new_headless_front(64, 64);
    auto model = cm::load_car_model_with_pack(front, car.files, car.root, 1, paint, {}, {true, 0, 0}, nullptr);
    if (!model) state.SkipWithError("load failed");
    draws = model->body_draws.size();
    benchmark::DoNotOptimize(model);
  }
  state.counters["body_draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_CarModelLoadHeadless)->Unit(benchmark::kMillisecond);

void BM_CarModelLoadRecordingCore(benchmark::State& state) {
  const SampleCar& car = sample();
  cm::CarPaint paint;
  paint.body = {40, 50, 60};
  for (auto _ : state) {
    auto front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 64);
    auto model = cm::load_car_model_with_pack(front, car.files, car.root, 1, paint, {}, {false, 0, 0}, nullptr);
    if (!model) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_CarModelLoadRecordingCore)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Six INFO lines a load would drown the figures.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
