/*
 * Exercises the moving props of a track world: instances placed by gameplay, groups knocked apart,
 * and the spheres and tree filing that follow them. Placing or knocking changes item matrices, the
 * bounding spheres are derived from those, and refiling walks the fitted tree with the spheres.
 * Spheres may be made ahead for a frame, so a later writer of a matrix has to keep them in step. A
 * knock is just recorded at first; the next update_prop_instances starts the motion. Filing stamps
 * come from one counter in the world, which moves on when something lands in a new node.
 */
#include "kvq_world/world/prop_instances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "kvq_world/world/prop_animation.hpp"
#include "kvq_testkit/track_world.hpp"

namespace world_prop_instances_test {

namespace {

using namespace kvq_game::world;
using namespace kvq_game::world::prop_instances;
using namespace kvq_testkit::track_world;

// The rotation is the identity, so the rest matrix is a plain translation unless a test overwrites
// it.
records::InstancePlacement placement(std::uint64_t kind, std::uint64_t id, records::Vec3 at) {
  records::InstancePlacement p;
  p.kind = kind;
  p.id = id;
  p.position = at;
  p.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  return p;
}

// Rest and current position start equal, which is what makes a record count as not pushed.
records::InstanceRecord instance(std::uint64_t key, std::uint64_t group, records::Vec3 at) {
  records::InstanceRecord r;
  r.present = 1;
  r.prop_group = group;
  r.instance_key = key;
  r.rest_position = at;
  r.current_position = at;
  return r;
}

TEST(PlaceWorldInstance, MovesOwnedItemsAndRecordsPosition) {
  TrackWorld w;
  w.placements = {placement(3, 7, {10, 0, 0}), placement(2, 8, {0, 0, 0}), placement(1, 9, {0, 0, 0})};
  // The last argument is the owner, which ties the item to the placement with the same id. The
  // item keeps its offset (1, 1, 0) from the placement, so a move to (20, 0, 5) puts it at (21, 1,
  // 5).
  add_prop(w, placed_item(1, 11, 1, 0), std::nullopt, 7);  // one unit off the placement
  add_prop(w, placed_item(2, 0, 0, 0), std::nullopt, 8);
  add_prop(w, placed_item(3, 0, 0, 0), std::nullopt, 9);
  w.instance_records = {instance(7, 0, {10, 0, 0}), instance(8, 0, {}), instance(9, 0, {})};

  place_world_instance(w, 3, 7, translation(20, 0, 5));
  EXPECT_EQ(w.prop_items[0].model, translation(21, 1, 5));
  EXPECT_EQ(w.prop_items[0].draw_id, 0x20000000u);
  EXPECT_EQ(w.instance_records[0].current_position, (records::Vec3{20, 0, 5}));
  // Children keep the matrices of the moment the entry was made.
  place_world_instance(w, 3, 7, translation(10, 0, 0));
  // The result is worked out from the rest offset, 10 + 1 = 11, and not from where the last call
  // left the item, so repeated calls do not add up.
  EXPECT_EQ(w.prop_items[0].model, translation(11, 1, 0));

  // An even kind moves its items but records no position.
  place_world_instance(w, 2, 8, translation(0, 3, 0));
  EXPECT_EQ(w.prop_items[1].model, translation(0, 3, 0));
  EXPECT_EQ(w.prop_items[1].draw_id, 0x20000001u);
  EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{}));
  // Kind 1 moves no items.
  place_world_instance(w, 1, 9, translation(4, 4, 4));
  EXPECT_EQ(w.prop_items[2].model, translation(0, 0, 0));
  EXPECT_EQ(w.instance_records[2].current_position, (records::Vec3{4, 4, 4}));
  // No placement: nothing at all, not even the instance record.
  w.instance_records.push_back(instance(99, 0, {}));
  // The instance record for 99 exists, but without a placement it must stay untouched and no map
  // entry may be made.
  place_world_instance(w, 3, 99, translation(1, 1, 1));
  EXPECT_EQ(w.instance_map.count({3, 99}), 0u);
  EXPECT_EQ(w.instance_records.back().current_position, (records::Vec3{}));
}

TEST(PlaceWorldInstance, FirstOfDuplicatesWins) {
  TrackWorld w;
  // The item at 11 is 1 from the first placement and 11 from the second, so x + 1 tells which one
  // served as rest.
  w.placements = {placement(3, 7, {10, 0, 0}), placement(3, 7, {0, 0, 0})};
  add_prop(w, placed_item(1, 11, 0, 0), std::nullopt, 7);
  w.instance_records = {instance(8, 0, {}), instance(7, 0, {}), instance(7, 0, {})};
  // The second pass runs on the entry made by the first and has to choose the same record.
  for (float x : {20.0f, 30.0f}) {
    place_world_instance(w, 3, 7, translation(x, 0, 0));
    EXPECT_EQ(w.prop_items[0].model, translation(x + 1, 0, 0));  // rest from the first placement
    EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{x, 0, 0}));
    EXPECT_EQ(w.instance_records[2].current_position, (records::Vec3{}));
  }
}

TEST(PlaceWorldInstance, FollowsPlacementsAndRecordsChangedAfterAPlace) {
  TrackWorld w;
  w.placements = {placement(1, 7, {})};
  w.instance_records = {instance(7, 0, {})};
  place_world_instance(w, 1, 7, translation(1, 0, 0));
  // The record moved to another place.
  w.instance_records = {instance(5, 0, {}), instance(7, 0, {})};
  // The map entry from the first call was made when the record stood at index 0. Trusting that
  // index now would write the position of instance 7 into instance 5.
  place_world_instance(w, 1, 7, translation(2, 0, 0));
  EXPECT_EQ(w.instance_records[0].current_position, (records::Vec3{}));
  EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{2, 0, 0}));
  // No record, then one appended.
  w.instance_records = {instance(5, 0, {})};
  place_world_instance(w, 1, 7, translation(3, 0, 0));
  EXPECT_EQ(w.instance_records[0].current_position, (records::Vec3{}));
  // A search that found no record must not be remembered as final, or a record appended later
  // would go unseen.
  w.instance_records.push_back(instance(7, 0, {}));
  place_world_instance(w, 1, 7, translation(4, 0, 0));
  EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{4, 0, 0}));
  // The placement gone: nothing moves although its entry stays; back at
  // another place, it moves again.
  w.placements = {placement(1, 8, {})};
  place_world_instance(w, 1, 7, translation(5, 0, 0));
  EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{4, 0, 0}));
  w.placements = {placement(1, 8, {}), placement(1, 7, {})};
  place_world_instance(w, 1, 7, translation(6, 0, 0));
  EXPECT_EQ(w.instance_records[1].current_position, (records::Vec3{6, 0, 0}));
}

TEST(PlaceWorldInstance, SingularRestLeavesItems) {
  TrackWorld w;
  auto p = placement(3, 7, {1, 2, 3});
  // Two equal rows make the determinant 0. Without an inverse the items' offsets cannot be found,
  // so they stay put, but the position is still recorded.
  p.rotation = {{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
  w.placements = {p};
  add_prop(w, placed_item(1, 1, 2, 3), std::nullopt, 7);
  w.instance_records = {instance(7, 0, {1, 2, 3})};
  place_world_instance(w, 3, 7, translation(50, 0, 0));
  EXPECT_EQ(w.prop_items[0].model, translation(1, 2, 3));
  EXPECT_EQ(w.instance_records[0].current_position, (records::Vec3{50, 0, 0}));
  p.rotation = {{{std::nanf(""), 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  w.placements = {p};
  // Clearing the map forces a new entry from the changed placement. The NaN rotation must be
  // turned down just like the singular one, or it would spread into the item's matrix.
  w.instance_map.clear();
  place_world_instance(w, 3, 7, translation(50, 0, 0));
  EXPECT_EQ(w.prop_items[0].model, translation(1, 2, 3));
}

// One knock and its expected outcome: the speed, a fly flag per part and the parts that should
// take off.
struct Bracket {
  float speed;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint64_t> parts;
};

TEST(UpdatePropInstances, FlyingPartsByBracket) {
  for (const Bracket& b : {Bracket{1, {1, 1, 1, 1, 1, 1}, {0}},         // below the first limit
                           Bracket{2, {1, 1, 1, 1, 1, 1}, {0}},         // at it
                           Bracket{3, {1, 1, 1, 1, 1, 1}, {0}},         // the first bracket
                           Bracket{6, {1, 1, 1, 1, 1, 1}, {1, 2}},      // above every limit
                           Bracket{6, {1, 1, 0, 1, 1, 1}, {1}},         // a cut flag
                           Bracket{6, {1, 1}, {1}},                     // flags run out
                           Bracket{3, {0, 1}, {}}}) {                   // part 0 cannot fly
    TrackWorld w;
    add_knocked_group(w, 6, records::kIdentityRows);
    auto& k = w.knock_records[0];
    k.speed_limits = {2, 5};
    // The counts split the parts into consecutive runs: part 0 for the first bracket, parts 1 and
    // 2 for the second. Speed 6 is above 5 and takes the second run; speeds up to the first limit
    // still take the first.
    k.part_counts = {1, 2};
    k.part_flags = b.flags;
    knock(w, 0, 10, {b.speed, 0, 0});
    update_prop_instances(w, 10);
    std::vector<std::uint64_t> parts;
    for (const auto& m : w.animated_groups[0].motions) parts.push_back(m.part);
    // A cleared or absent flag ends the run instead of skipping a part. With flags {1, 1, 0, ...}
    // the second bracket yields part 1 and stops at 2.
    EXPECT_EQ(parts, b.parts) << b.speed;
    // The group counts as running even when no part could fly.
    EXPECT_EQ(w.animated_groups[0].state, 1);
    EXPECT_EQ(w.animated_groups[0].items.size(), b.parts.size());
  }
  // A part index past the group's parts ends the list.
  TrackWorld w;
  add_knocked_group(w, 2, records::kIdentityRows);
  w.knock_records[0].speed_limits = {2, 5};
  // The second bracket asks for five parts from part 1 on, but the group has two, so part 1 is the
  // sole motion.
  w.knock_records[0].part_counts = {1, 5};
  w.knock_records[0].part_flags.assign(8, 1);
  knock(w, 0, 0, {9, 0, 0});
  update_prop_instances(w, 0);
  ASSERT_EQ(w.animated_groups[0].motions.size(), 1u);
  EXPECT_EQ(w.animated_groups[0].motions[0].part, 1u);
}

TEST(UpdatePropInstances, MotionHeadingAndDraws) {
  TrackWorld w;
  // The group is turned a quarter about y: world +x is its local +z.
  records::RowMatrix base{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
  add_knocked_group(w, 1, base);
  w.animated_groups[0].scale = 2;
  knock(w, 0, 100, {0, 3, 4});
  update_prop_instances(w, 90);  // before the knock's tick: no time has passed
  const auto& g = w.animated_groups[0];
  ASSERT_EQ(g.motions.size(), 1u);
  const auto& m = g.motions[0];
  // local = (0, 3, 4) in the group's frame = (-4, 3, 0).
  EXPECT_FLOAT_EQ(m.heading, std::atan2(-4.0f, 3.0f));
  // The local direction (-4, 3) is multiplied by the group's scale of 2; the heading is the same
  // with or without it.
  EXPECT_FLOAT_EQ(m.push[0], -8);
  EXPECT_FLOAT_EQ(m.push[1], 6);
  EXPECT_NEAR(m.lift, 0, 1e-6);
  ASSERT_EQ(g.items.size(), 1u);
  const auto& item = g.items[0];
  EXPECT_EQ(item.mesh, 500u);
  EXPECT_EQ(item.material, 7u);
  EXPECT_EQ(item.flags, 3);
  EXPECT_EQ(item.draw_id, 0x40000000u);
  EXPECT_EQ(item.uv_offset, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(item.light, (std::array<float, 4>{1, 1, 1, 1}));
  ASSERT_TRUE(g.lead_transform);
  // The start is the tick of the knock, 100, not the tick 90 of the update that noticed it.
  EXPECT_EQ(g.start_tick, 100u);
}

TEST(UpdatePropInstances, LeadPartStopsAndGroupFinishes) {
  TrackWorld w;
  add_knocked_group(w, 2, records::kIdentityRows, 0.5f);
  // Both parts belong to the single bracket, so the group draws two items, numbered in order from
  // 0x40000000.
  w.knock_records[0].part_counts = {2};
  knock(w, 0, 100, {3, 0, 0});
  update_prop_instances(w, 100);
  // The reference lasts through the test because no group is added after it is taken.
  auto& g = w.animated_groups[0];
  EXPECT_EQ(g.done, 0);
  EXPECT_EQ(g.items.size(), 2u);
  EXPECT_EQ(g.items[1].draw_id, 0x40000001u);
  update_prop_instances(w, 140);  // the lead part has reached its last key
  EXPECT_EQ(g.state, 1);
  // Ending takes two updates: the first marks the group done and still draws it, the next sets
  // state 2 and drops items, motions and lead transform. State 2 is final, as the call at 142
  // shows.
  EXPECT_EQ(g.done, 1);
  EXPECT_EQ(g.items.size(), 2u);  // still drawn in this frame
  update_prop_instances(w, 141);
  EXPECT_EQ(g.state, 2);
  EXPECT_TRUE(g.items.empty());
  EXPECT_TRUE(g.motions.empty());
  EXPECT_FALSE(g.lead_transform);
  update_prop_instances(w, 142);
  EXPECT_EQ(g.state, 2);
}

TEST(UpdatePropInstances, UndrawnLeadOrNoMotionsNeverFinish) {
  TrackWorld w;
  add_knocked_group(w, 2, records::kIdentityRows, 0.5f);
  w.knock_records[0].part_counts = {2};
  // This shape index names no shape, so the lead part draws nothing. The end of a group is noticed
  // through its drawn lead part, hence it keeps running even at tick 5000, with the second part's
  // mesh still listed.
  w.animated_groups[0].parts[0].shape = ~std::uint64_t{0};
  knock(w, 0, 0, {3, 0, 0});
  add_knocked_group(w, 1, records::kIdentityRows);
  // No part may fly, so the group runs without motions and has no lead part that could end it.
  w.knock_records[1].part_flags = {0};
  knock(w, 1, 0, {3, 0, 0});
  for (std::uint32_t t : {0u, 500u, 5000u}) update_prop_instances(w, t);
  EXPECT_EQ(w.animated_groups[0].state, 1);
  EXPECT_EQ(w.animated_groups[0].done, 0);
  ASSERT_EQ(w.animated_groups[0].items.size(), 1u);
  EXPECT_EQ(w.animated_groups[0].items[0].mesh, 501u);
  EXPECT_EQ(w.animated_groups[1].state, 1);
  EXPECT_TRUE(w.animated_groups[1].items.empty());
  // An untriggered or missing knock record leaves a group idle.
  add_knocked_group(w, 1, records::kIdentityRows);
  add_knocked_group(w, 1, records::kIdentityRows);
  w.animated_groups[3].knock_record = 99;
  update_prop_instances(w, 1);
  EXPECT_EQ(w.animated_groups[2].state, 0);
  EXPECT_EQ(w.animated_groups[3].state, 0);
}

TEST(UpdatePropInstances, DrawIdsAtTheLimits) {
  TrackWorld w;
  w.animated_groups.resize(65536);
  // One knock record will exist, at index 0, so index 1 leads nowhere and these groups merely take
  // up the numbers 0 to 65535.
  for (auto& g : w.animated_groups) g.knock_record = 1;  // none: they stay idle
  add_knocked_group(w, 1, records::kIdentityRows);
  w.animated_groups.back().knock_record = 0;
  // One mesh more than the 4096 items that can be numbered within a group.
  w.animated_groups.back().parts[0].meshes.resize(4097, {9, 9});
  knock(w, 65536, 0, {3, 0, 0});
  update_prop_instances(w, 0);
  const auto& items = w.animated_groups.back().items;
  ASSERT_EQ(items.size(), 4097u);
  // A group or an item past its limit still gets its draws, with id 0 instead of one that would
  // belong to another draw.
  EXPECT_EQ(items[0].draw_id, 0u);  // group 65536
  TrackWorld v;
  add_knocked_group(v, 1, records::kIdentityRows);
  v.animated_groups[0].parts[0].meshes.resize(4097, {9, 9});
  knock(v, 0, 0, {3, 0, 0});
  update_prop_instances(v, 0);
  EXPECT_EQ(v.animated_groups[0].items[4095].draw_id, 0x40000000u + 4095);
  EXPECT_EQ(v.animated_groups[0].items[4096].draw_id, 0u);
}

// A prop group bound to knocked group `a`, filed nowhere yet.
void add_animated_group(TrackWorld& w, std::uint64_t a, Sphere sphere) {
  // The filing list runs parallel to prop_groups by index, so both have to grow together. The
  // sphere is given in the group's own frame.
  records::PropGroup pg;
  pg.kind = records::kGroupOfAnimated;
  pg.animated_group = a;
  pg.sphere = sphere;
  w.prop_groups.push_back(pg);
  w.prop_group_filing.emplace_back();
}

TEST(PropGroupSphere, ItemsGroupsAndRadiusRule) {
  TrackWorld w;
  const auto item = add_prop(w, placed_item(1, 100, 0, 0));
  w.prop_items[item].model[0] = w.prop_items[item].model[5] = w.prop_items[item].model[10] = -2;  // mirrored
  const auto g = add_item_group(w, item, {1, 0, 0, 3});
  auto s = prop_group_sphere(w, g);
  ASSERT_TRUE(s);
  // The centre is 100 + 1 * -2 = 98 and the radius 3 * 2 = 6.
  EXPECT_EQ(*s, (Sphere{98, 0, 0, 6}));  // the sum is -2: the longest axis, 2, is used
  const auto a = add_knocked_group(w, 1, translation(0, 0, 50));
  add_animated_group(w, a, {0, 1, 0, 2});
  // While idle, the group's own sphere is carried by its base matrix: z goes from 0 to 50.
  EXPECT_EQ(*prop_group_sphere(w, 1), (Sphere{0, 1, 50, 2}));
  // Running: the lead part's sphere through its transform.
  w.animated_groups[a].parts[0].has_sphere = true;
  w.animated_groups[a].parts[0].sphere = {0, 0, 0, 1};
  knock(w, a, 0, {3, 0, 0});
  update_prop_instances(w, 0);
  const auto& lead = *w.animated_groups[a].lead_transform;
  // Two transforms apply in turn, the lead part's and then the group's base, which adds 50 to z.
  // The group's own sphere is no longer used.
  EXPECT_EQ(*prop_group_sphere(w, 1), (Sphere{lead[12], lead[13], lead[14] + 50, 1}));
  w.prop_groups[1].animated_group = 9;
  // An index to a missing animated group and a prop group past the list both give no sphere.
  EXPECT_FALSE(prop_group_sphere(w, 1));
  EXPECT_FALSE(prop_group_sphere(w, 2));
}

// The spheres made for the frame are those made from the matrices, and
// each writer of a prop's matrix after they are made is seen.
TEST(PropGroupSphere, MadeSpheresFollowEveryWriter) {
  // The lambdas capture nothing, so they convert to plain function pointers and each run can start
  // from a fresh world.
  struct Case {
    const char* writer;
    void (*write)(TrackWorld&);
  };
  const Case cases[] = {
      {"a placed instance", [](TrackWorld& w) { place_world_instance(w, 2, 8, translation(5, 0, 1)); }},
      {"the per-frame animation", [](TrackWorld& w) { prop_animation::animate_world_props(w, 0.0f, false); }},
      {"a knocked group", [](TrackWorld& w) { update_prop_instances(w, 0); }},
      // Made again after a change by hand: any changed bit is made again.
      {"a matrix set by hand, then made again",
       [](TrackWorld& w) {
         // This changes the second row alone. The sphere's centre has y = 0 and stays where it is,
         // so the change shows in the radius.
         w.prop_items[0].model[4] = 0.5f;
         make_prop_spheres(w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    TrackWorld w;
    w.placements = {placement(2, 8, {0, 0, 0})};
    // Prop groups 0, 1 and 2 are those reached by the placed instance, the animation and the
    // knock; group 3 names an item that does not exist.
    const auto owned = add_prop(w, placed_item(1, 0, 0, 0), std::nullopt, 8);
    const auto animated = add_prop(w, placed_item(2, 30, 0, 0));
    add_item_group(w, owned, {1, 0, 0, 3});
    add_item_group(w, animated, {0, 1, 0, 2});
    prop_animation::AnimatedPart part;
    part.item = animated;
    part.base[3] = {40, 0, 0, 1};
    w.animated_parts = {part};
    const auto a = add_knocked_group(w, 1, translation(0, 0, 50));
    w.animated_groups[a].parts[0].has_sphere = true;
    w.animated_groups[a].parts[0].sphere = {0, 0, 0, 1};
    add_animated_group(w, a, {0, 1, 0, 2});
    add_item_group(w, 99, {0, 0, 0, 1});  // past the items: none
    // The knock is set before the spheres are made but starts nothing yet, so group 2 is still
    // measured as idle.
    knock(w, a, 0, {3, 0, 0});

    make_prop_spheres(w);
    const std::size_t n = w.prop_groups.size();
    std::vector<std::optional<Sphere>> made(n);
    for (std::size_t g = 0; g < n; ++g) {
      made[g] = prop_group_sphere(w, g);
      EXPECT_EQ(made[g], computed_prop_group_sphere(w, g)) << g;
    }
    EXPECT_FALSE(made[3]);
    c.write(w);
    bool moved = false;
    for (std::size_t g = 0; g < n; ++g) {
      const auto now = computed_prop_group_sphere(w, g);
      // Read without making the spheres again: a writer that forgot to update them would give the
      // old value here.
      const auto read = prop_group_sphere(w, g);
      moved = moved || now != made[g];
      ASSERT_EQ(now.has_value(), read.has_value()) << g;
      if (now) {
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(now->data(), read->data(), sizeof(Sphere)), 0) << g;
      }
    }
    // Without a sphere that really changed, the comparisons above would hold for a writer that did
    // nothing.
    EXPECT_TRUE(moved);  // the writer moved a sphere
    // Made again, the spheres stay those made from the matrices.
    make_prop_spheres(w);
    for (std::size_t g = 0; g < n; ++g) EXPECT_EQ(prop_group_sphere(w, g), computed_prop_group_sphere(w, g)) << g;
  }
}

TEST(RefilePropsInTree, StampsKeptOrRenewed) {
  TrackWorld w;
  std::vector<kvq_game::fitted_tree::PointXZ> points;
  // A 20 by 20 grid with points 20 apart, from -200 to 180 on both axes, gives the tree nodes to
  // tell apart.
  for (int i = 0; i < 400; ++i) points.push_back({static_cast<float>(i % 20) * 20 - 200, static_cast<float>(i / 20) * 20 - 200});
  fit_tree(w, 256, points);
  const auto item = add_prop(w, placed_item(1, 10, 0, 10));
  const auto g = add_item_group(w, item, {0, 0, 0, 1});
  w.filing_generation = 40;
  refile_props_in_tree(w);
  // A copy, not a reference, because the filing is overwritten below and its first node is
  // compared later.
  const auto first = w.prop_group_filing[g];
  // The stamp takes the counter's value before it is raised: 40 is handed out and 41 is next.
  EXPECT_EQ(first.stamp, 40u);
  EXPECT_EQ(w.filing_generation, 41u);
  EXPECT_EQ(first.last_centre, (records::Vec3{10, 0, 10}));
  // The expected node comes from walking the tree directly with the same centre and radius.
  const auto& n = kvq_game::fitted_tree::fitted_tree_node_for_sphere(*w.fitted_tree, {10, 0, 10}, 1);
  const auto cell = kvq_game::fitted_tree::node_cell(*w.fitted_tree, n);
  EXPECT_EQ(first.node, cell.id);
  EXPECT_FLOAT_EQ(first.cell_centre[0], cell.x);
  EXPECT_FLOAT_EQ(first.half_diagonal, cell.radius);
  // Moved within its node: the centre is stored, the stamp kept.
  w.prop_items[item].model[12] = 10.01f;
  refile_props_in_tree(w);
  EXPECT_EQ(w.prop_group_filing[g].stamp, 40u);
  EXPECT_EQ(w.prop_group_filing[g].last_centre[0], 10.01f);
  // Moved across the tree: the next generation.
  w.prop_items[item].model[12] = -150;
  refile_props_in_tree(w);
  EXPECT_EQ(w.prop_group_filing[g].stamp, 41u);
  EXPECT_NE(w.prop_group_filing[g].node, first.node);
  // A NaN centre never equals the stored one: walked again each time, and
  // filed where the tree's walk puts it.
  w.prop_items[item].model[12] = std::nanf("");
  refile_props_in_tree(w);
  const auto& nan_node =
      kvq_game::fitted_tree::fitted_tree_node_for_sphere(*w.fitted_tree, {std::nanf(""), 0, 10}, 1);
  EXPECT_EQ(w.prop_group_filing[g].node, nan_node.id);
  EXPECT_TRUE(std::isnan(w.prop_group_filing[g].last_centre[0]));
  const auto generation = w.filing_generation;
  refile_props_in_tree(w);
  // Walking again is not enough to renew the stamp: the NaN centre lands in the same node, so the
  // counter rests.
  EXPECT_EQ(w.filing_generation, generation);
}

// The race's per-frame animation files moved groups through this re-filing.
TEST(RefilePropsInTree, RunsFromThePerFrameAnimation) {
  TrackWorld w;
  std::vector<kvq_game::fitted_tree::PointXZ> points;
  for (int i = 0; i < 400; ++i) points.push_back({static_cast<float>(i % 20) * 20 - 200, static_cast<float>(i / 20) * 20 - 200});
  fit_tree(w, 256, points);
  const auto item = add_prop(w, placed_item(1, 10, 0, 10));
  const auto g = add_item_group(w, item, {0, 0, 0, 1});
  w.filing_generation = 7;
  // No refile function is passed, so the default one runs. With the flag off the counter stays at
  // 7; with it on the group is filed under 7, though nothing here is animated.
  prop_animation::animate_world_props(w, 0.0f, false);
  EXPECT_EQ(w.filing_generation, 7u);
  prop_animation::animate_world_props(w, 0.0f, true);
  EXPECT_EQ(w.prop_group_filing[g].stamp, 7u);
  EXPECT_EQ(w.filing_generation, 8u);
}

TEST(RefilePropsInTree, MovingSections) {
  TrackWorld w;
  std::vector<kvq_game::fitted_tree::PointXZ> points;
  for (int i = 0; i < 400; ++i) points.push_back({static_cast<float>(i % 20) * 20 - 200, static_cast<float>(i / 20) * 20 - 200});
  fit_tree(w, 256, points);
  add_cull_group(w, cull_group({30, 0, 30, 1}));
  add_cull_group(w, recordless_group({30, 0, 30, 1}));
  records::MovingSection ms;
  ms.cull_group = 0;
  // Just the first section can be filed, so the counter rises by one, from 0 to 1.
  w.moving_sections = {ms, ms, ms};
  w.moving_sections[1].cull_group = 1;   // no cull record: skipped
  w.moving_sections[2].cull_group = 77;  // no group: skipped
  refile_props_in_tree(w);
  ASSERT_EQ(w.group_cells[0].size(), 1u);
  EXPECT_EQ(w.group_stamps[0], 0);
  EXPECT_TRUE(w.group_cells[1].empty());
  EXPECT_EQ(w.filing_generation, 1u);
  w.cull_groups[0].sphere[0] = 30.5f;  // same node
  // The new centre is still in the old node, so neither a stamp nor a cell is added.
  refile_props_in_tree(w);
  EXPECT_EQ(w.filing_generation, 1u);
  w.cull_groups[0].sphere[0] = -120;
  refile_props_in_tree(w);
  EXPECT_EQ(w.group_stamps[0], 1);
  // The new cell replaces the old one; had it been appended, the group would be listed in two
  // places.
  EXPECT_EQ(w.group_cells[0].size(), 1u);
}

TEST(SmackableTraces, FlagsSetWhateverTheLogLevel) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 0, 1}));
  w.instance_records = {instance(1, 0, {0, 0, 0}), instance(2, 1, {0, 0, 0}), instance(3, 0, {0, 0, 0})};
  // A sideways shift of 0.02 along x or z, of either sign, counts as pushed off, while a lift of 5
  // does not: height is left out of the comparison.
  w.instance_records[0].current_position = {0.02f, 0, 0};
  w.instance_records[1].current_position = {0, 0, -0.02f};
  w.instance_records[2].current_position = {0, 5, 0};  // only lifted
  // With one cull group in the world, prop group 0 is answered by results[1] and prop group 1 by
  // results[2].
  std::vector<cull::CullResult> results{cull::CullResult{}, cull::CullResult{1, 0, {}, 0}, cull::CullResult{}};
  trace_smackable_pushed_off(w, results);
  EXPECT_EQ(w.instance_records[0].pushed_off, 1);
  EXPECT_EQ(w.instance_records[1].pushed_off, 0);  // its group is not visible
  EXPECT_EQ(w.instance_records[2].pushed_off, 0);
  results[2].visible = 1;
  trace_smackable_pushed_off(w, results);
  EXPECT_EQ(w.instance_records[1].pushed_off, 1);
  EXPECT_EQ(w.instance_records[2].pushed_off, 0);
  EXPECT_EQ(w.instance_records[0].parts_running, 0);
  // The parts start for the records already marked as pushed off, so this call relies on the trace
  // before it; the lifted record stays out.
  trace_smackable_parts_start(w);
  EXPECT_EQ(w.instance_records[0].parts_running, 1);
  EXPECT_EQ(w.instance_records[1].parts_running, 1);
  EXPECT_EQ(w.instance_records[2].parts_running, 0);
}

}  // namespace

}  // namespace world_prop_instances_test
