/*
 * Checks how draw items are sorted into lists, merged into runs and given pipeline words, without
 * drawing anything. Most tests fill a Fixture, build it, and read back the records and lists; a
 * record sits at the index of its item, and the lists hold those indices. The runs helper walks
 * one list to show which neighbours would share a draw call. SkyOrder adds a camera and bounding
 * spheres for the tests that move the sky behind the opaque draws. Other tests pass hand-filled
 * object records straight to the key, variant, slot and feature functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/lists.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace kvq_draw_lists_test {

namespace gpu = kvq_renderer::gpu;
namespace lists = kvq_renderer::gpu::lists;
using kvq_renderer::scene::DrawItem;

// The base for the other materials. With scene_flag 1 it draws as part of the scene, where the
// tests use 0 or 3 for a sky material, and cull 1 becomes 0 in the key's cull byte.
gpu::Material opaque_material() {
  gpu::Material m;
  m.scene_flag = 1;
  m.cull = 1;
  return m;
}

// The mode reaches the last byte of the pipeline key, except for a layered material, whose two
// keys carry 0 and 1 there.
gpu::Material blended_material(std::uint8_t mode = 1) {
  auto m = opaque_material();
  m.blended = 1;
  m.blend_mode = mode;
  return m;
}

// Settings made in the inputs stay from one build to the next unless build itself assigns them, so
// a test that builds twice needs to change only what differs.
struct Fixture {
  std::vector<gpu::Material> materials;
  std::vector<DrawItem> items;
  kvq_renderer::front::LevelBytes levels{};
  std::vector<std::optional<kvq_renderer::front::MeshId>> rounded;
  lists::ListInputs in;
  std::vector<lists::DrawRecord> records;
  lists::DrawLists out_lists;
  std::vector<float> roles;
  std::vector<std::uint8_t> sky;

  // Hands the vectors over anew on each call, so a test may refill them between builds. The counts
  // of 8 make 0 to 7 the valid mesh and texture indices, which is why 99 serves as an unknown one.
  lists::ListFlags build() {
    in.materials = materials;
    in.mesh_count = 8;
    in.texture_count = 8;
    in.levels = &levels;
    in.rounded_meshes = rounded;
    return lists::build_draw_lists(items, in, {&records, &out_lists, &roles, &sky});
  }
  // Reads the lists of the last build, so build must come first. When no slot bytes are given, the
  // pipeline words come out with slot 3.
  std::vector<lists::Run> runs(std::size_t list, bool msaa = false, std::span<const std::uint8_t> slots = {}) {
    std::vector<lists::Run> out;
    lists::for_each_run(out_lists.lists[list], records, slots, msaa, [&](const lists::Run& r) { out.push_back(r); });
    return out;
  }
};

DrawItem item(std::uint32_t material, std::uint32_t mesh = 1) {
  DrawItem d;
  d.material = material;
  d.mesh = mesh;
  return d;
}

TEST(DrawLists, ListsByMaterialAndFlags) {
  Fixture f;
  f.materials = {opaque_material(), blended_material(), opaque_material()};
  f.materials[2].scene_flag = 3;  // a sky material, whatever its other bits
  auto over = item(0);
  over.overlay = 1;
  auto with_opaque = item(1);
  // This flag outweighs the blended material: the draw goes into the opaque list, at its place in
  // item order.
  with_opaque.blend_with_opaque = 1;
  auto ghost = item(0);
  ghost.shadow_only = 1;
  f.items = {item(0), item(1), item(2), over, with_opaque, ghost};
  f.build();
  // The shadow-only item joins none of the four lists below but still has a record. Dropping it
  // would shift later records away from their items.
  ASSERT_EQ(f.records.size(), 6u);
  EXPECT_EQ(f.out_lists.lists[lists::kSky], (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(f.out_lists.lists[lists::kOpaque], (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(f.out_lists.lists[lists::kBlended], (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(f.out_lists.lists[lists::kOverlay], (std::vector<std::uint32_t>{3}));
  // The byte-3 sky material keys as a sky draw.
  EXPECT_EQ(lists::key_byte(f.records[2].key_b, 0), 0);
  EXPECT_EQ(lists::key_byte(f.records[0].key_b, 0), 1);
}

TEST(DrawLists, NeighboursMergeAndTwoPassSplits) {
  Fixture f;
  f.materials = {opaque_material(), blended_material()};
  f.materials[1].alt_group = 1;
  f.materials[1].alt_bind_group = kvq_renderer::gpu::layer::BindGroup{};
  f.items = {item(0), item(0)};
  f.build();
  auto runs = f.runs(lists::kOpaque);
  // Two equal neighbours become one run that starts at 0 and counts 2.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 0u);
  EXPECT_EQ(runs[0].count, 2u);

  f.in.effects_mode = 1;
  f.items = {item(0), item(1), item(0)};
  f.items[1].blend_with_opaque = 1;  // into the opaque list, between the two
  f.build();
  EXPECT_EQ(f.records[1].two_pass, 1);
  EXPECT_EQ(f.records[1].material_word, 2u);  // 1 x 2, the alternative not taken on value 1
  runs = f.runs(lists::kOpaque);
  // Draws 0 and 2 share their state, but the two-pass draw between them keeps them apart. Run 0 is
  // draw 0, runs 1 and 2 are draw 1 with key_a and then key_b, and run 3 is draw 2.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].pipeline, lists::pipeline_word(lists::pipeline_index(3, f.records[1].key_a, false), gpu::pipelines::kAllFeatures));
  EXPECT_EQ(runs[2].pipeline, lists::pipeline_word(lists::pipeline_index(3, f.records[1].key_b, false), gpu::pipelines::kAllFeatures));
  EXPECT_EQ(runs[3].first, 2u);
  EXPECT_EQ(runs[3].count, 1u);

  // Mode 2 takes the item's own choice: 0 means one pass on the alternative group.
  f.in.effects_mode = 2;
  f.items[1].two_pass_choice = 0;
  f.build();
  EXPECT_EQ(f.records[1].two_pass, 0);
  // Material 1 times 2, plus 1 for the alternative group, gives 3.
  EXPECT_EQ(f.records[1].material_word, 3u);
}

TEST(DrawLists, MirrorHidesAndDropsOwnSky) {
  Fixture f;
  f.materials = {opaque_material()};
  f.materials[0].sky_map = 1;
  f.materials[0].sky_map_index = 1;
  f.in.sky_texture = 5;
  auto own = item(0);
  own.sky = kvq_renderer::scene::SkyLayer{};
  // Entry 1 is the one that the material's sky_map_index picks. The second number of the pair is
  // the texture index that ends up in the record.
  own.sky->sky_textures[1] = {1, 3};
  auto hidden = item(0);
  hidden.hide_in_mirror = 1;
  f.items = {own, hidden};
  f.build();
  EXPECT_EQ(f.records[0].own_sky, 1);
  EXPECT_EQ(f.records[0].sky_texture, 3u);
  EXPECT_EQ(f.out_lists.lists[lists::kOpaque].size(), 2u);

  f.in.mirror_pass = 1;
  f.build();
  // In the mirror pass the item's own sky no longer counts, so the texture falls back from 3 to
  // the 5 of the inputs, and the hidden item leaves the list.
  EXPECT_EQ(f.records[0].own_sky, 0);
  EXPECT_EQ(f.records[0].sky_texture, 5u);
  EXPECT_EQ(f.out_lists.lists[lists::kOpaque], (std::vector<std::uint32_t>{0}));
}

TEST(DrawLists, BeamMeshesGiveWayToTheBeamVolume) {
  Fixture f;
  f.materials = {opaque_material(), blended_material()};
  auto cone = item(1);
  cone.flags = kvq_renderer::scene::kBeamMark | 0x04;
  auto other = item(1);
  // Shares the other flag bit with the cone but lacks the mark, which shows that the mark alone
  // takes a mesh out of the list.
  other.flags = 0x04;
  f.items = {item(0), cone, other};
  // Marked, but no beam pass in this view: the title's mesh still draws.
  f.build();
  EXPECT_EQ(f.out_lists.lists[lists::kBlended], (std::vector<std::uint32_t>{1, 2}));
  f.in.beam_volumes = true;
  f.build();
  EXPECT_EQ(f.out_lists.lists[lists::kBlended], (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(f.out_lists.lists[lists::kOpaque], (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(f.records.size(), 3u) << "its record stays, as a mirror-hidden item's does";
}

TEST(DrawLists, UnknownResourcesJoinNoList) {
  Fixture f;
  f.materials = {opaque_material()};
  f.materials[0].sky_map = 1;
  f.materials[0].sky_map_index = 0;
  auto bad_sky = item(0);
  bad_sky.sky = kvq_renderer::scene::SkyLayer{};
  bad_sky.sky->sky_textures[0] = {1, 99};
  // Three items fail, each for its own reason: material 7 of 1, mesh 99 of 8, and sky texture 99
  // of 8. The last item is sound and keeps index 3, since the refused ones still take up records.
  f.items = {item(7), item(0, 99), bad_sky, item(0)};
  const auto flags = f.build();
  EXPECT_EQ(flags.unusable, 3u);
  EXPECT_EQ(f.records.size(), 4u);
  EXPECT_EQ(f.out_lists.lists[lists::kOpaque], (std::vector<std::uint32_t>{3}));
  // The material now reads sky entry 3, which the item never fills, so the valid texture 2 in
  // entry 0 does not make the draw usable.
  f.materials[0].sky_map_index = 3;
  f.items = {bad_sky};
  f.items[0].sky->sky_textures[0] = {1, 2};
  EXPECT_EQ(f.build().unusable, 1u);
}

TEST(DrawLists, KeysAndVariants) {
  Fixture f;
  f.materials = {opaque_material(), blended_material(2), blended_material(0)};
  f.materials[0].alpha_mode = 1;
  f.materials[1].alpha_mode = 1;
  // A nonzero environment weight turns the blended material into a layered one, which has a kind
  // of its own in the key.
  f.materials[2].env_weight = 0.5f;  // layered
  f.materials[2].alpha_mode = 1;
  f.materials.push_back(opaque_material());
  f.materials[3].flip_cull = 1;
  auto flipped3 = item(3);
  flipped3.flip_winding = 1;
  auto nocull = item(0);
  f.materials.push_back(opaque_material());
  f.materials[4].cull = 0;
  nocull.material = 4;
  f.items = {item(0), item(1), item(2), flipped3, nocull};
  f.build();
  // The arguments of make_key are the scene bit, the cull value, the kind and the byte that
  // pass_variant takes as b3. An alpha-tested opaque draw has kind 4. A blended one has kind 0 in
  // key_a and 1 in key_b, while a layered one keeps kind 5 in both and differs in the last byte.
  EXPECT_EQ(f.records[0].key_b, lists::make_key(1, 0, 4, 0));
  EXPECT_EQ(f.records[1].key_a, lists::make_key(1, 0, 0, 2));
  EXPECT_EQ(f.records[1].key_b, lists::make_key(1, 0, 1, 2));
  EXPECT_EQ(f.records[2].key_a, lists::make_key(1, 0, 5, 0));
  EXPECT_EQ(f.records[2].key_b, lists::make_key(1, 0, 5, 1));
  EXPECT_EQ(lists::key_byte(f.records[3].key_b, 1), 2);  // flip cull + 1
  // A material without culling gets 1 here, between the 0 of ordinary culling and the 2 of flipped
  // culling.
  EXPECT_EQ(lists::key_byte(f.records[4].key_b, 1), 1);

  struct Case {
    std::uint8_t kind, b3;
    bool msaa;
    std::uint32_t v;
  };
  // Kinds 4 and 6 have variants of their own, 9 and 12, only with multisampling; without it they
  // fall back to variant 0, the one kind 2 gives here. Kind 5 has a variant for either case, 10
  // and 11.
  for (const Case c : {Case{0, 2, false, 3}, Case{1, 3, true, 8}, Case{3, 0, false, 5}, Case{2, 0, true, 0},
                       Case{4, 0, true, 9}, Case{4, 0, false, 0}, Case{5, 1, true, 11}, Case{5, 1, false, 10},
                       Case{6, 0, true, 12}, Case{6, 0, false, 0}}) {
    EXPECT_EQ(lists::pass_variant(c.kind, c.b3, c.msaa), c.v) << int(c.kind) << " " << c.msaa;
  }
  // Slot 2, variant 9 (kind 4 at 4x), cull 1, sky material.
  EXPECT_EQ(lists::pipeline_index(2, lists::make_key(0, 1, 4, 0), true), (2u << 20) + 9 * 6 + 2 + 1);
}

TEST(DrawLists, SolidSwitchOnlyForOpaqueAlphaTested) {
  Fixture f;
  f.materials = {opaque_material()};
  f.materials[0].alpha_mode = 1;
  f.items = {item(0), item(0)};
  f.build();
  std::vector<std::uint8_t> solid{1, 0};
  lists::switch_solid_draws(f.records, f.out_lists.lists[lists::kOpaque], solid);
  // With slot 0, dividing by 6 strips the cull and sky parts and leaves the variant. The draw
  // marked solid moves from 9 to 12, and its neighbour stays at 9.
  EXPECT_EQ(lists::pipeline_index(0, f.records[0].key_b, true) / 6, 12u);
  EXPECT_EQ(lists::pipeline_index(0, f.records[1].key_b, true) / 6, 9u);

  gpu::Object o{};
  o.light[3] = 1.0f;
  o.shadow_on[3] = 10.5f;  // alpha ref 10: needs an alpha of 134
  EXPECT_EQ(lists::solid_byte(o, true, 134, 1), 1);
  EXPECT_EQ(lists::solid_byte(o, true, 133, 1), 0);
  // An alpha of 255 passes the reference, so these refusals come from the other conditions: the
  // last argument 0, the second argument false, and below, a light[3] of one half.
  EXPECT_EQ(lists::solid_byte(o, true, 255, 0), 0);
  EXPECT_EQ(lists::solid_byte(o, false, 255, 1), 0);
  o.light[3] = 0.5f;
  EXPECT_EQ(lists::solid_byte(o, true, 255, 1), 0);
}

TEST(DrawLists, SlotBytesAndSoftParticles) {
  struct Case {
    float hdr_x, hdr_y, hdr_z, soft_x, refl_x;
    std::uint8_t slot;
  };
  // The slot is two bits. Reflection sets bit 0; any of the three hdr numbers or the soft value
  // sets bit 1, so hdr together with reflection gives 3.
  for (const Case c : {Case{0, 0, 0, 0, 0, 0}, Case{0, 0, 0, 0, 1, 1}, Case{2, 0, 0, 0, 0, 2},
                       Case{2, 0, 0, 0, 1, 3}, Case{0, 1, 0, 0, 0, 2}, Case{0, 0, 2, 0, 1, 3},
                       Case{0, 0, 0, 0.5f, 0, 2}}) {
    gpu::Object o{};
    o.hdr = {c.hdr_x, c.hdr_y, c.hdr_z, 0};
    o.soft[0] = c.soft_x;
    o.refl[0] = c.refl_x;
    EXPECT_EQ(lists::object_slot(o), c.slot);
  }
  Fixture f;
  f.materials = {blended_material()};
  auto soft = item(0);
  soft.soft_fade = 2.0f;
  f.items = {soft};
  // The soft fade of an item is not enough: the flag also needs level kE12, which is still 0 here.
  EXPECT_FALSE(f.build().soft_particles);
  f.levels[gpu::levels::kE12] = 1;
  EXPECT_TRUE(f.build().soft_particles);
}

// Each step's bit follows the shader's own test of its field; the draws of
// one pipeline but other steps do not merge, and each run carries its word.
TEST(DrawLists, FeatureWordsFromTheObjectRecord) {
  namespace pl = kvq_renderer::gpu::pipelines;
  // A layer-lit record, so that each table below sees its own step alone.
  const auto layer_lit = [] {
    gpu::Object o{};
    o.lit_a[3] = 1;
    return o;
  };
  gpu::Globals no_fog{};
  // The headlight decal step depends on this number as well as on the object, so it must be on for
  // the table below to see the decal.
  no_fog.headlight_on[1] = 1;
  struct Case {
    float env, sky, blob, head, ref;
    std::uint32_t features;
  };
  // The sky, blob and headlight steps stay off at exactly one half. The environment and alpha test
  // steps need a value above zero, but a reference that is not a number keeps the test on. The
  // last case switches on five steps at once to show that their bits combine.
  for (const Case c : {Case{0, 0, 0, 0, 0, 0}, Case{0.25f, 0, 0, 0, 0, pl::kFeatureEnv},
                       Case{0, 0.5f, 0, 0, 0, 0}, Case{0, 1, 0, 0, 0, pl::kFeatureSky},
                       Case{0, 0, 1, 0, 0, pl::kFeatureProj}, Case{0, 0, 0, 1, 0, pl::kFeatureHead},
                       Case{0, 0, 0, 0, 1, pl::kFeatureTest}, Case{-1, 0, 0.5f, 0.5f, -2, 0},
                       Case{0, 0, 0, 0, std::nanf(""), pl::kFeatureTest},
                       Case{1, 1, 1, 1, 128, pl::kAllFeatures & ~pl::kFeatureFog & ~pl::kFeatureNight & ~pl::kFeatureBias & ~pl::kFeatureDiffuse}}) {
    gpu::Object o = layer_lit();
    o.env_mix[0] = c.env;
    o.sky_on[0] = c.sky;
    // The order matters: blob, headlights, level bias, alpha reference. The bias stays 0 here
    // because any other value would add its own bit.
    o.shadow_on = {c.blob, c.head, 0, c.ref};
    EXPECT_EQ(lists::object_features(o, no_fog), c.features) << c.env << " " << c.sky << " " << c.blob << " " << c.head;
  }
  // The sphere map in the mirror's view and the decal with the headlights
  // off are steps the shader skips.
  {
    gpu::Object o = layer_lit();
    o.env_mix[0] = 1;
    o.shadow_on[1] = 1;
    gpu::Globals mirror = no_fog;
    mirror.ambient[2] = 1;
    EXPECT_EQ(lists::object_features(o, mirror), pl::kFeatureHead);
    gpu::Globals dark = no_fog;
    dark.headlight_on[1] = 0;
    EXPECT_EQ(lists::object_features(o, dark), pl::kFeatureEnv);
  }
  // A level bias, however small, keeps the biased sample.
  for (const float bias : {-0.5f, 1e-6f, std::nanf("")}) {
    gpu::Object o = layer_lit();
    o.shadow_on[2] = bias;
    EXPECT_EQ(lists::object_features(o, no_fog), pl::kFeatureBias) << bias;
  }
  // Fog: the scene's density, or the sky's for a sky item (sky_on.y); a
  // density that is not a number fogs as the shader's test lets it.
  struct FogCase {
    float fog, sky_fog, sky_item;
    bool fogged;
  };
  // A sky item looks at the sky's density alone, so a scene density of 0.01 does not fog it. A
  // sky_on.y of exactly one half still counts as a scene item, and a negative density does not
  // fog.
  for (const FogCase c : {FogCase{0, 0, 0, false}, FogCase{0.01f, 0, 0, true}, FogCase{0.01f, 0, 1, false},
                          FogCase{0, 0.02f, 1, true}, FogCase{0, 0.02f, 0.5f, false}, FogCase{-1, 0, 0, false},
                          FogCase{std::nanf(""), 0, 0, true}}) {
    gpu::Globals g{};
    g.fog[3] = c.fog;
    g.sky_fog[3] = c.sky_fog;
    gpu::Object o = layer_lit();
    o.sky_on[1] = c.sky_item;
    EXPECT_EQ(lists::object_features(o, g), c.fogged ? pl::kFeatureFog : 0u) << c.fog << " " << c.sky_fog;
  }
  // The vertex colours' night light: an item that takes it, while the
  // headlights or a beacon shine.
  struct NightCase {
    float takes, headlights, beacon;
    bool lit;
  };
  // One light source is enough, but the item must take the light with a value above one half. The
  // headlights are read from headlight_on[0] here, not from the [1] that governs the decal.
  for (const NightCase c : {NightCase{0, 1, 1, false}, NightCase{1, 0, 0, false}, NightCase{1, 1, 0, true},
                            NightCase{1, 0, 1, true}, NightCase{0.5f, 1, 1, false}}) {
    gpu::Globals g{};
    g.headlight_on[0] = c.headlights;
    g.beacon_on[0] = c.beacon;
    gpu::Object o = layer_lit();
    o.env_mix[1] = c.takes;
    EXPECT_EQ(lists::object_features(o, g), c.lit ? pl::kFeatureNight : 0u) << c.takes << " " << c.headlights;
  }
  // The sun's light by pixel: every draw but a layer-lit one, whose vertex
  // light takes its place (the shader's test: lit_a.w above one half).
  for (const auto& [w, diffuse] : {std::pair{0.0f, true}, std::pair{0.5f, true}, std::pair{1.0f, false},
                                   std::pair{std::nanf(""), true}}) {
    gpu::Object o{};
    o.lit_a[3] = w;
    EXPECT_EQ(lists::object_features(o, no_fog), diffuse ? pl::kFeatureDiffuse : 0u) << w;
  }
  Fixture f;
  f.materials = {opaque_material()};
  f.items = {item(0), item(0), item(0)};
  f.build();
  for (const auto& r : f.records) EXPECT_EQ(r.features, pl::kAllFeatures);  // before the fill: every step
  // Stands in for the later fill, which narrows the steps. The first two draws now agree and
  // merge; the third differs in one bit and starts a run of its own.
  f.records[0].features = 0;
  f.records[1].features = 0;
  f.records[2].features = pl::kFeatureSky;
  const auto runs = f.runs(lists::kOpaque);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].count, 2u);
  const std::uint32_t index = lists::pipeline_index(3, f.records[0].key_b, false);
  // With no features the word equals the bare index, since the feature bits lie where the index
  // has zeros.
  EXPECT_EQ(runs[0].pipeline, index);
  EXPECT_EQ(runs[1].pipeline, index | (pl::kFeatureSky << lists::kFeatureShift));
  EXPECT_EQ(runs[1].pipeline & lists::kVariantMask, index & lists::kVariantMask);
  // The slot still reads 3 with a feature bit set, so the feature bits sit below the slot and
  // outside the variant mask.
  EXPECT_EQ(runs[1].pipeline >> lists::kSlotShift, 3u);
}

TEST(DrawLists, RoundedMeshesAndTemporalRoles) {
  Fixture f;
  f.materials = {opaque_material(), blended_material()};
  f.materials.push_back(opaque_material());
  f.materials[2].scene_flag = 0;
  // Indexed by mesh: mesh 0 has no rounded form, and mesh 1 is replaced by mesh 6 once level kE42
  // is on. The first build, with the level off, keeps mesh 1.
  f.rounded = {std::nullopt, 6};
  f.items = {item(0, 1), item(1), item(2)};
  f.build();
  EXPECT_EQ(f.records[0].mesh, 1u);
  f.levels[gpu::levels::kE42] = 1;
  f.in.temporal = true;
  f.build();
  EXPECT_EQ(f.records[0].mesh, 6u);
  // The roles are 0 for the opaque draw, 1 for the blended one and 2 for the sky.
  EXPECT_EQ(f.roles, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  EXPECT_EQ(f.sky, (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(DrawLists, NearDebugSwitch) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint8_t mode;
  };
  // A plus sign is accepted, a minus sign is not. Text that is no number and 256, which does not
  // fit in a byte, give 0. Values above 5 do not simply stop at 5: 7 gives 3 and 200 gives 4.
  for (const Case c : {Case{std::nullopt, 0}, Case{"0", 0}, Case{"2", 2}, Case{"+5", 5}, Case{"3", 3}, Case{"7", 3},
                       Case{"4", 4}, Case{"200", 4}, Case{"256", 0}, Case{"x", 0}, Case{"", 0}, Case{"-1", 0}}) {
    EXPECT_EQ(lists::near_debug_mode(c.text), c.mode) << (c.text ? *c.text : "none");
  }
  EXPECT_EQ(lists::near_debug_display(3), 2);
  EXPECT_EQ(lists::near_debug_display(5), 3);
}

// The sky after the opaque list: an eye at the origin looking down -z with
// the far plane at 700; mesh k's bounding sphere is set per case.
struct SkyOrder {
  Fixture f;
  std::vector<gpu::MeshResource> meshes = std::vector<gpu::MeshResource>(8);
  gpu::fill::ObjectFill fill;
  // Starts with a stale entry, so that a test finding the list empty proves it was cleared.
  std::vector<std::uint32_t> far{99};
  // The near and far distances in the fill must match those of the camera, because the projection
  // and the two numbers are handed over together. Mesh 1 is a small object 50 ahead, well inside
  // the far plane.
  SkyOrder() {
    const kvq_renderer::camera::Camera cam{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.5f, 700.0f};
    const auto vp = kvq_renderer::camera::view_projection(cam, 1.0f, false);
    for (std::size_t i = 0; i < 16; ++i) fill.view_proj[i] = vp[i];
    fill.near = 0.5f;
    fill.far = 700.0f;
    f.materials = {opaque_material(), blended_material(), opaque_material()};
    f.materials[2].scene_flag = 0;  // the sky's
    meshes[1].sphere = {0, 0, -50, 10};
    meshes[2].sphere = {0, 0, 0, 300};  // a dome round the eye
  }
  // Builds afresh, then asks whether the sky may follow the opaque list. The lists are passed to
  // be changed, so the opaque list and far must be read after this call.
  bool order() {
    f.build();
    return lists::sky_after_opaque({f.records, f.items, f.materials, meshes, &fill}, f.out_lists, far);
  }
};

TEST(DrawLists, SkyAfterOpaqueOnlyWhereThePictureStaysTheSame) {
  struct Case {
    const char* name;
    std::uint32_t sky_mesh;
    float sky_radius;
    std::int32_t bias;  // of the second opaque draw (mesh 3)
    float at;           // that draw's distance
    bool blended_with_opaque;
    bool sky;
    bool expected;
  };
  // The dome of radius 800 reaches past the far plane at 700, which rules the new order out. The
  // same offset of 16 is harmless at distance 50 but not at 650: the sphere ends at 660, where
  // little depth is left before the far plane. A negative offset pulls the draw nearer and cannot
  // reach it.
  const Case cases[] = {
      {"a dome inside the far plane", 2, 300, 0, 50, false, true, true},
      {"a dome past the far plane", 2, 800, 0, 50, false, true, false},
      {"no sky to draw", 2, 300, 0, 50, false, false, false},
      {"a blended draw among the opaque ones", 2, 300, 0, 50, true, true, false},
      {"a small offset short of the far plane", 2, 300, 16, 50, false, true, true},
      {"a small offset onto the far plane", 2, 300, 16, 650, false, true, false},
      {"a negative offset anywhere", 2, 300, -16, 650, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkyOrder s;
    s.meshes[2].sphere[3] = c.sky_radius;
    s.meshes[3].sphere = {0, 0, -c.at, 10};
    auto pushed = item(0, 3);
    pushed.depth_bias = c.bias;
    auto with_opaque = item(1, 1);
    with_opaque.blend_with_opaque = 1;
    s.f.items = {item(0, 1), pushed};
    if (c.sky) s.f.items.push_back(item(2, c.sky_mesh));
    if (c.blended_with_opaque) s.f.items.push_back(with_opaque);
    EXPECT_EQ(s.order(), c.expected);
    EXPECT_TRUE(s.far.empty());
    // Whatever the answer, these cases leave the opaque list whole, because no draw lies entirely
    // on the far plane.
    EXPECT_EQ(s.f.out_lists.lists[lists::kOpaque].size(), c.blended_with_opaque ? 3u : 2u);
  }
}

TEST(DrawLists, BackdropsOnTheFarPlaneFollowTheSkyInTheirOrder) {
  SkyOrder s;
  auto backdrop = item(0, 3);
  backdrop.depth_bias = 1 << 24;  // every vertex lands on the far plane
  // The sphere reaches 750, past the far plane at 700, so without the huge offset this mesh would
  // not count as staying inside.
  s.meshes[3].sphere = {0, 0, -650, 100};
  s.f.items = {backdrop, item(0, 1), item(2, 2), backdrop, item(0, 1)};
  ASSERT_TRUE(s.order());
  // The backdrops 0 and 3 move out of the opaque list into far, and both lists keep the order of
  // the items. Otherwise two backdrops at equal depth could swap places.
  EXPECT_EQ(s.f.out_lists.lists[lists::kOpaque], (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(s.far, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(s.f.out_lists.lists[lists::kSky], (std::vector<std::uint32_t>{2}));
}

TEST(DrawLists, FarPlaneSkyObjectsAndKeys) {
  gpu::Object o;
  // Distinct numbers show which entries change. The matrix is stored by columns, so entry 2 of
  // each four feeds z and entry 3 feeds w.
  for (std::size_t i = 0; i < 16; ++i) o.mvp[i] = static_cast<float>(i + 1);
  o.lit_dir = {0.5f, 0.25f, 0.125f, -0.01f};
  lists::to_far_plane(o);
  for (std::size_t c = 0; c < 4; ++c) {
    // With z equal to w in every column, the division gives depth 1, the far plane, for any
    // vertex. The x entries must stay, or the sky would move on the screen.
    EXPECT_EQ(o.mvp[c * 4 + 2], o.mvp[c * 4 + 3]);
    EXPECT_EQ(o.mvp[c * 4 + 0], static_cast<float>(c * 4 + 1));
  }
  EXPECT_EQ(o.lit_dir, (kvq_renderer::gpu::Vec4{0.5f, 0.25f, 0.125f, 0.0f}));

  SkyOrder s;
  s.f.items = {item(0, 1), item(2, 2)};
  s.f.build();
  // Kept to prove that only records named in the sky list are touched.
  const auto opaque_b = s.f.records[0].key_b;
  lists::depth_test_sky(s.f.records, s.f.out_lists.lists[lists::kSky]);
  EXPECT_EQ(lists::key_byte(s.f.records[1].key_a, 0), 1);
  EXPECT_EQ(lists::key_byte(s.f.records[1].key_b, 0), 1);
  EXPECT_EQ(s.f.records[0].key_b, opaque_b);
  // The scene bit picks the depth-tested pipeline of the same variant.
  EXPECT_EQ(lists::pipeline_index(0, s.f.records[1].key_b, false) + 1,
            lists::pipeline_index(0, s.f.records[1].key_b & ~1u, false));
}

TEST(DrawLists, WithinFarPlaneBySphereAndOffset) {
  SkyOrder s;
  const kvq_renderer::gpu::Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const kvq_renderer::gpu::Mat4 moved{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1};
  // The far plane is at 700: 600 + 99 = 699 stays inside, and 600 + 101 = 701 on the next line
  // does not.
  EXPECT_TRUE(lists::within_far_plane(s.fill.view_proj, identity, {0, 0, -600, 99}, 0.0f));
  EXPECT_FALSE(lists::within_far_plane(s.fill.view_proj, identity, {0, 0, -600, 101}, 0.0f));
  // The model's move counts; so does the offset pushing it away.
  EXPECT_FALSE(lists::within_far_plane(s.fill.view_proj, moved, {0, 0, -500, 101}, 0.0f));
  // This sphere ends at distance 110. With a near plane of 0.5 its depth there is already within
  // 0.01 of the far plane, so the offset of 0.01 on the next line pushes it over.
  EXPECT_TRUE(lists::within_far_plane(s.fill.view_proj, identity, {0, 0, -100, 10}, 0.0f));
  EXPECT_FALSE(lists::within_far_plane(s.fill.view_proj, identity, {0, 0, -100, 10}, 0.01f));
}

}  // namespace kvq_draw_lists_test
