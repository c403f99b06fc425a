// The track world's per-frame queries: the three car lighting queries for
// 20 cars on a fake grid, and the prop animation over 500 parts and props.

#include <benchmark/benchmark.h>

#include <memory>

#include "kvq_world/world.hpp"
#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/prop_animation.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace kw = kvq_game::world;
namespace col = kvq_physics::collision;

// A 400 x 400 ground of 20-unit quads with a roof over every fourth one.
std::unique_ptr<kw::TrackWorld> lit_world() {
  auto w = std::make_unique<kw::TrackWorld>();
  std::vector<col::CollisionTriangle> tris;
  // Cells -10 to 9 of 20 units cover -200 to 200 in both directions.
  for (int ix = -10; ix < 10; ++ix) {
    for (int iz = -10; iz < 10; ++iz) {
      const float x = ix * 20.0f, z = iz * 20.0f;
      for (const float y : {0.0f, 8.0f}) {
        // The remainder of a negative sum may be negative, but only zero matters here: cell (-3,
        // -1) sums to -4 and gets a roof, (-3, 0) does not. That makes 100 roofs over 400 ground
        // quads, 1000 triangles in all.
        if (y > 0 && (ix + iz) % 4 != 0) continue;
        col::CollisionTriangle a;
        a.p0 = {x, y, z};
        a.p1 = {x + 20, y, z};
        a.p2 = {x + 20, y, z + 20};
        a.material = y > 0 ? 0xC000 : 1;
        a.light = {{{200, 180, 160, 255}, {200, 180, 160, 255}, {200, 180, 160, 255}}};
        // The copy keeps the first corner, height, material and light; only the other two corners
        // change, so the two triangles share the quad's diagonal.
        col::CollisionTriangle b = a;
        b.p1 = {x + 20, y, z + 20};
        b.p2 = {x, y, z + 20};
        tris.push_back(a);
        tris.push_back(b);
      }
    }
  }
  w->collision_grid = col::build_collision_grid(std::move(tris), 20.0f);
  kw::lights::LightZone zone;
  zone.open = {1, 2, 3};
  zone.covered = {4, 5, 6};
  zone.last_slice = 1000;
  w->header_items = {zone};
  w->object_textures = {{1, 10}, {2, 11}, {4, 12}};
  w->lighting = {{1, 1, 1}, {0.8f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, {1, 1, 1}};
  return w;
}

void BM_CarLightingQueries(benchmark::State& state) {
  const auto world = lit_world();
  kvq_game::race::TrackSlice slice{};
  slice.forward = {0, 0, 1};
  slice.right = {1, 0, 0};
  std::array<std::array<float, 3>, 20> cars;
  // Spreads the cars along a diagonal, from (-90, -120) to about (87, 140), all on the ground and
  // below the roof height of 8. Car 3, at about (-62, -79), has a roof above it and car 0 has
  // none, so both cases are measured.
  for (std::size_t i = 0; i < cars.size(); ++i) cars[i] = {static_cast<float>(i) * 9.3f - 90, 0.5f, 13.7f * i - 120};
  // Read once the world and cars are built, so only the queries are counted, 60 per pass.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t i = 0; i < cars.size(); ++i) {
      benchmark::DoNotOptimize(kw::car_light_zone(*world, cars[i], static_cast<std::uint32_t>(i), slice));
      benchmark::DoNotOptimize(kw::car_lighting_at(*world, cars[i]));
      benchmark::DoNotOptimize(kw::is_under_cover(*world, cars[i]));
    }
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a lighting query allocated");
}
BENCHMARK(BM_CarLightingQueries)->Unit(benchmark::kMicrosecond);

void BM_AnimateWorldProps(benchmark::State& state) {
  auto world = std::make_unique<kw::TrackWorld>();
  std::vector<kw::anim::AnimKey> track(10);
  for (std::size_t k = 0; k < track.size(); ++k) track[k].translation = {static_cast<float>(k), 0, 0};
  // All 250 props point to this one read-only key list, while the parts are given track itself.
  auto shared = std::make_shared<const std::vector<kw::anim::AnimKey>>(track);
  world->prop_items.resize(250);
  world->draw_groups.resize(250);
  world->cull_groups.resize(250);
  // The same i is the index in the parts, props, links, draw groups and cull groups, so these
  // lists must keep equal lengths and order.
  for (std::uint64_t i = 0; i < 250; ++i) {
    world->animated_parts.push_back({kw::anim::kIdentity, i, track, 0.1f, 1});
    world->animated_props.push_back({kw::records::kIdentityRows, i, shared, 0.1f, 1});
    world->animated_prop_links.push_back({1, i, i, {0, 1, 0, 2}});
    // Each group gets one list with one item, so the animation has an entry to write to for every
    // link.
    world->draw_groups[i].resize(1);
    world->draw_groups[i][0].items.resize(1);
    world->cull_groups[i].name = "prop";
  }
  int refiles = 0;
  // Stands in for the real re-filing and only counts its calls, so the time shown is that of the
  // animation without the tree work.
  const kw::prop_animation::RefileFn refile = [&refiles](kw::TrackWorld&) { ++refiles; };
  float t = 0;
  std::uint64_t frame = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    t += 1.0f / 60;
    // The counter rises before the test, so the flag is false for frames 1 to 7 and true at 8, 16
    // and so on.
    kw::prop_animation::animate_world_props(*world, t, ++frame % 8 == 0, refile);
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  // The count spans the whole loop, so a single allocation in any frame fails the run.
  if (allocations != 0) state.SkipWithError("the prop animation allocated");
}
BENCHMARK(BM_AnimateWorldProps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
