#include "kvq_physics/collision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_physics::collision {
namespace {

KVQ_LOG_TARGET("kvq_physics::collision");

constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kEntriesPerTriangle = 64;
constexpr std::uint64_t kEntrySlack = 65536;
constexpr std::uint64_t kMaxFineCells = std::uint64_t{1} << 22;

bool finite_corners(const CollisionTriangle& t) {
  return is_finite(t.p0) && is_finite(t.p1) && is_finite(t.p2);
}

// Cells needed to cover a span: at least 1; a negative or NaN quotient gives 1.
std::uint64_t cell_count(float span, float cell_size) {
  const auto n = kvq_base::saturating_cast<std::uint64_t>(std::ceil(span / cell_size));
  return n == 0 ? 1 : n;
}

// The cell coordinate of a value: floor of its offset in cells, negatives and
// NaN to 0, clamped to the last cell. Below 2^24 cells n - 1 is exact in
// float, so clamping the quotient to [0, n - 1] and truncating gives that
// cell without a floor or the saturating cast's long double.
[[gnu::always_inline]] inline std::uint64_t cell_coord(float v, float origin, float cell_size, std::uint64_t n) {
  const float q = (v - origin) / cell_size;
  if (n < (std::uint64_t{1} << 24)) {
    // max(0, q) takes 0 for NaN.
    return static_cast<std::uint64_t>(std::min(std::max(0.0f, q), static_cast<float>(n - 1)));
  }
  return std::min(n - 1, kvq_base::saturating_cast<std::uint64_t>(std::floor(q)));
}

struct CellRect {
  std::uint64_t ix_low, iz_low, ix_high, iz_high;
};

struct Layout {
  Vec3 min;
  float cell_size;
  std::uint64_t nx, nz;

  CellRect rect(float x_low, float z_low, float x_high, float z_high) const {
    return {cell_coord(x_low, min.x, cell_size, nx), cell_coord(z_low, min.z, cell_size, nz),
            cell_coord(x_high, min.x, cell_size, nx), cell_coord(z_high, min.z, cell_size, nz)};
  }
  CellRect rect(const CollisionTriangle& t) const {
    return rect(std::min({t.p0.x, t.p1.x, t.p2.x}), std::min({t.p0.z, t.p1.z, t.p2.z}),
                std::max({t.p0.x, t.p1.x, t.p2.x}), std::max({t.p0.z, t.p1.z, t.p2.z}));
  }
};

Layout layout_for(Vec3 min, Vec3 max, float cell_size) {
  return {min, cell_size, cell_count(max.x - min.x, cell_size), cell_count(max.z - min.z, cell_size)};
}

// No cells: what a triangle with a non-finite corner is filed in.
constexpr CellRect kNoCells{1, 1, 0, 0};

// Whether the layout stays within the size caps; fills each triangle's cell
// rectangle on the way (complete only when it fits).
bool layout_fits(const Layout& l, const std::vector<CollisionTriangle>& triangles, std::vector<CellRect>& rects) {
  if (l.nx > kMaxCells || l.nz > kMaxCells || l.nx * l.nz > kMaxCells) return false;
  const std::uint64_t limit = kEntriesPerTriangle * (triangles.size() + kEntrySlack);
  std::uint64_t entries = 0;
  rects.resize(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (!finite_corners(triangles[i])) {
      rects[i] = kNoCells;
      continue;
    }
    const CellRect r = l.rect(triangles[i]);
    rects[i] = r;
    entries += (r.ix_high - r.ix_low + 1) * (r.iz_high - r.iz_low + 1);
    if (entries > limit) return false;
  }
  return true;
}

// x-z containment, either winding; an edge counts as inside, NaN as outside.
[[gnu::always_inline]] inline bool contains_xz(Vec3 p0, Vec3 p1, Vec3 p2, float px, float pz) {
  const float c0 = (pz - p0.z) * (p1.x - p0.x) - (px - p0.x) * (p1.z - p0.z);
  const float c1 = (pz - p1.z) * (p2.x - p1.x) - (px - p1.x) * (p2.z - p1.z);
  const float c2 = (pz - p2.z) * (p0.x - p2.x) - (px - p2.x) * (p0.z - p2.z);
  return (c0 >= 0.0f && c1 >= 0.0f && c2 >= 0.0f) || (c0 <= 0.0f && c1 <= 0.0f && c2 <= 0.0f);
}

// std::nextafter towards +/- infinity, without the library call.
float next_float(float v, bool up) {
  if (std::isnan(v) || v == (up ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()) return v;
  if (v == 0.0f) return (up ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min();
  const auto bits = std::bit_cast<std::uint32_t>(v);
  return std::bit_cast<float>((v > 0.0f) == up ? bits + 1 : bits - 1);
}

// How far the float containment test can still say inside a triangle: the
// reach is below 6 x 2^-24 x size / sin(a / 2) for the smallest corner angle
// a. The margin is 25 times that; NaN for a sliver too thin for a margin.
double search_margin(const CollisionTriangle& t) {
  const double x[3] = {t.p0.x, t.p1.x, t.p2.x}, z[3] = {t.p0.z, t.p1.z, t.p2.z};
  double squared[3];  // of the edge from corner i to the next
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    squared[i] = (x[j] - x[i]) * (x[j] - x[i]) + (z[j] - z[i]) * (z[j] - z[i]);
  }
  // The smallest angle faces the shortest edge: corner i faces edge (i + 1).
  const int shortest = squared[1] <= squared[0] ? (squared[2] < squared[1] ? 2 : 1) : (squared[2] < squared[0] ? 2 : 0);
  const int i = (shortest + 2) % 3, j = (i + 1) % 3, k = (i + 2) % 3;
  const double size = std::sqrt(std::max({squared[0], squared[1], squared[2]}));
  // sin(a / 2) from the corner's cross and dot products, without trigonometry
  // and without cancellation at an acute corner: cross / sqrt(2 l1 l2 (l1 l2 + dot)).
  const double ax = x[j] - x[i], az = z[j] - z[i], bx = x[k] - x[i], bz = z[k] - z[i];
  const double cross = std::fabs(ax * bz - az * bx), dot = ax * bx + az * bz;
  const double ll = std::sqrt(squared[i]) * std::sqrt(squared[k]);
  const double min_half_sin = std::min(1.0, cross / std::sqrt(2.0 * ll * (ll + dot)));
  if (!std::isfinite(size) || !(min_half_sin > 1e-4)) return std::numeric_limits<double>::quiet_NaN();
  return 1e-5 * size / min_half_sin;
}

// x-z bounds a cell scan may use for a triangle, (min x, min z, max x, max z):
// its own bounds grown by its margin. A sliver gets no bounds, so the scans
// keep testing it as they always did.
std::array<float, 4> search_bounds(const CollisionTriangle& t, double margin) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (std::isnan(margin)) return {-kInf, -kInf, kInf, kInf};
  const double x[3] = {t.p0.x, t.p1.x, t.p2.x}, z[3] = {t.p0.z, t.p1.z, t.p2.z};
  const auto down = [](double v) { return next_float(static_cast<float>(v), false); };
  const auto up = [](double v) { return next_float(static_cast<float>(v), true); };
  return {down(std::min({x[0], x[1], x[2]}) - margin), down(std::min({z[0], z[1], z[2]}) - margin),
          up(std::max({x[0], x[1], x[2]}) + margin), up(std::max({z[0], z[1], z[2]}) + margin)};
}

const std::vector<std::uint32_t>& cell_at(const CollisionGrid& grid, float x, float z) {
  const std::uint64_t ix = cell_coord(x, grid.min.x, grid.cell_size, grid.nx);
  const std::uint64_t iz = cell_coord(z, grid.min.z, grid.cell_size, grid.nz);
  const std::uint64_t index = iz * grid.nx + ix;
  if (index >= grid.cells.size()) kvq_base::panic("collision grid cell index outside the grid");
  return grid.cells[index];
}

const CollisionTriangle& triangle_at(const CollisionGrid& grid, std::uint32_t index) {
  if (index >= grid.triangles.size()) kvq_base::panic("collision grid lists a triangle it does not hold");
  return grid.triangles[index];
}

float area_xz(const CollisionTriangle& t) {
  return (t.p1.z - t.p0.z) * (t.p2.x - t.p0.x) - (t.p1.x - t.p0.x) * (t.p2.z - t.p0.z);
}

float centroid_y(const CollisionTriangle& t) { return (t.p0.y + t.p1.y + t.p2.y) * 0.33333334f; }

// A triangle the ground search can never take: not ground, or degenerate in x-z.
bool never_ground(const CollisionTriangle& t) {
  return (t.material & 0xFu) == 0 || std::fabs(area_xz(t)) < 1e-9f;
}

// The fine index's sub-cell holding the point: its range in fine_ground;
// empty in a cell without a block.
std::pair<std::uint32_t, std::uint32_t> fine_cell(const CollisionGrid& grid, Vec3 p) {
  const float fine = grid.cell_size / static_cast<float>(kFineSplit);
  const std::uint64_t ix = cell_coord(p.x, grid.min.x, fine, grid.nx * kFineSplit);
  const std::uint64_t iz = cell_coord(p.z, grid.min.z, fine, grid.nz * kFineSplit);
  const std::uint64_t cell = iz / kFineSplit * grid.nx + ix / kFineSplit;
  if (cell >= grid.fine_block.size()) kvq_base::panic("collision grid fine index outside the grid");
  const std::uint32_t block = grid.fine_block[cell];
  if (block == kNoFineBlock) return {0, 0};
  const std::uint64_t k = block * kFineSplit * kFineSplit + iz % kFineSplit * kFineSplit + ix % kFineSplit;
  if (k + 1 >= grid.fine_start.size() || grid.fine_start[k] > grid.fine_start[k + 1] ||
      grid.fine_start[k + 1] > grid.fine_ground.size()) {
    kvq_base::panic("collision grid fine index outside the grid");
  }
  return {grid.fine_start[k], grid.fine_start[k + 1]};
}

// The ground triangle under the point: surface kind not 0, containing the
// point in x-z, not degenerate there, centroid height nearest the point's y
// (the first of equal scores).
const CollisionTriangle* select_ground_fine(const CollisionGrid& grid, Vec3 p) {
  const auto [first, last] = fine_cell(grid, p);
  const CollisionTriangle* best = nullptr;
  float best_score = 0.0f;
  for (const GroundEntry* e = grid.fine_ground.data() + first, *end = grid.fine_ground.data() + last; e != end;
       ++e) {
    // Outside these bounds the containment test cannot say inside; NaN
    // bounds reject a triangle that is never ground.
    // One branch for the four compares: which of them fails is unpredictable.
    const auto& b = e->bounds;
    const bool inside = (p.x >= b[0]) & (p.z >= b[1]) & (p.x <= b[2]) & (p.z <= b[3]);
    if (!inside) continue;
    const CollisionTriangle& t = triangle_at(grid, e->triangle);
    if (!contains_xz(t.p0, t.p1, t.p2, p.x, p.z)) continue;
    const float score = std::fabs(e->centroid_y - p.y);
    if (best == nullptr || score < best_score) {
      best = &t;
      best_score = score;
    }
  }
  return best;
}

const CollisionTriangle* select_ground(const CollisionGrid& grid, Vec3 p) {
  // The built index when there is one (a hand-made grid may lack it).
  if (!grid.fine_start.empty()) return select_ground_fine(grid, p);
  const bool bounded = grid.xz_bounds.size() == grid.triangles.size();
  const CollisionTriangle* best = nullptr;
  float best_score = 0.0f;
  for (const std::uint32_t index : cell_at(grid, p.x, p.z)) {
    if (bounded && index < grid.xz_bounds.size()) {
      // Outside these bounds the containment test below cannot say inside.
      const auto& b = grid.xz_bounds[index];
      if (!(p.x >= b[0] && p.z >= b[1] && p.x <= b[2] && p.z <= b[3])) continue;
    }
    const CollisionTriangle& t = triangle_at(grid, index);
    if (never_ground(t)) continue;
    if (!contains_xz(t.p0, t.p1, t.p2, p.x, p.z)) continue;
    const float score = std::fabs(centroid_y(t) - p.y);
    if (best == nullptr || score < best_score) {
      best = &t;
      best_score = score;
    }
  }
  return best;
}

// x-z edge lines of a triangle, inward unit normal and offset each: a point
// p is inside edge k by n.x p.x + n.z p.z - offset.
std::array<std::array<double, 3>, 3> edge_lines(const CollisionTriangle& t) {
  const double x[3] = {t.p0.x, t.p1.x, t.p2.x}, z[3] = {t.p0.z, t.p1.z, t.p2.z};
  const double turn = (x[1] - x[0]) * (z[2] - z[0]) - (z[1] - z[0]) * (x[2] - x[0]);
  std::array<std::array<double, 3>, 3> out{};
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    const double ex = x[j] - x[k], ez = z[j] - z[k];
    const double len = std::sqrt(ex * ex + ez * ez) * (turn < 0.0 ? -1.0 : 1.0);
    const double nx = -ez / len, nz = ex / len;
    out[k] = {nx, nz, nx * x[k] + nz * z[k]};
  }
  return out;
}

// Whether triangle b lies outside one of a's edge lines, up to tol.
bool outside_an_edge(const HintCore& a, const CollisionTriangle& b, double tol) {
  for (const auto& e : a.edges) {
    const auto inside = [&](Vec3 v) { return e[0] * v.x + e[1] * v.z - e[2]; };
    if (std::max({inside(b.p0), inside(b.p1), inside(b.p2)}) <= tol) return true;
  }
  return false;
}

// A corner's place in x-z as one word (a negative zero as zero).
std::uint64_t xz_key(Vec3 v) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(v.x + 0.0f)} << 32 | std::bit_cast<std::uint32_t>(v.z + 0.0f);
}

// Each candidate's neighbours: over its edge k, a triangle with the same two
// corners in x-z, exactly, whose depth is a number (the first two such of an
// edge are enough for all its triangles). Only where to look first: the
// hint's own test decides whether one is taken.
std::vector<std::array<std::uint32_t, 3>> link_neighbours(const std::vector<HintCore>& cores,
                                                          const std::vector<CollisionTriangle>& triangles,
                                                          const std::vector<CellRect>& rects) {
  std::vector<std::array<std::uint32_t, 3>> across(triangles.size(), {kNoGroundHint, kNoGroundHint, kNoGroundHint});
  struct Edge {
    std::uint64_t low, high;
    std::uint32_t triangle;
    std::uint32_t k;
  };
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (rects[i].ix_low > rects[i].ix_high || never_ground(triangles[i])) continue;
    const Vec3 c[3] = {triangles[i].p0, triangles[i].p1, triangles[i].p2};
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint64_t a = xz_key(c[k]), b = xz_key(c[(k + 1) % 3]);
      edges.push_back({std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(i), k});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.low != b.low ? a.low < b.low : a.high != b.high ? a.high < b.high : a.triangle < b.triangle;
  });
  for (std::size_t run = 0; run < edges.size();) {
    std::size_t end = run + 1;
    while (end < edges.size() && edges[end].low == edges[run].low && edges[end].high == edges[run].high) ++end;
    std::uint32_t first = kNoGroundHint, second = kNoGroundHint;
    for (std::size_t e = run; e < end && second == kNoGroundHint; ++e) {
      if (std::isnan(cores[edges[e].triangle].depth)) continue;
      (first == kNoGroundHint ? first : second) = edges[e].triangle;
    }
    for (std::size_t e = run; e < end; ++e) {
      across[edges[e].triangle][edges[e].k] = edges[e].triangle != first ? first : second;
    }
    run = end;
  }
  return across;
}

// Each ground triangle's hint core (see HintCore). The triangles a point
// deep inside triangle i can meet in the search are those filed in one of
// i's sub-cells (rects, in sub-cell coordinates) whose bounds meet i's: if
// each lies apart from i (outside an edge line of either: two triangles'
// separating axes), a point deeper inside i than every one's margin is
// outside all of them by more than their float reach, so i is the only
// triangle the search can accept there. Sharing a sub-cell and meeting
// bounds go both ways, so each pair is judged once, for both. slack covers
// the double rounding of the lines and of the apart test.
std::vector<HintCore> build_hint_cores(const CollisionGrid& grid, const std::vector<CollisionTriangle>& triangles,
                                       const std::vector<CellRect>& rects, const std::vector<double>& margins,
                                       double slack) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<HintCore> cores(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const bool candidate = rects[i].ix_low <= rects[i].ix_high && !never_ground(triangles[i]);
    cores[i].depth = candidate ? margins[i] : kNaN;
    if (candidate) cores[i].edges = edge_lines(triangles[i]);
  }
  constexpr std::uint32_t kUnseen = 0xFFFFFFFFu;
  std::vector<std::uint32_t> seen(triangles.size(), kUnseen);
  constexpr std::uint64_t kSubCells = kFineSplit * kFineSplit;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    HintCore& core = cores[i];
    const CellRect& r = rects[i];
    if (r.ix_low > r.ix_high || never_ground(triangles[i])) continue;
    const CollisionTriangle& t = triangles[i];
    const auto& bi = grid.xz_bounds[i];
    for (std::uint64_t iz = r.iz_low; iz <= r.iz_high; ++iz) {
      for (std::uint64_t ix = r.ix_low; ix <= r.ix_high; ++ix) {
        const std::uint32_t block = grid.fine_block[iz / kFineSplit * grid.nx + ix / kFineSplit];
        const std::uint64_t k = block * kSubCells + iz % kFineSplit * kFineSplit + ix % kFineSplit;
        for (std::uint32_t e = grid.fine_start[k]; e < grid.fine_start[k + 1]; ++e) {
          const GroundEntry& entry = grid.fine_ground[e];
          const std::uint32_t other = entry.triangle;
          if (other <= i || seen[other] == i) continue;
          seen[other] = static_cast<std::uint32_t>(i);
          HintCore& oc = cores[other];
          if (std::isnan(core.depth) && std::isnan(oc.depth)) continue;
          // NaN bounds: never ground, not a rival.
          const auto& b = entry.bounds;
          if (!(b[0] <= bi[2] && b[1] <= bi[3] && b[2] >= bi[0] && b[3] >= bi[1])) continue;
          if (std::isnan(margins[i]) || std::isnan(margins[other]) ||
              !(outside_an_edge(core, triangles[other], slack) || outside_an_edge(oc, t, slack))) {
            core.depth = oc.depth = kNaN;
            continue;
          }
          core.depth = std::max(core.depth, margins[other]);
          oc.depth = std::max(oc.depth, margins[i]);
        }
      }
    }
  }
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    HintCore& core = cores[i];
    const CollisionTriangle& t = triangles[i];
    core.depth += 2.0 * slack;
    core.x = {t.p0.x, t.p1.x, t.p2.x};
    core.z = {t.p0.z, t.p1.z, t.p2.z};
    core.y0 = t.p0.y;
    core.slopes = grid.plane_slopes[i];
    core.word = t.material;
  }
  return cores;
}

static_assert(sizeof(HintCore) == 128, "a hint core is two cache lines");

// The containment test on the core's copy of the corners.
[[gnu::always_inline]] inline bool contains_xz(const HintCore& h, Vec3 p) {
  return contains_xz({h.x[0], 0.0f, h.z[0]}, {h.x[1], 0.0f, h.z[1]}, {h.x[2], 0.0f, h.z[2]}, p.x, p.z);
}

// How far inside each of the core's three edges the point lies.
[[gnu::always_inline]] inline std::array<double, 3> edge_depths(const HintCore& h, Vec3 p) {
  const double x = p.x, z = p.z;
  const auto& e = h.edges;
  return {e[0][0] * x + e[0][1] * z - e[0][2], e[1][0] * x + e[1][1] * z - e[1][2],
          e[2][0] * x + e[2][1] * z - e[2][2]};
}

// Whether the core's triangle is the one the search would find: deeper
// inside its edges (`depths`) than its core's depth (a NaN depth never is),
// and inside by the containment test the search uses.
[[gnu::always_inline]] inline bool hint_holds(const HintCore& h, const std::array<double, 3>& depths, Vec3 p) {
  return depths[0] > h.depth && depths[1] > h.depth && depths[2] > h.depth && contains_xz(h, p);
}

// The index of the search's triangle (kNoGroundHint when none): the hinted
// one, else the one over the hinted one's edge the point lies furthest
// outside (where a point that moved on mostly is), each by the hint's test,
// which takes a triangle only where the search can find no other; else the
// search.
[[gnu::always_inline]] inline std::uint32_t hinted_index(const CollisionGrid& grid, Vec3 p, std::uint32_t index) {
  const auto has_core = [&](std::uint32_t i) { return i < grid.hint_cores.size() && i < grid.triangles.size(); };
  if (has_core(index)) {
    const HintCore& h = grid.hint_cores[index];
    const std::array<double, 3> d = edge_depths(h, p);
    if (hint_holds(h, d, p)) return index;
    if (index < grid.hint_across.size()) {
      const std::uint32_t next = grid.hint_across[index][d[1] < d[0] ? (d[2] < d[1] ? 2 : 1) : (d[2] < d[0] ? 2 : 0)];
      if (has_core(next)) {
        const HintCore& n = grid.hint_cores[next];
        if (hint_holds(n, edge_depths(n, p), p)) return next;
      }
    }
  }
  const CollisionTriangle* t = select_ground(grid, p);
  return t == nullptr ? kNoGroundHint : static_cast<std::uint32_t>(t - grid.triangles.data());
}

PlaneSlopes plane_slopes(Vec3 p0, Vec3 p1, Vec3 p2) {
  return {(p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y),
          (p2.z - p0.z) * (p1.y - p0.y) - (p1.z - p0.z) * (p2.y - p0.y),
          (p1.z - p0.z) * (p2.x - p0.x) - (p1.x - p0.x) * (p2.z - p0.z)};
}

// Unit normal of the triangle in double precision, turned to face up, its y
// kept at most 0.9999.
Vec3 upward_normal(Vec3 a, Vec3 b, Vec3 c) {
  const double e1x = double{b.x} - a.x, e1y = double{b.y} - a.y, e1z = double{b.z} - a.z;
  const double e2x = double{c.x} - a.x, e2y = double{c.y} - a.y, e2z = double{c.z} - a.z;
  double nx = e1y * e2z - e1z * e2y;
  double ny = e1z * e2x - e1x * e2z;
  double nz = e1x * e2y - e1y * e2x;
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len == 0.0) return {};
  nx /= len;
  ny /= len;
  nz /= len;
  if (ny < 0.0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  ny = std::min(std::fabs(ny), 0.9999);
  return {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
}

}  // namespace

CollisionGrid build_collision_grid(std::vector<CollisionTriangle> triangles, float cell_size) {
  if (!(cell_size > 0.0f) || !std::isfinite(cell_size)) {
    kvq_base::panic("collision grid cell size must be positive and finite");
  }
  if (triangles.size() > std::numeric_limits<std::uint32_t>::max()) {
    kvq_base::panic("collision grid holds more triangles than its cell lists can name");
  }
  // One pass over the triangles for all that depends on each alone: the
  // mesh bounds, search bounds, upward normals and what the ground entries
  // take from the triangle.
  CollisionGrid grid;
  grid.xz_bounds.resize(triangles.size());
  grid.up_normals.resize(triangles.size());
  grid.plane_slopes.resize(triangles.size());
  std::vector<double> margins(triangles.size());
  std::vector<float> centroids(triangles.size());
  std::vector<std::uint8_t> never(triangles.size());
  constexpr float kBig = std::numeric_limits<float>::max();
  Vec3 lo{kBig, kBig, kBig};
  Vec3 hi{-kBig, -kBig, -kBig};
  bool any = false;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const CollisionTriangle& t = triangles[i];
    margins[i] = search_margin(t);
    grid.xz_bounds[i] = search_bounds(t, margins[i]);
    grid.up_normals[i] = upward_normal(t.p0, t.p1, t.p2);
    grid.plane_slopes[i] = plane_slopes(t.p0, t.p1, t.p2);
    centroids[i] = centroid_y(t);
    never[i] = never_ground(t);
    if (!finite_corners(t)) continue;
    any = true;
    for (const Vec3& p : {t.p0, t.p1, t.p2}) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  if (!any) lo = hi = Vec3{};

  // A stray vertex or huge triangles would ask for billions of cells; ground
  // selection does not depend on the cell size, so coarser cells are safe.
  std::vector<CellRect> rects;
  Layout layout = layout_for(lo, hi, cell_size);
  if (!layout_fits(layout, triangles, rects)) {
    do {
      layout = layout_for(lo, hi, layout.cell_size * 2.0f);
    } while (!layout_fits(layout, triangles, rects));
    KVQ_WARN("collision grid cells enlarged to bound its size", field("cell_size", cell_size),
             field("used_cell_size", layout.cell_size), field("triangles", triangles.size()),
             field("nx", layout.nx), field("nz", layout.nz));
  }

  // Count first so that every list is allocated once.
  std::vector<std::uint32_t> counts(layout.nx * layout.nz, 0);
  for (const CellRect& r : rects) {
    for (std::uint64_t iz = r.iz_low; iz <= r.iz_high; ++iz) {
      for (std::uint64_t ix = r.ix_low; ix <= r.ix_high; ++ix) ++counts[iz * layout.nx + ix];
    }
  }
  grid.cells.resize(counts.size());
  for (std::size_t c = 0; c < counts.size(); ++c) grid.cells[c].reserve(counts[c]);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const CellRect& r = rects[i];
    for (std::uint64_t iz = r.iz_low; iz <= r.iz_high; ++iz) {
      for (std::uint64_t ix = r.ix_low; ix <= r.ix_high; ++ix) {
        grid.cells[iz * layout.nx + ix].push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  // The fine index files each triangle by its search bounds, kept within
  // the cells it has in the coarse index, so a point's sub-cell lists every
  // triangle of its cell the containment test can accept there.
  const std::uint64_t fnx = layout.nx * kFineSplit, fnz = layout.nz * kFineSplit;
  if (fnx * fnz <= kMaxFineCells) {
    const Layout fine{layout.min, layout.cell_size / static_cast<float>(kFineSplit), fnx, fnz};
    // Each triangle's sub-cells (rects becomes them) and the entries they make.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      CellRect& c = rects[i];
      if (c.ix_low > c.ix_high) continue;
      const auto& b = grid.xz_bounds[i];
      const CellRect f = fine.rect(b[0], b[1], b[2], b[3]);
      c = {std::max(f.ix_low, c.ix_low * kFineSplit), std::max(f.iz_low, c.iz_low * kFineSplit),
           std::min(f.ix_high, c.ix_high * kFineSplit + kFineSplit - 1),
           std::min(f.iz_high, c.iz_high * kFineSplit + kFineSplit - 1)};
      total += (c.ix_high - c.ix_low + 1) * (c.iz_high - c.iz_low + 1);
    }
    if (total <= std::numeric_limits<std::uint32_t>::max()) {
      // One cell at a time: count its sub-cells' entries, then file them in
      // a block of the cell's own and append it, so that the work stays in
      // cache and the output is written once, in order. The cell's list is
      // ascending, so each sub-cell's list comes out ascending.
      constexpr std::uint64_t kSubCells = kFineSplit * kFineSplit;
      grid.fine_block.assign(layout.nx * layout.nz, kNoFineBlock);
      const auto used = std::count_if(grid.cells.begin(), grid.cells.end(), [](const auto& l) { return !l.empty(); });
      grid.fine_start.reserve(static_cast<std::size_t>(used) * kSubCells + 1);
      grid.fine_ground.resize(total);
      std::array<std::uint32_t, kSubCells> cursor{};
      std::uint32_t blocks = 0;
      std::uint32_t filed = 0;
      for (std::uint64_t cell = 0; cell < grid.cells.size(); ++cell) {
        const std::vector<std::uint32_t>& list = grid.cells[cell];
        if (list.empty()) continue;
        const std::uint64_t fx = cell % layout.nx * kFineSplit, fz = cell / layout.nx * kFineSplit;
        // Each triangle's sub-cells within this cell: its sub-cell
        // rectangle clipped to the cell.
        const auto each_sub_cell = [&](const auto& visit) {
          for (const std::uint32_t i : list) {
            const CellRect& r = rects[i];
            const std::uint64_t z0 = std::max(r.iz_low, fz), z1 = std::min(r.iz_high, fz + kFineSplit - 1);
            const std::uint64_t x0 = std::max(r.ix_low, fx), x1 = std::min(r.ix_high, fx + kFineSplit - 1);
            for (std::uint64_t iz = z0; iz <= z1; ++iz) {
              for (std::uint64_t ix = x0; ix <= x1; ++ix) visit((iz - fz) * kFineSplit + (ix - fx), i);
            }
          }
        };
        cursor.fill(0);
        each_sub_cell([&](std::uint64_t s, std::uint32_t) { ++cursor[s]; });
        for (std::uint32_t& c : cursor) {
          grid.fine_start.push_back(filed);
          const std::uint32_t n = c;
          c = filed;
          filed += n;
        }
        each_sub_cell([&](std::uint64_t s, std::uint32_t i) {
          const std::uint32_t at = cursor[s]++;
          constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
          grid.fine_ground[at] = {never[i] != 0 ? std::array<float, 4>{kNaN, kNaN, kNaN, kNaN} : grid.xz_bounds[i],
                                  centroids[i], i};
        });
        grid.fine_block[cell] = blocks++;
      }
      if (filed != total) kvq_base::panic("collision grid fine index lost entries");
      grid.fine_start.push_back(static_cast<std::uint32_t>(total));
      grid.nx = layout.nx;
      const double reach = std::max({std::fabs(lo.x), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.z)});
      grid.hint_cores = build_hint_cores(grid, triangles, rects, margins, 1e-9 * (1.0 + reach));
      grid.hint_across = link_neighbours(grid.hint_cores, triangles, rects);
    }
  }
  grid.triangles = std::move(triangles);
  grid.nx = layout.nx;
  grid.nz = layout.nz;
  grid.min = lo;
  grid.max = hi;
  grid.cell_size = layout.cell_size;
  return grid;
}

std::uint32_t grid_triangle_at(const CollisionGrid& grid, Vec3 point) {
  if (grid.triangles.empty()) return 0;
  const CollisionTriangle* t = select_ground(grid, point);
  return t != nullptr ? t->material : 0;
}

void point_in_triangle(PatchTracker& tracker, const CollisionGrid& grid, Vec3 point) {
  if (tracker.patch && contains_xz(tracker.patch->p0, tracker.patch->p1, tracker.patch->p2, point.x, point.z)) {
    tracker.changed = false;
    return;
  }
  tracker.hint.triangle = hinted_index(grid, point, tracker.hint.triangle);
  if (tracker.hint.triangle == kNoGroundHint) {
    tracker.changed = tracker.patch.has_value();
    tracker.patch.reset();
    tracker.word = 0;
    return;
  }
  const CollisionTriangle* t = &grid.triangles[tracker.hint.triangle];
  const Patch next{t->p0, t->p1, t->p2, t->material};
  const auto& prev = tracker.patch;
  tracker.changed = !(prev && prev->p0 == next.p0 && prev->p1 == next.p1 && prev->p2 == next.p2 &&
                      prev->word == next.word);
  tracker.patch = next;
  tracker.word = t->material & 0xFFFFu;
  const auto index = static_cast<std::size_t>(t - grid.triangles.data());
  tracker.normal = grid.up_normals.size() == grid.triangles.size() ? grid.up_normals[index]
                                                                    : upward_normal(t->p0, t->p1, t->p2);
}

void refresh_ground_plane(PatchTracker& tracker) {
  if (!tracker.changed) return;
  Vec3 anchor{};
  if (tracker.patch) {
    const Patch& p = *tracker.patch;
    anchor = {(2.0f * p.p0.x + p.p1.x + p.p2.x) / 4.0f, (2.0f * p.p0.y + p.p1.y + p.p2.y) / 4.0f,
              (2.0f * p.p0.z + p.p1.z + p.p2.z) / 4.0f};
  }
  if (anchor.x != 0.0f || anchor.y != 0.0f || anchor.z != 0.0f) {
    tracker.plane_point = anchor;
    tracker.plane_normal = tracker.normal;
  }
}

namespace {

// An optional holding h, written as one word (the library's layout: the
// value, then the flag). For `return h;` the compiler writes the value and
// the flag apart and reads them back as one word, a load that cannot take
// its bytes from the two stores and waits for them, on every ground query.
[[gnu::always_inline]] inline std::optional<float> engaged(float h) {
  static_assert(sizeof(std::optional<float>) == 8 && std::is_trivially_copyable_v<std::optional<float>>);
  return std::bit_cast<std::optional<float>>(std::uint64_t{std::bit_cast<std::uint32_t>(h)} | std::uint64_t{1} << 32);
}

// The y at (x, z) of the plane through p0 with these slopes.
[[gnu::always_inline]] inline float plane_height(Vec3 p0, const PlaneSlopes& s, float x, float z) {
  return p0.y - ((z - p0.z) * s.a + (x - p0.x) * s.b) / s.c;
}

// The y of the plane through the three corners at (x, z).
[[gnu::always_inline]] inline float plane_height(Vec3 p0, Vec3 p1, Vec3 p2, float x, float z) {
  return plane_height(p0, plane_slopes(p0, p1, p2), x, z);
}

// The height of the grid's triangle `index` at the point's x and z, its
// slopes made at the build when the grid has them.
[[gnu::always_inline]] inline float triangle_height(const CollisionGrid& grid, std::size_t index, Vec3 p) {
  const CollisionTriangle& t = grid.triangles[index];
  if (grid.plane_slopes.size() != grid.triangles.size()) return plane_height(t.p0, t.p1, t.p2, p.x, p.z);
  return plane_height(t.p0, grid.plane_slopes[index], p.x, p.z);
}

// The same height from the hint core's copies of the corner and slopes.
[[gnu::always_inline]] inline float core_height(const HintCore& h, Vec3 p) {
  return plane_height({h.x[0], h.y0, h.z[0]}, h.slopes, p.x, p.z);
}

// The index of the search's triangle (kNoGroundHint when none); the hint
// follows the answer (a hint taken is already there).
[[gnu::always_inline]] inline std::uint32_t hinted_search(const CollisionGrid& grid, Vec3 point, GroundHint& hint) {
  hint.triangle = hinted_index(grid, point, hint.triangle);
  return hint.triangle;
}

}  // namespace

float patch_height_at(const Patch& t, float x, float z) { return plane_height(t.p0, t.p1, t.p2, x, z); }

std::optional<SurfaceAt> grid_surface_at(const CollisionGrid& grid, Vec3 point) {
  const CollisionTriangle* t = select_ground(grid, point);
  if (t == nullptr) return std::nullopt;
  return SurfaceAt{t->material, triangle_height(grid, static_cast<std::size_t>(t - grid.triangles.data()), point)};
}

std::optional<SurfaceAt> grid_surface_at(const CollisionGrid& grid, Vec3 point, GroundHint& hint) {
  const std::uint32_t index = hinted_search(grid, point, hint);
  if (index == kNoGroundHint) return std::nullopt;
  if (index < grid.hint_cores.size()) {
    const HintCore& h = grid.hint_cores[index];
    return SurfaceAt{h.word, core_height(h, point)};
  }
  return SurfaceAt{grid.triangles[index].material, triangle_height(grid, index, point)};
}

std::optional<float> grid_ground_height(const CollisionGrid& grid, Vec3 point, GroundHint& hint) {
  const std::uint32_t index = hinted_search(grid, point, hint);
  if (index == kNoGroundHint) return std::nullopt;
  if (index < grid.hint_cores.size()) {
    const HintCore& h = grid.hint_cores[index];
    if ((h.word & 0xFu) == 0) return std::nullopt;
    return engaged(core_height(h, point));
  }
  if ((grid.triangles[index].material & 0xFu) == 0) return std::nullopt;
  return engaged(triangle_height(grid, index, point));
}

std::optional<std::array<float, 4>> grid_vertex_light_at(const CollisionGrid& grid, Vec3 point) {
  const CollisionTriangle* t = select_ground(grid, point);
  if (t == nullptr) return std::nullopt;
  const Vec3 a = t->p0, b = t->p1, c = t->p2;
  const float px = point.x, pz = point.z;
  const float e = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
  if (e == 0.0f) return std::nullopt;
  const float l1 = ((px - a.x) * (c.z - a.z) - (pz - a.z) * (c.x - a.x)) / e;
  const float l0 = ((b.x - px) * (c.z - pz) - (b.z - pz) * (c.x - px)) / e;
  const float l2 = 1.0f - l0 - l1;
  std::array<float, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const float mix = l0 * t->light[0][k] + l1 * t->light[1][k] + l2 * t->light[2][k];
    out[k] = std::min(1.0f, mix / 255.0f);
  }
  return out;
}

RayHit raycast_collision_grid(const CollisionGrid& grid, Vec3 origin, Vec3 direction, float max_length) {
  RayHit best;
  if (grid.triangles.empty()) return best;
  const auto consider = [&](std::uint32_t index) {
    const CollisionTriangle& t = triangle_at(grid, index);
    // Moller-Trumbore; the comparisons are written so that NaN rejects.
    const Vec3 e1 = t.p1 - t.p0;
    const Vec3 e2 = t.p2 - t.p0;
    const Vec3 p = cross(direction, e2);
    const float det = dot(e1, p);
    if (!(std::fabs(det) >= 1e-8f)) return;
    const float inv = 1.0f / det;
    const Vec3 s = origin - t.p0;
    const float u = dot(s, p) * inv;
    if (!(u >= 0.0f && u <= 1.0f)) return;
    const Vec3 q = cross(s, e1);
    const float v = dot(direction, q) * inv;
    if (!(v >= 0.0f && u + v <= 1.0f)) return;
    const float dist = dot(e2, q) * inv;
    if (!(dist > 0.0f && dist <= max_length)) return;
    if (best.hit != 0 && best.distance <= dist) return;
    Vec3 n = cross(e1, e2);
    const float len = std::sqrt(dot(n, n));
    n = {n.x / len, n.y / len, n.z / len};
    if (dot(n, direction) > 0.0f) n = {-n.x, -n.y, -n.z};
    best.hit = 1;
    best.normal = n;
    best.point = origin + direction * dist;
    const float w = 1.0f - u - v;
    for (std::size_t k = 0; k < 4; ++k) {
      best.light[k] = (w * t.light[0][k] + u * t.light[1][k] + v * t.light[2][k]) / 255.0f;
    }
    best.word = t.material;
    best.distance = dist;
  };
  // A vertical ray stays in one sub-cell. With a vertical direction the
  // test above reduces to the x-z barycentrics of the origin, whose float
  // reach outside a triangle is a few 2^-24 x size / sin(a / 2), far inside
  // the search bounds' margin; so the sub-cell lists every triangle it can
  // accept, in the cell's order, and the nearest comes out the same.
  if (direction.x == 0.0f && direction.z == 0.0f && !grid.fine_start.empty()) {
    const auto [first, last] = fine_cell(grid, origin);
    for (std::uint32_t k = first; k < last; ++k) consider(grid.fine_ground[k].triangle);
    return best;
  }
  const float ex = origin.x + direction.x * max_length;
  const float ez = origin.z + direction.z * max_length;
  const Layout l{grid.min, grid.cell_size, grid.nx, grid.nz};
  const CellRect r = l.rect(std::min(origin.x, ex), std::min(origin.z, ez), std::max(origin.x, ex),
                            std::max(origin.z, ez));
  for (std::uint64_t iz = r.iz_low; iz <= r.iz_high; ++iz) {
    for (std::uint64_t ix = r.ix_low; ix <= r.ix_high; ++ix) {
      const std::uint64_t cell = iz * grid.nx + ix;
      if (cell >= grid.cells.size()) kvq_base::panic("collision grid cell index outside the grid");
      for (const std::uint32_t index : grid.cells[cell]) consider(index);
    }
  }
  return best;
}

}  // namespace kvq_physics::collision
