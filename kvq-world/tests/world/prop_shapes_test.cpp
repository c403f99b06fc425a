/*
 * Builds track articles, animation definitions and scene instances by hand, then checks the
 * collision shapes made from them. prop_shape works on a single article, and the definition's
 * collide type decides between a box, a cylinder and no shape. Two list functions sit around it,
 * one walking articles and one walking placed instances, and both find the definition through the
 * article's anim number. Part flags need the rows of article_anim_codes first, and to_knock_record
 * then repacks a finished shape. The helpers give inputs that pass, so a test changes only what it
 * is about.
 */
#include "kvq_world/world/prop_shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kvq_physics/props.hpp"

namespace world_prop_shapes_test {

namespace {

using namespace kvq_game::world::prop_shapes;
using kvq_formats::animdefs::AnimDef;
using kvq_formats::animdefs::AnimDefs;
using kvq_formats::animdefs::AnimPiece;
using kvq_formats::crp::CrpArticle;
using kvq_formats::crp::CrpPrimitive;
using kvq_game::world::smackables::ArticleDefinition;
using kvq_game::world::smackables::kIdentity4;
using kvq_game::world::smackables::SceneInstance;
using kvq_game::world::smackables::TrackArticle;

// A triangle list (kind 3) of the points at a level of detail.
CrpPrimitive triangles(std::vector<std::array<float, 3>> points, std::uint8_t lod) {
  CrpPrimitive p;
  p.positions = std::move(points);
  p.words_0 = {3, 0};
  p.lod = lod;
  return p;
}

// A square of side 2 around the origin in x-z, two triangles.
CrpPrimitive square(std::uint8_t lod, float half = 1.0f) {
  return triangles({{-half, 0, -half}, {half, 0, -half}, {half, 0, half},
                    {-half, 0, -half}, {half, 0, half}, {-half, 0, half}},
                   lod);
}

// The defaults are enough for prop_shapes_from_articles to accept the article when a definition
// matches `anim`. ArticlesSkipAnimatedGeometry relies on this and spoils one condition per
// article.
TrackArticle article(std::uint32_t anim, std::string name = "POST") {
  TrackArticle a;
  a.parsed.emplace();
  a.parsed->name = std::move(name);
  a.parsed->material.emplace();
  a.parsed->primitives.push_back(square(0));
  a.has_geometry = true;
  a.anim = anim;
  a.geometry_kind = 3;
  // The box reaches y = 2 while the square lies flat at y = 0, so a test can tell bounds taken
  // from the box from bounds taken from the points.
  a.box = {Vec3{-1, 0, -1}, Vec3{1, 2, 1}};
  return a;
}

// `tag` is the anim number written as text: "1" serves articles whose anim is 1.
AnimDef def(std::string tag, std::string cls, float radius = 0.5f) {
  AnimDef d;
  d.tag = std::move(tag);
  d.collidetype = std::move(cls);
  d.radius = radius;
  return d;
}

// Identity axes and no rotation, so the article's box is only shifted by `position` unless a test
// sets a scale.
SceneInstance at(std::uint32_t cls, Vec3 position) {
  SceneInstance s;
  s.axes = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.position = position;
  s.class_number = cls;
  return s;
}

TEST(PropShapes, ClassChoosesTheShape) {
  const std::vector<AnimCodeRow> no_rows;
  const TrackArticle a = article(1);
  Matrix4 m = kIdentity4;
  // Row 3 holds the translation. The box corner (-1, 0, -1) therefore lands on (9, 0, 19), and (1,
  // 2, 1) on (11, 2, 21).
  m[3] = {10, 0, 20, 1};

  const auto box = prop_shape(no_rows, *a.parsed, a.box, def("1", "kBox"), m, 7);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->is_box, 1u);
  EXPECT_EQ(box->article, 7u);
  EXPECT_EQ(box->int_value, 0);
  EXPECT_EQ(box->bounds_min, (Vec3{9, 0, 19}));
  EXPECT_EQ(box->bounds_max, (Vec3{11, 2, 21}));
  // The square's corners lie sqrt(1 + 1) = 1.414 from its centre, and the box radius is 5% more,
  // about 1.485.
  EXPECT_FLOAT_EQ(box->shape[0], 1.05f * std::sqrt(2.0f));
  const auto fitted =
      kvq_physics::props::fit_prop_box(std::vector<Vec3>{{-1, 0, -1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, 1}});
  // After the radius, shape holds four corners of three floats: x of corner i is at 1 + 3i and z
  // at 3 + 3i. The fit is made in the article's own space, so the translation is added here before
  // comparing.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(box->shape[1 + 3 * i], fitted[i].x + 10, 1e-4f);
    EXPECT_NEAR(box->shape[3 + 3 * i], fitted[i].z + 20, 1e-4f);
  }

  // The collide type is matched with its case, and a type other than the two known ones gives no
  // shape instead of a default one.
  EXPECT_FALSE(prop_shape(no_rows, *a.parsed, a.box, def("1", "kbox"), m, 7));
  EXPECT_FALSE(prop_shape(no_rows, *a.parsed, a.box, def("1", "kSmackable"), m, 7));

  struct Case {
    float radius;
    std::int32_t expected;
  };
  // The definition's radius ends up only in int_value, cut toward zero (3.7 gives 3, -3.7 gives
  // -3), held at the int32 limits when too large, and 0 for NaN. The lowest int32 is written as a
  // subtraction because 2147483648 does not fit an int literal.
  for (const Case c : {Case{3.7f, 3}, Case{-3.7f, -3}, Case{1e10f, 2147483647}, Case{-1e10f, -2147483647 - 1},
                       Case{std::nanf(""), 0}}) {
    SCOPED_TRACE(c.radius);
    const auto cyl = prop_shape(no_rows, *a.parsed, a.box, def("1", "kCylinder", c.radius), m, 7);
    ASSERT_TRUE(cyl);
    EXPECT_EQ(cyl->is_box, 0u);
    // The cylinder's own radius stays 0.25 whatever radius the definition has.
    EXPECT_EQ(cyl->shape[0], 0.25f);
    EXPECT_EQ(cyl->int_value, c.expected);
  }
}

TEST(PropShapes, TheLowestLevelGivesTheBox) {
  TrackArticle a = article(1);
  // The wide square of level 2 comes first, so taking the first primitive, or all of them, would
  // put corners near 50 instead of 1.
  a.parsed->primitives = {square(2, 50.0f), square(0, 1.0f)};
  const auto shape = prop_shape({}, *a.parsed, a.box, def("1", "kBox"), kIdentity4, 0);
  ASSERT_TRUE(shape);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_LE(std::abs(shape->shape[1 + 3 * i]), 1.0001f);
    EXPECT_LE(std::abs(shape->shape[3 + 3 * i]), 1.0001f);
  }
}

TEST(PropShapes, PartsNameAnimatedArticles) {
  std::vector<TrackArticle> articles{article(1, "door"), article(1, "Lid"), article(1, "gate"), article(1, "x")};
  articles[0].anim_entry = std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0};
  articles[1].anim_entry = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7};  // too short
  articles[2].anim_entry = std::vector<std::uint8_t>(8, 0);                // value 0
  articles[3].parsed.reset();
  const auto rows = article_anim_codes(articles);
  // Rows keep the order of the articles, and one without parsed data still gets a row of zeros.
  // The second number tells whether a long enough anim entry exists, the third is its value: the
  // gate has an entry but the value 0, giving 1, 0.
  EXPECT_EQ(rows, (std::vector<AnimCodeRow>{{name_code("DOOR"), 1, 1}, {name_code("LID"), 0, 0},
                                            {name_code("GATE"), 1, 0}, {0, 0, 0}}));
  // Only the first four characters count and case does not, so "Doorway" and "DOOR" share a code.
  // Articles whose names begin alike cannot be told apart.
  EXPECT_EQ(name_code("Doorway"), name_code("DOOR"));
  EXPECT_EQ(name_code(""), 0u);

  AnimDef e = def("1", "kCylinder");
  e.speeds = {5.0f, 9.5f};
  e.pieces_per_speed = {1, 2};
  AnimPiece door, lid, none, gate;
  door.vertgroup = "DoorLeft";
  lid.quatgroup = "lid";
  gate.basegroup = "gate";
  gate.vertgroup = "door";  // the vertex group comes before the base group
  e.pieces = {door, lid, none, gate};
  const auto shape = prop_shape(rows, *articles[0].parsed, articles[0].box, e, kIdentity4, 0);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->part_codes, e.speeds);
  EXPECT_EQ(shape->part_values, e.pieces_per_speed);
  // One flag per piece, not per speed. "DoorLeft" shortens to DOOR, whose row has value 1; the
  // lid's row has value 0; the third piece names no group. The last piece would get 0 from its
  // base group "gate", so its 1 proves that the vertex group was used.
  EXPECT_EQ(shape->part_flags, (std::vector<std::uint8_t>{1, 0, 0, 1}));

  const auto record = to_knock_record(*shape);
  EXPECT_TRUE(record.present);
  EXPECT_EQ(record.speed_limits, e.speeds);
  EXPECT_EQ(record.part_counts, e.pieces_per_speed);
  EXPECT_EQ(record.boxed, 0u);
  EXPECT_EQ(record.radius, 0.25f);
  EXPECT_EQ(record.bounds.min, shape->bounds_min);

  // Without speeds or pieces the part lists stay empty, and the knock record made from the shape
  // is then not marked present.
  const auto plain = prop_shape(rows, *articles[0].parsed, articles[0].box, def("1", "kBox"), kIdentity4, 0);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->part_flags.empty());
  const auto box_record = to_knock_record(*plain);
  EXPECT_FALSE(box_record.present);
  EXPECT_EQ(box_record.boxed, 1u);
  // Corner 2 has its x at 1 + 3 * 2 = 7 in shape.
  EXPECT_EQ(box_record.footprint[2].x, plain->shape[7]);
}

TEST(PropShapes, InstancesLookAtTheFirst64) {
  AnimDefs defs;
  defs.anims = {def("first", "kBox"), def("2", "kCylinder")};
  std::vector<TrackArticle> articles{article(2), article(5)};
  articles[1].flags = 0x40;
  const std::vector<ArticleDefinition> definitions{ArticleDefinition{kIdentity4, 0, {}, 2},
                                                   ArticleDefinition{kIdentity4, 1, {}, 5}};
  std::vector<SceneInstance> instances;
  // These instances give no shape but still use up places in the window. The one after them is
  // number 64 and the last that counts.
  for (int i = 0; i < 63; ++i) instances.push_back(at(5, {}));  // its article has flag 0x40
  instances.push_back(at(2, {1, 2, 3}));
  instances.push_back(at(2, {4, 5, 6}));  // the 65th
  auto shapes = prop_shapes_from_instances(articles, definitions, instances, defs);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].is_box, 0u);
  // The box corner (-1, 0, -1) moved by (1, 2, 3); the 65th instance would have given (3, 5, 5).
  EXPECT_EQ(shapes[0].bounds_min, (Vec3{0, 2, 2}));

  // A class without a definition takes the first definition; the instance's
  // scale stretches the axes.
  auto scaled = at(9, {});
  // Only x is stretched: the box's upper corner (1, 2, 1) becomes (3, 2, 1).
  scaled.scale = {3, 1, 1};
  shapes = prop_shapes_from_instances(articles, definitions, std::vector<SceneInstance>{scaled}, defs);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].bounds_max, (Vec3{3, 2, 1}));
  // With no definitions there is no first one to fall back on, so the instance is dropped.
  EXPECT_TRUE(prop_shapes_from_instances(articles, {}, std::vector<SceneInstance>{scaled}, defs).empty());
}

TEST(PropShapes, ArticlesSkipAnimatedGeometry) {
  AnimDefs defs;
  defs.anims = {def("1", "kBox")};
  // Articles 1 to 4 each fail for one reason: geometry kind 1, geometry kind 2, anim 0 and a
  // missing material.
  std::vector<TrackArticle> articles{article(1), article(1), article(1), article(0), article(1), article(1)};
  articles[1].geometry_kind = 1;
  articles[2].geometry_kind = 2;
  articles[4].parsed->material.reset();
  articles[5].placement = kIdentity4;
  (*articles[5].placement)[3] = {0, 10, 0, 1};
  const auto shapes = prop_shapes_from_articles(articles, defs);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].article, 0u);
  // `article` is the index in the input list, not in the result, so skipped articles leave gaps.
  EXPECT_EQ(shapes[1].article, 5u);
  EXPECT_EQ(shapes[1].bounds_min.y, 10.0f);
  EXPECT_TRUE(prop_shapes_from_articles(articles, AnimDefs{}).empty());
}

}  // namespace

}  // namespace world_prop_shapes_test
