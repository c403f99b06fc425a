/*
 * Turns scene instances and track articles into SmackableProp records when their animation entry
 * has the kSmackable class. collect_smackables handles the instances first and lets articles fill
 * only the room left below kMaxSmackables. Both builders gather the definition's vertices, have
 * kvq_physics reduce them to a hull, centre that hull on its box and add the offset to the
 * position. Weight and audio kind come from the animation entry, which is looked up by number.
 */
#include "kvq_world/world/smackables.hpp"

#include <cmath>
#include <string>

#include "kvq_formats/text.hpp"
#include "kvq_physics/smackable.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::smackables {

namespace {

using kvq_formats::animdefs::AnimDef;
using kvq_formats::animdefs::AnimDefs;

constexpr std::string_view kSmackableClass = "kSmackable";

// The position in this list is the stored audio kind, so the order must stay: kAudGlass is 2,
// kAudRock 12.
constexpr std::array<std::string_view, 13> kAudioKinds{
    "kAudSign", "kAudMetalSign", "kAudGlass", "kAudWoodbox", "kAudPylon", "kAudTree",  "kAudBush",
    "kAudCarBody", "kAudWood", "kAudSnow", "kAudIce", "kAudEarth", "kAudRock"};

// The vector over its length; zeros when the inverse length is not a finite
// positive number (a zero axis never becomes NaN).
Vec3 unit_or_zero(Vec3 v) {
  const float inv = 1.0f / std::sqrt(kvq_physics::dot(v, v));
  // A zero vector makes inv infinite and an overflowing length makes it 0; the negated test also
  // turns away NaN.
  if (!(std::isfinite(inv) && inv > 0.0f)) return {};
  return v * inv;
}

Vec3 first3(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

// The four-case matrix-to-quaternion conversion and back; m[i] is axis i.
// Every case divides by a square root of at least 1, since its branch
// conditions bound the diagonal.
Mat3 through_quaternion(const Mat3& m) {
  float q[4];  // x, y, z, w
  float t;
  if (m[2][2] <= 0.0f) {
    if (m[1][1] - m[0][0] <= 0.0f) {
      t = 1.0f + m[0][0] - m[1][1] - m[2][2];
      q[0] = t, q[1] = m[0][1] + m[1][0], q[2] = m[2][0] + m[0][2], q[3] = m[1][2] - m[2][1];
    } else {
      t = 1.0f - m[0][0] + m[1][1] - m[2][2];
      q[0] = m[0][1] + m[1][0], q[1] = t, q[2] = m[1][2] + m[2][1], q[3] = m[2][0] - m[0][2];
    }
  } else {
    if (m[1][1] + m[0][0] <= 0.0f) {
      t = 1.0f - m[0][0] - m[1][1] + m[2][2];
      q[0] = m[2][0] + m[0][2], q[1] = m[1][2] + m[2][1], q[2] = t, q[3] = m[0][1] - m[1][0];
    } else {
      t = 1.0f + m[0][0] + m[1][1] + m[2][2];
      q[0] = m[1][2] - m[2][1], q[1] = m[2][0] - m[0][2], q[2] = m[0][1] - m[1][0], q[3] = t;
    }
  }
  // For a rotation matrix t is four times the square of the component that holds it, so t * k is
  // that component. The identity takes the last case: t = 4, k = 0.25, w = 1 and x, y, z are 0.
  const float k = 0.5f / std::sqrt(t);
  const float x = q[0] * k, y = q[1] * k, z = q[2] * k, w = q[3] * k;
  return row_matrix::quaternion_rows(x, y, z, w);
}

// Centres the hull on its box; the centre.
Vec3 centre_hull(std::vector<Vec3>& hull) {
  Vec3 lo{1e8f, 1e8f, 1e8f};
  Vec3 hi{-1e8f, -1e8f, -1e8f};
  for (const Vec3& p : hull) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // The middle of the box, not the mean of the points: x from 2 to 6 gives 4, and the hull then
  // runs from -2 to 2.
  const Vec3 centre = (lo + hi) * 0.5f;
  for (Vec3& p : hull) p = p - centre;
  return centre;
}

// The entry of the animation number when its class is exactly "kSmackable".
const AnimDef* smackable_entry(const AnimDefs& defs, std::uint32_t anim) {
  // Number 0 has to stop here, as anim_entry would otherwise hand back the first entry when no tag
  // reads 0.
  if (anim == 0) return nullptr;
  const AnimDef* entry = anim_entry(defs, anim);
  return entry != nullptr && entry->collidetype == kSmackableClass ? entry : nullptr;
}

// class_number is matched against a definition's anim, not its article. definition may be set even
// when the result is false, so callers read it only after true.
bool instance_is_smackable(const AnimDefs& defs, std::span<const ArticleDefinition> definitions,
                           const SceneInstance& instance, const ArticleDefinition*& definition) {
  if (instance.prop_flag != 1) return false;
  definition = definition_for(definitions, instance.class_number);
  return definition != nullptr && smackable_entry(defs, definition->anim) != nullptr;
}

}  // namespace

// Compares tags with n in decimal; the first match wins. An unmatched number gets the first entry,
// so null comes back only for an empty table.
const AnimDef* anim_entry(const AnimDefs& defs, std::uint32_t n) {
  if (defs.anims.empty()) return nullptr;
  const std::string name = std::to_string(n);
  for (const auto& entry : defs.anims) {
    if (kvq_formats::text::equals_ascii_nocase(entry.tag, name)) return &entry;
  }
  return &defs.anims.front();
}

// An unknown name gives 0, the same value as kAudSign, so the result can't tell the two apart.
std::uint32_t audio_kind_of(std::string_view text) {
  if (text.size() >= 16) return 0;
  for (std::uint32_t i = 0; i < kAudioKinds.size(); ++i) {
    if (kvq_formats::text::equals_ascii_nocase(text, kAudioKinds[i])) return i;
  }
  return 0;
}

const ArticleDefinition* definition_for(std::span<const ArticleDefinition> definitions, std::uint32_t n) {
  for (const auto& d : definitions) {
    if (d.anim == n) return &d;
  }
  return nullptr;
}

bool is_smackable_article(const AnimDefs& defs, const TrackArticle& article) {
  return article.has_material() && article.has_geometry && (article.flags & 0x8040) == 0 &&
         smackable_entry(defs, article.anim) != nullptr;
}

std::vector<std::uint64_t> smackable_articles(std::span<const TrackArticle> articles, const AnimDefs& defs) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < articles.size(); ++i) {
    if (is_smackable_article(defs, articles[i])) out.push_back(i);
  }
  return out;
}

std::optional<SmackableProp> smackable_from_instance(const AnimDefs& defs, const ArticleDefinition& definition,
                                                     const SceneInstance& instance) {
  if (instance.prop_flag != 1) return std::nullopt;
  const AnimDef* entry = smackable_entry(defs, definition.anim);
  if (entry == nullptr) return std::nullopt;

  std::vector<Vec3> points;
  for (const auto& list : definition.vertex_lists) {
    for (const Vec3& p : list) {
      // Scale goes into the points here because the axes are brought to unit length below and
      // can't carry it.
      points.push_back({p.x * instance.scale.x, p.y * instance.scale.y, p.z * instance.scale.z});
    }
  }

  Vec3 x = unit_or_zero(first3(instance.axes[0]));
  const Vec3 y = unit_or_zero(first3(instance.axes[1]));
  const Vec3 z = unit_or_zero(first3(instance.axes[2]));
  // A negative triple product means a mirrored frame, which no quaternion can express. With x =
  // (-1, 0, 0) and y, z the usual axes the product is -1, and x becomes (1, 0, 0).
  if (kvq_physics::dot(x, kvq_physics::cross(y, z)) < 0.0f) x = x * -1.0f;
  const Mat3 axes{{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}}};

  SmackableProp prop;
  prop.source = 0;
  prop.id = instance.id;
  prop.rotation = through_quaternion(axes);
  prop.hull = kvq_physics::smackable::smackable_body_points(points);
  prop.position = instance.position + centre_hull(prop.hull);
  prop.weight = entry->mass;
  prop.audio_kind = audio_kind_of(entry->audiotype);
  return prop;
}

std::optional<SmackableProp> smackable_from_article(const AnimDefs& defs, const ArticleDefinition& definition) {
  const AnimDef* entry = smackable_entry(defs, definition.anim);
  if (entry == nullptr) return std::nullopt;

  std::vector<Vec3> points;
  for (const auto& list : definition.vertex_lists) points.insert(points.end(), list.begin(), list.end());

  SmackableProp prop;
  float scale[3];
  for (int c = 0; c < 3; ++c) {
    const Vec3 column = first3(definition.matrix[c]);
    // The row's length is the scale and its direction the axis; the lengths are used only for a
    // sign's hull.
    scale[c] = std::sqrt(kvq_physics::dot(column, column));
    const Vec3 axis = unit_or_zero(column);
    prop.rotation[c] = {axis.x, axis.y, axis.z};
  }
  // Tells how to read id: an article number here, an instance id when source is 0.
  prop.source = 1;
  prop.id = definition.article;
  prop.hull = kvq_formats::text::equals_ascii_nocase(entry->tag, "sign")
                  ? kvq_physics::smackable::sign_body_points(points, {scale[0], scale[1], scale[2]})
                  : kvq_physics::smackable::smackable_body_points(points);
  prop.position = first3(definition.matrix[3]) + centre_hull(prop.hull);
  prop.weight = entry->mass;
  prop.audio_kind = audio_kind_of(entry->audiotype);
  return prop;
}

std::vector<SmackableProp> collect_smackables(std::span<const TrackArticle> articles,
                                              std::span<const ArticleDefinition> definitions,
                                              std::span<const SceneInstance> instances, const AnimDefs& defs) {
  std::vector<SmackableProp> out;
  std::size_t placed = 0;
  for (const auto& instance : instances) {
    const ArticleDefinition* definition = nullptr;
    if (!instance_is_smackable(defs, definitions, instance, definition)) continue;
    // Matching instances count here even once out is full, so placed can pass kMaxSmackables; the
    // test below keeps room from wrapping.
    ++placed;
    if (out.size() < kMaxSmackables) {
      if (auto prop = smackable_from_instance(defs, *definition, instance)) out.push_back(std::move(*prop));
    }
  }
  if (placed < kMaxSmackables) {
    const std::size_t room = kMaxSmackables - placed;
    std::size_t built = 0;
    for (std::uint64_t index : smackable_articles(articles, defs)) {
      if (built >= room) break;
      for (const auto& d : definitions) {
        // Articles are tied to definitions by index here, not by animation number; the first match
        // ends the search.
        if (d.article != index) continue;
        if (auto prop = smackable_from_article(defs, d)) {
          out.push_back(std::move(*prop));
          ++built;
        }
        break;
      }
    }
  }
  if (out.size() > kMaxSmackables) out.resize(kMaxSmackables);
  return out;
}

}  // namespace kvq_game::world::smackables
