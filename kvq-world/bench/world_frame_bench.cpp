#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_world/world/cull.hpp"
#include "kvq_world/world/frame_services.hpp"
#include "kvq_world/world/instance_queries.hpp"
#include "kvq_world/world/prop_instances.hpp"
#include "kvq_physics/ff.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/track_world.hpp"

// One race frame's world work on a synthetic full track, in the frame's
// order, with the main view, the rear-view mirror and a scene preparation
// view; moved props are re-filed every eighth frame.
namespace {

namespace world = kvq_game::world;
namespace tw = kvq_testkit::track_world;
using world::cull::CullResult;
using world::cull::CullScratch;
using world::cull::WorldDrawLists;
using world::cull::WorldView;

struct ViewState {
  WorldView view;
  std::vector<CullResult> results;
  CullScratch scratch;
  WorldDrawLists lists;
};

struct Frame {
  world::TrackWorld w = tw::full_track();
  ViewState main, mirror, prep;
  std::vector<world::records::DrawItem> off_view;
  std::uint32_t tick = 0;
  std::uint64_t frame = 0;

  Frame() {
    // A 70-degree main view and a 50-degree mirror, both along the track,
    // and a scene preparation view from elsewhere on it.
    main.view = tw::ahead_view({640, 2, 0}, 600, 0.7f);
    mirror.view = tw::ahead_view({640, 2, 0}, 300, 0.47f);
    for (auto* v : {&mirror.view.cone.direction, &mirror.view.patch.frustum.forward}) (*v)[2] = -1;
    mirror.view.patch.frustum.right[0] = 1;
    mirror.view.cone.axis_a[0] = 1;
    prep.view = tw::ahead_view({-640, 30, 0}, 600, 0.7f);
    // Ten knocked groups fly looping parts, so they keep running.
    for (std::uint64_t j = 0; j < 10; ++j) {
      for (auto& part : w.animated_groups[j * 10].parts) part.shape_flags = 1;
      tw::knock(w, j * 10, 0, {8, 0, 3});
    }
  }

  void view_pass(ViewState& v) {
    world::cull::evaluate_world_cull(w, v.view, v.results, v.scratch);
    world::cull::world_draw_list(w, v.results, v.view.patch.frustum.eye, v.lists);
  }

  void world_updates() {
    ++frame;
    tick += 2;
    // Smackables at their physics transforms (they drift a little).
    const float drift = 0.001f * static_cast<float>(frame % 64);
    for (const auto& p : w.placements) {
      world::records::RowMatrix t = tw::translation(p.position[0] + drift, p.position[1], p.position[2]);
      world::prop_instances::place_world_instance(w, p.kind, p.id, t);
    }
    world::prop_instances::trace_smackable_parts_start(w);
    if (frame % 8 == 0) world::prop_instances::refile_props_in_tree(w);
    world::frame_services::animate_texture_scroll(w, tick * 2);
    world::prop_instances::update_prop_instances(w, tick);
    world::prop_instances::make_prop_spheres(w);
  }

  void main_view() {
    world::cull::evaluate_world_cull(w, main.view, main.results, main.scratch);
    world::prop_instances::trace_smackable_pushed_off(w, main.results);
    world::cull::world_draw_list(w, main.results, main.view.patch.frustum.eye, main.lists);
    off_view.clear();
    world::instance_queries::props_within_radius(w, main.results, main.view.patch.frustum.eye, 600, off_view);
  }

  void mirror_view() { view_pass(mirror); }
  void prep_view() { view_pass(prep); }

  void run() {
    world_updates();
    main_view();
    mirror_view();
    prep_view();
  }
};

template <class Step>
void measure(benchmark::State& state, Step step) {
  Frame f;
  for (int i = 0; i < 16; ++i) f.run();  // warm-up: lists and entries reach their sizes
  // Counted around the step only, so that the library's own allocations
  // between iterations do not count.
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    step(f);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("the frame's world work allocated after warm-up");
  state.counters["drawn"] = static_cast<double>(f.main.lists.plain_draws.size() + f.main.lists.distance_draws.size() +
                                                f.main.lists.sorted_draws.size());
  state.counters["off_view"] = static_cast<double>(f.off_view.size());
}

// The whole frame; its share of a 2 ms CPU frame is time / 2 ms.
void BM_RaceFrameWorld(benchmark::State& state) { measure(state, [](Frame& f) { f.run(); }); }
BENCHMARK(BM_RaceFrameWorld)->Unit(benchmark::kMicrosecond)->Iterations(800);

void BM_WorldUpdates(benchmark::State& state) { measure(state, [](Frame& f) { f.world_updates(); }); }
BENCHMARK(BM_WorldUpdates)->Unit(benchmark::kMicrosecond)->Iterations(800);

void BM_MainView(benchmark::State& state) { measure(state, [](Frame& f) { f.main_view(); }); }
BENCHMARK(BM_MainView)->Unit(benchmark::kMicrosecond);

void BM_MirrorView(benchmark::State& state) { measure(state, [](Frame& f) { f.mirror_view(); }); }
BENCHMARK(BM_MirrorView)->Unit(benchmark::kMicrosecond);

void BM_PrepView(benchmark::State& state) { measure(state, [](Frame& f) { f.prep_view(); }); }
BENCHMARK(BM_PrepView)->Unit(benchmark::kMicrosecond);

// 500 prop groups; arg 1 moves every one of them between calls.
void BM_RefileProps(benchmark::State& state) {
  world::TrackWorld w = tw::full_track({100, 500, 500, 0, 0, 0, 0});
  const bool move = state.range(0) != 0;
  world::prop_instances::refile_props_in_tree(w);
  float step = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    if (move) {
      step = step > 100 ? 0 : step + 7.5f;
      for (auto& item : w.prop_items) item.model[12] += step;
    }
    world::prop_instances::refile_props_in_tree(w);
    benchmark::ClobberMemory();
  }
  if (kvq_testkit::allocation_count() != before) state.SkipWithError("the re-filing allocated");
}
BENCHMARK(BM_RefileProps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both builders once per tick, as the race's force-feedback step calls them.
void BM_FfBuilders(benchmark::State& state) {
  namespace ff = kvq_physics::ff;
  ff::FfState s;
  s.device = true;
  ff::FfCarState car;
  car.rpm = 6200;
  const ff::FfLevels levels{100, 80, 70, 60, 50};
  std::int32_t t = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    car.speed = static_cast<float>(t % 97);
    car.airborne_count = static_cast<std::uint16_t>(t % 61 == 0 ? 1 : 0);
    benchmark::DoNotOptimize(ff::ff_state_effects(s, car, levels, false, 2 * t));
    benchmark::DoNotOptimize(ff::ff_contact_effects(s, 1, {0, 1, 0, 0, 2.5f}, levels, false, 2 * t + 1));
    ++t;
  }
  if (kvq_testkit::allocation_count() != before) state.SkipWithError("the force-feedback builders allocated");
}
BENCHMARK(BM_FfBuilders);

}  // namespace

BENCHMARK_MAIN();
