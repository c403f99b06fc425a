/*
 * Builds small animation tables, article definitions and scene instances in memory and checks how
 * they become smackable props. A prop can come from a scene instance or from a track article. Both
 * paths look up an animation entry by number, require its class to be smackable, then derive hull,
 * position and rotation. The closing test joins both paths in one capped list, where instances
 * take their places before articles. The helpers supply inputs that pass, so a test changes just
 * the field it is about.
 */
#include "kvq_world/world/smackables.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kvq_physics/smackable.hpp"

namespace world_smackables_test {

namespace {

using namespace kvq_game::world::smackables;
using kvq_formats::animdefs::AnimDef;
using kvq_formats::animdefs::AnimDefs;

// The tag is the animation number written as text, so a definition with animation 3 finds the
// entry tagged "3".
AnimDef entry(std::string tag, std::string cls, std::string audio = "kAudSign", float mass = 2.0f) {
  AnimDef d;
  d.tag = std::move(tag);
  d.collidetype = std::move(cls);
  d.audiotype = std::move(audio);
  d.mass = mass;
  return d;
}

// The fifth point stretches x to -1 .. 3, which puts the box centre at (1, 1, 0). A box symmetric
// about the origin would not show whether centring took place.
const std::vector<std::vector<Vec3>> kBoxPoints{{{-1, 0, -1}, {1, 0, -1}, {1, 2, 1}, {-1, 2, 1}, {3, 1, 1}}};

// The axes are the identity and the prop flag is set. The class number has to equal the animation
// number of a definition passed with it.
SceneInstance instance(std::uint32_t cls, std::uint64_t id) {
  SceneInstance s;
  s.axes = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.position = {10, 0, 20};
  s.id = id;
  s.class_number = cls;
  s.prop_flag = 1;
  return s;
}

// The parsed data, its material and the geometry flag are filled in so that the article counts as
// smackable; the list test then spoils single articles.
TrackArticle smackable_article(std::uint32_t anim) {
  TrackArticle a;
  a.parsed.emplace();
  a.parsed->material.emplace();
  a.has_geometry = true;
  a.anim = anim;
  return a;
}

// Expansion along the first row: +1 for a proper rotation, -1 for a mirrored one.
float det(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

TEST(Smackables, SoundKinds) {
  EXPECT_EQ(audio_kind_of("KAUDTREE"), 5u);
  // Case is ignored but the whole name must match, so one extra letter gives kind 0.
  EXPECT_EQ(audio_kind_of("kAudTreeX"), 0u);
  EXPECT_EQ(audio_kind_of("kaudrock"), 12u);
  EXPECT_EQ(audio_kind_of("kAudRock        "), 0u);  // 16 bytes
}

TEST(Smackables, EntryLookupAndClass) {
  AnimDefs defs;
  // With no entries there is no first one to fall back on, hence null.
  EXPECT_EQ(anim_entry(defs, 3), nullptr);
  defs.anims = {entry("first", "kSmackable", "kAudTree", 7.0f), entry("3", "ksmackable"), entry("4", "kBox")};
  const ArticleDefinition def{kIdentity4, 0, kBoxPoints, 9};
  // No entry "9": the first entry serves, and it is smackable.
  auto prop = smackable_from_instance(defs, def, instance(9, 77));
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->weight, 7.0f);
  EXPECT_EQ(prop->audio_kind, 5u);
  EXPECT_EQ(prop->id, 77u);
  EXPECT_EQ(prop->source, 0u);
  // A class that differs only in case, another class, no animation, no prop flag.
  EXPECT_FALSE(smackable_from_instance(defs, ArticleDefinition{kIdentity4, 0, kBoxPoints, 3}, instance(3, 1)));
  EXPECT_FALSE(smackable_from_instance(defs, ArticleDefinition{kIdentity4, 0, kBoxPoints, 4}, instance(4, 1)));
  // No entry is tagged "0", and falling back to the first would find a smackable one. The refusal
  // shows that animation 0 counts as no animation.
  EXPECT_FALSE(smackable_from_instance(defs, ArticleDefinition{kIdentity4, 0, kBoxPoints, 0}, instance(0, 1)));
  auto not_prop = instance(9, 1);
  not_prop.prop_flag = 0;
  EXPECT_FALSE(smackable_from_instance(defs, def, not_prop));
  EXPECT_FALSE(smackable_from_article(defs, ArticleDefinition{kIdentity4, 0, kBoxPoints, 3}));
}

TEST(Smackables, HullCentredOnItsBox) {
  AnimDefs defs;
  defs.anims = {entry("1", "kSmackable")};
  auto inst = instance(1, 5);
  inst.scale = {2, 1, 1};
  const auto prop = smackable_from_instance(defs, ArticleDefinition{kIdentity4, 0, kBoxPoints, 1}, inst);
  ASSERT_TRUE(prop);
  // The instance's scale goes into the points before the hull is made, so the expected hull is
  // built from scaled points too.
  std::vector<Vec3> scaled;
  for (const Vec3& p : kBoxPoints[0]) scaled.push_back({p.x * 2, p.y, p.z});
  const auto hull = kvq_physics::smackable::smackable_body_points(scaled);
  ASSERT_EQ(prop->hull.size(), hull.size());
  // Scaled x spans -2 .. 6, y 0 .. 2, z -1 .. 1: the centre is (2, 1, 0).
  EXPECT_EQ(prop->position, (Vec3{12, 1, 20}));
  // Hull points are relative to the box centre, and the position moves by that same centre: (10,
  // 0, 20) + (2, 1, 0) = (12, 1, 20). Shifting just one of them would displace the prop.
  for (std::size_t i = 0; i < hull.size(); ++i) EXPECT_EQ(prop->hull[i], (hull[i] - Vec3{2, 1, 0}));

  // Without vertices the hull is empty and the position stays.
  const auto empty = smackable_from_instance(defs, ArticleDefinition{kIdentity4, 0, {}, 1}, instance(1, 5));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hull.empty());
  EXPECT_EQ(empty->position, (Vec3{10, 0, 20}));
}

TEST(Smackables, OrientationIsAProperRotation) {
  AnimDefs defs;
  defs.anims = {entry("1", "kSmackable")};
  const ArticleDefinition def{kIdentity4, 0, kBoxPoints, 1};
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  struct Case {
    const char* name;
    std::array<std::array<float, 4>, 3> axes;
  };
  // The left-handed axes have determinant -6. Since y and z must keep their directions, x is the
  // axis that has to turn round to reach +1.
  const Case cases[] = {
      {"left-handed", {{{-2 * c, 0, -2 * s, 0}, {0, 3, 0, 0}, {-s, 0, c, 0}}}},
      {"right-handed, scaled", {{{4 * c, 0, 4 * s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}}}},
      {"tipped over", {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}}},
      {"upside down", {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto inst = instance(1, 1);
    inst.axes = k.axes;
    const auto prop = smackable_from_instance(defs, def, inst);
    ASSERT_TRUE(prop);
    EXPECT_NEAR(det(prop->rotation), 1.0f, 1e-5f);
    // The y and z axes keep their directions.
    EXPECT_NEAR(prop->rotation[1][0] * k.axes[1][0] + prop->rotation[1][1] * k.axes[1][1],
                std::hypot(k.axes[1][0], k.axes[1][1]), 1e-5f);
    EXPECT_NEAR(prop->rotation[2][0] * k.axes[2][0] + prop->rotation[2][2] * k.axes[2][2],
                std::hypot(k.axes[2][0], k.axes[2][2]), 1e-5f);
  }

  // A zero axis becomes zeros, never NaN.
  auto flat = instance(1, 1);
  // Normalising a zero-length axis would divide by zero, and the NaN would spread into the
  // rotation.
  flat.axes[0] = {0, 0, 0, 0};
  const auto prop = smackable_from_instance(defs, def, flat);
  ASSERT_TRUE(prop);
  for (const auto& row : prop->rotation) {
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Smackables, ArticlePathScalesAndSigns) {
  AnimDefs defs;
  defs.anims = {entry("2", "kSmackable"), entry("Sign", "kSmackable")};
  Matrix4 m = kIdentity4;
  m[0] = {2, 0, 0, 0};
  m[1] = {0, 0, 0, 0};  // a zero column: a zero axis
  m[3] = {5, 6, 7, 1};
  const auto prop = smackable_from_article(defs, ArticleDefinition{m, 42, kBoxPoints, 2});
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->source, 1u);
  EXPECT_EQ(prop->id, 42u);
  EXPECT_EQ(prop->rotation, (Mat3{{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}));
  // The column length 2 does not scale these points: the centre stays at x = 1, so x is 5 + 1 = 6
  // rather than 7.
  EXPECT_EQ(prop->position, (Vec3{6, 7, 7}));  // the points' box centre is (1, 1, 0)

  // The entry named "sign" (any case) takes the sign hull with the column lengths.
  AnimDefs signs;
  signs.anims = {entry("sIGN", "kSmackable")};
  // No entry is tagged "8", so the first one, the sign, serves.
  const auto sign = smackable_from_article(signs, ArticleDefinition{m, 1, kBoxPoints, 8});
  ASSERT_TRUE(sign);
  auto expected = kvq_physics::smackable::sign_body_points(kBoxPoints[0], {2, 0, 1});
  ASSERT_EQ(sign->hull.size(), expected.size());
}

TEST(Smackables, TheListKeeps125InstancesFirst) {
  AnimDefs defs;
  defs.anims = {entry("1", "kSmackable")};
  std::vector<TrackArticle> articles;
  // Every definition here has animation 1, which is why an instance of class 5 finds none.
  std::vector<ArticleDefinition> definitions{ArticleDefinition{kIdentity4, 0, kBoxPoints, 1}};
  for (std::uint64_t i = 0; i < 10; ++i) {
    articles.push_back(smackable_article(1));
    definitions.push_back(ArticleDefinition{kIdentity4, i, kBoxPoints, 1});
  }
  articles[3].flags = 0x40;    // never smackable
  articles[4].flags = 0x8000;  // nor this
  articles[5].has_geometry = false;
  // The result holds article indices in ascending order; seven of the ten remain.
  EXPECT_EQ(smackable_articles(articles, defs), (std::vector<std::uint64_t>{0, 1, 2, 6, 7, 8, 9}));

  // The three counts cover a list overfilled by instances, one with 120 instances that leaves room
  // for five of the seven articles, and one with articles alone.
  for (std::uint64_t n : {130u, 120u, 0u}) {
    SCOPED_TRACE(n);
    std::vector<SceneInstance> instances;
    for (std::uint64_t i = 0; i < n; ++i) instances.push_back(instance(1, 1000 + i));
    instances.push_back(instance(5, 1));  // no definition of class 5
    const auto list = collect_smackables(articles, definitions, instances, defs);
    const std::size_t from_instances = std::min<std::size_t>(n, 125);
    // The count is unsigned, so 125 - 130 would wrap to a huge number; the comparison comes first
    // to prevent that.
    const std::size_t from_articles = n >= 125 ? 0 : std::min<std::size_t>(125 - n, 7);
    ASSERT_EQ(list.size(), from_instances + from_articles);
    // Order is kept, so with 130 instances the last five are the ones dropped.
    for (std::size_t i = 0; i < from_instances; ++i) EXPECT_EQ(list[i].id, 1000 + i);
    if (from_articles > 0) {
      EXPECT_EQ(list[from_instances].source, 1u);
      EXPECT_EQ(list[from_instances].id, 0u);
    }
  }
}

}  // namespace

}  // namespace world_smackables_test
