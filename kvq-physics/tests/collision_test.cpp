#include "kvq_physics/collision.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/log_capture.hpp"

using kvq_testkit::LogCapture;

namespace {

using namespace kvq_physics;
using namespace kvq_physics::collision;
namespace tk = kvq_testkit::physics;

TEST(CollisionGrid, EmptyGridReportsNothing) {
  const CollisionGrid g = build_collision_grid({}, 20.0f);
  EXPECT_EQ(g.nx, 1u);
  EXPECT_EQ(g.nz, 1u);
  EXPECT_EQ(g.min, Vec3{});
  EXPECT_EQ(g.max, Vec3{});
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(grid_triangle_at(g, {0, 0, 0}), 0u);
  EXPECT_FALSE(grid_surface_at(g, {0, 0, 0}));
  EXPECT_FALSE(grid_vertex_light_at(g, {0, 0, 0}));
  EXPECT_EQ(raycast_collision_grid(g, {0, 10, 0}, {0, -1, 0}, 200).hit, 0u);
  PatchTracker t;
  point_in_triangle(t, g, {0, 0, 0});
  EXPECT_FALSE(t.patch);
  EXPECT_FALSE(t.changed);
}

TEST(CollisionGrid, FilesEveryTriangleInTheCellsItOverlaps) {
  const auto tris = tk::ring_track();
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  ASSERT_EQ(g.triangles.size(), tris.size());
  EXPECT_EQ(g.nx * g.nz, g.cells.size());
  std::vector<std::size_t> listed(tris.size(), 0);
  for (std::size_t c = 0; c < g.cells.size(); ++c) {
    const auto& cell = g.cells[c];
    EXPECT_TRUE(std::is_sorted(cell.begin(), cell.end()));
    for (std::uint32_t i : cell) ++listed[i];
  }
  // A triangle sits in the cells of its x-z rectangle, at least one.
  for (std::size_t i = 0; i < tris.size(); i += 997) {
    const auto& t = tris[i];
    const auto cell_of = [&](float v, float lo, std::uint64_t n) {
      return std::min<std::uint64_t>(n - 1, static_cast<std::uint64_t>(std::floor((v - lo) / 20.0f)));
    };
    const auto x0 = cell_of(std::min({t.p0.x, t.p1.x, t.p2.x}), g.min.x, g.nx);
    const auto x1 = cell_of(std::max({t.p0.x, t.p1.x, t.p2.x}), g.min.x, g.nx);
    const auto z0 = cell_of(std::min({t.p0.z, t.p1.z, t.p2.z}), g.min.z, g.nz);
    const auto z1 = cell_of(std::max({t.p0.z, t.p1.z, t.p2.z}), g.min.z, g.nz);
    EXPECT_EQ(listed[i], (x1 - x0 + 1) * (z1 - z0 + 1)) << "triangle " << i;
  }
}

TEST(CollisionGrid, PointsBeyondTheTrackUseTheEdgeCell) {
  const CollisionGrid g = build_collision_grid(tk::flat_quads(2, 2, 20.0f), 20.0f);
  ASSERT_EQ(g.nx, 2u);
  EXPECT_NE(grid_triangle_at(g, {40.0f, 0, 40.0f}), 0u);  // on the far corner: inside
  EXPECT_EQ(grid_triangle_at(g, {41.0f, 0, 10.0f}), 0u);
  EXPECT_EQ(grid_triangle_at(g, {-5.0f, 0, -5.0f}), 0u);
  EXPECT_EQ(grid_triangle_at(g, {std::numeric_limits<float>::quiet_NaN(), 0, 1}), 0u);
}

TEST(CollisionGrid, BridgeChoosesTheNearerLevel) {
  const CollisionGrid g = build_collision_grid(tk::two_level_bridge(), 20.0f);
  const Vec3 on_deck{20.0f, 6.5f, 22.0f}, on_road{20.0f, 0.5f, 22.0f};
  EXPECT_FLOAT_EQ(grid_surface_at(g, on_deck)->height, 6.0f);
  EXPECT_FLOAT_EQ(grid_surface_at(g, on_road)->height, 0.0f);

  // A car on the lower road keeps it while it stays inside that triangle.
  PatchTracker t;
  point_in_triangle(t, g, on_road);
  ASSERT_TRUE(t.patch);
  EXPECT_TRUE(t.changed);
  EXPECT_EQ(t.patch->p0.y, 0.0f);
  point_in_triangle(t, g, {20.0f, 6.5f, 23.0f});
  EXPECT_FALSE(t.changed);
  EXPECT_EQ(t.patch->p0.y, 0.0f);
}

TEST(CollisionGrid, SharedEdgeTakesNearerCentroidThenLowerIndex) {
  const CollisionGrid g = build_collision_grid(tk::shared_edge(1.0f, 3.0f), 20.0f);
  const struct {
    float y;
    float height;
  } cases[] = {{2.0f, 1.0f}, {2.5f, 3.0f}, {1.5f, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(grid_surface_at(g, {5.0f, c.y, 5.0f})->height, c.height) << "y " << c.y;
  }
}

// The next value in [0, 1) of a 64-bit linear congruential sequence.
float next_unit(std::uint64_t& seed) {
  seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24);
}

// Random triangles over a 100 m square, overlapping, every third a sliver
// (the last corner a hair off the first edge); materials 1 to `materials`
// in turn. The seed is left where the triangles took it.
std::vector<CollisionTriangle> scattered_triangles(std::uint64_t& seed, int count, std::uint32_t materials) {
  const auto next = [&seed] { return next_unit(seed); };
  std::vector<CollisionTriangle> tris;
  for (int i = 0; i < count; ++i) {
    CollisionTriangle t;
    t.p0 = {next() * 100.0f, next() * 4.0f, next() * 100.0f};
    t.p1 = {t.p0.x + next() * 12.0f - 6.0f, next() * 4.0f, t.p0.z + next() * 12.0f - 6.0f};
    const float u = next() * 1.5f;
    const float off = i % 3 == 0 ? 1e-5f * next() : next() * 6.0f;
    t.p2 = {t.p0.x + (t.p1.x - t.p0.x) * u + off, next() * 4.0f, t.p0.z + (t.p1.z - t.p0.z) * u};
    t.material = 1 + static_cast<std::uint32_t>(i) % materials;
    tris.push_back(t);
  }
  return tris;
}

// The sub-cell index and search bounds choose what a scan of the whole cell
// chooses, slivers and points just outside a triangle included.
TEST(CollisionGrid, FineIndexChoosesWhatTheCellScanChooses) {
  std::uint64_t seed = 7;
  const std::vector<CollisionTriangle> tris = scattered_triangles(seed, 400, 1);
  const auto next = [&seed] { return next_unit(seed); };
  const CollisionGrid fine = build_collision_grid(tris, 20.0f);
  ASSERT_FALSE(fine.fine_start.empty());
  CollisionGrid plain = fine;
  plain.xz_bounds.clear();
  plain.fine_start.clear();
  plain.fine_block.clear();
  plain.fine_ground.clear();
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    Vec3 p{next() * 110.0f - 5.0f, next() * 4.0f, next() * 110.0f - 5.0f};
    if (i % 2 == 0) {
      // Near a corner of a triangle, a few float steps either side.
      const CollisionTriangle& t = tris[static_cast<std::size_t>(next() * 399.0f)];
      p.x = t.p1.x + (next() - 0.5f) * 1e-4f;
      p.z = t.p1.z + (next() - 0.5f) * 1e-4f;
    }
    // A vertical ray takes the fine index too.
    const RayHit down = raycast_collision_grid(fine, {p.x, 10.0f, p.z}, {0, -1, 0}, 20.0f);
    const RayHit scan = raycast_collision_grid(plain, {p.x, 10.0f, p.z}, {0, -1, 0}, 20.0f);
    ASSERT_EQ(down.hit, scan.hit) << p.x << " " << p.z;
    EXPECT_EQ(down.distance, scan.distance);
    EXPECT_EQ(down.normal, scan.normal);
    PatchTracker a, b;
    point_in_triangle(a, fine, p);
    point_in_triangle(b, plain, p);
    ASSERT_EQ(a.patch.has_value(), b.patch.has_value()) << p.x << " " << p.z;
    if (a.patch) {
      ++found;
      EXPECT_EQ(a.patch->p0, b.patch->p0);
      EXPECT_EQ(a.patch->p2, b.patch->p2);
    }
  }
  EXPECT_GT(found, 1000);
}


// A hinted query answers what the plain search answers, whatever the hint:
// none, the last answer at another point (stale), any triangle of the grid
// (those holding the point but losing to another included), one from
// another track, or past the end of the list.
TEST(CollisionGrid, GroundHintsGiveThePlainSearchsAnswers) {
  // A road of quads (shared edges), a bridge over a road, two triangles on
  // one edge, and scattered overlapping triangles and slivers.
  std::vector<CollisionTriangle> tris = tk::flat_quads(10, 10, 4.0f, 0.0f, 120.0f, 0.0f);
  for (auto t : tk::two_level_bridge()) {
    t.p0.x += 200.0f, t.p1.x += 200.0f, t.p2.x += 200.0f;
    tris.push_back(t);
  }
  for (auto t : tk::shared_edge(1.0f, 3.0f)) {
    t.p0.z -= 30.0f, t.p1.z -= 30.0f, t.p2.z -= 30.0f;
    tris.push_back(t);
  }
  std::uint64_t scatter_seed = 7;
  for (const auto& t : scattered_triangles(scatter_seed, 400, 5)) tris.push_back(t);
  for (const auto& t : tk::wall(5.0f)) tris.push_back(t);
  tris.push_back(tk::kind0_triangle(-2.0f));
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  std::uint64_t other_seed = 99;
  const CollisionGrid other = build_collision_grid(scattered_triangles(other_seed, 600, 5), 20.0f);
  ASSERT_EQ(g.hint_cores.size(), g.triangles.size());
  // The same grid without the slopes made at the build: heights from the corners.
  CollisionGrid bare = g;
  bare.plane_slopes.clear();

  std::uint64_t seed = 11;
  const auto next = [&seed] { return next_unit(seed); };
  const auto same = [](const std::optional<SurfaceAt>& a, const std::optional<SurfaceAt>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->word == b->word && std::bit_cast<std::uint32_t>(a->height) == std::bit_cast<std::uint32_t>(b->height)));
  };
  GroundHint stale, foreign;
  int found = 0;
  // Over the bridge's road and deck, and on the shared edge, at heights
  // either triangle wins: every hint there is tried.
  const Vec3 chosen[] = {{220.0f, 6.5f, 20.0f}, {220.0f, 0.5f, 20.0f}, {212.0f, 5.0f, 35.0f},
                         {5.0f, 2.0f, -25.0f},  {5.0f, 2.5f, -25.0f}, {5.0f, 1.5f, -25.0f}};
  for (int i = 0; i < 6000; ++i) {
    Vec3 p{next() * 250.0f - 5.0f, next() * 7.0f, next() * 110.0f - 35.0f};
    if (i < static_cast<int>(std::size(chosen))) {
      p = chosen[i];
    } else if (i % 2 == 0) {
      // A few float steps from a corner or an edge's middle.
      const CollisionTriangle& t = g.triangles[static_cast<std::size_t>(next() * (g.triangles.size() - 1))];
      const bool corner = i % 4 == 0;
      p.x = (corner ? t.p1.x : (t.p0.x + t.p1.x) * 0.5f) + (next() - 0.5f) * 1e-4f;
      p.z = (corner ? t.p1.z : (t.p0.z + t.p1.z) * 0.5f) + (next() - 0.5f) * 1e-4f;
    }
    GroundHint none;
    const auto plain = grid_surface_at(g, p);
    ASSERT_TRUE(same(grid_surface_at(bare, p), plain)) << p.x << " " << p.z;
    ASSERT_TRUE(same(grid_surface_at(g, p, none), plain)) << p.x << " " << p.z;
    const std::uint32_t answer = none.triangle;
    if (plain) ++found;
    for (GroundHint* h : {&stale, &foreign}) {
      ASSERT_TRUE(same(grid_surface_at(g, p, *h), plain)) << p.x << " " << p.z;
      EXPECT_EQ(h->triangle, answer);
    }
    // The same hint again: now the answer itself.
    GroundHint again = none;
    EXPECT_TRUE(same(grid_surface_at(g, p, again), plain));
    EXPECT_EQ(again.triangle, answer);
    (void)grid_surface_at(other, {p.z, p.y, p.x}, foreign);
    if (i % 20 == 0 || i < static_cast<int>(std::size(chosen))) {
      for (std::uint32_t k = 0; k < g.triangles.size() + 2; ++k) {
        GroundHint any{k};
        ASSERT_TRUE(same(grid_surface_at(g, p, any), plain)) << p.x << " " << p.z << " hint " << k;
        ASSERT_EQ(any.triangle, answer) << p.x << " " << p.z << " hint " << k;
        GroundHint h{k};
        const auto height = grid_ground_height(g, p, h);
        ASSERT_EQ(height.has_value(), plain && (plain->word & 0xFu) != 0);
        if (height) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(*height), std::bit_cast<std::uint32_t>(plain->height));
        }
      }
    }
  }
  EXPECT_GT(found, 2000);
}

// A road of quads, each triangle at a height of its own so that a wrong
// triangle shows; stacked: the part x < 18 again 5 m above (same corners in
// x-z), so that every edge on the part's border has three triangles;
// turned: mirrored in z, the windings reversed.
std::vector<CollisionTriangle> stepped_road(bool stacked, bool turned) {
  std::vector<CollisionTriangle> tris = tk::flat_quads(12, 12, 3.0f);
  for (std::size_t i = 0; i < tris.size(); ++i) {
    const float y = static_cast<float>(i % 17) * 0.01f;
    for (Vec3* v : {&tris[i].p0, &tris[i].p1, &tris[i].p2}) {
      v->y = y;
      if (turned) v->z = -v->z;
    }
  }
  if (stacked) {
    const std::size_t n = tris.size();
    for (std::size_t i = 0; i < n; ++i) {
      CollisionTriangle t = tris[i];
      if (std::max({t.p0.x, t.p1.x, t.p2.x}) > 18.0f) continue;
      t.p0.y += 5.0f, t.p1.y += 5.0f, t.p2.y += 5.0f;
      tris.push_back(t);
    }
  }
  return tris;
}

// Probes walking over the triangles' edges in small steps, their hints
// carried (the triangle across the edge tried first), answer what the plain
// search answers: a carried hint, one from 20 steps back, one from another
// track, a carried tracker, a tracker whose patch is dropped every step and
// one that stood on the other track in between.
TEST(CollisionGrid, HintsCarriedOverEdgesGiveThePlainSearchsAnswers) {
  const struct {
    const char* name;
    bool stacked, turned;
  } roads[] = {{"road", false, false}, {"stacked", true, false}, {"turned", false, true}, {"both", true, true}};
  std::uint64_t other_seed = 5;
  const CollisionGrid other = build_collision_grid(scattered_triangles(other_seed, 300, 3), 20.0f);
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    const CollisionGrid g = build_collision_grid(stepped_road(road.stacked, road.turned), 20.0f);
    ASSERT_EQ(g.hint_cores.size(), g.triangles.size());
    ASSERT_EQ(g.hint_across.size(), g.triangles.size());
    CollisionGrid bare = g;
    bare.hint_cores.clear();
    // Each link names another triangle holding the same edge, whose depth is a number.
    int links = 0;
    for (std::uint32_t i = 0; i < g.triangles.size(); ++i) {
      const CollisionTriangle& t = g.triangles[i];
      const Vec3 c[3] = {t.p0, t.p1, t.p2};
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t j = g.hint_across[i][k];
        if (j == kNoGroundHint) continue;
        ++links;
        ASSERT_LT(j, g.triangles.size());
        ASSERT_NE(j, i);
        EXPECT_FALSE(std::isnan(g.hint_cores[j].depth));
        const CollisionTriangle& u = g.triangles[j];
        int shared = 0;
        for (const Vec3& v : {u.p0, u.p1, u.p2}) {
          for (const Vec3& w : {c[k], c[(k + 1) % 3]}) shared += v.x == w.x && v.z == w.z;
        }
        EXPECT_EQ(shared, 2) << i << " edge " << k;
      }
    }
    // Without the stacked part every inner edge is linked both ways: 144
    // diagonals and 2 x 12 x 11 sides between quads.
    if (road.stacked) {
      EXPECT_GT(links, 300);
    } else {
      EXPECT_EQ(links, 2 * (144 + 264));
    }

    std::uint64_t seed = 21;
    const auto next = [&seed] { return next_unit(seed); };
    const float z_sign = road.turned ? -1.0f : 1.0f;
    int found = 0;
    for (int walk = 0; walk < 40; ++walk) {
      Vec3 p{next() * 40.0f - 2.0f, next() * 7.0f - 0.5f, z_sign * (next() * 40.0f - 2.0f)};
      const float angle = next() * 6.2831855f;
      // Every other walk crosses an edge's middle in steps of float size, ties of either triangle included.
      const float size = walk % 2 == 0 ? 0.29f : 2e-6f;
      const Vec3 step{size * std::cos(angle), 0.0f, size * std::sin(angle)};
      if (walk % 2 == 1) {
        const CollisionTriangle& t = g.triangles[static_cast<std::size_t>(next() * (g.triangles.size() - 1))];
        p = Vec3{(t.p0.x + t.p1.x) * 0.5f, t.p0.y + next() * 0.2f - 0.1f, (t.p0.z + t.p1.z) * 0.5f} - step * 40.0f;
      }
      GroundHint carried, foreign;
      std::vector<GroundHint> history;
      // Carried, dropped every step, visiting the other track.
      std::array<std::pair<PatchTracker, PatchTracker>, 3> trackers{};
      for (int i = 0; i < 80; ++i, p = p + step) {
        const auto plain = grid_surface_at(g, p);
        GroundHint stale = history.size() >= 20 ? history[history.size() - 20] : GroundHint{};
        (void)grid_surface_at(other, {p.z, p.y, p.x}, foreign);
        for (GroundHint* h : {&carried, &stale, &foreign}) {
          const auto hinted = grid_surface_at(g, p, *h);
          ASSERT_EQ(hinted.has_value(), plain.has_value()) << walk << " " << i;
          if (!plain) continue;
          EXPECT_EQ(hinted->word, plain->word);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(hinted->height), std::bit_cast<std::uint32_t>(plain->height))
              << walk << " " << i;
        }
        history.push_back(carried);
        // Each tracker beside one on the grid without hint cores, which searches every time.
        for (auto& [t, r] : trackers) {
          if (&t == &trackers[2].first) {
            for (PatchTracker* v : {&t, &r}) {
              point_in_triangle(*v, other, {p.z, p.y, p.x});
              v->patch.reset();
            }
          }
          point_in_triangle(t, g, p);
          point_in_triangle(r, bare, p);
          ASSERT_EQ(t.patch.has_value(), r.patch.has_value()) << walk << " " << i;
          EXPECT_EQ(t.changed, r.changed);
          EXPECT_EQ(t.word, r.word);
          EXPECT_EQ(t.normal, r.normal);
          if (!r.patch) continue;
          EXPECT_EQ(t.patch->p0, r.patch->p0);
          EXPECT_EQ(t.patch->p1, r.patch->p1);
          EXPECT_EQ(t.patch->p2, r.patch->p2);
        }
        for (auto* v : {&trackers[1].first, &trackers[1].second}) v->patch.reset();
        found += plain.has_value();
      }
    }
    EXPECT_GT(found, 1500);
  }
}

TEST(CollisionGrid, WallsAndKindZeroAreNoGroundButRaysHitThem) {
  auto tris = tk::wall(5.0f);
  tris.push_back(tk::kind0_triangle(-2.0f));
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  EXPECT_EQ(grid_triangle_at(g, {5.0f, 0.0f, 5.0f}), 0u);
  EXPECT_EQ(grid_triangle_at(g, {2.0f, -2.0f, 2.0f}), 0u);

  const RayHit wall = raycast_collision_grid(g, {5.0f, 1.0f, 0.0f}, {0, 0, 1}, 10.0f);
  ASSERT_EQ(wall.hit, 1u);
  EXPECT_FLOAT_EQ(wall.distance, 5.0f);
  EXPECT_FLOAT_EQ(wall.normal.z, -1.0f);
  const RayHit floor = raycast_collision_grid(g, {2.0f, 0.0f, 2.0f}, {0, -1, 0}, 200.0f);
  ASSERT_EQ(floor.hit, 1u);
  EXPECT_EQ(floor.word, 0x0010u);
  EXPECT_FLOAT_EQ(floor.point.y, -2.0f);
  EXPECT_FLOAT_EQ(floor.normal.y, 1.0f);
}

TEST(CollisionGrid, RayLimits) {
  auto tris = tk::flat_quads(1, 1, 20.0f);
  tris[0].light = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  const struct {
    Vec3 origin;
    Vec3 dir;
    float length;
    std::uint32_t hit;
  } cases[] = {
      {{15, 3.5f, 5}, {0, -1, 0}, 3.5f, 1},    // exactly at the end counts
      {{15, 3.5f, 5}, {0, -1, 0}, 3.4f, 0},
      {{15, 0.0f, 5}, {0, -1, 0}, 3.5f, 0},    // t = 0 does not
      {{15, -1.0f, 5}, {0, 1, 0}, 200.0f, 1},  // from below, against the normal
      {{-5, 0.0f, 5}, {1, 0, 0}, 40.0f, 0},    // parallel
      {{15, 1e6f, 5}, {0, -1, 0}, 2e6f, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raycast_collision_grid(g, c.origin, c.dir, c.length).hit, c.hit)
        << c.origin.y << " " << c.length;
  }
  const RayHit up = raycast_collision_grid(g, {15, -1.0f, 5}, {0, 1, 0}, 200.0f);
  EXPECT_FLOAT_EQ(up.normal.y, -1.0f);
  // At (15, 5) of the first triangle: weights 0.25, 0.5, 0.25 of the corners.
  EXPECT_FLOAT_EQ(up.light[0], 0.25f);
  EXPECT_FLOAT_EQ(up.light[1], 0.5f);
  EXPECT_FLOAT_EQ(up.light[2], 0.25f);
  EXPECT_FLOAT_EQ(up.light[3], 1.0f);
  const auto light = grid_vertex_light_at(g, {15, 0, 5});
  ASSERT_TRUE(light);
  EXPECT_FLOAT_EQ((*light)[0], 0.25f);
  EXPECT_FLOAT_EQ((*light)[1], 0.5f);
}

TEST(CollisionGrid, TrackerNormalAndReferencePlane) {
  auto tris = tk::flat_quads(1, 1, 20.0f, 2.0f);
  const auto slope = tk::ramp(10.0f, 10.0f, 10.0f);
  for (auto t : slope) {
    t.p0.x += 100.0f, t.p1.x += 100.0f, t.p2.x += 100.0f;
    tris.push_back(t);
  }
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  PatchTracker t;
  point_in_triangle(t, g, {15, 2, 5});
  EXPECT_EQ(t.normal, (Vec3{0.0f, 0.9999f, 0.0f}));
  EXPECT_EQ(t.word, tk::kTarmac);
  refresh_ground_plane(t);
  EXPECT_EQ(t.plane_normal, (Vec3{0.0f, 0.9999f, 0.0f}));
  EXPECT_EQ(t.plane_point, (Vec3{10.0f, 2.0f, 5.0f}));  // (2 P0 + P1 + P2) / 4

  point_in_triangle(t, g, {105, 5, 5});  // the 45-degree ramp
  ASSERT_TRUE(t.changed);
  EXPECT_NEAR(t.normal.y, 0.70710677f, 1e-6f);
  EXPECT_NEAR(t.normal.z, -0.70710677f, 1e-6f);
  EXPECT_FLOAT_EQ(grid_surface_at(g, {105, 5, 5})->height, 5.0f);
  refresh_ground_plane(t);
  const Vec3 ramp_normal = t.plane_normal, ramp_point = t.plane_point;

  point_in_triangle(t, g, {60, 0, 5});  // between the two: no ground
  EXPECT_TRUE(t.changed);
  EXPECT_FALSE(t.patch);
  EXPECT_EQ(t.word, 0u);
  refresh_ground_plane(t);
  EXPECT_EQ(t.plane_normal, ramp_normal);
  EXPECT_EQ(t.plane_point, ramp_point);
  point_in_triangle(t, g, {61, 0, 5});
  EXPECT_FALSE(t.changed);
}

TEST(CollisionGrid, StrayCornersAreKeptOutOfTheCells) {
  auto tris = tk::flat_quads(2, 2, 20.0f);
  tris.push_back(tk::triangle({0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, {0, 0, 5}));
  tris.push_back(tk::triangle({0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 0, 5}));
  LogCapture log;
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  EXPECT_EQ(g.triangles.size(), 10u);
  EXPECT_EQ(g.max, (Vec3{40, 0, 40}));
  for (const auto& cell : g.cells) {
    for (std::uint32_t i : cell) EXPECT_LT(i, 8u);
  }
  EXPECT_EQ(log.count("enlarged"), 0u);
}

TEST(CollisionGrid, HugeExtentsDoubleTheCellSizeOnce) {
  auto tris = tk::flat_quads(2, 2, 20.0f);
  tris.push_back(tk::triangle({0, 0, 0}, {1e7f, 0, 0}, {0, 0, 1e7f}));            // a stray vertex pair
  tris.push_back(tk::triangle({-3e38f, 0, -3e38f}, {3e38f, 0, -3e38f}, {0, 0, 3e38f}));  // spans overflow
  LogCapture log;
  const CollisionGrid g = build_collision_grid(tris, 20.0f);
  EXPECT_LE(g.nx * g.nz, std::uint64_t{1} << 20);
  std::uint64_t entries = 0;
  for (const auto& cell : g.cells) entries += cell.size();
  EXPECT_LE(entries, 64u * (tris.size() + 65536));
  EXPECT_GT(g.cell_size, 20.0f);
  EXPECT_EQ(log.count("collision grid cells enlarged"), 1u);
  // Ground selection does not depend on the cell size.
  EXPECT_FLOAT_EQ(grid_surface_at(g, {5, 1, 5})->height, 0.0f);
}

TEST(CollisionGrid, BrokenCellSizeIsAnInvariant) {
  const auto no_hook = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  for (float size : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_THROW(build_collision_grid(tk::flat_quads(1, 1, 1.0f), size), kvq_base::Panic) << size;
  }
  kvq_base::set_panic_hook(no_hook);
}

}  // namespace
