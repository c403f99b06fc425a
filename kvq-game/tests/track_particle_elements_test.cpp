/*
 * Parses small scene texts and checks what becomes of their particle elements. One part turns a
 * scene element into a record with position, rest position, axes and kind. Another picks the cull
 * group an element belongs to, by box first and by nearest centre otherwise. The last decides
 * which scenes supply the elements: the start scene of the driving direction, or the extra scenes
 * once there are some.
 */
#include "kvq_game/track_particle_elements.hpp"

#include <gtest/gtest.h>

#include "kvq_world/world.hpp"

namespace {

namespace tp = kvq_game::track_particles;
using tp::Vec3;

kvq_assets::track::ScnFile scene(std::string_view text) { return kvq_formats::scn::parse_scn(text).value(); }

void expect_vec(Vec3 got, Vec3 want, const char* what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
  EXPECT_FLOAT_EQ(got.z, want.z) << what;
}

TEST(TrackParticleElements, RecordFromTheSceneElement) {
  struct Case {
    const char* text;
    Vec3 rest, axis_1, axis_2;
    std::uint32_t kind;
  };
  // A kind is cut to its first four letters, so SMOKE gives the code of SMOK. In the last text the
  // row of two numbers is passed over and the first three numbers of the next row become the rest
  // position.
  const Case cases[] = {
      // Orientation, a rest row and a kind.
      {"PARTICLE_ELEMENT 1\n1 2 3\n0 0 1 1 0 0 0 1 0\n4 5 6\nFIRE\n", {4, 5, 6}, {0, 0, 1}, {1, 0, 0},
       tp::four_cc("FIRE")},
      // Bare: the rest position is the position, the axes the default ones.
      {"PARTICLE_ELEMENT 1\n1 2 3\nSMOKE\n", {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, tp::four_cc("SMOK")},
      // A short row is no rest position; a kind of three letters is none.
      {"PARTICLE_ELEMENT 1\n1 2 3\n7 8\n9 9 9 9\nFOG\n", {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, 0},
  };
  for (const auto& c : cases) {
    const auto s = scene(c.text);
    ASSERT_EQ(s.size(), 1u) << c.text;
    const tp::ParticleElement e = tp::particle_element(s[0], 11);
    EXPECT_EQ(e.first_id, 11u) << c.text;
    EXPECT_EQ(e.second_id, 0u) << c.text;
    expect_vec(e.position, {1, 2, 3}, c.text);
    expect_vec(e.rest_position, c.rest, c.text);
    expect_vec(e.axis_1, c.axis_1, c.text);
    expect_vec(e.axis_2, c.axis_2, c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
  }
}

kvq_game::world::props::PropRecord group(std::optional<std::string> name, Vec3 min, Vec3 max) {
  kvq_game::world::props::PropRecord g;
  g.name = std::move(name);
  g.box_min = {min.x, min.y, min.z};
  g.box_max = {max.x, max.y, max.z};
  // The centre is the middle of the box, but the radius is a constant 1 and is not fitted to it.
  g.sphere = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2, 1};
  return g;
}

TEST(TrackParticleElements, GroupHoldingTheElement) {
  kvq_game::world::TrackWorld world;
  EXPECT_EQ(tp::element_group(world, {5, 0, 5}), 0u) << "no groups";
  world.cull_groups.push_back(group(std::nullopt, {0, 0, 0}, {10, 1, 10}));  // no place: never chosen
  world.cull_groups.push_back(group("a", {0, 0, 0}, {10, 1, 10}));
  world.cull_groups.push_back(group("b", {10, 0, 0}, {20, 1, 10}));
  world.cull_groups.push_back(group("c", {40, 0, 0}, {50, 1, 10}));
  for (const std::uint32_t kind : {kvq_game::world::props::kKindPlaced, kvq_game::world::props::kKindAnimated}) {
    auto article = group("article", {0, 0, 0}, {50, 1, 10});
    article.kind = kind;
    article.sphere = {5, 0, 5, 1};
    // Placed before "a", with the same box start and centre, so a lookup that accepted the article
    // would answer 1. Skipping it gives 2, since "a" has moved up by one.
    world.cull_groups.insert(world.cull_groups.begin() + 1, article);
    EXPECT_EQ(tp::element_group(world, {5, 0, 5}), 2u) << "an article's group seen only in motion: kind " << kind;
    EXPECT_EQ(tp::element_group(world, {6, 0, 20}), 2u) << "nor the nearest centre: kind " << kind;
    world.cull_groups.erase(world.cull_groups.begin() + 1);
  }
  EXPECT_EQ(tp::element_group(world, {5, 30, 5}), 1u) << "held across the ground, at any height";
  EXPECT_EQ(tp::element_group(world, {15, 0, 5}), 2u);
  // x = 10 is the upper edge of "a" and the lower edge of "b", and both edges count as inside.
  EXPECT_EQ(tp::element_group(world, {10, 0, 5}), 1u) << "a shared edge: the first group";
  // Across the ground the centre of "c" at x = 45 is 7 away in x, that of "b" at x = 15 is 23
  // away.
  EXPECT_EQ(tp::element_group(world, {38, 0, 20}), 3u) << "outside every box: the nearest centre";
}

TEST(TrackParticleElements, FromTheScenesThePlacementsComeFrom) {
  kvq_assets::track::TrackAssets track;
  track.start_scene_forward = scene("GEOM_ELEMENT 1\n0 0 0\n0 7 0 0 0 0 0\n\nPARTICLE_ELEMENT 1\n1 0 0\nFIRE\n");
  track.start_scene_backward = scene("PARTICLE_ELEMENT 1\n2 0 0\nFIRE\n\nPARTICLE_ELEMENT 1\n3 0 0\nSMOK\n");
  const kvq_game::world::TrackWorld world;
  auto got = tp::scene_particle_elements(track, world);
  ASSERT_EQ(got.size(), 1u) << "the geometry element is not one";
  EXPECT_FLOAT_EQ(got[0].position.x, 1.0f);

  track.backwards = true;
  got = tp::scene_particle_elements(track, world);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FLOAT_EQ(got[0].position.x, 2.0f);
  EXPECT_EQ(got[1].kind, tp::four_cc("SMOK"));

  // The set-up's scenes replace the start scene.
  track.extra_scenes.push_back(scene("CAMERA_ELEMENT 1\n0 5 0\n"));
  // The first extra scene holds no particle element, so the search has to go on to the second. The
  // backwards flag is still set and no longer matters here.
  track.extra_scenes.push_back(scene("PARTICLE_ELEMENT 1\n4 0 0\nFIRE\n"));
  got = tp::scene_particle_elements(track, world);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].position.x, 4.0f);
}

}  // namespace
