// The race scene's small services. Goals: collision_weights for 16 race
// cars with a 7-entry heavy list at most 100 ns a tick with no allocation
// (the list's storage kept, as the collision pass keeps it); the six 64 x 64
// faces of the front-end room's cube from studio_light within 2 ms, shown
// beside room_car_draw_items for a 40-part car with its shadow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/fe_room.hpp"
#include "open_driftmoor/app/simulate/collision_weights.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
namespace room = open_driftmoor::app::fe_room;
namespace cm = kvq_game::world::car_model;

void BM_collision_weights_16_cars(benchmark::State& state) {
  std::vector<open_driftmoor::app::race_start::race_state::OpponentCar> cars(16);
  for (std::size_t i = 0; i < cars.size(); i += 3) cars[i].tiny = true;
  const std::vector<std::uint64_t> heavy{1, 4, 6, 9, 11, 13, 15};
  std::vector<float> out;
  sim::collision_weights(cars, 0, 1, heavy, out);  // the list takes its storage
  // Counted over the whole run: the counter's own reads would cost as much
  // as the weights.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    out.clear();
    sim::collision_weights(cars, 0, 1, heavy, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
}
BENCHMARK(BM_collision_weights_16_cars);

// Face f's texel (i, j) direction: the face's axis plus its two across axes.
std::array<float, 3> texel_direction(int face, int i, int j, int size) {
  const float u = (2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(size)) - 1.0f;
  const float v = (2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(size)) - 1.0f;
  std::array<float, 3> d{};
  switch (face) {
    case 0: d = {1.0f, -v, -u}; break;
    case 1: d = {-1.0f, -v, u}; break;
    case 2: d = {u, 1.0f, v}; break;
    case 3: d = {u, -1.0f, -v}; break;
    case 4: d = {u, -v, 1.0f}; break;
    default: d = {-u, -v, -1.0f}; break;
  }
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / n, d[1] / n, d[2] / n};
}

void BM_room_cube_faces_64(benchmark::State& state) {
  constexpr int kSize = 64;
  std::vector<std::uint8_t> faces(6 * kSize * kSize * 4);
  for (auto _ : state) {
    std::size_t at = 0;
    for (int f = 0; f < 6; ++f) {
      for (int j = 0; j < kSize; ++j) {
        for (int i = 0; i < kSize; ++i) {
          const auto d = texel_direction(f, i, j, kSize);
          const auto c = room::studio_light(d[0], d[1], d[2]);
          for (const float x : c) faces[at++] = static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f);
          faces[at++] = 255;
        }
      }
    }
    benchmark::DoNotOptimize(faces.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_room_cube_faces_64)->Unit(benchmark::kMicrosecond);

void BM_room_car_draw_items_40_parts(benchmark::State& state) {
  constexpr cm::parts::Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  cm::CarModel model;
  for (std::uint32_t i = 0; i < 40; ++i) {
    model.body_draws.push_back({i + 1, 7, kIdentity});
    model.draw_tags.push_back({1, 0, 1, 0x10, cm::parts::kNoDropSlot});
  }
  const std::vector<cm::CarDrawPass> passes{{1, 1, 0x10}};
  const room::Transform t{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.0f, 6.0f, 1};
  const cm::CarDrawPose pose;
  const kvq_game::world::CarLighting lighting;
  std::size_t items = 0;
  bool mirrored = false;
  for (auto _ : state) {
    const auto list = room::room_car_draw_items(model, t, pose, passes, lighting, room::GroundShadow{3, 4, {1.9f, 0.05f, 4.4f}}, mirrored);
    items = list.size();
    mirrored = !mirrored;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_room_car_draw_items_40_parts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
