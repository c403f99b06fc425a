/*
 * Drives the per-frame animation of a world's props and the lookups that place effects on them.
 * One call to animate_world_props poses loose parts and whole props, writes the matrices and draw
 * ids of their items, moves the cull spheres and, if asked, calls the refile function. Beams read
 * the matrices this call leaves behind, so it has to run before they are matched. Placed instances
 * and bounce light parts go through chains of indices instead, and a broken link yields no result
 * rather than a bad read.
 */
#include "kvq_world/world/prop_animation.hpp"

#include <gtest/gtest.h>

#include "kvq_world/world.hpp"

namespace world_prop_animation_test {

namespace {

namespace kw = kvq_game::world;
namespace pa = kw::prop_animation;
using kw::anim::AnimKey;

// Rotation stays at the key's default, so a point is scaled and then moved.
AnimKey moved_to(float x, float y, float z, float s = 1) {
  AnimKey k;
  k.translation = {x, y, z};
  k.scale = {s, s, s};
  return k;
}

// The refile function counts its calls instead of filing anything, which lets a test see whether
// the last argument was obeyed.
struct PropAnimation : ::testing::Test {
  std::unique_ptr<kw::TrackWorld> world = std::make_unique<kw::TrackWorld>();
  int refiles = 0;
  pa::RefileFn refile = [this](kw::TrackWorld&) { ++refiles; };
};

TEST_F(PropAnimation, AnEmptyWorldStillRefiles) {
  pa::animate_world_props(*world, 1.0f, false, refile);
  EXPECT_EQ(refiles, 0);
  pa::animate_world_props(*world, 1.0f, true, refile);
  EXPECT_EQ(refiles, 1);
}

TEST_F(PropAnimation, PartsMoveTheirItemsAndSkipIndicesOutOfRange) {
  world->prop_items.resize(6);
  pa::AnimatedPart part;
  part.item = 5;
  // Two equal keys hold one pose over the whole track, so the result does not hang on how keys are
  // blended.
  part.track = {moved_to(1, 2, 3), moved_to(1, 2, 3)};
  part.period = 1;
  part.base[3] = {10, 0, 0, 1};
  world->animated_parts = {part, part};
  // The bad part comes first: the second must still move item 5, so the loop has to skip and not
  // stop. Its x is the base's 10 plus the track's 1.
  world->animated_parts[0].item = 6;  // past the list
  pa::animate_world_props(*world, 0.0f, false, refile);
  const auto& m = world->prop_items[5].model;
  EXPECT_EQ((std::array{m[12], m[13], m[14]}), (std::array{11.0f, 2.0f, 3.0f}));
  EXPECT_EQ(world->prop_items[5].draw_id, 0x20000000u + 5);
}

TEST(PropAnimationIds, Table) {
  // A part's id is 0x20000000 plus the item index. Index 0x10000000 would run into the 0x30000000
  // ids of the animated props, so it gets 0.
  EXPECT_EQ(pa::animated_part_draw_id(5), 0x20000005u);
  EXPECT_EQ(pa::animated_part_draw_id(0x10000000), 0u);
  // The id packs group, list and item as 0x30000000 + (2 << 11) + (1 << 8) + 3 = 0x30001103. An
  // item of 256 or a list of 8 would spill into the next field, so the answer is 0.
  EXPECT_EQ(pa::animated_prop_draw_id(2, 1, 3), 0x30001103u);
  EXPECT_EQ(pa::animated_prop_draw_id(2, 1, 256), 0u);
  EXPECT_EQ(pa::animated_prop_draw_id(4096, 0, 0), 0u);
  EXPECT_EQ(pa::animated_prop_draw_id(0, 8, 0), 0u);
}

TEST_F(PropAnimation, AnimatedPropsMoveTheirGroupsAndSpheres) {
  auto keys = std::make_shared<const std::vector<AnimKey>>(std::vector{moved_to(0, 5, 0, 2), moved_to(0, 5, 0, 2)});
  world->animated_props.push_back({kw::records::kIdentityRows, 0, keys, 0.1f, 1});
  world->animated_props.push_back({kw::records::kIdentityRows, 0, keys, 0.1f, 1});
  world->draw_groups.resize(3);
  world->draw_groups[2].resize(2);
  world->draw_groups[2][1].items.resize(300);
  world->cull_groups.resize(2);
  world->cull_groups[0].name = "placed";  // cull_groups[1] has no place
  // Both links name list 1 of draw group 2 but different cull groups, and carry the sphere as it
  // is before animation.
  world->animated_prop_links = {{1, 2, 0, {1, 0, 0, 3}}, {1, 2, 1, {1, 0, 0, 3}}};
  world->cull_groups[1].sphere = {7, 7, 7, 7};
  pa::animate_world_props(*world, 0.0f, false, refile);

  const auto& items = world->draw_groups[2][1].items;
  EXPECT_EQ(items[3].draw_id, 0x30001103u);
  // Item 256 has no id left to it but is moved all the same.
  EXPECT_EQ(items[256].draw_id, 0u);
  EXPECT_EQ(items[256].model[13], 5.0f);
  // The centre's x is 1 * 2, its y is 0 * 2 + 5, and the radius is 3 * 2 = 6.
  EXPECT_EQ(world->cull_groups[0].sphere, (kw::props::Sphere{2, 5, 0, 6}));
  EXPECT_EQ(world->cull_groups[1].sphere, (kw::props::Sphere{7, 7, 7, 7})) << "a prop without a place keeps it while its group moves";
  EXPECT_EQ(world->animated_props[1].matrix[13], 5.0f);
}

TEST_F(PropAnimation, AMirroringTrackKeepsAPositiveRadius) {
  AnimKey mirror;
  // Multiplying the radius by the scale as it stands would give -3.
  mirror.scale = {-1, -1, -1};
  auto keys = std::make_shared<const std::vector<AnimKey>>(std::vector{mirror, mirror});
  world->animated_props.push_back({kw::records::kIdentityRows, 0, keys, 0.1f, 1});
  world->cull_groups.resize(1);
  world->cull_groups[0].name = "placed";
  world->animated_prop_links = {{0, 0, 0, {0, 0, 0, 3}}};
  pa::animate_world_props(*world, 0.0f, false, refile);
  EXPECT_EQ(world->cull_groups[0].sphere[3], 3.0f);
}

struct PlacedInstances : ::testing::Test {
  std::unique_ptr<kw::TrackWorld> world = std::make_unique<kw::TrackWorld>();
  std::vector<pa::InstanceTableEntry> table{{0, 0}, {1, 0}, {1, 1}};
  void SetUp() override {
    world->prop_items.resize(2);
    world->prop_items[1].model[12] = 100;  // moved 100 along x
    // Item 1 has two windows: numbers 10 to 20, enabled, and 0 to 5, disabled. A table entry holds
    // a live flag and then the window it uses.
    world->section_instances = {{{{10, 20, 1}, {0, 5, 0}}, 1}};
    world->prop_owners = {std::nullopt, 77};
  }
  // The base argument picks the table entry; the default, 1, is the live one with the enabled
  // window.
  std::optional<pa::PlacedInstance> place(std::uint16_t number, std::uint64_t base = 1) {
    pa::PlacedInstance in;
    in.number = number;
    in.position = {1, 2, 3};
    in.direction = {0, 0, 2};
    in.extra = {4, 5};
    return pa::placed_instance_of({*world, table, base}, in);
  }
};

TEST_F(PlacedInstances, WindowEndsHiddenKeysAndBadIndices) {
  // Both ends of the window belong to it. The direction keeps its length of 2 and ignores the
  // item's translation, while the position takes it.
  for (const std::uint16_t n : {10, 15, 20}) {
    const auto p = place(n);
    ASSERT_TRUE(p.has_value()) << n;
    EXPECT_EQ(p->position, (pa::Vec3{101, 2, 3}));
    EXPECT_EQ(p->direction, (pa::Vec3{0, 0, 2}));
    EXPECT_EQ(p->extra, (std::array<float, 2>{4, 5}));
  }
  EXPECT_FALSE(place(9).has_value());
  EXPECT_FALSE(place(21).has_value());
  EXPECT_FALSE(place(3, 2).has_value()) << "a disabled window";
  EXPECT_FALSE(place(15, 0).has_value()) << "a dead entry";
  EXPECT_FALSE(place(15, 3).has_value()) << "past the table";
  EXPECT_FALSE(place(15, ~std::uint64_t{0}).has_value());
  // Owner 77 belongs to item 1, so hiding the owner hides the instance riding on it.
  world->hidden_owners.insert(77);
  EXPECT_FALSE(place(15).has_value());
}

TEST_F(PropAnimation, BeamsRideTheirProp) {
  auto keys = std::make_shared<const std::vector<AnimKey>>(std::vector{moved_to(0, 5, 0, 2), moved_to(0, 5, 0, 2)});
  world->animated_props.push_back({kw::records::kIdentityRows, 0, keys, 0.1f, 1});
  world->animated_prop_links = {{0, 0, 4, {}}};
  pa::animate_world_props(*world, 0.0f, false, refile);
  pa::BeamRecord beam{{4}, {1, 0, 0}, {0, 3, 0}, {7, 8, 9}};
  auto placed = pa::match_instance_transform(*world, beam);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->position, (pa::Vec3{2, 5, 0}));
  // Scaled by 2, the direction is (0, 6, 0) and is then brought to length 1. A zero direction has
  // no length to divide by and must come back as zero, not NaN.
  EXPECT_EQ(placed->direction, (pa::Vec3{0, 1, 0}));
  EXPECT_EQ(placed->extra, (std::array<float, 3>{7, 8, 9}));
  beam.direction = {0, 0, 0};
  EXPECT_EQ(pa::match_instance_transform(*world, beam)->direction, (pa::Vec3{0, 0, 0}));
  beam.props = {5};
  EXPECT_FALSE(pa::match_instance_transform(*world, beam).has_value());
  beam.props.clear();
  EXPECT_FALSE(pa::match_instance_transform(*world, beam).has_value());
}

TEST(BounceLightParts, PairedWithTheDrawThatShowsThem) {
  std::vector<pa::DrawGroup> groups(2);
  groups[1].resize(2);
  groups[1][1].items.resize(3);
  groups[1][1].items[2].mesh = 44;
  // Article 7 leads to the filled group, 8 to a group without lists and 9 past the groups.
  const std::unordered_map<std::uint64_t, std::uint64_t> by_article{{7, 1}, {8, 0}, {9, 5}};
  const pa::BounceMatchContext ctx{by_article, groups};
  pa::BounceReceiver r;
  r.samples = {1, 2, 3};
  r.indices = {0, 1, 2};
  r.vertices.resize(3);
  r.article_key = 7;
  r.list = 1;
  r.item = 2;
  const auto part = pa::match_bounce_light_part(ctx, r);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->base_mesh, 44u);
  EXPECT_EQ(part->group, 1u);
  EXPECT_EQ(part->built, 0);
  EXPECT_EQ(part->samples, r.samples);
  struct Case {
    std::uint64_t key, list, item;
  };
  // One link fails at a time: unknown article, list past the end, item past the end, empty group,
  // group out of range.
  for (const Case c : {Case{6, 1, 2}, Case{7, 2, 0}, Case{7, 1, 3}, Case{8, 0, 0}, Case{9, 0, 0}}) {
    r.article_key = c.key;
    r.list = c.list;
    r.item = c.item;
    EXPECT_FALSE(pa::match_bounce_light_part(ctx, r).has_value()) << c.key << " " << c.list << " " << c.item;
  }
}

}  // namespace

}  // namespace world_prop_animation_test
