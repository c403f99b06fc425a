/*
 * Checks which draw items build_caster_list turns into shadow casters, and what it records for
 * them. Items refer to the materials and meshes in Tables by index, and caster makes a plain
 * scenery item for the tests to vary. The first test feeds items in one at a time to isolate each
 * rule; the second passes three together to check indices and the world sphere.
 */
#include <gtest/gtest.h>

#include "kvq_renderer/gpu/caster_list.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace kvq_caster_list_test {

namespace gpu = kvq_renderer::gpu;
using kvq_renderer::scene::DrawItem;

// The tests use positions in these lists: materials 0 opaque, 1 blended, 2 sky, 3 with a blend
// mode; mesh 1 has no indices. Reordering them changes what the cases mean.
struct Tables {
  std::vector<gpu::Material> materials;
  std::vector<gpu::MeshResource> meshes;
  Tables() {
    gpu::Material opaque;
    opaque.scene_flag = 1;
    gpu::Material blended = opaque;
    blended.blended = 1;
    gpu::Material sky = opaque;
    sky.scene_flag = 0;
    gpu::Material moded = opaque;
    moded.blend_mode = 1;
    materials = {opaque, blended, sky, moded};
    gpu::MeshResource mesh;
    mesh.index_count = 6;
    mesh.sphere = {1, 0, 0, 2};
    mesh.height = 3;
    mesh.flat = 1;
    gpu::MeshResource empty = mesh;
    empty.index_count = 0;
    meshes = {mesh, empty};
  }
};

// With flags at 2 plain scenery casts; 0, or 8 set as well, stops it.
DrawItem caster(std::uint32_t material, std::uint16_t flags = 2) {
  DrawItem d;
  d.material = material;
  d.flags = flags;
  return d;
}

TEST(CasterList, RulesPerItem) {
  Tables t;
  struct Case {
    const char* what;
    DrawItem item;
    bool focus_room;
    bool casts;
  };
  // A layer light marks the item as a car, which casts even with flags at 0.
  DrawItem car = caster(0, 0);
  car.layer_light = kvq_renderer::scene::LayerLight{{}, {}, {0, -1, 0}};
  DrawItem car_blended = car;
  car_blended.material = 1;
  DrawItem car_with_opaque = car_blended;
  car_with_opaque.blend_with_opaque = 1;
  DrawItem dim = caster(0);
  dim.light[3] = 0.4f;
  DrawItem biased = caster(1);
  biased.depth_bias = 1;
  DrawItem overlay = caster(0);
  overlay.overlay = 1;
  DrawItem no_mesh = caster(0);
  no_mesh.mesh = 1;
  // Index 9 lies past the four materials, so the item must be skipped without a lookup.
  DrawItem unknown = caster(9);
  const std::vector<Case> cases{
      {"flagged scenery", caster(0), false, true},
      {"unflagged scenery", caster(0, 0), false, false},
      {"bit 3 set", caster(0, 2 | 8), false, false},
      {"sky material", caster(2), false, false},
      {"blend mode 1", caster(3), false, false},
      {"blended scenery", caster(1), false, true},
      {"biased blended", biased, false, false},
      {"dim", dim, false, false},
      {"car", car, false, true},
      {"blended car", car_blended, false, true},
      {"blend-with-opaque car, no focus room", car_with_opaque, false, false},
      {"blend-with-opaque car, focus room", car_with_opaque, true, true},
      {"overlay", overlay, false, false},
      {"empty mesh", no_mesh, false, false},
      {"unknown material", unknown, false, false},
  };
  for (const Case& c : cases) {
    std::vector<gpu::shadowmap::ShadowCaster> out;
    const std::vector<DrawItem> items{c.item};
    gpu::caster_list::build_caster_list(items, t.materials, t.meshes, c.focus_room, out);
    EXPECT_EQ(out.size(), c.casts ? 1u : 0u) << c.what;
  }
}

// The mesh sphere is centred at (1, 0, 0) with radius 2. The move takes the centre to (11, 0, -5),
// and the largest axis scale, 3, makes the radius 6. The height stays at the mesh's own 3,
// unscaled.
TEST(CasterList, RecordTakesTheWorldSphere) {
  Tables t;
  DrawItem item = caster(0);
  // Scaled by 3 along y, moved to (10, 0, -5).
  item.model = {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 0, -5, 1};
  DrawItem car = caster(0, 0);
  car.layer_light = kvq_renderer::scene::LayerLight{{}, {}, {1, 0, 0}};
  // The first item doesn't cast but still counts, so the two records carry draw indices 1 and 2:
  // positions in the input, not in the output.
  const std::vector<DrawItem> items{caster(0, 0), item, car};
  std::vector<gpu::shadowmap::ShadowCaster> out;
  gpu::caster_list::build_caster_list(items, t.materials, t.meshes, false, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].draw_index, 1u);
  EXPECT_EQ(out[0].centre, (gpu::shadowmap::Vec3{11, 0, -5}));
  EXPECT_FLOAT_EQ(out[0].radius, 6.0f);
  EXPECT_EQ(out[0].height, 3.0f);
  EXPECT_EQ(out[0].flat, 1);
  EXPECT_EQ(out[0].class_byte, 0);
  EXPECT_EQ(out[1].draw_index, 2u);
  EXPECT_EQ(out[1].class_byte, 1);
}

}  // namespace kvq_caster_list_test
