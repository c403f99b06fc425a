#pragma once

// The per-entry records the track world keeps for its sections, prop groups,
// placed smackables, knocked props and moving sections. The build fills them
// once; the per-frame code reads and updates them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_world/world/anim.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_game::world::records {

using kvq_renderer::scene::DrawItem;
using Vec3 = kvq_base::geometry::Vec3;
using Sphere = kvq_base::geometry::Vec4;  // centre x, y, z, radius
// Row-vector form (rows 0 to 2 the axes, row 3 the position), as DrawItem::model.
using RowMatrix = kvq_base::geometry::Mat4;

inline constexpr RowMatrix kIdentityRows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One 12-byte record of an article's Base part.
struct LodEntry {
  std::uint16_t code = 0;
  std::uint16_t window_low = 0;
  std::uint16_t window_high = 0;
  std::uint8_t variant_id = 0;
  std::uint8_t shown = 0;  // 1: this level draws
  friend bool operator==(const LodEntry&, const LodEntry&) = default;
};

struct ItemSortInfo {
  std::uint16_t flags = 0;  // 2: sorted pass with a bias; 1 or 4: keyed by distance
  std::uint16_t bias = 0;
  Vec3 position{};
  friend bool operator==(const ItemSortInfo&, const ItemSortInfo&) = default;
};

struct SectionVariant {
  std::uint8_t variant_id = 0;
  std::vector<DrawItem> items;
  friend bool operator==(const SectionVariant&, const SectionVariant&) = default;
};

// A drawn part of the track.
struct TrackSection {
  std::vector<SectionVariant> variants;
  std::vector<std::vector<ItemSortInfo>> item_infos;  // parallel to variants
  std::uint64_t cull_group = 0;  // not below the group count: no group
  friend bool operator==(const TrackSection&, const TrackSection&) = default;
};

// A wall of the ground plane that hides what lies behind it.
struct OccluderSegment {
  float start_x = 0, start_z = 0;
  float dx = 0, dz = 0;
  float length_sq = 0;
  float inv_length_sq = 0;
  bool raised = false;  // the start point's height is not zero
  friend bool operator==(const OccluderSegment&, const OccluderSegment&) = default;
};

struct PropCull {
  std::uint64_t prop_group = 0;
  std::uint8_t variant_id = 0;
  friend bool operator==(const PropCull&, const PropCull&) = default;
};

struct MeshEntry {
  std::uint32_t mesh = 0;
  std::uint32_t material = 0;
  friend bool operator==(const MeshEntry&, const MeshEntry&) = default;
};

struct GroupPart {
  std::vector<MeshEntry> meshes;
  std::uint64_t shape = 0;  // all ones: not drawn
  bool has_sphere = false;
  Sphere sphere{};
  float spin = 0.1f;
  std::uint16_t shape_flags = 0;
  std::uint8_t shape_kind = 0;
  // The key list of the entry the piece's second name chooses, shared by
  // every part that chooses it.
  std::shared_ptr<const std::vector<anim::AnimKey>> keys;
  friend bool operator==(const GroupPart&, const GroupPart&) = default;
};

struct PartMotion {
  std::uint64_t part = 0;
  float heading = 0;
  std::array<float, 2> push{};
  float lift = 0;
  friend bool operator==(const PartMotion&, const PartMotion&) = default;
};

// A knock-over prop that breaks into flying parts.
struct AnimatedGroup {
  std::optional<RowMatrix> lead_transform;
  std::uint8_t cull_bound = 0;
  std::uint64_t prop_group = 0;
  std::uint64_t replaced_first = 0;  // the prop items it replaces while not idle
  std::uint64_t replaced_end = 0;
  RowMatrix base = kIdentityRows;
  std::vector<GroupPart> parts;
  std::vector<PartMotion> motions;
  std::vector<DrawItem> items;
  std::uint8_t state = 0;  // 0 idle, 1 running, 2 finished
  std::uint8_t done = 0;
  std::uint32_t start_tick = 0;
  std::uint64_t knock_record = 0;
  float scale = 0;
  friend bool operator==(const AnimatedGroup&, const AnimatedGroup&) = default;
};

inline constexpr std::uint64_t kGroupOfAnimated = 1;  // PropGroup::kind
inline constexpr std::uint64_t kGroupOfItem = 0;

struct PropGroup {
  std::uint64_t kind = kGroupOfItem;  // 1: bound to an animated group, else to a prop item
  std::uint64_t animated_group = 0;
  std::vector<LodEntry> lods;
  std::uint64_t item = 0;
  Sphere sphere{};  // in the frame of the item or the group
  // 1 when the group carries a key (an article's or a smackable's); the
  // groups of the scene instances carry none.
  std::uint8_t keyed = 0;
  std::uint64_t key = 0;
  friend bool operator==(const PropGroup&, const PropGroup&) = default;
};

// What a prop group's sphere of the frame was made from, bit for bit: its
// item, the item's matrix and the group's own sphere.
struct PropSphereSource {
  std::uint64_t item = ~std::uint64_t{0};  // none: made from another source
  RowMatrix matrix{};
  Sphere sphere{};
};

struct PropGroupFiling {
  std::uint32_t node = 0;
  std::array<float, 2> cell_centre{};
  float half_diagonal = 0;
  std::uint32_t stamp = 0;
  Vec3 last_centre{};
  friend bool operator==(const PropGroupFiling&, const PropGroupFiling&) = default;
};

struct InstancePlacement {
  std::uint64_t kind = 1;  // 1: a smackable
  std::uint64_t id = 0;
  std::array<float, 4> prop_values{};
  std::uint64_t library_article = 0;
  Vec3 position{};
  std::array<Vec3, 3> rotation{};  // rows
  float prop_scale = 0;
  std::uint32_t sound_kind = 0;
  friend bool operator==(const InstancePlacement&, const InstancePlacement&) = default;
};

struct InstanceRecord {
  std::uint8_t present = 0;
  std::uint64_t prop_group = 0;
  std::uint64_t instance_key = 0;
  Vec3 rest_position{};
  Vec3 current_position{};
  std::uint8_t parts_running = 0;
  std::uint8_t pushed_off = 0;
  friend bool operator==(const InstanceRecord&, const InstanceRecord&) = default;
};

struct InstanceChild {
  std::uint64_t item = 0;
  RowMatrix rest_matrix = kIdentityRows;
  friend bool operator==(const InstanceChild&, const InstanceChild&) = default;
};

inline constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

struct PlacedInstance {
  RowMatrix inverse_rest = kIdentityRows;
  std::vector<InstanceChild> children;
  // Where the instance's placement and its first instance record were found,
  // checked before each use; with no record, how many records were searched.
  // A cache, not part of the value.
  std::uint64_t placement = kNotFound;
  std::uint64_t record = kNotFound;
  std::uint64_t records_searched = 0;
  friend bool operator==(const PlacedInstance& a, const PlacedInstance& b) {
    return a.inverse_rest == b.inverse_rest && a.children == b.children;
  }
};

struct MovingSection {
  std::uint64_t has_section = 0;
  std::uint64_t section = 0;
  RowMatrix pose = kIdentityRows;  // the animation at time 0
  std::vector<anim::AnimKey> track;
  std::uint64_t cull_group = 0;
  std::uint64_t value = 0;
  std::array<float, 2> values{};
  Vec3 last_centre{};
  friend bool operator==(const MovingSection&, const MovingSection&) = default;
};

// One prop item of a scene instance whose article animates.
struct AnimatedProp {
  RowMatrix matrix = kIdentityRows;
  std::uint64_t item = 0;
  // Shared by every instance of one article.
  std::shared_ptr<const std::vector<anim::AnimKey>> keys;
  float rate = 0.1f;
  std::uint8_t active = 0;
};

struct FirstAnimPart {
  std::string name;
  std::shared_ptr<const std::vector<anim::AnimKey>> keys;
  std::array<float, 5> numbers{};
  float rate = 0.1f;
  std::uint8_t flag = 1;
};

// A point box: min then max.
struct PointBox {
  Vec3 min{};
  Vec3 max{};
  friend bool operator==(const PointBox&, const PointBox&) = default;
};

}  // namespace kvq_game::world::records
