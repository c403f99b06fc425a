// Collision work of a race tick and of the track load. A tick of a 1000x
// re-simulation has about 15 us; the wall and prop hits of 16 cars plus the
// 120 car pairs should take at most 3 us of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"

namespace {

using namespace kvq_physics;
using vehicle::Vehicle;
namespace tk = kvq_testkit::physics;
namespace tp = kvq_testkit::props;

// The ring road with every triangle its own polygon: 50,000 of them.
std::vector<collision::CollisionTriangle> single_triangles() {
  auto tris = tk::ring_track();
  for (auto& t : tris) t.not_quads = 1;
  return tris;
}

struct Ring {
  collision::CollisionGrid grid = collision::build_collision_grid(single_triangles(), 20.0f);
  std::vector<track_tree::TreePolygon> polygons = track_tree::tree_polygons_from_grid(grid.triangles);
  tp::RingScene scene = tp::ring_scene();
  std::vector<quadtree::TreeItem> items =
      tp::all_items(polygons.size(), scene.knocks.size(), scene.walls.size());
  quadtree::TrackTree tree = track_tree::build_track_tree(polygons, scene.knocks, scene.walls, items).value();
};

const Ring& ring() {
  static const Ring r;
  return r;
}

Vehicle car_at(Vec3 p) { return vehicle::init_vehicle(p, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f); }

void BM_build_track_tree(benchmark::State& state) {
  const Ring& r = ring();
  for (auto _ : state) {
    auto tree = track_tree::build_track_tree(r.polygons, r.scene.knocks, r.scene.walls, r.items);
    benchmark::DoNotOptimize(tree);
  }
  state.counters["items"] = static_cast<double>(r.items.size());
}
BENCHMARK(BM_build_track_tree)->Unit(benchmark::kMillisecond);

void BM_fit_prop_box_500(benchmark::State& state) {
  std::vector<Vec3> pts;
  for (int i = 0; i < 500; ++i) {
    const double a = 0.7 + 6.283185307179586 * i / 500;
    pts.push_back({static_cast<float>(2.0 * std::cos(a)), static_cast<float>(i % 7), static_cast<float>(std::sin(a))});
  }
  for (auto _ : state) benchmark::DoNotOptimize(props::fit_prop_box(pts));
}
BENCHMARK(BM_fit_prop_box_500)->Unit(benchmark::kMicrosecond);

// 16 cars spread along the ring road at rest, their wall and prop hits and
// the 120 pair tests (all rejected: the cars are apart).
void BM_hits_16_cars_and_120_pairs(benchmark::State& state) {
  const Ring& r = ring();
  std::vector<props::KnockRecord> knocks = r.scene.knocks;
  std::vector<Vehicle> cars;
  for (int i = 0; i < 16; ++i) {
    const double a = 0.001 + 0.02 * i;
    const float y = 4.0f * static_cast<float>(std::sin(7.0 * a)) + 0.5f;
    cars.push_back(car_at({static_cast<float>(606.0 * std::cos(a)), y, static_cast<float>(606.0 * std::sin(a))}));
  }
  // Arg 0: the race's query over the collision grid, with the probes'
  // hints (the race hands the query on as it is); arg 1: a ring-shaped floor
  // at y = 0, to show the hits' own share; arg 2: the grid query without the
  // hints.
  // The query borrows its callable: each lives for the whole run.
  const auto hinted = [&r](Vec3 p, collision::GroundHint& hint) {
    return collision::grid_ground_height(r.grid, p, hint);
  };
  const auto ring_floor = [](Vec3 p, collision::GroundHint&) -> std::optional<float> {
    const float d2 = p.x * p.x + p.z * p.z;
    if (d2 < 600.0f * 600.0f || d2 > 612.0f * 612.0f) return std::nullopt;
    return 0.0f;
  };
  const auto plain = [&r](Vec3 p, collision::GroundHint&) -> std::optional<float> {
    const auto s = collision::grid_surface_at(r.grid, p);
    if (!s || (s->word & 0xF) == 0) return std::nullopt;
    return s->height;
  };
  const vehicle::world_hits::GroundQuery ground = state.range(0) == 0   ? vehicle::world_hits::GroundQuery(hinted)
                                                  : state.range(0) == 1 ? vehicle::world_hits::GroundQuery(ring_floor)
                                                                        : vehicle::world_hits::GroundQuery(plain);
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
        benchmark::DoNotOptimize(
            vehicle::car_hits::car_car_collision(cars[i], cars[i].collision_mass, cars[j], cars[j].collision_mass, action));
      }
    }
    ++tick;
  }
}
BENCHMARK(BM_hits_16_cars_and_120_pairs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The full walk (road, props and walls) over a 6 x 6 m square around each
// of 16 points along the ring road.
void BM_full_walk_16_squares(benchmark::State& state) {
  const Ring& r = ring();
  std::uint64_t items = 0;
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      const double a = 0.001 + 0.02 * i;
      const auto x = static_cast<float>(606.0 * std::cos(a)), z = static_cast<float>(606.0 * std::sin(a));
      quadtree::TreeWalker w = quadtree::start_walk(r.tree, {x - 3.0f, z - 3.0f, x + 3.0f, z + 3.0f});
      while (auto p = quadtree::walk_quadtree(w)) items += *p;
    }
  }
  benchmark::DoNotOptimize(items);
}
BENCHMARK(BM_full_walk_16_squares)->Unit(benchmark::kMicrosecond);

void BM_rejected_pair(benchmark::State& state) {
  Vehicle a = car_at({0, 0.5f, 0});
  Vehicle b = car_at({6, 0.5f, 0});
  for (auto _ : state) benchmark::DoNotOptimize(vehicle::car_hits::car_car_collision(a, 10, b, 10, nullptr));
}
BENCHMARK(BM_rejected_pair);

// Two cars overlapping deeply and at rest: five passes of 32 steps.
void BM_deep_overlap_pair(benchmark::State& state) {
  const Vehicle a0 = car_at({0, 0.5f, 0});
  const Vehicle b0 = car_at({0.2f, 0.5f, 0.1f});
  Vehicle a = a0, b = b0;
  for (auto _ : state) {
    a.position = a0.position;
    b.position = b0.position;
    a.velocity = b.velocity = {};
    benchmark::DoNotOptimize(vehicle::car_hits::car_car_collision(a, 10, b, 10, nullptr));
  }
}
BENCHMARK(BM_deep_overlap_pair);

// Awake props lying on a flat floor with the field of 16 cars; `near`
// props within reach of the cars, the rest far away.
void smackables(benchmark::State& state, int count, int near) {
  static const collision::CollisionGrid grid =
      collision::build_collision_grid(tk::flat_quads(20, 20, 20.0f, 0.0f, -200.0f, -200.0f), 20.0f);
  const auto pts = smackable::smackable_body_points(tp::post_with_wide_top());
  std::vector<smackable::Smackable> props;
  for (int i = 0; i < count; ++i) {
    const bool is_near = i < near;
    const Vec3 p = is_near ? Vec3{static_cast<float>(i % 10) * 4.0f - 18.0f, 0.05f, static_cast<float>(i / 10) * 6.0f + 3.0f}
                           : Vec3{static_cast<float>(i % 12) * 12.0f - 70.0f, 0.05f, 100.0f + static_cast<float>(i / 12) * 6.0f};
    props.push_back(smackable::smackable_vehicle(p, kIdentity, pts, 40.0f, 1, grid));
    props.back().phase = static_cast<std::uint64_t>(i);
    props.back().body.disturbed = true;
  }
  std::vector<Vehicle> cars;
  for (int i = 0; i < 16; ++i) cars.push_back(car_at({static_cast<float>(i % 8) * 5.0f - 18.0f, 0.5f, static_cast<float>(i / 8) * 9.0f - 8.0f}));
  std::vector<Vec3> positions;
  std::vector<smackable::CarEntry> entries;
  for (Vehicle& c : cars) {
    positions.push_back(c.position);
    entries.push_back({&c, c.collision_mass});
  }
  // The cars' far lists and the hits are kept across props, as the tick keeps them.
  smackable::FarLists far;
  std::vector<smackable::HitEntry> hits;
  std::uint64_t t = 100;
  for (auto _ : state) {
    far.clear();
    for (const Vehicle& c : cars) far.push(vehicle::car_hits::box_reach(c), c.position);
    hits.clear();
    for (auto& s : props) s.resting = false;
    for (auto& s : props) smackable::track_smackable_ground(s, grid, positions);
    for (auto& s : props) {
      smackable::settle_smackable(s, positions);
      smackable::step_smackable(s, grid, t);
    }
    for (std::size_t i = 0; i < props.size(); ++i) {
      smackable::smackable_hits_cars(props[i], entries, far, nullptr, hits);
      benchmark::DoNotOptimize(hits.data());
      if (props[i].resting) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (props[j].resting) continue;
        vehicle::car_hits::car_car_collision(props[i].body, props[i].body.collision_mass, props[j].body,
                                             props[j].body.collision_mass, nullptr);
      }
    }
    ++t;
  }
}

void BM_smackables_20_awake_near_the_field(benchmark::State& state) { smackables(state, 20, 20); }
BENCHMARK(BM_smackables_20_awake_near_the_field)->Unit(benchmark::kMicrosecond);

void BM_smackables_125_awake(benchmark::State& state) { smackables(state, 125, 20); }
BENCHMARK(BM_smackables_125_awake)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
