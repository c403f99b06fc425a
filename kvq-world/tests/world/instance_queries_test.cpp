/*
 * Checks how an instance key is mapped to a pass class, when an instance counts as in motion, and
 * which props near a point are collected although their group is not visible. The cases build a
 * small TrackWorld and pass in hand-written cull results, one per cull group in the order the
 * groups were added. A group's index is therefore also its result's index, and adding a group in
 * the middle of a setup shifts what follows.
 */
#include "kvq_world/world/instance_queries.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/track_world.hpp"

namespace world_instance_queries_test {

namespace {

using namespace kvq_game::world;
using namespace kvq_game::world::instance_queries;
using namespace kvq_testkit::track_world;
using cull::CullResult;

// The leading 1 marks the group visible; a default CullResult{} stands for one that is not.
// Answers hand the distance back, so a different distance per group shows which result was read.
CullResult seen(float distance, std::uint64_t lod = 0) { return {1, lod, {}, distance}; }

TEST(WorldInstancePassClass, KeyAsCullGroup) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 0, 1}, 0));
  add_cull_group(w, cull_group({0, 0, 0, 1}, 2, {lod_level(100, 0, 1, 5, 9)}));
  add_cull_group(w, cull_group({0, 0, 0, 1}, 3, {lod_level(100, 0, 0)}));  // level not shown
  add_cull_group(w, recordless_group({0, 0, 0, 1}));
  const std::vector<CullResult> results{seen(11), seen(22), seen(33), seen(44)};
  // A group culled per item answers at once, whatever the window and pass.
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 1000, 7), (PassAnswer{kDraw, 11}));
  struct Case {
    std::uint16_t window;
    PassKind pass;
    PassClass cls;
  };
  // Group 1 is drawn for windows 5 to 9, both ends included, and just in the window pass: window 7
  // is hidden in the other passes tried. A hidden answer still carries the distance, 22.
  for (const Case& c : {Case{5, kWindowPass, kDraw}, Case{9, kWindowPass, kDraw}, Case{4, kWindowPass, kHidden},
                        Case{10, kWindowPass, kHidden}, Case{7, kMotionPass, kHidden}, Case{7, kSightPass, kHidden},
                        Case{7, 7, kHidden}}) {
    EXPECT_EQ(world_instance_pass_class(w, results, 1, c.window, c.pass), (PassAnswer{c.cls, 22}))
        << c.window << " pass " << c.pass;
  }
  EXPECT_EQ(world_instance_pass_class(w, results, 2, 0, kWindowPass).pass_class, kHidden);
  EXPECT_EQ(world_instance_pass_class(w, results, 3, 0, kWindowPass).pass_class, kHidden);  // no cull record
  EXPECT_EQ(world_instance_pass_class(w, results, 4, 0, kWindowPass).pass_class, kHidden);  // past the groups
  // Key 1 has a group but the list holds one result, so the answer must be hidden rather than a
  // read past the list.
  EXPECT_EQ(world_instance_pass_class(w, std::vector<CullResult>{seen(1)}, 1, 7, kWindowPass).pass_class, kHidden);
  EXPECT_EQ(world_instance_pass_class(w, std::vector<CullResult>{CullResult{}, CullResult{}}, 0, 7, 2).pass_class,
            kHidden);
}

TEST(WorldInstancePassClass, TrackedInstancesAndMotion) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 0, 1}, 0));  // what key 0 names without a record
  const auto item = add_prop(w, draw_item(1));
  // The item group gets index 1 and so reads distance 66, while cull group 0 would answer 5. A
  // present record claims the key before the cull groups do.
  const auto g = add_item_group(w, item, {0, 0, 0, 1}, {lod(100, 0, 2, 3, 4)});
  records::InstanceRecord rec;
  rec.present = 1;
  rec.prop_group = g;
  rec.instance_key = 0;
  w.instance_records.push_back(rec);
  const std::vector<CullResult> results{seen(5), seen(66)};
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 3, kWindowPass), (PassAnswer{kDraw, 66}));
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 3, kMotionPass), (PassAnswer{kHidden, 66}));
  // Running parts are enough for motion, which turns the motion pass from hidden to kDrawMoving;
  // the sight pass stays hidden.
  w.instance_records[0].parts_running = 1;
  EXPECT_TRUE(instance_in_motion(w, 0));
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 3, kMotionPass), (PassAnswer{kDrawMoving, 66}));
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 3, kSightPass), (PassAnswer{kHidden, 66}));
  // A record that is not present sends the key to the cull groups.
  w.instance_records[0].present = 0;
  EXPECT_EQ(world_instance_pass_class(w, results, 0, 3, kMotionPass), (PassAnswer{kDraw, 5}));

  // A running knocked group whose record carries the key is in motion.
  const auto a = add_knocked_group(w, 1, records::kIdentityRows);
  // Motion here needs both the group in state 2 and its knock record present.
  const std::uint64_t key = w.knock_records[w.animated_groups[a].knock_record].instance_key;
  EXPECT_FALSE(instance_in_motion(w, key));
  w.animated_groups[a].state = 2;
  EXPECT_TRUE(instance_in_motion(w, key));
  w.knock_records[0].present = false;
  EXPECT_FALSE(instance_in_motion(w, key));
}

TEST(PropsWithinRadius, SectionsAndProps) {
  TrackWorld w;
  // The centre is 10 from the origin and the radius 2, so the near edge is 8 away: inside 8.5 but
  // not inside 8. Both sections list 5, the number in their group's last level.
  add_cull_group(w, cull_group({10, 0, 0, 2}, 0, {lod_level(100, 0), lod_level(300, 5)}));
  add_cull_group(w, cull_group({-10, 0, 0, 2}, 0, {lod_level(100, 5)}));
  add_section(w, 0, {0, 5}, {draw_item(1), draw_item(2, 1, 1)});  // the second lacks bit 2
  add_section(w, 1, {5}, {draw_item(3)});
  // A prop far from the origin: its group's sphere is in the item's frame.
  const auto far = add_prop(w, placed_item(4, 1000, 0, 0));
  const auto g = add_item_group(w, far, {0, 0, 0, 2}, {lod(100, 1), lod(200, 6)});
  // The levels carry 1 and 6. The prop marked 6, as in the farther level, is collected; the one
  // marked 1 is not.
  w.prop_culls[far] = records::PropCull{g, 6};
  const auto wrong_variant = add_prop(w, placed_item(5, 1000, 0, 0));
  w.prop_culls[wrong_variant] = records::PropCull{g, 1};

  std::vector<DrawItem> out;
  const std::vector<CullResult> none{CullResult{}, CullResult{}, CullResult{}};
  props_within_radius(w, none, {0, 0, 0}, 8.5f, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].mesh, 1u);
  EXPECT_EQ(out[0].off_view, 1);
  EXPECT_EQ(out[1].mesh, 3u);
  // Exactly at R is outside (strict).
  out.clear();
  props_within_radius(w, none, {0, 0, 0}, 8, out);
  EXPECT_TRUE(out.empty());
  // A visible group contributes nothing.
  props_within_radius(w, std::vector<CullResult>{seen(1), CullResult{}, CullResult{}}, {0, 0, 0}, 9, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mesh, 3u);
  out.clear();
  // The point is 5 from the prop and the sphere covers 2 of that, leaving 3, which is under 3.5.
  props_within_radius(w, none, {1000, 0, 5}, 3.5f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mesh, 4u);
  EXPECT_EQ(out[0].off_view, 1);
  out.clear();
  props_within_radius(w, std::vector<CullResult>{CullResult{}, CullResult{}, seen(1)}, {1000, 0, 5}, 3.5f, out);
  EXPECT_TRUE(out.empty());
  // The same offset from the world origin: a sphere left at (0, 0, 0) instead of moved with its
  // item would also be 3 away and wrongly match.
  props_within_radius(w, none, {0, 0, 5}, 3.5f, out);
  EXPECT_TRUE(out.empty());
}

TEST(AppendOffviewItems, OnlyBitTwo) {
  std::vector<DrawItem> out;
  // The third argument holds the bits: 2 and 7 contain bit 2, 1 does not.
  const std::vector<DrawItem> items{draw_item(1, 1, 2), draw_item(2, 1, 1), draw_item(3, 1, 7)};
  append_offview_items(out, items);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].mesh, 3u);
  DrawItem expected = items[2];
  expected.off_view = 1;
  EXPECT_EQ(out[1], expected);
}

}  // namespace

}  // namespace world_instance_queries_test
