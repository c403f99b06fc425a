// The contact phases (21 to 24) and the skid marks (30) over the full field
// (player, 7 opponents, 4 cops, 4 traffic cars, 50 smackables), even ticks,
// every operator new counted after a warm-up tick, beside the peer: the
// physics calls alone for 16 cars, their wall and prop hits and 120 pair
// tests (kvq-physics/bench BM_hits_16_cars_and_120_pairs, copied here so
// both run in one program and one run). Goal: the phases take at most
// 1.5 us an even tick on top of the peer, with no allocation. The tick's own
// share is phases - peer; ratio = phases / peer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
using namespace kvq_physics;
using vehicle::Vehicle;

void contact_phases(open_driftmoor::app::state::AppState& app, sim::TickContext& ctx) {
  sim::collision_pass(app, ctx);
  sim::cop_traffic_contacts(app, ctx);
  sim::smackable_contacts(app, ctx);
  sim::contact_effects(app, ctx);
  sim::skid_marks(app, ctx);
  app.race.race_tick += 2;
}

void BM_contact_phases_full_field(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  sim::TickContext ctx;
  ctx.special_fx_unset = true;
  contact_phases(app, ctx);  // the lists take their storage
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    contact_phases(app, ctx);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.race.contacts.impact_level);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["pair_tests"] = static_cast<double>(app.race.contacts.pair_tests);
}
BENCHMARK(BM_contact_phases_full_field)->Unit(benchmark::kMicrosecond);

// ---- the peer, as kvq-physics/bench/hits_bench.cpp has it ----
std::vector<collision::CollisionTriangle> single_triangles() {
  auto tris = kvq_testkit::physics::ring_track();
  for (auto& t : tris) t.not_quads = 1;
  return tris;
}

struct Ring {
  collision::CollisionGrid grid = collision::build_collision_grid(single_triangles(), 20.0f);
  std::vector<track_tree::TreePolygon> polygons = track_tree::tree_polygons_from_grid(grid.triangles);
  kvq_testkit::props::RingScene scene = kvq_testkit::props::ring_scene();
  std::vector<quadtree::TreeItem> items =
      kvq_testkit::props::all_items(polygons.size(), scene.knocks.size(), scene.walls.size());
  quadtree::TrackTree tree = track_tree::build_track_tree(polygons, scene.knocks, scene.walls, items).value();
};

const Ring& ring() {
  static const Ring r;
  return r;
}

void BM_hits_16_cars_and_120_pairs(benchmark::State& state) {
  const Ring& r = ring();
  std::vector<props::KnockRecord> knocks = r.scene.knocks;
  std::vector<Vehicle> cars;
  for (int i = 0; i < 16; ++i) {
    const double a = 0.001 + 0.02 * i;
    const float y = 4.0f * static_cast<float>(std::sin(7.0 * a)) + 0.5f;
    cars.push_back(vehicle::init_vehicle(
        {static_cast<float>(606.0 * std::cos(a)), y, static_cast<float>(606.0 * std::sin(a))}, kIdentity, 2.6f,
        1280.0f, 0.8f, 0.35f));
  }
  const auto ground_height = [&r](Vec3 p, collision::GroundHint& hint) -> std::optional<float> {
    return collision::grid_ground_height(r.grid, p, hint);
  };
  const vehicle::world_hits::GroundQuery ground = ground_height;
  const vehicle::car_hits::BodyAction action = [&](Vehicle& v) {
    vehicle::world_hits::car_wall_hits(v, r.scene.walls, r.tree, ground);
  };
  std::uint32_t tick = 0;
  for (auto _ : state) {
    for (Vehicle& c : cars) {
      benchmark::DoNotOptimize(vehicle::world_hits::car_wall_hits(c, r.scene.walls, r.tree, ground));
      benchmark::DoNotOptimize(vehicle::world_hits::car_world_hits(c, knocks, r.tree, tick));
    }
    for (std::size_t i = 0; i < cars.size(); ++i) {
      for (std::size_t j = i + 1; j < cars.size(); ++j) {
        benchmark::DoNotOptimize(vehicle::car_hits::car_car_collision(cars[i], cars[i].collision_mass, cars[j],
                                                                      cars[j].collision_mass, action));
      }
    }
    ++tick;
  }
}
BENCHMARK(BM_hits_16_cars_and_120_pairs)->Unit(benchmark::kMicrosecond);
// ---- end of the peer ----

}  // namespace

BENCHMARK_MAIN();
