#pragma once

// The track's moving geometry brought to a frame's race time: key-framed
// parts and animated props write their matrices and draw ids straight into
// the world's draw items and props, and the moved props are re-filed in the
// fitted tree every eighth frame. Small queries place what hangs on world
// objects: an effect entry of a section, a light beam on an animated prop.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kvq_assets/mesh.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_world/world/anim.hpp"
#include "kvq_world/world/draw_groups.hpp"

namespace kvq_game::world {

struct TrackWorld;

namespace prop_animation {

using Vec3 = kvq_base::geometry::Vec3;

// One key-framed piece of track geometry.
struct AnimatedPart {
  anim::Matrix4 base = anim::kIdentity;
  std::uint64_t item = 0;  // into the world's draw items
  std::vector<anim::AnimKey> track;
  float period = 0;  // seconds a key
  std::uint8_t looping = 0;
};

// One placed object's draw items, up to eight lists.
using DrawGroup = std::vector<draw_groups::DrawList>;

// What an animated prop drives, beside the world's animated prop record.
struct AnimatedPropLink {
  std::uint32_t kind = 0;  // 1: drawn through a draw group
  std::uint64_t draw_group = 0;
  std::uint64_t prop = 0;               // into the world's prop list
  std::array<float, 4> local_sphere{};  // centre, radius
};

struct WindowEntry {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::uint8_t enabled = 0;
};

struct SectionInstance {
  std::vector<WindowEntry> windows;
  std::uint64_t item = 0;  // the section's draw item
};

// One effect entry of a placed object.
struct PlacedInstance {
  std::uint64_t section = 0;
  std::uint64_t article = 0;
  Vec3 position{};
  Vec3 direction{};
  std::array<float, 2> extra{};
  std::uint16_t number = 0;
  friend bool operator==(const PlacedInstance&, const PlacedInstance&) = default;
};

struct InstanceTableEntry {
  std::uint64_t tag = 0;  // 1: live
  std::uint64_t window = 0;
};

struct InstanceContext {
  const TrackWorld& world;
  std::span<const InstanceTableEntry> table;
  std::uint64_t base = 0;
};

struct BeamRecord {
  std::vector<std::uint64_t> props;  // only the first is used
  Vec3 apex{};
  Vec3 direction{};
  std::array<float, 3> extra{};
};

struct BeamPlacement {
  Vec3 position{};
  Vec3 direction{};
  std::array<float, 3> extra{};
  friend bool operator==(const BeamPlacement&, const BeamPlacement&) = default;
};

// One part of the bounce-light input, before it is paired with its draw.
struct BounceReceiver {
  std::vector<std::uint32_t> samples;  // per vertex
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::uint64_t article_key = 0;
  std::uint64_t list = 0;
  std::uint64_t item = 0;
};

// A receiver paired with the draw item that shows it.
struct BounceLightPart {
  std::vector<std::uint32_t> samples;
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::uint64_t article_key = 0;
  std::uint8_t built = 0;  // 1 once the baked copy exists
  std::uint32_t baked_mesh = 0;
  std::uint64_t group = 0;
  std::uint64_t list = 0;
  std::uint64_t item = 0;
  std::uint32_t base_mesh = 0;  // the mesh the draw item holds at the pairing
};

struct BounceMatchContext {
  const std::unordered_map<std::uint64_t, std::uint64_t>& groups_by_article;
  std::span<const DrawGroup> draw_groups;
};

// Static draw ids carry 0x10000000; these are the animated ones (0: none).
std::uint32_t animated_part_draw_id(std::uint64_t item) noexcept;
std::uint32_t animated_prop_draw_id(std::uint64_t group, std::uint64_t list, std::uint64_t item) noexcept;

using RefileFn = std::function<void(TrackWorld&)>;

// `refile_props_in_tree` is called when `refile` is set.
void animate_world_props(TrackWorld& world, float time_s, bool refile, const RefileFn& refile_props_in_tree);
// The race's form: moved groups are re-filed in the fitted tree by
// prop_instances::refile_props_in_tree.
void animate_world_props(TrackWorld& world, float time_s, bool refile);

std::optional<PlacedInstance> placed_instance_of(const InstanceContext& context, const PlacedInstance& instance);

// None (the receiver's buffers go with it) when its article has no draw
// group or its list or item lies outside the group.
std::optional<BounceLightPart> match_bounce_light_part(const BounceMatchContext& context, BounceReceiver receiver);

std::optional<BeamPlacement> match_instance_transform(const TrackWorld& world, const BeamRecord& beam);

}  // namespace prop_animation
}  // namespace kvq_game::world
