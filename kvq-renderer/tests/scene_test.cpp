/*
 * Checks the scene data handed to the renderer: its defaults, the block resets, the draw ids, the
 * sorted draw order and the copy made for rendering. The parts build on each other:
 * push_sorted_draws writes positions into an order list, drawn_items reads the draws through such
 * a list, and scene_copy_for_render takes draws and order along but leaves the sprites out.
 * Expected ids and orders are worked out here by separate plain code, so a mistake in the tested
 * functions cannot hide in the reference.
 */
#include "kvq_renderer/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kvq_base/panic.hpp"

namespace scene_tests {

using namespace kvq_renderer::scene;

// FNV-1a 32 over a byte list, as a reference for the draw ids.
std::uint32_t fnv_bytes(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t h = 0x811C9DC5u;
  // The xor comes before the multiply, and the product is meant to wrap at 32 bits, which unsigned
  // arithmetic guarantees.
  for (auto b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Low byte first whatever the machine's own byte order: 0x01020304 goes out as 04 03 02 01.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Hashes twelve bytes: seed, mesh and how many times the mesh came earlier in the list. The low 28
// bits are kept, a zero among them becomes 1, and bit 28 is set, so an id lies between 0x10000001
// and 0x1FFFFFFF.
std::uint32_t expected_id(std::uint32_t seed, std::uint32_t mesh, std::uint32_t occurrence) {
  std::vector<std::uint8_t> bytes;
  put_le(bytes, seed);
  put_le(bytes, mesh);
  put_le(bytes, occurrence);
  std::uint32_t h = fnv_bytes(bytes) & 0x0FFFFFFFu;
  return (h == 0 ? 1u : h) | 0x10000000u;
}

DrawItem item_of(MeshId mesh) {
  DrawItem d;
  d.mesh = mesh;
  return d;
}

TEST(Scene, DefaultsAreTheDocumentedOnes) {
  const Scene s = default_scene();
  EXPECT_EQ(s.clear_colour, (std::array<double, 4>{0.35, 0.55, 0.85, 1.0}));
  EXPECT_EQ(s.sun_dir, (Vec3{0.3577709f, 0.8944272f, 0.2683282f}));
  EXPECT_FLOAT_EQ(s.ambient, 0.35f);
  EXPECT_FLOAT_EQ(s.projector_gain, 1.0f);
  EXPECT_FLOAT_EQ(s.reflection, 0.0f);
  EXPECT_EQ(s.lamps.slots.size(), 32u);
  EXPECT_EQ(s.lamps.slots[31], SceneLamp{});
  EXPECT_FLOAT_EQ(s.lamps.gain, 1.0f);
  EXPECT_EQ(s.lamps.count, 0u);
  EXPECT_TRUE(s.draws.empty());
  EXPECT_TRUE(s.sprites.empty());
  EXPECT_FALSE(s.sun_sources.bake);
  EXPECT_EQ(s.sun_sources.sun.tag, kLightAbsent);
  EXPECT_EQ(s.sun_sources.track_sun.tag, kLightAbsent);
  EXPECT_EQ(s.sun_sources.moon.tag, kLightAbsent);
  EXPECT_EQ(s.near_sky, NearSky::None);
  EXPECT_FALSE(s.projector || s.rain || s.motion_blur || s.lens_probe || s.haze || s.fog);
  ASSERT_TRUE(s.covered_boxes);
  EXPECT_TRUE(s.covered_boxes->empty());
  // Each default scene gets a list of its own.
  EXPECT_NE(default_scene().covered_boxes, s.covered_boxes);
}

// Writes to entries as well as counts, up to the last of the 16 contact cars, since a reset that
// cleared the counts alone would leave old entries behind and fail the comparison.
TEST(Scene, BlockResetsClearWhatBuildersWrote) {
  Scene s = default_scene();
  s.car_sun.count = 3;
  s.car_sun.clock = 9.5;
  s.car_sun.entries[2].key = 7;
  s.contacts.count = 16;
  s.contacts.cars[15].tyre_radius = 0.3f;
  s.lamps.count = 4;
  s.lamps.gain = 0.5f;
  default_car_sun_block(s.car_sun);
  zero_contact_block(s.contacts);
  s.lamps = default_lamp_block();
  EXPECT_EQ(s, [&] {
    Scene fresh = default_scene();
    // Scene equality also compares the box list pointer, and each default scene has its own list.
    // Sharing it here leaves the comparison to the blocks that were reset.
    fresh.covered_boxes = s.covered_boxes;
    return fresh;
  }());
}

TEST(Scene, DrawIdsFollowMeshOccurrences) {
  std::vector<DrawItem> items{item_of(4), item_of(9), item_of(9), item_of(9)};
  assign_draw_ids(items, 77);
  EXPECT_EQ(items[0].draw_id, expected_id(77, 4, 0));
  // The occurrence counts per mesh, not per position: mesh 9 stands at positions 1 to 3 and has
  // occurrences 0 to 2.
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(items[k + 1].draw_id, expected_id(77, 9, k)) << k;
  std::vector<std::uint32_t> ids;
  for (const auto& d : items) ids.push_back(d.draw_id);
  // std::unique finds equal neighbours only, hence the sort first.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

  auto reseeded = items;
  assign_draw_ids(reseeded, 78);
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_NE(reseeded[i].draw_id, items[i].draw_id);

  // Stable across frames while the same meshes come in the same order.
  auto again = items;
  // These items already carry ids from the first call. Getting the same ones again shows that an
  // old id does not feed into the new one.
  assign_draw_ids(again, 77);
  EXPECT_EQ(again, items);

  // Never 0, never at or below 0x10000000, over many meshes and repeats.
  std::vector<DrawItem> many;
  // 61 meshes over 5000 items give each mesh 81 or 82 occurrences.
  for (std::uint32_t i = 0; i < 5000; ++i) many.push_back(item_of(i % 61));
  assign_draw_ids(many, 0);
  for (const auto& d : many) {
    ASSERT_GT(d.draw_id, 0x10000000u);
    ASSERT_EQ(d.draw_id & 0xF0000000u, 0x10000000u);
  }
}

TEST(Scene, SortedDrawsGoByKeyDescendingAndStable) {
  // Starts with leftovers in scratch to show that they are cleared even when there is nothing to
  // sort.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch{{1, 1}, {2, 2}};
  std::vector<std::uint32_t> order;
  push_sorted_draws({}, 0, scratch, order);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(scratch.empty());

  const std::vector<std::uint32_t> small{5, 9, 5, 7};
  order.push_back(100);  // appended after what is there, each position plus the base
  push_sorted_draws(small, 10, scratch, order);
  // Key 9 is at position 1, key 7 at 3, and the two 5s at 0 and 2 keep their order. With base 10
  // that gives 11, 13, 10, 12 after the 100 already there.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{100, 11, 13, 10, 12}));

  // Past the insertion-sort size: the same order as a stable sort by key descending.
  std::mt19937 rng(5);
  std::vector<std::uint32_t> big;
  // Seven possible keys for 500 items make many ties, which is what puts stability to the test.
  // The largest, 6 * 0x20000000 = 0xC0000000, still fits 32 bits; the two extremes are added after
  // the loop. The fixed seed repeats the same keys in each run.
  for (std::uint32_t i = 0; i < 500; ++i) big.push_back(static_cast<std::uint32_t>(rng() % 7) * 0x20000000u);
  big.push_back(0xFFFFFFFFu);
  big.push_back(0);
  std::vector<std::uint32_t> reference(big.size());
  for (std::uint32_t i = 0; i < reference.size(); ++i) reference[i] = i;
  std::stable_sort(reference.begin(), reference.end(), [&](auto a, auto b) { return big[a] > big[b]; });
  // Needed because push_sorted_draws appends; the earlier result would otherwise stay in front.
  order.clear();
  push_sorted_draws(big, 0, scratch, order);
  EXPECT_EQ(order, reference);
}

TEST(Scene, DrawnItemsReadTheSortedRunThroughTheOrder) {
  Scene s = default_scene();
  for (std::uint32_t m = 0; m < 6; ++m) s.draws.push_back(item_of(m));
  const auto meshes = [](const DrawnItems& d) {
    std::vector<MeshId> out;
    for (std::size_t i = 0; i < d.size(); ++i) out.push_back(d[i].mesh);
    return out;
  };
  EXPECT_EQ(meshes(drawn_items(s)), (std::vector<MeshId>{0, 1, 2, 3, 4, 5})) << "no run: list order";
  s.order.first = 2;
  // Indices count from the start of the run: with first = 2 they name draws 4, 2 and 3. Draws 0
  // and 1 before the run and 5 after it keep their places.
  s.order.indices = {2, 0, 1};
  EXPECT_EQ(meshes(drawn_items(s)), (std::vector<MeshId>{0, 1, 4, 2, 3, 5}));
  EXPECT_EQ(meshes(drawn_items(s).first(3)), (std::vector<MeshId>{0, 1, 4}));
  // Asking for more than there is gives the whole list, here 6 items.
  EXPECT_EQ(drawn_items(s).first(99).size(), 6u);
  // The render copy keeps the order with its own list.
  const Scene copy = scene_copy_for_render(s);
  EXPECT_EQ(meshes(drawn_items(copy)), meshes(drawn_items(s)));

  // The run has three entries, so 0 to 2 are allowed. Index 3 would reach draw 2 + 3 = 5, which
  // exists in the list, but it is refused all the same.
  s.order.indices = {2, 0, 3};  // names a draw outside its run
  EXPECT_THROW((void)drawn_items(s), kvq_base::Panic);
  // 4 + 3 = 7 is more than the 6 draws.
  s.order.first = 4;  // reaches past the list
  s.order.indices = {0, 1, 2};
  EXPECT_THROW((void)drawn_items(s), kvq_base::Panic);
}

TEST(Scene, RenderCopiesShareCoverBoxesAndDropSprites) {
  Scene s = default_scene();
  s.covered_boxes = std::make_shared<const std::vector<CoverBox>>(std::vector<CoverBox>(2));
  s.draws.push_back(item_of(3));
  s.sprites.emplace_back();
  s.fog = Fog{{0.1f, 0.2f, 0.3f}, 0.01f};
  s.mirror_view = 1;
  // Read before the copy is made, as every Scene that shares the list adds one owner.
  const long users = s.covered_boxes.use_count();
  const Scene copy = scene_copy_for_render(s);
  EXPECT_EQ(copy.covered_boxes, s.covered_boxes);
  EXPECT_EQ(s.covered_boxes.use_count(), users + 1);
  EXPECT_TRUE(copy.sprites.empty());
  EXPECT_EQ(copy.draws, s.draws);
  EXPECT_NE(copy.draws.data(), s.draws.data());
  // Everything but the sprites must come over, so the whole scene is compared and not just the
  // fields set above.
  Scene expected = s;
  expected.sprites.clear();
  EXPECT_EQ(copy, expected);
}

}  // namespace scene_tests
