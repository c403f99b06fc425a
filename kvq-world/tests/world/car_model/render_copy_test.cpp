/*
 * Checks what build_car_render_model creates anew and what it shares with the source car. Each
 * test copies a sample_model car, then compares ids between the two models and looks at the
 * recording core or the queue. The damage meshes, the morph meshes and the pages named by patches
 * must belong to the copy, since later denting, posing and repainting write to them. The static
 * mesh and the other pages stay shared.
 */
#include "kvq_world/world/car_model/render_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_world/world/car_model/damage.hpp"
#include "kvq_world/world/car_model/morph.hpp"
#include "percar_fixture.hpp"

namespace world_car_model_render_copy_test {

namespace {

using namespace percar_fixture;

bool contains(const std::vector<front_ns::MeshId>& v, front_ns::MeshId id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

TEST(CarRenderCopy, WithoutPatchesOnlyTheMeshesAreNew) {
  Recorded r;
  cm::CarModel source = sample_model(r.front, false);
  // Nonzero in the source, so the all-zero check below proves that the copy starts afresh instead
  // of taking the value over.
  source.shown_damage[4] = 30;
  // Counted after sample_model, so the source's own textures do not look like work of the copy.
  const std::size_t textures = r.core->textures.size();
  const cm::CarModel copy = cm::build_car_render_model(source, r.front);

  EXPECT_EQ(r.core->textures.size(), textures);
  EXPECT_EQ(copy.page_textures, source.page_textures);
  EXPECT_EQ(copy.shown_damage, (std::array<float, 10>{}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(copy.body_draws[i].material, source.body_draws[i].material);
  EXPECT_NE(copy.damage_meshes[0].mesh, source.damage_meshes[0].mesh);
  EXPECT_NE(copy.damage_meshes[1].mesh, source.damage_meshes[1].mesh);
  EXPECT_NE(copy.morph_sets[2][0].mesh, source.morph_sets[2][0].mesh);
  // The copy's draws name its own meshes; the static part stays shared.
  EXPECT_EQ(copy.body_draws[0].mesh, copy.damage_meshes[0].mesh);
  EXPECT_EQ(copy.body_draws[1].mesh, copy.damage_meshes[1].mesh);
  EXPECT_EQ(copy.body_draws[2].mesh, copy.morph_sets[2][0].mesh);
  EXPECT_EQ(copy.body_draws[3].mesh, source.body_draws[3].mesh);
  // The id indexes the core's mesh list on the next line, so an id out of range has to end the
  // test here.
  ASSERT_LT(copy.morph_sets[2][0].mesh, r.core->meshes.size());
  EXPECT_EQ(r.core->meshes[copy.morph_sets[2][0].mesh].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(CarRenderCopy, PatchedPagesAreCopiedOnceInPageOrderAndShareADerivedMaterial) {
  Recorded r;
  cm::CarModel source = sample_model(r.front);
  const auto old3 = source.page_textures[3];
  const std::size_t textures = r.core->textures.size();
  const cm::CarModel copy = cm::build_car_render_model(source, r.front);

  // The patches name pages 3, 3 and 1, which makes two new textures and not three.
  ASSERT_EQ(r.core->textures.size(), textures + 2);
  // The new ids follow page order, not patch order: page 1 gets the first one although its patch
  // is last in the list.
  EXPECT_EQ(copy.page_textures[1], textures);
  EXPECT_EQ(copy.page_textures[3], textures + 1);
  EXPECT_EQ(copy.page_textures[0], source.page_textures[0]);

  // Both draws on page 3 take one new material that shows the new page.
  const auto derived = copy.body_draws[0].material;
  EXPECT_NE(derived, source.body_draws[0].material);
  EXPECT_EQ(copy.body_draws[1].material, derived);
  // Draw 2 shows page 0, which has no patch, so its material needs no replacement.
  EXPECT_EQ(copy.body_draws[2].material, source.body_draws[2].material);
  EXPECT_EQ(r.front.material_textures[derived], copy.page_textures[3]);
  EXPECT_NE(r.front.material_textures[derived], old3);
  // Lights and env entries are keyed by material id, so a derived material has neither unless the
  // copy adds them under the new id.
  EXPECT_EQ(copy.material_lights.at(derived), source.material_lights.at(source.body_draws[0].material));
  EXPECT_TRUE(copy.env_materials.contains(derived));
  // Page 1 is copied as well, but no material in this car shows it, so only page 3 calls for a
  // derived one.
  EXPECT_EQ(count_queued<front_ns::DeriveMaterial>(r.front), 1u);
}

TEST(CarRenderCopy, AHeadlessFrontCountsTextureIdsAndQueuesNothing) {
  auto front = front_ns::new_headless_front(8, 8);
  cm::CarModel source = sample_model(front);
  // Fills one refined entry, so the headless copy has a refined mesh to deal with too.
  source.refined_damage_meshes[0] = source.damage_meshes[0];
  const auto next = front.next_texture_id;
  const cm::CarModel copy = cm::build_car_render_model(source, front);
  // With no core the ids come from the front's counter: page 1 takes next, page 3 takes next + 1.
  EXPECT_EQ(copy.page_textures[1], next);
  EXPECT_EQ(copy.page_textures[3], next + 1);
  EXPECT_EQ(front.next_texture_id, next + 2);
  EXPECT_TRUE(front.commands.empty());
}

TEST(CarRenderCopy, DentingOrPosingACopyWritesOnlyItsOwnMeshes) {
  Recorded r;
  cm::CarModel source = sample_model(r.front);
  cm::CarModel copy = cm::build_car_render_model(source, r.front);
  // Building both cars queued writes of its own. Running and then forgetting them leaves
  // written_meshes with only what the two calls below cause.
  front_ns::flush_to_core(r.front);
  r.core->executed.clear();

  std::array<float, 10> damage{};
  // The first damage mesh lists zone 0 and the second has zone 3 on all its vertices, so these two
  // entries reach both meshes.
  damage[0] = 50;
  damage[3] = 50;
  cm::update_car_damage_mesh(copy, r.front, damage, false, 1);
  cm::morph::set_morph_position(copy, r.front, 2, 1.5f);
  const auto written = written_meshes(r);
  EXPECT_TRUE(contains(written, copy.damage_meshes[0].mesh));
  EXPECT_TRUE(contains(written, copy.damage_meshes[1].mesh));
  EXPECT_TRUE(contains(written, copy.morph_sets[2][0].mesh));
  for (const auto id : {source.damage_meshes[0].mesh, source.damage_meshes[1].mesh, source.morph_sets[2][0].mesh}) {
    EXPECT_FALSE(contains(written, id)) << id;
  }
  // The copy's pages are repainted, the source's are not.
  for (const auto& c : r.front.commands) {
    if (const auto* t = std::get_if<front_ns::TextureLevel>(&c)) {
      EXPECT_NE(t->texture, source.page_textures[3]);
      EXPECT_NE(t->texture, source.page_textures[1]);
    }
  }
}

}  // namespace

}  // namespace world_car_model_render_copy_test
