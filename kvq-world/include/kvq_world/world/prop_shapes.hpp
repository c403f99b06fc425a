#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_formats/animdefs.hpp"
#include "kvq_formats/crp/article.hpp"
#include "kvq_world/world/smackables.hpp"
#include "kvq_physics/props.hpp"

// Fixed roadside objects a car bounces off: an oriented box for class
// "kBox", an upright cylinder for "kCylinder", from the placed instances of
// the track scene and then from the track's own articles.
namespace kvq_game::world::prop_shapes {

using kvq_physics::Vec3;
using smackables::Matrix4;

// Only this many placed instances are looked at.
inline constexpr std::size_t kMaxShapeInstances = 64;

struct PropShape {
  std::vector<float> part_codes;           // the entry's speeds
  std::vector<std::uint64_t> part_values;  // the entry's pieces per speed
  std::vector<std::uint8_t> part_flags;    // per piece: 1 = it names an animated article
  std::uint32_t is_box = 0;                // 1: "kBox", 0: "kCylinder"
  // Box: the bounding radius, then four world points (x, y, z each).
  // Cylinder: 0.25, the rest unused.
  std::array<float, 13> shape{};
  std::uint64_t article = 0;
  Vec3 bounds_min;  // world box of the article's box corners
  Vec3 bounds_max;
  std::int32_t int_value = 0;  // cylinder: the entry's radius, truncated; box: 0
  std::uint8_t entry_byte = 0;
  friend bool operator==(const PropShape&, const PropShape&) = default;
};

// One row per CRP article: its name code, whether it carries an "Anim" entry
// of at least 8 bytes, and that entry's first 8 bytes.
struct AnimCodeRow {
  std::uint32_t code = 0;
  std::uint8_t flag = 0;
  std::uint64_t value = 0;
  friend bool operator==(const AnimCodeRow&, const AnimCodeRow&) = default;
};

// The first four characters of the name in upper case (fewer when shorter),
// the first in the top byte; 0 for no name.
std::uint32_t name_code(std::string_view name);

std::vector<AnimCodeRow> article_anim_codes(std::span<const smackables::TrackArticle> articles);

// One shape: `box` is the article's own bounding box (min, max), `matrix`
// places it in the world.
std::optional<PropShape> prop_shape(std::span<const AnimCodeRow> flags, const kvq_formats::crp::CrpArticle& article,
                                    const std::array<Vec3, 2>& box, const kvq_formats::animdefs::AnimDef& entry,
                                    const Matrix4& matrix, std::uint64_t article_index);

std::vector<PropShape> prop_shapes_from_instances(std::span<const smackables::TrackArticle> articles,
                                                  std::span<const smackables::ArticleDefinition> definitions,
                                                  std::span<const smackables::SceneInstance> instances,
                                                  const kvq_formats::animdefs::AnimDefs& defs);

std::vector<PropShape> prop_shapes_from_articles(std::span<const smackables::TrackArticle> articles,
                                                 const kvq_formats::animdefs::AnimDefs& defs);

// The physics' knock record of a shape: the lists, the box or the pole, the bounds.
kvq_physics::props::KnockRecord to_knock_record(const PropShape& shape);

}  // namespace kvq_game::world::prop_shapes
