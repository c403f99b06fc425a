// The per-frame car work against the 2 ms CPU side of a frame: draw lists,
// unchanged and one-zone damage updates, unchanged morph poses.

#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_world/world/car_model/damage.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "kvq_world/world/car_model/morph.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace cm = kvq_game::world::car_model;
namespace front_ns = kvq_renderer::front;

// 120 parts over four levels; the level-1 parts split over the three
// classes the passes take; four wheels and a few posed kinds.
cm::CarModel bench_car() {
  cm::CarModel m;
  const cm::parts::Matrix id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::uint8_t classes[3] = {0x10, 0x40, 0x80};
  for (std::uint32_t i = 0; i < 120; ++i) {
    m.body_draws.push_back({i, i % 7, id});
    // Level and class must not move together: the 30 level-1 parts are i = 0, 4, 8 and so on, and
    // (i / 4) % 3 then gives each class to ten of them.
    m.draw_tags.push_back({1, 0, static_cast<std::uint8_t>(1 + i % 4), classes[(i / 4) % 3], cm::parts::kNoDropSlot});
    m.draw_kinds.push_back(i % 10 == 0 ? 5 : i % 10 == 1 ? 6 : i % 10 == 2 ? 18 : i % 10 == 3 ? 17 : 0);
    // 37 shares no factor with 50, so 50 parts in a row get the values -1 to 48 once each, out of
    // order; parts i and i + 50 tie.
    m.draw_order.push_back(static_cast<std::int32_t>((i * 37) % 50) - 1);
  }
  for (std::uint8_t w = 0; w < 4; ++w) {
    cm::parts::WheelPart wheel;
    wheel.draws.push_back({200u + w, 1, id});
    wheel.steered = w < 2 ? 1 : 0;
    wheel.side = w % 2;
    wheel.opaque_gate = 1;
    wheel.level = 1;
    wheel.class_bits = 0x10;
    wheel.drop_slot = w;
    wheel.order = w;
    m.wheels.push_back(wheel);
  }
  m.angle_a[6] = 0.1f;
  m.angle_a[17] = 0.05f;
  for (std::uint32_t k = 0; k < 7; ++k) m.material_lights[k] = {1.0f, 0.5f, k % 4};
  return m;
}

void BM_CarModelDrawList(benchmark::State& state) {
  std::vector<cm::CarModel> cars(20, bench_car());
  const auto passes = cm::car_detail_steps(0, 3, false);
  cm::CarDrawPose pose;
  pose.steer = {0.05f, 0.05f};
  pose.wheel_spin = {0.1f, 0.2f, 0.3f, 0.4f};
  kvq_game::world::CarLighting light;
  light.values.fill(0.5f);
  benchmark::DoNotOptimize(cm::car_model_draw_list(cars[0], pose, passes, light));  // the scratch grows once
  std::uint64_t calls = 0;
  std::size_t items = 0;
  // Read after the warming call, so that only the loop's allocations count.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    for (const auto& car : cars) {
      auto list = cm::car_model_draw_list(car, pose, passes, light);
      items = list.size();
      benchmark::DoNotOptimize(list.data());
      ++calls;
    }
  }
  const double per_call = static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(calls);
  state.counters["allocations_per_call"] = per_call;
  state.counters["items_per_car"] = static_cast<double>(items);
  // Calls divided by time, then inverted: the seconds one call takes, whatever the number of cars.
  state.counters["per_car_ns"] = benchmark::Counter(static_cast<double>(calls),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The limit holds for the mean over all calls, not for each single call.
  if (per_call > 1.0) state.SkipWithError("more than one allocation per draw list");
}
BENCHMARK(BM_CarModelDrawList)->Unit(benchmark::kMicrosecond);

// A car with four damage meshes of 200 vertices (zones 0 to 3), no pages.
struct DamageCar {
  // Declared before the model so that it exists when the constructor creates meshes in it, and is
  // destroyed after the model.
  front_ns::RendererFront front = front_ns::new_headless_front(8, 8);
  cm::CarModel model;
  DamageCar() {
    for (std::uint8_t z = 0; z < 4; ++z) {
      cm::parts::DamageMesh d;
      d.vertices.resize(200);
      d.damage_directions.assign(200, {0.01f, 0.02f, 0.03f});
      d.zones.assign(200, z);
      // The upload reads the vertices as raw bytes, so a vertex must be kVertexBytes long, and d
      // may be moved into the model only afterwards.
      d.mesh = front_ns::create_resource(
          front, {{reinterpret_cast<const std::uint8_t*>(d.vertices.data()), 200 * front_ns::kVertexBytes}, {}});
      model.damage_meshes.push_back(std::move(d));
    }
    model.refined_damage_meshes.resize(4);
  }
};

void BM_DamageUnchanged(benchmark::State& state) {
  DamageCar car;
  std::array<float, 10> damage{};
  damage[2] = 30;
  // The first call brings the meshes to this damage; the loop then repeats the same arguments and
  // times the case where nothing changed.
  cm::update_car_damage_mesh(car.model, car.front, damage, false, 1);
  for (auto _ : state) {
    cm::update_car_damage_mesh(car.model, car.front, damage, false, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DamageUnchanged);

void BM_DamageOneZoneChange(benchmark::State& state) {
  DamageCar car;
  std::array<float, 10> damage{};
  float v = 0;
  for (auto _ : state) {
    // Goes 20, 21, 20 and so on, so no call repeats the damage of the one before it.
    v = v == 20 ? 21 : 20;
    damage[2] = v;
    cm::update_car_damage_mesh(car.model, car.front, damage, false, 1);
    benchmark::ClobberMemory();
  }
  // A constant, not a measurement: the size of the one mesh whose vertices all lie in zone 2.
  state.counters["rebuilt_vertices"] = 200;
}
BENCHMARK(BM_DamageOneZoneChange);

void BM_MorphUnchanged(benchmark::State& state) {
  front_ns::RendererFront front = front_ns::new_headless_front(8, 8);
  cm::CarModel model;
  cm::parts::MorphSet s;
  s.vertices.resize(200);
  s.positions.assign(4, std::vector<cm::parts::Vec3>(200));
  model.morph_sets[2].push_back(s);
  // Sets the pose once before timing, so each timed call asks for the pose already applied.
  cm::morph::apply_car_morph(model, front, 2, 1, 2, 0.25f);
  for (auto _ : state) {
    cm::morph::apply_car_morph(model, front, 2, 1, 2, 0.25f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MorphUnchanged);

}  // namespace

BENCHMARK_MAIN();
