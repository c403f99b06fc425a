#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "kvq_world/world/cull.hpp"
#include "kvq_testkit/track_world.hpp"

namespace world_world_cull_test {

namespace {

using namespace kvq_game::world;
using namespace kvq_game::world::cull;
using namespace kvq_testkit::track_world;

CullResult seen(std::array<std::uint32_t, 2> words = {}, float distance = 0, std::uint64_t lod = 0) {
  return {1, lod, words, distance};
}

std::vector<std::uint32_t> meshes(const std::vector<const DrawItem*>& items) {
  std::vector<std::uint32_t> out;
  for (const auto* i : items) out.push_back(i->mesh);
  return out;
}
std::vector<std::uint32_t> meshes(const std::vector<DrawRef>& items) {
  std::vector<std::uint32_t> out;
  for (const auto& i : items) out.push_back(i.item->mesh);
  return out;
}

TEST(WorldDrawList, NoGroupsDrawsFirstVariantsAndPlainProps) {
  TrackWorld w;
  add_section(w, 5, {0, 1}, {draw_item(1), draw_item(2)});
  add_prop(w, draw_item(10));
  add_prop(w, draw_item(11));
  WorldDrawLists lists;
  world_draw_list(w, {}, {0, 0, 0}, lists);
  // Both variants hold the same items; only the first is drawn.
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{1, 2, 10, 11}));
  EXPECT_TRUE(lists.sorted_draws.empty());
  EXPECT_TRUE(lists.distance_draws.empty());

  std::vector<CullResult> results{seen()};
  CullScratch scratch;
  evaluate_world_cull(w, ahead_view(), results, scratch);
  EXPECT_TRUE(results.empty());
}

TEST(WorldDrawList, CulledAndRecordlessGroups) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 50, 5}));
  add_cull_group(w, recordless_group({0, 0, 50, 5}));
  add_section(w, 0, {0}, {draw_item(1)});
  add_section(w, 1, {3, 0}, {draw_item(2)});
  WorldDrawLists lists;
  const std::vector<CullResult> results{CullResult{}, seen({1, 1}, 7)};
  world_draw_list(w, results, {0, 0, 0}, lists);
  ASSERT_EQ(lists.sort_entries.size(), 1u);  // the culled section has no entry
  // Drawn whole from its first variant although its result is visible.
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(lists.distance_draws.empty());
}

TEST(WorldDrawList, SectionItemKeys) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 50, 5}, 0, {lod_level(1000, 4)}));
  add_cull_group(w, cull_group({0, 0, 50, 5}, 2, {lod_level(1000, 4)}));
  std::vector<DrawItem> items{draw_item(1), draw_item(2), draw_item(3), draw_item(4), draw_item(5), draw_item(6)};
  add_section(w, 0, {0, 4}, items);
  add_section(w, 1, {4}, items);
  // Variant 1 of section 0: infos for five of its six items.
  w.sections[0].item_infos[1] = {{2, 3, {0, 0, 0}},   // bias 3, distance 100
                                 {1, 0, {3, 0, 0}},   // keyed by distance: 9 + 100
                                 {4, 0, {0, 0, 100}}, // distance 0
                                 {8, 0, {0, 0, 0}},   // no 1, 2 or 4: not drawn
                                 {2, 0xFFFF, {0, 0, 0}}};
  WorldDrawLists lists;
  const std::vector<CullResult> results{seen({}, 12.75f), seen({}, 99999.9f)};
  world_draw_list(w, results, {0, 0, 10}, lists);
  ASSERT_EQ(lists.sorted_draws.size(), 3u);
  EXPECT_EQ(lists.sorted_draws[0].key, (3u << 16) + 100);
  EXPECT_EQ(lists.sorted_draws[1].key, (0xFFFFu << 16) + 100);
  EXPECT_EQ(lists.sorted_draws[2].key, (0x8000u << 16) + 100);  // item 6: no info
  EXPECT_EQ(meshes(lists.sorted_draws), (std::vector<std::uint32_t>{1, 5, 6}));
  // Pass mode 2: every item of the chosen variant by the cull key, the flagless one too.
  ASSERT_EQ(lists.distance_draws.size(), 8u);
  EXPECT_EQ(lists.distance_draws[0].key, 109u);
  EXPECT_EQ(lists.distance_draws[1].key, 8100u);
  for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(lists.distance_draws[i].key, 99999u);
  EXPECT_EQ(lists.distance_draws[0].near, 1);
  EXPECT_EQ(lists.distance_draws[2].near, 0);
  // The lists point at the world's own items; the frame's copy takes the key's near flag.
  EXPECT_EQ(lists.sorted_draws[0].item, &w.sections[0].variants[1].items[0]);
  std::vector<DrawItem> copies;
  const DrawItem& copy = lists.distance_draws[0].append_to(copies);
  EXPECT_EQ(lists.distance_draws[0].item->near, 0);
  EXPECT_EQ(copy.near, 1);
  EXPECT_EQ(copy.mesh, lists.distance_draws[0].item->mesh);

  // The chosen level names no variant of the section: nothing.
  w.cull_groups[0].lod_levels = {lod_level(1000, 9)};
  world_draw_list(w, results, {0, 0, 10}, lists);
  EXPECT_TRUE(lists.sorted_draws.empty());
  // A level index past the table: nothing.
  const std::vector<CullResult> past{seen({}, 1, 1), seen({}, 1, 1)};
  world_draw_list(w, past, {0, 0, 10}, lists);
  EXPECT_TRUE(lists.distance_draws.empty());
}

TEST(WorldDrawList, FarKeysSaturateAndWrap) {
  TrackWorld w;
  add_cull_group(w, cull_group({0, 0, 0, 5}));
  add_section(w, 0, {0}, {draw_item(1), draw_item(2)});
  w.sections[0].item_infos[0] = {{1, 0, {0, 0, 0}}, {2, 0x8000, {0, 0, 0}}};
  WorldDrawLists lists;
  world_draw_list(w, std::vector<CullResult>{seen()}, {50000, 0, 0}, lists);  // 2.5e9 squared
  ASSERT_EQ(lists.distance_draws.size(), 1u);
  EXPECT_EQ(lists.distance_draws[0].key, 0x80000000u);
  ASSERT_EQ(lists.sorted_draws.size(), 1u);
  EXPECT_EQ(lists.sorted_draws[0].key, 0u);  // 0x80000000 + 0x80000000 wraps
  EXPECT_EQ(lists.sorted_draws[0].near, 1);

  EXPECT_EQ(squared_distance_key(2147483520.0f), 2147483520u);
  EXPECT_EQ(squared_distance_key(std::numeric_limits<float>::infinity()), 0x80000000u);
  EXPECT_EQ(squared_distance_key(std::nanf("")), 0u);
  EXPECT_EQ(squared_distance_key(2.5f), 2u);
  EXPECT_EQ(squared_distance_key(3.5f), 4u);
}

TEST(WorldDrawList, SquaredKeysRoundTiesToEvenInEveryMode) {
  struct Case {
    float d2;
    std::uint32_t key;
  };
  const Case cases[] = {{0.0f, 0},          {-0.0f, 0},         {0.5f, 0},          {1.5f, 2},
                        {0.49999997f, 0},   {0.50000006f, 1},   {4.5f, 4},          {5.5f, 6},
                        {7.4999995f, 7},    {8388607.5f, 8388608}, {8388606.5f, 8388606},
                        {8388609.0f, 8388609}, {2147483520.0f, 2147483520u}, {2147483648.0f, 0x80000000u}};
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int before = std::fegetround();
  for (const int mode : modes) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const Case& c : cases) {
      volatile float d2 = c.d2;  // rounded at run time, in this mode
      EXPECT_EQ(squared_distance_key(d2), c.key) << c.d2 << " mode " << mode;
    }
  }
  std::fesetround(before);
}

TEST(WorldDrawList, CullKeysAndNearFlag) {
  struct Case {
    float distance;
    std::uint32_t key;
    std::uint8_t near;
  };
  for (const Case& c : {Case{-1, 0, 1}, Case{std::nanf(""), 0, 1}, Case{5e9f, 0xFFFFFFFFu, 0},
                        Case{9999.9f, 9999, 1}, Case{10000, 10000, 0}, Case{4294967040.0f, 4294967040u, 0}}) {
    EXPECT_EQ(cull_key(c.distance), c.key) << c.distance;
    TrackWorld w;
    add_cull_group(w, cull_group({0, 0, 0, 1}, 2));
    add_section(w, 0, {0}, {draw_item(1)});
    WorldDrawLists lists;
    world_draw_list(w, std::vector<CullResult>{seen({}, c.distance)}, {0, 0, 0}, lists);
    ASSERT_EQ(lists.distance_draws.size(), 1u);
    EXPECT_EQ(lists.distance_draws[0].key, c.key);
    EXPECT_EQ(lists.distance_draws[0].near, c.near) << c.distance;
  }
}

TEST(WorldDrawList, OrderOfEntries) {
  TrackWorld w;
  for (int i = 0; i < 3; ++i) add_cull_group(w, cull_group({0, 0, 0, 1}, 2));
  add_section(w, 9, {0}, {draw_item(1)});  // unkeyed
  add_section(w, 0, {0}, {draw_item(2)});
  add_section(w, 1, {0}, {draw_item(3)});
  add_section(w, 2, {0}, {draw_item(4)});
  const auto item = add_prop(w, draw_item(20));
  const auto g = add_item_group(w, item, {0, 0, 0, 1});
  w.prop_culls[item] = records::PropCull{g, 0};
  add_prop(w, draw_item(21));  // unkeyed
  const auto a = add_knocked_group(w, 1, records::kIdentityRows);
  w.animated_groups[a].items = {draw_item(30)};
  w.animated_groups[a].cull_bound = 1;
  w.animated_groups[a].prop_group = g;
  const std::vector<CullResult> results{seen({5, 1}), seen({0xFFFFFFFFu, 0}), seen({5, 0}), seen({5, 1})};
  WorldDrawLists lists;
  world_draw_list(w, results, {0, 0, 0}, lists);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
  for (const auto& e : lists.sort_entries) order.emplace_back(e.kind, e.index);
  // Unkeyed first in their order; keyed by words as unsigned; ties keep
  // sections, props, animated groups.
  EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                       {0, 0}, {1, 1}, {0, 3}, {0, 1}, {1, 0}, {2, 0}, {0, 2}}));
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{1, 21}));
  EXPECT_EQ(meshes(lists.distance_draws), (std::vector<std::uint32_t>{4, 2, 20, 30, 3}));
}

TEST(WorldDrawList, OrderOfEntriesWhateverTheWordsWidth) {
  // The same order when the words leave room to pack a place beside them
  // and when they fill both halves; ties keep the order entries were made.
  struct Case {
    std::array<std::uint32_t, 2> low, high, tie;
  };
  for (const Case& c : {Case{{5, 0}, {5, 1}, {0xFFFFFFFFu, 0}},
                        Case{{0x80000005u, 0x80000000u}, {0x80000005u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x80000000u}}}) {
    TrackWorld w;
    for (int i = 0; i < 4; ++i) add_cull_group(w, cull_group({0, 0, 0, 1}, 2));
    for (std::uint64_t g = 0; g < 4; ++g) add_section(w, g, {0}, {draw_item(static_cast<std::uint32_t>(g + 1))});
    const auto item = add_prop(w, draw_item(20));
    const auto g = add_item_group(w, item, {0, 0, 0, 1});
    w.prop_culls[item] = records::PropCull{g, 0};
    // Sections 0 and 3 and the prop tie on `tie`; section 1 is highest.
    const std::vector<CullResult> results{seen(c.tie), seen(c.high), seen(c.low), seen(c.tie), seen(c.tie)};
    WorldDrawLists lists;
    world_draw_list(w, results, {0, 0, 0}, lists);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
    for (const auto& e : lists.sort_entries) order.emplace_back(e.kind, e.index);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {0, 1}, {0, 0}, {0, 3}, {1, 0}}))
        << c.low[0];
    EXPECT_EQ(meshes(lists.distance_draws), (std::vector<std::uint32_t>{3, 2, 1, 4, 20})) << c.low[0];
    EXPECT_EQ(lists.sort_entries[2].sort_words, c.tie);
  }
}

TEST(WorldDrawList, PropsSkippedAndChosen) {
  TrackWorld w;
  const auto visible = add_prop(w, draw_item(1));
  const auto g = add_item_group(w, visible, {0, 0, 0, 1}, {lod(100, 0), lod(200, 3)});
  w.prop_culls[visible] = records::PropCull{g, 3};
  add_prop(w, draw_item(2), std::nullopt, 77);  // hidden owner
  add_prop(w, draw_item(3));                    // replaced by a running group
  add_prop(w, draw_item(4));                    // replaced by an idle group: drawn
  w.hidden_owners.insert(77);
  const auto running = add_knocked_group(w, 1, records::kIdentityRows);
  w.animated_groups[running].state = 1;
  w.animated_groups[running].replaced_first = 2;
  w.animated_groups[running].replaced_end = 3;
  const auto idle = add_knocked_group(w, 1, records::kIdentityRows);
  w.animated_groups[idle].replaced_first = 3;
  w.animated_groups[idle].replaced_end = 4;
  WorldDrawLists lists;
  world_draw_list(w, std::vector<CullResult>{seen({}, 40, 1)}, {0, 0, 0}, lists);
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(meshes(lists.distance_draws), (std::vector<std::uint32_t>{1}));
  // The level's variant is not the prop's: the entry stays, nothing is drawn.
  world_draw_list(w, std::vector<CullResult>{seen({}, 40, 0)}, {0, 0, 0}, lists);
  EXPECT_EQ(lists.sort_entries.size(), 4u);  // the two knocked groups are unbound
  EXPECT_TRUE(lists.distance_draws.empty());
  // Results too short for the prop group: skipped.
  world_draw_list(w, {}, {0, 0, 0}, lists);
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(lists.sort_entries.size(), 3u);
}

TEST(WorldDrawList, ListsReusedAfterALargerWorld) {
  TrackWorld big = full_track({200, 300, 100, 10, 5, 0, 10});
  WorldDrawLists lists;
  std::vector<CullResult> results;
  CullScratch scratch;
  evaluate_world_cull(big, ahead_view({640, 1, -100}), results, scratch);
  world_draw_list(big, results, {640, 1, -100}, lists);
  ASSERT_GT(lists.plain_draws.size() + lists.distance_draws.size() + lists.sorted_draws.size(), 0u);
  const auto capacity = lists.plain_draws.capacity();

  TrackWorld small;
  add_section(small, 0, {0}, {draw_item(1)});
  evaluate_world_cull(small, ahead_view(), results, scratch);
  world_draw_list(small, results, {0, 0, 0}, lists);
  EXPECT_EQ(meshes(lists.plain_draws), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(lists.distance_draws.empty());
  EXPECT_TRUE(lists.sorted_draws.empty());
  EXPECT_EQ(lists.sort_entries.size(), 1u);
  EXPECT_EQ(lists.plain_draws.capacity(), capacity);

  // Equal inputs give equal lists.
  WorldDrawLists again;
  world_draw_list(small, results, {0, 0, 0}, again);
  EXPECT_EQ(again.plain_draws, lists.plain_draws);
}

TEST(EvaluateWorldCull, SortWordsVisibilityAndRecordless) {
  TrackWorld w;
  fit_tree(w, 512, {{0, 50}, {0, -50}, {10, 60}});
  add_cull_group(w, cull_group({0, 2, 50, 5}));   // ahead
  add_cull_group(w, cull_group({0, 2, -50, 5}));  // behind
  add_cull_group(w, recordless_group({0, 2, 50, 5}));
  add_cull_group(w, cull_group({0, 2, 60, 5}));  // its only cell lies behind
  w.group_cells[0] = {{17, 0, 50, 10}};
  w.group_stamps[0] = 4;
  w.group_stamps[2] = 9;
  w.group_cells[3] = {{18, 0, -300, 10}};
  const auto item = add_prop(w, placed_item(1, 0, 0, 80));
  const auto pg = add_item_group(w, item, {0, 1, 0, 2});
  w.prop_group_filing[pg] = {21, {0, 80}, 8, 6, {0, 1, 80}};
  const auto lost = add_item_group(w, 99, {0, 1, 0, 2});  // its item does not exist
  w.prop_group_filing[lost] = {22, {0, 80}, 8, 7, {}};

  std::vector<CullResult> results;
  CullScratch scratch;
  evaluate_world_cull(w, ahead_view({0, 2, 0}), results, scratch);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[0].visible, 1u);
  EXPECT_EQ(results[0].sort_words, (std::array<std::uint32_t, 2>{17, 4}));
  const auto expected = object_visibility(ahead_view({0, 2, 0}).patch, 0, 1000, {0, 2, 50}, 5,
                                          std::span<const kvq_game::world::props::LodLevel>(w.cull_groups[0].lod_levels));
  ASSERT_TRUE(expected);
  EXPECT_EQ(results[0].distance, expected->distance_key);
  EXPECT_EQ(results[1].visible, 0u);
  EXPECT_EQ(results[2].visible, 0u);
  EXPECT_EQ(results[3].visible, 0u);
  EXPECT_EQ(results[4].visible, 1u);
  EXPECT_EQ(results[4].sort_words, (std::array<std::uint32_t, 2>{21, 6}));
  EXPECT_EQ(results[5].visible, 0u);

  // A raised wall across the road hides the groups behind it.
  records::OccluderSegment wall{-20, 30, 40, 0, 1600, 1.0f / 1600, true};
  w.occluders = {wall};
  evaluate_world_cull(w, ahead_view({0, 2, 0}), results, scratch);
  EXPECT_EQ(results[0].visible, 0u);
  EXPECT_EQ(results[4].visible, 0u);
  EXPECT_EQ(scratch.near.size(), 1u);
}

TEST(EvaluateWorldCull, WallsAsTheViewsOwnList) {
  // The evaluation keeps the near walls in blocks for the view; its answers
  // are those of the one-object test over the same walls, with the hiding
  // wall at each place among aside walls, raised or not, for both the
  // plain and the enlarged kinds.
  for (const bool raised : {false, true}) {
    for (std::size_t at = 0; at < 7; ++at) {
      TrackWorld w;
      add_cull_group(w, cull_group({0, 2, 50, 5}));
      add_cull_group(w, cull_group({0, 2, 50, 5}, props::kKindEnlarged));
      w.group_cells = {{{17, 0, 50, 10}}, {{17, 0, 50, 10}}};
      w.group_stamps = {0, 1};
      for (std::size_t i = 0; i < 7; ++i) {
        const float x = i == at ? -20 : 15 + 4.0f * static_cast<float>(i);
        w.occluders.push_back({x, 30, i == at ? 40.0f : 3.0f, 0, i == at ? 1600.0f : 9.0f,
                               i == at ? 1.0f / 1600 : 1.0f / 9, i == at ? raised : i % 2 == 0});
      }
      const WorldView view = ahead_view({0, 2, 0});
      std::vector<CullResult> results;
      CullScratch scratch;
      evaluate_world_cull(w, view, results, scratch);
      ASSERT_EQ(results.size(), 2u);
      ASSERT_EQ(scratch.walls.size(), 7u);
      PatchView own = view.patch;
      own.walls = scratch.walls;
      for (std::size_t g = 0; g < 2; ++g) {
        const auto& group = w.cull_groups[g];
        const auto one = object_visibility(own, group.kind, group.draw_distance,
                                           {group.sphere[0], group.sphere[1], group.sphere[2]}, group.sphere[3],
                                           std::span<const props::LodLevel>(group.lod_levels));
        EXPECT_EQ(results[g].visible, one ? 1u : 0u) << raised << " " << at << " " << g;
      }
      EXPECT_EQ(results[0].visible, 0u);
      EXPECT_EQ(results[1].visible, raised ? 0u : 1u);
    }
  }
}

// Looking from `eye` along the ground direction (cos a, sin a).
WorldView view_towards(records::Vec3 eye, float a) {
  WorldView v = ahead_view(eye, 400, 0.7f);
  const float c = std::cos(a), s = std::sin(a);
  v.patch.frustum.forward = {c, 0, s};
  v.patch.frustum.right = {s, 0, -c};
  v.cone.direction = v.patch.frustum.forward;
  v.cone.axis_a = v.patch.frustum.right;
  return v;
}

records::OccluderSegment segment(float x, float z, float dx, float dz, bool raised) {
  return {x, z, dx, dz, dx * dx + dz * dz, 1.0f / (dx * dx + dz * dz), raised};
}

// The evaluation's answer for each group against the one-object test over
// the same near walls as one list; the count of groups hidden.
std::size_t expect_as_one_list(const TrackWorld& w, const WorldView& view, const std::string& what) {
  std::vector<CullResult> results;
  CullScratch scratch;
  evaluate_world_cull(w, view, results, scratch);
  PatchView own = view.patch;
  own.walls = scratch.walls;
  std::size_t hidden = 0;
  for (std::size_t g = 0; g < w.cull_groups.size(); ++g) {
    const auto& group = w.cull_groups[g];
    const auto one = object_visibility(own, group.kind, group.draw_distance,
                                       {group.sphere[0], group.sphere[1], group.sphere[2]}, group.sphere[3],
                                       std::span<const props::LodLevel>(group.lod_levels));
    EXPECT_EQ(results[g].visible, one ? 1u : 0u) << what << " group " << g;
    if (one) {
      EXPECT_EQ(results[g].lod, one->lod_index) << what;
      EXPECT_EQ(results[g].distance, one->distance_key) << what;
    }
    hidden += one ? 0 : 1;
  }
  return hidden;
}

TEST(EvaluateWorldCull, WallsByDirectionAsTheWholeList) {
  // The near walls are filed by the direction of the sight lines they can
  // cross: a wall across the sight line hides in every direction, on the
  // bins' edges and where a direction meets its opposite; walls grazing the
  // sight line with an end, lying along it, through or at the eye, or of no
  // length answer as the one-object test over the whole list.
  const records::Vec3 eye{3, 2, -7};
  std::vector<float> angles;
  for (int k = 0; k < 96; ++k) angles.push_back(6.2831855f * static_cast<float>(k) / 96);
  for (int k = 0; k <= 64; ++k) {
    // The diamond angles at the bins' edges, both ways along the line.
    const float p = -1 + static_cast<float>(k) / 32;
    angles.push_back(std::atan2(1 - std::fabs(p), p));
    angles.push_back(std::atan2(std::fabs(p) - 1, -p));
  }
  enum Case { across, grazing_start, grazing_end, along, at_eye, through_eye, no_length, cases };
  for (const float a : angles) {
    const float c = std::cos(a), s = std::sin(a);
    const float tx = eye[0] + 60 * c, tz = eye[2] + 60 * s;  // the group's centre
    const float mx = eye[0] + 30 * c, mz = eye[2] + 30 * s;  // half way
    for (int k = 0; k < cases; ++k) {
      TrackWorld w;
      add_cull_group(w, cull_group({tx, eye[1], tz, 1}));
      add_cull_group(w, cull_group({tx, eye[1], tz, 1}, props::kKindEnlarged));
      // Walls beside the sight line around the tested one.
      w.occluders.push_back(segment(eye[0] - 40 * s + 5 * c, eye[2] + 40 * c + 5 * s, 10 * c, 10 * s, true));
      switch (k) {
        case across: w.occluders.push_back(segment(mx + 5 * s, mz - 5 * c, -10 * s, 10 * c, true)); break;
        case grazing_start: w.occluders.push_back(segment(mx, mz, 10 * s, -10 * c, true)); break;
        case grazing_end: w.occluders.push_back(segment(mx + 10 * s, mz - 10 * c, -10 * s, 10 * c, false)); break;
        case along: w.occluders.push_back(segment(mx, mz, 10 * c, 10 * s, true)); break;
        case at_eye: w.occluders.push_back(segment(eye[0], eye[2], 3 * s, -3 * c, true)); break;
        case through_eye: w.occluders.push_back(segment(eye[0] - 2 * s, eye[2] + 2 * c, 4 * s, -4 * c, true)); break;
        default: w.occluders.push_back(segment(mx, mz, 0, 0, true)); break;
      }
      w.occluders.push_back(segment(eye[0] + 40 * s, eye[2] - 40 * c, -3 * c, 8 * s, false));
      const std::size_t hidden =
          expect_as_one_list(w, view_towards(eye, a), "angle " + std::to_string(a) + " case " + std::to_string(k));
      if (k == across) {
        EXPECT_EQ(hidden, 2u) << a;
      }
    }
  }
}

TEST(EvaluateWorldCull, RandomWallsAsTheWholeList) {
  // Walls of every length and place around random eyes, some degenerate;
  // groups at random, on the walls' lines and ends and on the view's edges.
  std::mt19937 rng(20261220);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::size_t hidden = 0;
  for (int round = 0; round < 60; ++round) {
    const records::Vec3 eye{uni(-500, 500), uni(0, 20), uni(-500, 500)};
    const WorldView view = view_towards(eye, uni(0, 6.2831855f));
    TrackWorld w;
    for (int i = 0; i < 40; ++i) {
      float dx = uni(-60, 60), dz = uni(-60, 60);
      if (i % 9 == 0) dx = 0;
      if (i % 13 == 0) dz = 0;
      if (i % 17 == 0) dx = dz = 0;
      float x = eye[0] + uni(-150, 150), z = eye[2] + uni(-150, 150);
      if (i % 11 == 0) x = eye[0], z = eye[2];
      w.occluders.push_back(segment(x, z, dx, dz, i % 2 == 0));
    }
    const auto& f = view.patch.frustum;
    for (int i = 0; i < 120; ++i) {
      float x = eye[0] + uni(-300, 300), z = eye[2] + uni(-300, 300);
      if (i % 3 == 0) {
        const auto& o = w.occluders[static_cast<std::size_t>(i) % w.occluders.size()];
        const float t = i % 2 == 0 ? (i % 4 == 0 ? 0.0f : 1.0f) : uni(-0.5f, 1.5f);
        x = o.start_x + t * o.dx;
        z = o.start_z + t * o.dz;
      } else if (i % 3 == 1) {
        const float side = i % 2 == 0 ? 0.7f : -0.7f;
        const float d = uni(1, 300);
        x = eye[0] + d * (f.forward[0] + side * f.right[0]);
        z = eye[2] + d * (f.forward[2] + side * f.right[2]);
      }
      add_cull_group(w, cull_group({x, eye[1], z, i % 5 == 0 ? 0.0f : uni(0, 4)}, i % 4 == 0 ? props::kKindEnlarged : 0));
    }
    hidden += expect_as_one_list(w, view, "round " + std::to_string(round));
  }
  EXPECT_GT(hidden, 0u);
}

TEST(EvaluateWorldCull, WedgeAnswersKeptOnlyForTheSameCell) {
  // The wedge's answers are kept by node id within an evaluation: cells of
  // one id but other bits (a hand-made world's), ids past the tree's nodes
  // and a second evaluation from another view each get their own answer.
  TrackWorld w;
  fit_tree(w, 512, {{0, 50}, {0, -50}, {10, 60}});
  ASSERT_GT(w.fitted_tree->node_count, 3u);
  struct Cell {
    std::uint32_t id;
    float x, z, radius;
  };
  const std::vector<Cell> cells{{1, 0, 50, 10},   {1, 0, -300, 10}, {1, 0, 50, 10},    {1, 0, -300, 10},
                                {1, 0, -20, 10},  {1, 0, -20, 30},  {1, -0.0f, 50, 10}, {2, 0, -300, 10},
                                {2, 0, -300, 10}, {900, 0, 50, 10}, {900, 0, -300, 10}, {1, 0, 50, 10}};
  for (const Cell& c : cells) {
    const auto g = add_cull_group(w, cull_group({0, 2, 50, 5}));
    w.group_cells[g] = {{c.id, c.x, c.z, c.radius}};
    const auto item = add_prop(w, placed_item(1, 0, 0, 50));
    const auto pg = add_item_group(w, item, {0, 1, 0, 2});
    w.prop_group_filing[pg] = {c.id, {c.x, c.z}, c.radius, 0, {0, 1, 50}};
  }
  for (const records::Vec3 eye : {records::Vec3{0, 2, 0}, records::Vec3{0, 2, -100}}) {
    const WorldView view = ahead_view(eye);
    std::vector<CullResult> results;
    CullScratch scratch;
    for (int again = 0; again < 2; ++again) {
      evaluate_world_cull(w, view, results, scratch);
      ASSERT_EQ(results.size(), 2 * cells.size());
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const bool out = circle_outside_wedge(view.patch, c.x, c.z, c.radius);
        EXPECT_EQ(results[i].visible, out ? 0u : 1u) << i << " " << eye[2];
        EXPECT_EQ(results[i].sort_words[0], out ? 0u : c.id) << i;
        EXPECT_EQ(results[cells.size() + i].visible, out ? 0u : 1u) << i << " " << eye[2];
      }
    }
  }
}

TEST(OccludersNearPoint, DistancesAndZeroLength) {
  std::vector<records::OccluderSegment> segs{
      {0, 0, 10, 0, 100, 0.01f, false},   // point beside its middle: 3 away
      {20, 0, 10, 0, 100, 0.01f, false},  // beyond its start: 20 away
      {0, 10, 0, 0, 0, std::numeric_limits<float>::infinity(), false},  // zero length: NaN, kept
  };
  std::vector<const records::OccluderSegment*> out{nullptr};
  occluders_near_point(segs, 5, 3, 9, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], &segs[0]);
  EXPECT_EQ(out[1], &segs[2]);
  occluders_near_point(segs, 0, 0, 400, out);
  EXPECT_EQ(out.size(), 3u);
  occluders_near_point(segs, 0, 0, 399, out);
  EXPECT_EQ(out.size(), 2u);
}

}  // namespace

}  // namespace world_world_cull_test
