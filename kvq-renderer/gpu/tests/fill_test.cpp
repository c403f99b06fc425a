/*
 * Checks the two fills that turn scene state into shader constants: one for the globals, one for
 * each draw item. Inputs go into a plain struct, the result comes back by value, and most checks
 * compare whole vectors or single lanes exactly, so a change in packing, defaults or rounding
 * shows. The object fill also takes a material entry prepared beforehand, and may ask a receiver
 * classifier through a function pointer with an untyped context. The last test holds both fills to
 * no heap allocation.
 */
#include "kvq_renderer/gpu/fill.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace fill_tests {

namespace gpu = kvq_renderer::gpu;
namespace fill = kvq_renderer::gpu::fill;
namespace scene = kvq_renderer::scene;
namespace lv = kvq_renderer::gpu::levels;
using gpu::Vec4;

constexpr gpu::Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Owns the scene and camera that the fill input points to, so an instance must outlive every input
// taken from it. A later change to the scene is seen through an input already handed out.
struct Globals {
  scene::Scene scene = scene::default_scene();
  // The eye looks straight down -z with +y up, so the view has no rotation and its translation is
  // simply the negated eye: -1, -2, -3. The last two values, 0.5 and 900, reappear in the first
  // two lanes of soft.
  kvq_renderer::camera::Camera camera{{1, 2, 3}, {1, 2, 0}, {0, 1, 0}, 1.0f, 0.5f, 900.0f};
  fill::GlobalsFill input() const {
    fill::GlobalsFill f;
    f.scene = &scene;
    f.camera = &camera;
    return f;
  }
};

TEST(GpuGlobalsFill, DefaultSceneGoldens) {
  const Globals s;
  const auto g = fill::fill_globals(s.input());
  // The stored direction has unit length: 0.128 + 0.8 + 0.072 = 1.
  EXPECT_EQ(g.sun_dir, (Vec4{0.3577709f, 0.8944272f, 0.2683282f, 0}));
  EXPECT_EQ(g.ambient, (Vec4{0.35f, 0.5f, 0, 0}));
  EXPECT_EQ(g.cam_pos, (Vec4{1, 2, 3, 1}));
  EXPECT_EQ(g.headlight_on, (Vec4{0, 0, 0, 0}));
  EXPECT_EQ(g.headlight, kIdentity);
  EXPECT_EQ(g.beacon, kIdentity);
  EXPECT_EQ(g.fog, (Vec4{}));
  EXPECT_EQ(g.sky_fog, (Vec4{}));
  EXPECT_EQ(g.refl, (Vec4{}));
  EXPECT_EQ(g.rain, (Vec4{}));
  EXPECT_EQ(g.near, (Vec4{}));
  EXPECT_EQ(g.soft, (Vec4{0.5f, 900.0f, 0, 0}));
  // The look-at view: the eye maps to the origin.
  EXPECT_EQ(g.view[12], -1.0f);
  EXPECT_EQ(g.view[13], -2.0f);
  EXPECT_EQ(g.view[14], -3.0f);
  // Bit for bit the same on a second call.
  const auto again = fill::fill_globals(s.input());
  // memcmp is stricter than the vector comparisons above: it tells 0.0 from -0.0 and would also
  // show bytes left unset.
  EXPECT_EQ(std::memcmp(&g, &again, sizeof g), 0);
}

TEST(GpuGlobalsFill, EnhancementMembers) {
  Globals s;
  s.scene.reflection = 0.5f;
  s.scene.projector = kIdentity;
  s.scene.head_decal = 1;
  // Comparisons with NaN are false, so a clamp can let it through depending on its operand order.
  // The expected 0 in headlight_on.w pins the order that stops it.
  s.scene.projector_gain = std::numeric_limits<float>::quiet_NaN();
  auto in = s.input();
  in.levels[lv::kE8] = 2;
  in.probe_weight = 0.6f;
  in.env_cube_complete = true;
  auto g = fill::fill_globals(in);
  EXPECT_EQ(g.refl, (Vec4{0.5f, 0.9004040f, 0.6f, 0.08f}));
  EXPECT_EQ(g.headlight_on, (Vec4{1, 1, 1, 0}));  // a NaN gain clamps to 0
  // An incomplete environment cube clears all four lanes, even though the scene still asks for a
  // reflection of 0.5 and the probe weight is set.
  in.env_cube_complete = false;
  EXPECT_EQ(fill::fill_globals(in).refl, (Vec4{}));
  in.env_cube_complete = true;
  // The level alone moves refl.w: 0.08 at level 2, 0.2 at level 3.
  in.levels[lv::kE8] = 3;
  EXPECT_EQ(fill::fill_globals(in).refl[3], 0.2f);

  // ambient.w: only on the HDR target, then with the filmic curve, bloom,
  // bright sun or HDR particles.
  struct Case {
    std::uint32_t hdr, curve;
    std::uint8_t e10, e11;
    bool particles;
    float w;
  };
  // The first row turns everything on except the HDR target and still gives 0. The second has only
  // the target and gives 0 as well. The other four add one condition each, which proves that any
  // single one is enough.
  for (const auto& c : {Case{0, 1, 1, 1, true, 0}, Case{1, 0, 0, 0, false, 0}, Case{1, 1, 0, 0, false, 1},
                        Case{1, 0, 1, 0, false, 1}, Case{1, 0, 0, 1, false, 1}, Case{1, 0, 0, 0, true, 1}}) {
    auto a = s.input();
    a.hdr_target = c.hdr;
    a.tone_curve = c.curve;
    a.levels[lv::kE10] = c.e10;
    a.levels[lv::kE11] = c.e11;
    a.hdr_e18 = c.particles;
    EXPECT_EQ(fill::fill_globals(a).ambient[3], c.w) << c.hdr << c.curve << int{c.e10} << int{c.e11} << c.particles;
  }

  // Near reflections: the sky value of each kind.
  auto n = s.input();
  n.near.kind = 1;
  n.near.box_weight = 0.25f;
  n.near.own_faces = 1;
  // The stored value is the sky kind plus one, so kind 0 becomes 1 and stays distinct from the
  // all-zero vector of a frame without near reflections.
  for (const auto& [sky, value] : std::vector<std::pair<std::uint8_t, float>>{{0, 1}, {1, 2}, {2, 3}}) {
    n.near.near_sky = sky;
    EXPECT_EQ(fill::fill_globals(n).near, (Vec4{value, 1, 0.25f, 0}));
  }
}

TEST(GpuGlobalsFill, RainIsCappedAndSunNeedsASunSlot) {
  Globals s;
  scene::Rain rain;
  // Both counts exceed what the constants hold: 20 lamps become 12 and 10 edges become 8. The
  // entries set below at 11 and 7 are therefore the last ones that fit.
  rain.lamp_count = 20;
  rain.edge_count = 10;
  rain.clock = 12.5f;
  rain.lamps[0] = scene::RainLamp{{1, 2, 3}, {0.5f, 0.5f, 0.5f}, 0.0f};
  rain.lamps[11] = scene::RainLamp{{4, 5, 6}, {1, 1, 1}, 3.0f};
  rain.edges[7].wet_after = 0.75f;
  auto in = s.input();
  in.rain = &rain;
  in.levels[lv::kE26] = 2;
  const auto g = fill::fill_globals(in);
  EXPECT_EQ(g.rain, (Vec4{1.5f, 12.5f, 12, 8}));
  EXPECT_EQ(g.rain_lamp_pos[0], (Vec4{1, 2, 3, 0}));
  // The w lane is not the lamp's raw last field: 0 stays 0 for the first lamp, while 3 becomes 9
  // here.
  EXPECT_EQ(g.rain_lamp_pos[11], (Vec4{4, 5, 6, 9}));
  EXPECT_EQ(g.rain_edge_val[7], (Vec4{0.75f, 0, 0, 0}));

  // The track sun stays valid throughout, with its own direction, so a fill that fell back to it
  // when the sun slot holds another kind of light would give a nonzero vector below.
  s.scene.sun_sources.track_sun.tag = scene::kLightSun;
  s.scene.sun_sources.track_sun.dir = {0, -1, 0};
  for (const std::uint32_t tag : {scene::kLightFocus, scene::kLightAbsent}) {
    s.scene.sun_sources.sun.tag = tag;
    s.scene.sun_sources.sun.dir = {0, -2, 0};
    auto t = s.input();
    t.levels[lv::kE19] = 1;
    t.hdr_e18 = true;
    const auto out = fill::fill_globals(t);
    EXPECT_EQ(out.fogsun, (Vec4{})) << tag;
    EXPECT_EQ(out.fx_sun, (Vec4{})) << tag;
  }
  s.scene.sun_sources.sun.tag = scene::kLightSun;
  auto t = s.input();
  t.levels[lv::kE19] = 1;
  t.hdr_e18 = true;
  // Both vectors negate the slot's direction {0, -2, 0}, but only fogsun is normalised: it gets a
  // y of 1, while fx_sun keeps the length and gets 2.
  EXPECT_EQ(fill::fill_globals(t).fogsun, (Vec4{0, 1, 0, 0.5f}));
  EXPECT_EQ(fill::fill_globals(t).fx_sun, (Vec4{0, 2, 0, 1}));
  s.scene.sun_sources.sun.dir = {0, 0, 0};
  EXPECT_EQ(fill::fill_globals(s.input()).fogsun, (Vec4{}));  // E19 off
  auto z = s.input();
  z.levels[lv::kE19] = 1;
  // A zero direction stays zero instead of becoming NaN through a division by its length, and w
  // still reports the level.
  EXPECT_EQ(fill::fill_globals(z).fogsun, (Vec4{0, 0, 0, 0.5f}));
}

// A classifier that counts its calls.
struct Counted {
  float value = 0;
  // Mutable because the classifier receives its context as a pointer to const and still has to
  // count.
  mutable int calls = 0;
};
float counted_class(const void* context, const scene::DrawItem&) {
  const auto* c = static_cast<const Counted*>(context);
  c->calls += 1;
  return c->value;
}
// True only for a class above 0, so a contact mark in the result also shows that the classifier's
// answer reached this callback.
bool contact_always(const void*, const scene::DrawItem&, float receiver) { return receiver > 0; }

// Every field set here is nonzero, so a lane that reads 0 was cleared by the fill and did not
// merely inherit a default.
fill::MaterialEntry tested_material() {
  fill::MaterialEntry m;
  m.env_weight = 0.5f;
  m.lod_bias = -1.0f;
  m.depth_bias = 100;
  m.alpha_mode = 1;
  m.refl_class = 1;
  m.refl_strength = 0.7f;
  return m;
}

TEST(GpuObjectFill, NoMaterialAndShortLists) {
  fill::ObjectFill f;
  f.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<float> roles{3.0f};
  const std::vector<std::uint32_t> slots{7};
  f.roles = roles;
  f.reprojection_slots = slots;
  scene::DrawItem item;
  item.depth_bias = 5;
  const std::vector<gpu::Material> materials(1);
  // Index 4 lies past a table of one, which yields the no-material entry. Its alpha mode of 2 is
  // the marker that makes the fill go by the item's own alpha_test.
  const auto past = fill::material_entry(materials, 4);
  EXPECT_EQ(past.alpha_mode, 2);
  const auto o = fill::fill_object(f, 0, item, past, 0);
  EXPECT_EQ(o.env_mix[0], 0.0f);
  EXPECT_EQ(o.shadow_on[2], 0.0f);  // no LOD bias
  EXPECT_EQ(o.shadow_on[3], 0.0f);  // no alpha test
  EXPECT_EQ(o.lit_dir[3], 0.0f);    // no depth offset
  EXPECT_EQ(o.soft[3], 3.0f);
  EXPECT_EQ(o.hdr[3], 7.0f);
  item.alpha_test = 1;
  EXPECT_EQ(fill::fill_object(f, 0, item, past, 0).shadow_on[3], 10.5f);
  item.alpha_test = 2;  // only exactly 1 tests without a material
  EXPECT_EQ(fill::fill_object(f, 0, item, past, 0).shadow_on[3], 0.0f);
  // Past the end of both lists.
  const auto later = fill::fill_object(f, 1, item, tested_material(), 0);
  // Index 1 is past lists of length one: the lanes fall back to 0 and nothing is read beyond the
  // end.
  EXPECT_EQ(later.soft[3], 0.0f);
  EXPECT_EQ(later.hdr[3], 0.0f);
  // The item's alpha_test is still 2 here, which gave 0 without a material. With one, the
  // material's alpha mode of 1 decides.
  EXPECT_EQ(later.shadow_on[3], 10.5f);
  // A stored alpha mode of 2 is still a material.
  gpu::Material odd;
  odd.alpha_mode = 2;
  // The stored 2 is folded to 0 because 2 is reserved for a missing material. Kept as it is, this
  // material would be taken for none at all.
  EXPECT_EQ(fill::material_entry(odd).alpha_mode, 0);
}

TEST(GpuObjectFill, DepthOffsetAndLodBias) {
  fill::ObjectFill f;
  f.near = 1.0f;
  f.far = 100.0f;
  f.reference_far = 700.0f;
  scene::DrawItem item;
  item.depth_bias = 28;
  const auto m = tested_material();
  const auto o = fill::fill_object(f, 0, item, m, 0);
  // The material's 100 and the item's 28 add up to 128 steps of 2^-15, or 0.00390625. The two far
  // / (far - near) ratios then rescale that from the reference depth range to this one, to about
  // 0.00394. The comparison is exact, so the order of operations here counts too.
  const float expected = 128.0f * 0x1p-15f * (100.0f / 99.0f) / (700.0f / 699.0f);
  EXPECT_EQ(o.lit_dir[3], expected);
  EXPECT_EQ(o.shadow_on[2], -1.0f);
  EXPECT_EQ(o.shadow_on[3], 10.5f);
  EXPECT_EQ(o.env_mix[0], 0.5f);
  // The frame's bias is added to the material's: -1 + 0.25 = -0.75.
  f.lod_bias = 0.25f;
  EXPECT_EQ(fill::fill_object(f, 0, item, m, 0).shadow_on[2], -0.75f);
  // The sum saturates at the 32-bit limits.
  auto big = m;
  // Adding 10 to the largest 32-bit value would overflow, which is undefined for signed integers;
  // the fill has to clamp instead.
  big.depth_bias = std::numeric_limits<std::int32_t>::max();
  item.depth_bias = 10;
  // With equal far planes the two range ratios cancel, leaving the clamped sum times 2^-15. As a
  // float the upper limit rounds to 2^31, so the results are 65536 and -65536.
  f.far = f.reference_far;
  EXPECT_EQ(fill::fill_object(f, 0, item, big, 0).lit_dir[3], 2147483647.0f * 0x1p-15f);
  big.depth_bias = std::numeric_limits<std::int32_t>::min();
  item.depth_bias = -10;
  EXPECT_EQ(fill::fill_object(f, 0, item, big, 0).lit_dir[3], -2147483648.0f * 0x1p-15f);
}

TEST(GpuObjectFill, MvpIsTheDoubleProductNarrowed) {
  fill::ObjectFill f;
  f.view_proj = {1.1, 0.2, 0, 0, 0, 0.9, 0.1, 0, 0, 0, -1.0001, -1, 0.5, -3, -0.2, 0};
  scene::DrawItem item;
  // The translations are large so that float rounding in the intermediate steps would show in the
  // result.
  item.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30000.25f, 12.5f, -40000.75f, 1};
  const auto o = fill::fill_object(f, 0, item, tested_material(), 0);
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Matrices are stored by column: element j * 4 + i is row i of column j. Worked for j = 3, i
      // = 0: 1.1 * 30000.25 + 0.5 * 1 = 33000.775, narrowed to float once, at the end. The terms
      // are added in the order of k, as the equality is exact.
      double sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum = sum + f.view_proj[k * 4 + i] * static_cast<double>(item.model[j * 4 + k]);
      EXPECT_EQ(o.mvp[j * 4 + i], static_cast<float>(sum)) << i << j;
    }
  }
  EXPECT_EQ(o.model, item.model);
}

TEST(GpuObjectFill, ReceiverClassesAndDimming) {
  Counted classifier{2.0f};
  fill::ObjectFill f;
  f.sun_mode = 1;
  f.sun_fade = 0.5f;
  f.receiver = counted_class;
  f.receiver_context = &classifier;
  f.receiver_classes = true;
  f.contact_receivers = true;
  f.contact = contact_always;
  scene::DrawItem item;
  item.layer_light = scene::LayerLight{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0, -1, 0}};
  item.flags = 0x11;  // track bit 0 only, dimmed
  item.dim_amount = 0.2f;
  auto o = fill::fill_object(f, 0, item, tested_material(), 0);
  EXPECT_EQ(classifier.calls, 1);  // asked once for lit_d.w, soft.z and the contact
  // Class 2 from the classifier plus a ground mark of 0.25, which is added when track bit 0 is set
  // without bit 1.
  EXPECT_EQ(o.lit_d[3], 2.25f);
  EXPECT_EQ(o.soft[2], 2.0f);
  EXPECT_EQ(o.sky_on[3], 1.0f);
  EXPECT_EQ(o.lit_a, (Vec4{0.1f, 0.2f, 0.3f, 1}));
  // The sun fade of 0.5 takes half of the dimming: 1 - 0.5 * 0.8 = 0.6.
  EXPECT_EQ(o.light[3], 1.0f * (1.0f - 0.5f * (1.0f - 0.2f)));
  EXPECT_EQ(o.refl[2], 1.0f);  // the probe: a layer light with a direction
  item.flags = 0x13;  // both track bits: no ground mark
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).lit_d[3], 2.0f);
  item.flags = 0x20;  // a decal receiver in an odd mode: 3, the classifier not asked for it
  classifier.calls = 0;
  // The other two users of the class are switched off, otherwise they would call the classifier
  // themselves and the count of 0 below would say nothing about the decal path.
  f.receiver_classes = false;
  f.contact_receivers = false;
  o = fill::fill_object(f, 0, item, tested_material(), 0);
  EXPECT_EQ(o.lit_d[3], 3.0f);
  EXPECT_EQ(classifier.calls, 0);
  EXPECT_EQ(o.light[3], 1.0f);  // not dimmed without bit 4
  // No sun shadow: no class, no dimming.
  f.sun_mode = 2;
  item.flags = 0x11;
  o = fill::fill_object(f, 0, item, tested_material(), 0);
  EXPECT_EQ(o.lit_d[3], 0.0f);
  EXPECT_EQ(o.light[3], 1.0f);
}

// The track's surfaces carry no layer light: their receiver class still goes
// to lit_d.w (the shader's track shadow and decal steps read it there), while
// the layer-light members stay zero.
TEST(GpuObjectFill, TrackItemsWithoutLayerLightTakeTheirReceiverClass) {
  Counted classifier{2.0f};
  fill::ObjectFill f;
  f.receiver = counted_class;
  f.receiver_context = &classifier;
  scene::DrawItem item;
  struct Case {
    std::uint8_t mode;
    std::uint16_t flags;
    float cls;
  };
  // Flag 0x20 gives 3 only in mode 1; in mode 0 the same flags leave the classifier's 2. Mode 2
  // has no sun shadow, so the class is 0 whatever the classifier would say.
  for (const Case c : {Case{1, 0x03, 2.0f}, Case{1, 0x01, 2.25f}, Case{1, 0x23, 3.0f}, Case{0, 0x23, 2.0f},
                       Case{2, 0x03, 0.0f}}) {
    f.sun_mode = c.mode;
    item.flags = c.flags;
    const auto o = fill::fill_object(f, 0, item, tested_material(), 0);
    EXPECT_EQ(o.lit_d[3], c.cls) << int{c.mode} << " " << c.flags;
    EXPECT_EQ(o.lit_a, Vec4{}) << "no layer light";
    EXPECT_EQ((Vec4{o.lit_d[0], o.lit_d[1], o.lit_d[2], 0.0f}), Vec4{});
  }
}

TEST(GpuObjectFill, ReflectionClasses) {
  fill::ObjectFill f;
  f.rain = true;
  f.water_sky_mode = 0;
  f.near_own_faces = true;
  scene::DrawItem item;
  item.wetness = 0.4f;
  item.own_faces = -1;
  item.water_surface = 1;
  // The class sits in x: 3 for water, 4 for flag 0x04, 5 for flag 0x40, otherwise the material's
  // own. The two flag classes carry the wetness in w.
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).refl, (Vec4{3, 1, 0, 0}));
  item.water_surface = 0;
  item.flags = 0x04;
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).refl, (Vec4{4, 0, 0, 0.4f}));
  item.flags = 0x40;
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).refl, (Vec4{5, 0, 0, 0.4f}));
  item.flags = 0;
  // With no special class the material supplies class 1 and strength 0.7, and w takes the item's
  // own_faces of -1. Without a material, as in the next check, even that stays 0.
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).refl, (Vec4{1, 0.7f, 0, -1}));
  EXPECT_EQ(fill::fill_object(f, 0, item, fill::kNoMaterial, 0).refl, (Vec4{}));
  // The water needs its sky.
  f.water_sky_mode = 2;
  item.water_surface = 1;
  // In sky mode 2 the water surface loses class 3 and falls back to the material's class 1.
  EXPECT_EQ(fill::fill_object(f, 0, item, tested_material(), 0).refl[0], 1.0f);
}

TEST(GpuObjectFill, SoftAndHdr) {
  fill::ObjectFill f;
  f.soft_particles = true;
  f.particles_hdr = true;
  f.flare_boost = true;
  scene::DrawItem item;
  item.soft_fade = 2.5f;
  item.flare_boost = 3.0f;
  item.particle = 1;
  auto m = tested_material();
  m.soft_kind = 3;
  auto o = fill::fill_object(f, 0, item, m, 1);
  EXPECT_EQ(o.soft[0], 2.5f);
  EXPECT_EQ(o.soft[1], 2.0f);
  // Particle kind 1 sets y to 6 and leaves z at 0; kind 4 below does the reverse and puts 4 in z.
  // The x lane is the item's flare boost.
  EXPECT_EQ(o.hdr, (Vec4{3, 6, 0, 0}));
  EXPECT_EQ(o.sky_on[0], 1.0f);
  item.particle = 4;
  // A negative fade switches off both soft lanes, although the material keeps its soft_kind of 3.
  item.soft_fade = -1.0f;
  o = fill::fill_object(f, 0, item, m, 0);
  EXPECT_EQ(o.hdr, (Vec4{3, 0, 4, 0}));
  EXPECT_EQ(o.soft[0], 0.0f);
  EXPECT_EQ(o.soft[1], 0.0f);
  f.particles_hdr = false;
  f.flare_boost = false;
  EXPECT_EQ(fill::fill_object(f, 0, item, m, 0).hdr, (Vec4{}));
}

TEST(GpuObjectFill, SunReceiverClass) {
  std::vector<gpu::Material> materials(3);
  materials[0].scene_flag = 1;
  materials[1].scene_flag = 1;
  materials[1].blend_mode = 2;
  materials[2].scene_flag = 0;  // a sky material
  const scene::LayerLight lit{{}, {}, {0, -1, 0}};
  const scene::LayerLight dark{{}, {}, {0, 0, 0}};
  struct Case {
    const char* name;
    scene::MaterialId material;
    std::uint16_t flags;
    std::optional<scene::LayerLight> light;
    bool blob, overlay, sky;
    float expected;
  };
  // Class 1 needs a layer light with a nonzero direction; class 2 goes to items without one,
  // either track items (bit 0) or those that never cast (bit 3). Blending rules an item out unless
  // it never casts and has a blob, and an overlay gets 0 in the rows without a layer light. The
  // first row is lit and carries a track flag, so only its material index can make it 0.
  const std::vector<Case> cases{
      {"past the table", 9, 1, lit, false, false, false, 0},
      {"sky material, layer lit", 2, 0, lit, false, false, false, 1},
      {"sky material, no direction", 2, 0, dark, false, false, false, 0},
      {"sky item on a scene material", 0, 0, lit, false, false, true, 0},
      {"never a caster, opaque", 0, 8, std::nullopt, false, false, false, 2},
      {"never a caster, blended with a blob", 1, 8, std::nullopt, true, false, false, 2},
      {"never a caster, blended", 1, 8, std::nullopt, false, false, false, 0},
      {"never a caster, overlay", 0, 8, std::nullopt, false, true, false, 0},
      {"car", 0, 0, lit, false, false, false, 1},
      {"car, blended", 1, 0, lit, false, false, false, 0},
      {"track", 0, 3, std::nullopt, false, false, false, 2},
      {"not the track", 0, 2, std::nullopt, false, false, false, 0},
      {"track overlay", 0, 1, std::nullopt, false, true, false, 0},
  };
  // The callback form receives the address of this span, not of the vector, through a void
  // pointer. The compiler cannot check that, and the span must still be alive whenever the
  // callback runs.
  const std::span<const gpu::Material> table(materials);
  for (const auto& c : cases) {
    scene::DrawItem item;
    item.material = c.material;
    item.flags = c.flags;
    item.layer_light = c.light;
    if (c.blob) item.blob_planes = scene::BlobPlanes{};
    item.overlay = c.overlay ? 1 : 0;
    item.sky_item = c.sky ? 1 : 0;
    EXPECT_EQ(fill::sun_receiver_class(item, table), c.expected) << c.name;
    EXPECT_EQ(fill::sun_receiver_class_fn(&table, item), c.expected) << c.name;
  }
}

TEST(GpuObjectFill, FillsAllocateNothing) {
  Globals s;
  scene::Rain rain;
  rain.lamp_count = 3;
  auto in = s.input();
  in.rain = &rain;
  fill::ObjectFill f;
  const std::vector<float> roles(4, 1.0f);
  f.roles = roles;
  scene::DrawItem item;
  item.layer_light = scene::LayerLight{};
  const std::vector<gpu::Material> materials(2);
  const std::span<const gpu::Material> table(materials);
  f.receiver = fill::sun_receiver_class_fn;
  f.receiver_context = &table;
  f.receiver_classes = true;
  // Everything that may allocate, such as the vectors and the scene, is built before this count is
  // taken.
  const auto before = kvq_testkit::allocation_count();
  float sink = 0;
  // Sixteen rounds run past the four roles, and i % 3 reaches index 2 of a two-entry table, so the
  // fallback paths are covered by the count too.
  for (std::uint32_t i = 0; i < 16; ++i) {
    sink += fill::fill_globals(in).rain[2];
    sink += fill::fill_object(f, i, item, fill::material_entry(table, i % 3), 0).soft[3];
  }
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
  EXPECT_GT(sink, 0.0f);
}

}  // namespace fill_tests
