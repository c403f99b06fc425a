// The frame's race camera build in a chase view with a feed record and a
// track under it. Goal: at most 5 us a build; it runs every tick and frame,
// and after the first build it allocates nothing (with the wall test too).
#include <benchmark/benchmark.h>

#include "kvq_physics/track_tree.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace cam = open_driftmoor::app::camera;

void BM_build_camera_chase(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  app.race.view_codes = {cam::TailCam1};
  app.race.track.emplace();
  app.race.track->slices.resize(64);
  for (std::size_t i = 0; i < 64; ++i) {
    auto& s = app.race.track->slices[i];
    s.position = {0.0f, 0.1f * static_cast<float>(i), 4.0f * static_cast<float>(i)};
    s.forward = {0.0f, 0.0f, 1.0f};
    s.up = {0.0f, 1.0f, 0.0f};
  }
  const kvq_game::enhanced::EnvSwitches switches;
  float z = 0.0f;
  const auto step = [&] {
    app.race.race_tick += 1;
    cam::CameraFeedRecord r;
    r.tick = app.race.race_tick;
    r.slice = 10;
    r.position = {0.0f, 0.0f, z};
    r.local_velocity = {0.0f, 0.0f, 30.0f};
    app.race.camera_context.feed.push_back(r);
    z += 0.5f;
    return cam::build_camera(app, r.position, {}, false, false, 0.5f, switches);
  };
  step();  // warm-up
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(step());
    allocs += kvq_testkit::allocation_count() - a;
  }
  state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_build_camera_chase);

// The same chase behind a row of 200 walls filed in the track tree: the wall
// test runs on every build, crossing one of them.
void BM_build_camera_chase_walls(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  app.race.view_codes = {cam::TailCam0};
  auto& world = app.race.track_world.emplace();
  std::vector<kvq_physics::quadtree::TreeItem> items;
  for (std::uint64_t i = 0; i < 200; ++i) {
    kvq_physics::walls::WallSegment w;
    const float x = -500.0f + 5.0f * static_cast<float>(i);
    w.start = {x, -1.5f};
    w.end = {x + 5.0f, -1.5f};
    w.low = -1.0f;
    w.high = 3.0f;
    world.wall_grid.segments.push_back(w);
    items.push_back({kvq_physics::quadtree::kWallItem, i});
  }
  world.track_tree = *kvq_physics::track_tree::build_track_tree({}, {}, world.wall_grid.segments, items);
  const kvq_game::enhanced::EnvSwitches switches;
  const auto step = [&] {
    app.race.race_tick += 1;
    return cam::build_camera(app, {}, {}, false, false, 0.5f, switches);
  };
  step();  // warm-up
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(step());
    allocs += kvq_testkit::allocation_count() - a;
  }
  state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_build_camera_chase_walls);

}  // namespace

BENCHMARK_MAIN();
