#pragma once

// The track world's culling: the fitted tree's input, the cull cells of the
// props and the cull records of the section instances, built once with the
// track scene; and the per-view test that keeps the objects whose first
// cell lies in the view's horizontal wedge and that pass the frustum, the
// occluding walls and the distance and level-of-detail limits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_world/fitted_tree.hpp"
#include "kvq_world/world/car_model/view_bounds.hpp"
#include "kvq_world/world/props.hpp"
#include "kvq_world/world/records.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_game::world {
struct TrackWorld;
}

namespace kvq_game::world::cull {

using Vec3 = kvq_base::geometry::Vec3;
using PointXZ = fitted_tree::PointXZ;
using props::LodLevel;
using props::PropRecord;
using props::Sphere;

// A fitted-tree node as a cell: node id, centre x and z, 0.7071 x its side.
using CullCell = fitted_tree::FittedTreeCell;

// A wall that hides what lies behind it, in the ground plane.
struct OccludingWall {
  float x = 0, z = 0;    // start
  float dx = 0, dz = 0;  // direction (to the other end)
  std::uint8_t flag = 0;  // 1: the wall also hides kind-1 objects
};


// A camera's cull view. The frustum's max_distance is the cull distance.
struct PatchView {
  car_model::view_bounds::FrustumView frustum;
  float wedge_slope = 0;  // half-width slope of the horizontal wedge
  float lod_scale = 1;    // factor on level-of-detail distances
  std::span<const OccludingWall> walls;
};

struct InstanceCullRecord {
  std::uint32_t node_id = 0;
  float cell_x = 0, cell_z = 0, cell_radius = 0;
  std::int32_t draw_slot = -1;
  Vec3 centre{};  // the sphere's centre
  friend bool operator==(const InstanceCullRecord&, const InstanceCullRecord&) = default;
};

// One per prop, then one per instance, in list order.
struct VisibleObject {
  std::uint64_t visible = 0;
  std::uint64_t lod_index = 0;
  std::uint32_t node_id = 0;
  std::uint32_t draw_slot = 0;
  float distance_key = 0;
  friend bool operator==(const VisibleObject&, const VisibleObject&) = default;
};

// What the culling reads of a section instance.
struct CullInstance {
  bool placed = false;
  Sphere sphere{};  // at its placed transform when placed, else as stored
  std::uint32_t tag = 0;  // 1: the instance draws a prop
  std::uint64_t prop_index = 0;
  std::vector<LodLevel> lod_levels;
};

// An article placed by the track: the article index and its matrix (axes
// 0 to 2 and the position, as props::Matrix4).
struct Placement {
  std::uint64_t article = 0;
  props::Matrix4 matrix = anim::kIdentity;
};

struct TreeInput {
  std::vector<PointXZ> points;
  Vec3 min{};
  Vec3 max{};
};

// The points and bounds the fitted tree is built from: the placed props and
// the placements' articles, each with its footprint points in its own frame
// (they only guide where the tree splits). Nothing to add: no points and
// zero bounds.
TreeInput fitted_tree_input(const kvq_assets::track::TrackAssets& track,
                            std::span<const PropRecord> props,
                            std::span<const Placement> placements);

struct PropCells {
  std::vector<std::vector<CullCell>> cells;  // per prop; empty without a place
  std::vector<std::uint32_t> order;          // build order by cull kind; all ones without a place
};
PropCells prop_cull_cells(const fitted_tree::FittedTree& tree, std::span<const PropRecord> props);

// `prop_slots` is the world's draw slot per prop; `next_slot` counts the
// slots of the instances that draw no prop.
std::vector<InstanceCullRecord> instance_cull_records(const fitted_tree::FittedTree& tree,
                                                      std::span<const CullInstance> instances,
                                                      std::span<const std::int32_t> prop_slots,
                                                      std::int32_t& next_slot);

// Grows the box by the positions carried through the matrix; true when at
// least one was seen.
bool mesh_bounds_through(std::span<const Vec3> positions, const props::Matrix4& matrix,
                         Vec3& min, Vec3& max) noexcept;

// True when the circle lies wholly outside the view's horizontal wedge (or,
// for a view looking steeply up or down, beyond 50 units).
bool circle_outside_wedge(const PatchView& view, float x, float z, float radius) noexcept;

struct Visibility {
  std::uint64_t lod_index = 0;
  float distance_key = 0;
  friend bool operator==(const Visibility&, const Visibility&) = default;
};
// None when hidden.
std::optional<Visibility> object_visibility(const PatchView& view, std::uint32_t kind,
                                            float draw_distance, Vec3 centre, float radius,
                                            std::span<const LodLevel> levels) noexcept;

// The same over the level entries a prop group keeps (their code is the distance).
std::optional<Visibility> object_visibility(const PatchView& view, std::uint32_t kind,
                                            float draw_distance, Vec3 centre, float radius,
                                            std::span<const records::LodEntry> levels) noexcept;

// The first cell not outside the view's wedge; `hidden` is set when there
// are cells and every one is outside.
const CullCell* first_cell_in_view(const PatchView& view, std::span<const CullCell> cells, bool& hidden) noexcept;

// Fills `out` (cleared, its capacity kept), props first, then instances.
// Allocates nothing once `out` has held as many objects.
void collect_visible_objects(std::span<const PropRecord> props,
                             std::span<const std::vector<CullCell>> prop_cells,
                             std::span<const std::int32_t> prop_slots,
                             std::span<const CullInstance> instances,
                             std::span<const InstanceCullRecord> records, const PatchView& view,
                             std::vector<VisibleObject>& out);

// ---- Per-view cull results and draw lists of the track world ----

using kvq_renderer::scene::DrawItem;
using kvq_renderer::scene::KeyedDraw;

// One per cull group, then one per prop group, for one view.
struct CullResult {
  std::uint64_t visible = 0;  // 1: visible in this view
  std::uint64_t lod = 0;      // index into the group's level entries
  std::array<std::uint32_t, 2> sort_words{};  // cell node id, then the group's stamp
  float distance = 0;
  friend bool operator==(const CullResult&, const CullResult&) = default;
};

// One camera's view: the cone whose ground circle picks the nearby walls,
// and the test's view (its walls are replaced by those near walls).
struct WorldView {
  car_model::view_bounds::LightCone cone;
  PatchView patch;
};

// Four walls' terms of the wall test side by side, from one eye: the eye's
// offset from each start, the wall's direction and the offset's cross
// product with it (the crossing's numerator along the sight line). A lane
// with no wall is all zeros and never hides.
struct WallLanes {
  alignas(16) std::array<float, 4> ex{}, ez{}, dx{}, dz{}, cross{};
};

// Sight lines are filed into this many bins by their direction taken as a
// line (a direction and its opposite share a bin).
inline constexpr std::uint32_t kDirectionBins = 64;

// One near wall's lane terms, and the run of direction bins (from
// `first_bin` on, wrapping) whose sight lines its test can answer true for.
struct BinnedWall {
  float ex = 0, ez = 0, dx = 0, dz = 0, cross = 0;
  std::uint32_t first_bin = 0;
  std::uint32_t bin_count = 0;
};

// A view's walls as blocks per direction bin: bin b's blocks are
// lanes[start[b]] to lanes[start[b + 1]] (end excluded).
struct BinnedWallLanes {
  std::vector<WallLanes> lanes;
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> fill;  // scratch of the build
};

// A cell's wedge answer in one evaluation: the cell it was worked out for
// and the evaluation's round, shifted up a bit over the answer (1: outside).
struct CellAnswer {
  float x = 0, z = 0, radius = 0;
  std::uint32_t tag = 0;
};

// What one evaluation keeps between views so that it allocates nothing.
struct CullScratch {
  std::vector<const records::OccluderSegment*> near;
  std::vector<OccludingWall> walls;
  // The near walls from the view's eye, four to a block: all of them, and
  // the raised ones alone (those that also hide the enlarged objects).
  std::vector<WallLanes> wall_lanes;
  std::vector<WallLanes> raised_lanes;
  // The same two lists by direction bin, so that an object's sight line is
  // tested only against the walls it may cross.
  std::vector<BinnedWall> binned;
  BinnedWallLanes wall_bins;
  BinnedWallLanes raised_bins;
  // The wedge's answers by fitted-tree node id: many objects are filed in
  // one node's cell. An answer is used only for the very cell it was worked
  // out for in the same evaluation.
  std::vector<CellAnswer> cell_answers;
  std::uint32_t round = 0;
  // The objects past the wedge as columns for the frustum test, each with
  // its result's index, and the places in the columns of those it keeps.
  std::vector<float> sphere_x, sphere_y, sphere_z, sphere_r;
  std::vector<std::uint32_t> sphere_result;
  std::vector<std::uint32_t> in_frustum;
};

inline constexpr std::uint64_t kSortSection = 0;
inline constexpr std::uint64_t kSortProp = 1;
inline constexpr std::uint64_t kSortAnimated = 2;

struct DrawSortEntry {
  std::uint32_t keyed = 0;  // 1: has a visible cull result
  std::array<std::uint32_t, 2> sort_words{};
  std::uint64_t kind = 0;  // kSortSection, kSortProp or kSortAnimated
  std::uint64_t index = 0;
  friend bool operator==(const DrawSortEntry&, const DrawSortEntry&) = default;
};

// A keyed entry as it is sorted: its two sort words as one key, then its
// kind (top two bits) and index, which keep the order the entries were made.
struct KeyedSortKey {
  std::uint64_t words = 0;
  std::uint64_t order = 0;
};

// One of the world's own items drawn under a sort key. The view lists hold
// these instead of copies; the key's near flag goes on the frame's copy.
// A reference holds while the world's item lists keep their storage (the
// items themselves change from frame to frame: copy before the next update).
struct DrawRef {
  std::uint32_t key = 0;
  std::uint8_t near = 0;
  const DrawItem* item = nullptr;
  // Appends the item with its near flag; the new copy is returned.
  DrawItem& append_to(std::vector<DrawItem>& out) const {
    DrawItem& d = out.emplace_back(*item);
    d.near = near;
    return d;
  }
  friend bool operator==(const DrawRef&, const DrawRef&) = default;
};

// Owned by the caller and reused from view to view.
struct WorldDrawLists {
  std::vector<DrawRef> sorted_draws;
  std::vector<DrawRef> distance_draws;
  std::vector<const DrawItem*> plain_draws;
  std::vector<DrawSortEntry> sort_entries;  // scratch
  // Scratch: the keyed entries before they are sorted behind the others
  // (room for every candidate; only the first ones made hold this call's).
  std::vector<KeyedSortKey> keyed_entries;
  // Scratch: the keyed entries' words and places packed in one word each,
  // when they fit.
  std::vector<std::uint64_t> packed_keys;
  // Scratch: the prop ranges the running or finished knocked groups replace.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> replaced;
};

// A packed level as the entry it was read from.
records::LodEntry lod_entry(LodLevel level) noexcept;

// The segments within sqrt(limit) of the point, in order (a NaN distance
// keeps the segment); `out` is cleared first.
void occluders_near_point(std::span<const records::OccluderSegment> segments, float x, float z, float limit,
                          std::vector<const records::OccluderSegment*>& out);

// The view's test with the walls near its cone's ground circle in place of
// its own; the walls live in `scratch` until its next use.
PatchView patch_with_near_walls(const TrackWorld& world, const WorldView& view, CullScratch& scratch);

// Clears `results` and appends one per cull group, then one per prop group.
void evaluate_world_cull(const TrackWorld& world, const WorldView& view, std::vector<CullResult>& results,
                         CullScratch& scratch);

// A result's distance as a key: truncated, negative and NaN give 0, above
// 4294967040 gives all ones.
std::uint32_t cull_key(float distance) noexcept;
// A squared distance as a key: rounded ties to even, at most 2^31.
std::uint32_t squared_distance_key(float d2) noexcept;

void world_draw_list(const TrackWorld& world, std::span<const CullResult> results, Vec3 camera,
                     WorldDrawLists& lists);

}  // namespace kvq_game::world::cull
