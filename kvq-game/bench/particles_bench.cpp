// One race tick of 200 full trackside emitters of 64 particles, and the car
// effects' drive of 16 cars; neither may allocate once warm.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_game/car_effects.hpp"
#include "kvq_game/track_particles.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace tp = kvq_game::track_particles;
namespace ce = kvq_game::car_effects;

// The array reference takes exactly four characters and the closing NUL, so a code of another
// length does not compile.
tp::ParticleDef busy(const char (&kind)[5]) {
  tp::ParticleDef d;
  d.texture = "smok";
  d.kind = tp::four_cc(kind);
  d.flags = tp::kFlagBounce;
  d.count = 64;
  d.lifetime = 64;
  d.on_ticks = 40;
  d.off_ticks = 8;
  d.spread_x = d.spread_z = 0.5f;
  d.base_speed = 0.2f;
  d.jitter_1 = d.jitter_2 = d.jitter_3 = 0.05f;
  d.drag = 0.98f;
  d.gravity = 1.0f;
  d.gravity_jitter = 0.5f;
  d.spin_jitter = 90.0f;
  d.start_size = 0.5f;
  d.end_size = 2.0f;
  d.near_fraction = 0.5f;
  return d;
}

void BM_UpdateEmitters200x64(benchmark::State& state) {
  std::vector<tp::ParticleElement> elements(200);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto& el = elements[i];
    // The ids differ from element to element, while all 200 share the one kind that the single
    // definition below carries.
    el.first_id = i;
    el.position = el.rest_position = {static_cast<float>(i), 1.0f, 0.0f};
    el.axis_1 = {1, 0, 0};
    el.axis_2 = {0, 1, 0};
    el.kind = tp::four_cc("TSMK");
  }
  auto set = tp::build_track_particles({busy("TSMK")}, elements, 7, 256);
  // Fill every emitter to its budget before measuring.
  for (auto& e : set.emitters) e.rate = 64.0f;
  // Four passes run at the high rate, and only then does the rate drop to 2 for the measured
  // ticks. The passes also come before the allocation count is read, so storage that grows while
  // filling is not charged to the loop.
  for (int i = 0; i < 4; ++i)
    for (auto& e : set.emitters) tp::update_emitter(e, set.definitions, set.random_state, 500.0f);
  for (auto& e : set.emitters) e.rate = 2.0f;
  const auto before = kvq_testkit::allocation_count();
  std::size_t live = 0;
  for (auto _ : state) {
    for (auto& e : set.emitters) tp::update_emitter(e, set.definitions, set.random_state, 500.0f);
    // Reset on each pass, so the counter reports the last tick's total and not a sum over
    // iterations. With every emitter at its count of 64 that is 200 * 64 = 12,800.
    live = 0;
    for (const auto& e : set.emitters) live += e.particles.size();
    benchmark::DoNotOptimize(live);
  }
  // This is the total over all iterations, not an average, so a single stray allocation still
  // shows as 1.
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
  state.counters["particles"] = static_cast<double>(live);
}
BENCHMARK(BM_UpdateEmitters200x64)->Unit(benchmark::kMicrosecond);

void BM_CarEffectsDrive16(benchmark::State& state) {
  ce::CarEffects fx;
  fx.definitions = {busy("SMRT"), busy("CSPK"), busy("WTSP"), busy("RDDT"), busy("RDGR"), busy("RDSN")};
  fx.scale = 256;
  std::vector<ce::CarContactSnapshot> cars(16);
  for (std::size_t i = 0; i < cars.size(); ++i) {
    auto& c = cars[i];
    // The first value differs between the four wheels of a car and wraps at 16: car 14 gets 14,
    // 15, 0 and 1. Across the cars each value from 0 to 15 turns up four times.
    for (std::size_t w = 0; w < 4; ++w) {
      c.wheels[w] = {static_cast<std::uint32_t>((i + w) % 16), 0.6f, {static_cast<float>(i), 0.0f, 0.0f}};
    }
    c.position = {static_cast<float>(i), 0.5f, 0.0f};
    c.velocity = {0.0f, 0.0f, 20.0f};
    c.forward = {0.0f, 0.0f, 1.0f};
    c.forward_speed = 20.0f;
  }
  // One untimed drive per car comes before the count is read, so what a car's first drive sets up
  // stays out of the figure.
  for (std::size_t i = 0; i < cars.size(); ++i) ce::car_effects_drive(fx, i, cars[i], {}, false, true);
  const auto before = kvq_testkit::allocation_count();
  bool wet = false;
  for (auto _ : state) {
    for (std::size_t i = 0; i < cars.size(); ++i) ce::car_effects_drive(fx, i, cars[i], {}, wet, true);
    // Flipping the flag after each pass over the cars makes the reported time an average of both
    // settings, starting with false.
    wet = !wet;
    benchmark::DoNotOptimize(fx.slots.data());
  }
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
}
BENCHMARK(BM_CarEffectsDrive16)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
