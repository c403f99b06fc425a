#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/animdefs.hpp"
#include "kvq_formats/crp/article.hpp"
#include "kvq_physics/maths.hpp"

// Roadside objects a car can knock over: each object whose animation class is
// "kSmackable" becomes a prop with a physics hull, a resting pose, a weight
// and a sound kind. Built while the track scene is made, from the scene's
// placed instances first and then from the track's own articles.
namespace kvq_game::world::smackables {

using kvq_physics::Mat3;
using kvq_physics::Vec3;

// m[c] is column c; a point maps to c0 x + c1 y + c2 z + c3.
using Matrix4 = kvq_base::geometry::Mat4Rows;
inline constexpr Matrix4 kIdentity4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The most smackables a track keeps.
inline constexpr std::size_t kMaxSmackables = 125;

// One CRP article of the track as the scene build read it.
struct TrackArticle {
  std::optional<kvq_formats::crp::CrpArticle> parsed;  // none: it did not parse
  std::uint32_t flags = 0;                             // its Base flags word
  std::uint32_t anim = 0;                              // animation number, 0 = none
  bool has_geometry = false;                           // a non-zero geometry count
  std::optional<std::uint8_t> geometry_kind;           // none: unreadable
  std::optional<Matrix4> placement;                    // its own placement matrix
  std::array<Vec3, 2> box{};                           // its own bounding box: min, max
  std::optional<std::vector<std::uint8_t>> anim_entry;  // data of its "Anim" entry
  bool has_material() const { return parsed && parsed->material.has_value(); }
};

// An article that the track data places.
struct ArticleDefinition {
  Matrix4 matrix = kIdentity4;  // the fourth column is the position
  std::uint64_t article = 0;
  std::vector<std::vector<Vec3>> vertex_lists;  // vertex positions
  std::uint32_t anim = 0;                       // animation number, 0 = none
};

// An object of the track scene.
struct SceneInstance {
  std::array<std::array<float, 4>, 3> axes{};  // its x, y and z axes; the first three components used
  Vec3 position;
  std::uint64_t id = 0;
  Vec3 scale{1.0f, 1.0f, 1.0f};  // per axis
  std::uint32_t class_number = 0;
  std::uint8_t prop_flag = 0;  // 1: a placed prop
};

struct SmackableProp {
  std::uint64_t source = 0;  // 0: a placed instance, 1: a smackable article
  std::uint64_t id = 0;      // the instance's id or the article index
  std::vector<Vec3> hull;    // relative to position
  Vec3 position;             // centre of the hull's box, world
  Mat3 rotation{};           // rotation[i] is unit axis i of the resting pose
  float weight = 0.0f;       // the entry's mass value
  std::uint32_t audio_kind = 0;
};

// The entry whose name is the decimal text of n (ASCII case ignored), else
// the first entry; none without entries.
const kvq_formats::animdefs::AnimDef* anim_entry(const kvq_formats::animdefs::AnimDefs& defs, std::uint32_t n);

// Index of the sound text among the sound kinds (ASCII case ignored); 0 for
// a text of 16 bytes or more or one that names no kind.
std::uint32_t audio_kind_of(std::string_view text);

// The first definition whose animation number is n.
const ArticleDefinition* definition_for(std::span<const ArticleDefinition> definitions, std::uint32_t n);

bool is_smackable_article(const kvq_formats::animdefs::AnimDefs& defs, const TrackArticle& article);

// Indices, in article order, of the articles that are smackable.
std::vector<std::uint64_t> smackable_articles(std::span<const TrackArticle> articles,
                                              const kvq_formats::animdefs::AnimDefs& defs);

std::optional<SmackableProp> smackable_from_instance(const kvq_formats::animdefs::AnimDefs& defs,
                                                     const ArticleDefinition& definition,
                                                     const SceneInstance& instance);

std::optional<SmackableProp> smackable_from_article(const kvq_formats::animdefs::AnimDefs& defs,
                                                    const ArticleDefinition& definition);

// The track's smackables: those of the placed instances in instance order,
// then those of the smackable articles, at most kMaxSmackables in all.
std::vector<SmackableProp> collect_smackables(std::span<const TrackArticle> articles,
                                              std::span<const ArticleDefinition> definitions,
                                              std::span<const SceneInstance> instances,
                                              const kvq_formats::animdefs::AnimDefs& defs);

}  // namespace kvq_game::world::smackables
