#pragma once

// The track's collision triangles filed into a uniform grid over x and z
// (y is up), and the ground queries of the race tick: the ground triangle
// under a point, its height and baked light, and ray casts. Built once per
// track load and read-only afterwards; no query allocates or fails.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_physics/maths.hpp"

namespace kvq_physics::collision {

// One triangle of the track's collision mesh. Positions in world units (metres).
struct CollisionTriangle {
  std::uint64_t article = 0;    // the mesh part the triangle came from
  std::uint64_t primitive = 0;  // equal article and primitive: one face
  // 0: one of a face's triangles (two consecutive form a quad); odd: a single
  // triangle; 2: left out of the track tree's polygons.
  std::uint8_t not_quads = 0;
  Vec3 p0;
  Vec3 p1;
  Vec3 p2;
  // Low 16 bits: the material's surface flags (low 4 bits the surface kind,
  // 0 = not ground; 0xC000 read by the cover queries). High 16 bits: carried
  // from the mesh part.
  std::uint32_t material = 0;
  std::array<std::array<std::uint8_t, 4>, 3> light{};  // RGBA of corners p0, p1, p2
};

// A fine-list entry as the ground search reads it: the triangle's search
// bounds (NaN when it can never be ground) and centroid height, kept next to
// the index so that a scan walks one array.
struct GroundEntry {
  std::array<float, 4> bounds;
  float centroid_y;
  std::uint32_t triangle;
};

// No triangle: for a hint, or a triangle's neighbour.
inline constexpr std::uint32_t kNoGroundHint = 0xFFFFFFFFu;

// The slopes of a triangle's plane as its height at (x, z) takes them:
// y = p0.y - ((z - p0.z) a + (x - p0.x) b) / c.
struct PlaneSlopes {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
};

// Where a ground triangle is the only one the search can find: its x-z edge
// lines, inward unit normal (x, z) and offset, and the depth inside all
// three past which no other triangle filed with it can contain the point in
// float (NaN when another overlaps it, or either is a sliver). With them,
// copied from the triangle, what a hinted query reads of it: its corners in
// x-z for the containment test, its first corner's height, its plane slopes
// and its full word, so that a hint taken reads two cache lines.
struct alignas(64) HintCore {
  std::array<std::array<double, 3>, 3> edges{};
  double depth = 0.0;
  std::array<float, 3> x{};
  std::array<float, 3> z{};
  float y0 = 0.0f;
  PlaneSlopes slopes;
  std::uint32_t word = 0;
};

struct CollisionGrid {
  std::vector<CollisionTriangle> triangles;
  std::vector<std::vector<std::uint32_t>> cells;  // triangle indices, ascending; index iz * nx + ix
  std::uint64_t nx = 1;                           // cells along x, at least 1
  std::uint64_t nz = 1;                           // cells along z, at least 1
  Vec3 min;                                       // smallest corner coordinates (units)
  Vec3 max;                                       // largest corner coordinates (units)
  float cell_size = 20.0f;                        // edge of a square cell (units)
  // x-z search bounds of each triangle (min x, min z, max x, max z): its own
  // bounds grown by the reach of the float containment test (unbounded for
  // a sliver), so a cell scan rejects most triangles with four compares and
  // still finds what a full scan finds. Filled by the build; a grid
  // assembled by hand may leave it empty.
  std::vector<std::array<float, 4>> xz_bounds;
  // A finer index built with the grid: each cell split into kFineSplit x
  // kFineSplit sub-cells. fine_block[iz * nx + ix] numbers the cell's block
  // of sub-cells, kNoFineBlock when no triangle is filed in the cell. Sub-cell
  // s (row-major within the cell) of block b holds the ground entries
  // fine_ground[fine_start[k] .. fine_start[k + 1]) for k = b * kFineSplit^2
  // + s, their triangles ascending, a subset of the cell's list; the blocks
  // follow one another. Empty when the grid is too large for it; the queries
  // then scan the cells.
  std::vector<std::uint32_t> fine_block;
  std::vector<std::uint32_t> fine_start;
  std::vector<GroundEntry> fine_ground;
  // Each triangle's upward unit normal as the trackers hold it; built with
  // the grid, may be empty.
  std::vector<Vec3> up_normals;
  // Each triangle's plane slopes, made once for the height queries; built
  // with the grid, may be empty.
  std::vector<PlaneSlopes> plane_slopes;
  // Per triangle, for checking a ground hint; built with the fine index,
  // empty without it.
  std::vector<HintCore> hint_cores;
  // Per triangle, with the hint cores: for each edge k (corner k to the
  // next), a triangle with the same two corners in x-z whose depth is a
  // number, where a point leaving this one over that edge most likely is;
  // kNoGroundHint when none.
  std::vector<std::array<std::uint32_t, 3>> hint_across;
};
inline constexpr std::uint64_t kFineSplit = 16;
inline constexpr std::uint32_t kNoFineBlock = 0xFFFFFFFFu;

// The triangle last found under a point, with its full word.
struct Patch {
  Vec3 p0;
  Vec3 p1;
  Vec3 p2;
  std::uint32_t word = 0;
};

// A probe's last ground triangle, kept by its caller from one query to the
// next. It is checked before it is taken, so a stale hint, or one from
// another grid, only costs the plain search.
struct GroundHint {
  std::uint32_t triangle = kNoGroundHint;
};

// Ground cache of one car or one wheel.
struct PatchTracker {
  std::optional<Patch> patch;
  // Where the search starts when the patch no longer holds the point (the
  // last triangle found; kept when the patch is dropped).
  GroundHint hint;
  bool changed = false;                    // the last query moved to another triangle
  std::uint32_t word = 0;                  // low 16 bits of the held triangle's word; 0 when none
  Vec3 normal{0.0f, 1.0f, 0.0f};           // unit, facing up, y at most 0.9999
  Vec3 plane_normal{0.0f, 1.0f, 0.0f};     // normal of the reference ground plane
  Vec3 plane_point;                        // anchor of that plane (units)
};

struct SurfaceAt {
  std::uint32_t word;  // the ground triangle's full word
  float height;        // its plane's y at the point's x and z (units)
};

struct RayHit {
  std::uint32_t hit = 0;                  // 0 or 1; the rest means nothing when 0
  std::array<float, 4> light{};           // interpolated corner light / 255, not clamped
  Vec3 point;                             // world point hit (units)
  Vec3 normal;                            // unit, facing against the ray
  float distance = 0.0f;                  // in lengths of the direction vector
  std::uint32_t word = 0;                 // the triangle's full word
};

// Files the triangles (moved in) into cells of cell_size units. A triangle with
// a non-finite corner stays in the list but in no cell and no bound. When the
// grid would need more than 2^20 cells or 64 x (triangles + 65536) entries the
// cell size doubles until both fit (one WARN). A cell size that is not
// positive and finite is a broken invariant.
CollisionGrid build_collision_grid(std::vector<CollisionTriangle> triangles, float cell_size);

// The full word of the ground triangle under the point; 0 when none.
std::uint32_t grid_triangle_at(const CollisionGrid& grid, Vec3 point);

// Updates the tracker for the point; stays on the held triangle while the
// point's x-z projection stays inside it.
void point_in_triangle(PatchTracker& tracker, const CollisionGrid& grid, Vec3 point);

// Adopts the held triangle as the reference plane after a change.
void refresh_ground_plane(PatchTracker& tracker);

std::optional<SurfaceAt> grid_surface_at(const CollisionGrid& grid, Vec3 point);
// The same answer, trying the hint's triangle first; leaves the hint at the
// triangle found (kNoGroundHint when none).
std::optional<SurfaceAt> grid_surface_at(const CollisionGrid& grid, Vec3 point, GroundHint& hint);
// The hinted search's height when the triangle's surface kind (low 4 bits)
// is not 0: the ground the race's probes stand on.
std::optional<float> grid_ground_height(const CollisionGrid& grid, Vec3 point, GroundHint& hint);

// The ground triangle's corner light at the point, per channel / 255, at most 1.
std::optional<std::array<float, 4>> grid_vertex_light_at(const CollisionGrid& grid, Vec3 point);

// The nearest triangle of any kind along origin + t * direction, 0 < t <= max_length.
RayHit raycast_collision_grid(const CollisionGrid& grid, Vec3 origin, Vec3 direction,
                              float max_length);

// Height of the patch triangle's plane at (x, z); the patch must not be
// degenerate in x-z.
float patch_height_at(const Patch& patch, float x, float z);

}  // namespace kvq_physics::collision
