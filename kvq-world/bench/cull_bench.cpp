/*
 * Times collect_visible_objects over a synthetic scene and reports an error if the timed loop
 * allocates at all. make_scene scatters props, instances and walls around a five-lobed loop,
 * builds a tree over the prop positions and then derives the cells and instance records from it,
 * so its steps must keep their order. view_at places a camera on the same loop. The benchmark runs
 * three such views a frame into three lists kept between frames; one untimed frame grows them
 * first.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_world/fitted_tree.hpp"
#include "kvq_world/world/cull.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace ft = kvq_game::fitted_tree;
namespace cull = kvq_game::world::cull;
namespace props = kvq_game::world::props;

// The fixed seed gives the same scene in each run, as long as the draws are made in the same
// order.
struct Lcg {
  std::uint32_t s = 777;
  float unit() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// A 4 km track: 3 000 props and 1 000 instances along a winding loop.
struct Scene {
  ft::FittedTree tree;
  std::vector<props::PropRecord> props;
  cull::PropCells cells;
  std::vector<std::int32_t> slots;
  std::vector<cull::CullInstance> instances;
  std::vector<cull::InstanceCullRecord> records;
  std::vector<cull::OccludingWall> walls;
};

// The radius runs from 1070 to 1930 around (2000, 2000), so x and z stay between 70 and 3930,
// inside the 0 to 4000 box given to the tree.
std::array<float, 2> on_loop(Lcg& rng) {
  const float a = 6.2831855f * rng.unit();
  const float r = 1500.0f + 400.0f * std::sin(5 * a) + 60.0f * (rng.unit() - 0.5f);
  return {2000.0f + r * std::cos(a), 2000.0f + r * std::sin(a)};
}

Scene make_scene() {
  Scene s;
  Lcg rng;
  std::vector<ft::PointXZ> pts;
  for (int i = 0; i < 3000; ++i) {
    props::PropRecord p;
    p.name = "prop";
    p.kind = static_cast<std::uint32_t>(i % 4);
    const auto c = on_loop(rng);
    const float r = 1.0f + 15.0f * rng.unit();
    p.sphere = {c[0], 5.0f, c[1], r};
    p.box_min = {c[0] - r, 0, c[1] - r};
    p.box_max = {c[0] + r, 10, c[1] + r};
    p.draw_distance = 600;
    p.lod_levels = {{100}, {300}, {700}};
    s.props.push_back(p);
    pts.push_back(c);
    s.slots.push_back(i);
  }
  s.tree = ft::build_fitted_tree({0, -10, 0}, {4000, 200, 4000}, pts);
  s.cells = cull::prop_cull_cells(s.tree, s.props);
  for (int i = 0; i < 1000; ++i) {
    cull::CullInstance inst;
    inst.placed = true;
    const auto c = on_loop(rng);
    inst.sphere = {c[0], 3.0f, c[1], 2.0f + 10.0f * rng.unit()};
    inst.lod_levels = {{150}, {500}};
    s.instances.push_back(inst);
  }
  // The first number after the prop slots 0 to 2999.
  std::int32_t next = 3000;
  s.records = cull::instance_cull_records(s.tree, s.instances, s.slots, next);
  for (int i = 0; i < 16; ++i) {
    const auto c = on_loop(rng);
    s.walls.push_back({c[0], c[1], 30.0f * (rng.unit() - 0.5f), 30.0f * (rng.unit() - 0.5f),
                       static_cast<std::uint8_t>(i & 1)});
  }
  return s;
}

// The eye sits on the loop's middle line, without the random spread of on_loop; back is 1 or -1
// and only turns the view round.
cull::PatchView view_at(const Scene& s, float angle, float back) {
  cull::PatchView v;
  const float r = 1500.0f + 400.0f * std::sin(5 * angle);
  auto& f = v.frustum;
  f.eye = {2000.0f + r * std::cos(angle), 2.0f, 2000.0f + r * std::sin(angle)};
  // Along the loop (or back along it for the mirror).
  const float fx = -std::sin(angle) * back, fz = std::cos(angle) * back;
  f.forward = {fx, 0, fz};
  // Forward turned by a quarter in the ground plane; with up along y, the three axes stay
  // perpendicular and of unit length for either sign of back.
  f.right = {-fz, 0, fx};
  f.up = {0, 1, 0};
  f.slope_x = 0.9f;
  f.slope_y = 0.6f;
  f.near = 0.5f;
  f.max_distance = 700;
  f.far_scale = 1;
  v.wedge_slope = 0.9f;
  v.lod_scale = 1;
  v.walls = s.walls;
  return v;
}

// One iteration is one frame of three views: the race camera, the mirror
// and the scene preparation.
void BM_CollectVisibleObjects(benchmark::State& state) {
  const Scene s = make_scene();
  const std::array<cull::PatchView, 3> views{view_at(s, 0.3f, 1), view_at(s, 0.3f, -1),
                                             view_at(s, 2.0f, 1)};
  std::array<std::vector<cull::VisibleObject>, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {  // the first frame sizes the lists
    cull::collect_visible_objects(s.props, s.cells.cells, s.slots, s.instances, s.records,
                                  views[k], out[k]);
  }
  const std::uint64_t before = kvq_testkit::allocation_count();
  std::uint64_t visible = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      cull::collect_visible_objects(s.props, s.cells.cells, s.slots, s.instances, s.records,
                                    views[k], out[k]);
      // Uses a result of each view, so that the compiler can't drop the work.
      visible += out[k].empty() ? 0 : out[k][0].visible;
    }
    benchmark::DoNotOptimize(visible);
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the per-view walk allocated");
  std::uint64_t shown = 0;
  // Reads what the last timed frame left in the first view's list.
  for (const auto& o : out[0]) shown += o.visible;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["visible_view0"] = static_cast<double>(shown);
  // Three views an iteration, inverted: time / (3 x iterations), the time of one view.
  state.counters["per_view"] = benchmark::Counter(
      3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectVisibleObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
