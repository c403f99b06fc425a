#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace scene_look_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace pl = kvq_renderer::gpu::pipelines;
using kvq_renderer::gpu::Globals;
using kvq_renderer::gpu::Object;

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Clip depth held at 0.5 whatever the position's z.
constexpr std::array<float, 16> kFlatMvp{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};

struct Scene {
  Globals globals;
  Object object;
  float z = 0.5f;       // the quad's model-space z
  float alpha = 1.0f;   // its vertex alpha
  float clear_depth = 1.0f;
  float rgb = 1.0f;     // its vertex colour, grey
  const layer::TextureView* sky = nullptr;  // the default texture when absent
};

Scene default_scene() {
  Scene s;
  s.globals.view = kIdentity;
  s.globals.sun_dir = {0, 0, -1, 0};
  s.globals.ambient = {1, 0, 0, 0};
  s.globals.headlight = kIdentity;
  s.globals.beacon = kIdentity;
  s.object.model = kIdentity;
  s.object.mvp = kFlatMvp;
  s.object.light = {1, 1, 1, 1};
  return s;
}

float half_to_float(std::uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  const float v = e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
  return (h & 0x8000) ? -v : v;
}

// Draws a screen-covering quad through the pipeline and returns the centre
// pixel's bytes of colour target 0; a temporal pipeline gets its other
// three targets too.
std::vector<std::uint8_t> draw_through(const layer::RenderPipeline& pipeline, const Scene& s, bool hdr, bool temporal,
                                       const layer::BindGroup* object_group = nullptr) {
  auto& core = core_env::core();
  const auto& device = core.device;

  device.write_buffer(core.buffers.globals, 0, std::span(reinterpret_cast<const std::uint8_t*>(&s.globals), sizeof s.globals));
  device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(&s.object), sizeof s.object));
  std::vector<float> v;
  for (const auto& c : std::array<std::array<float, 2>, 6>{{{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}}) {
    v.insert(v.end(), {c[0], c[1], s.z, 0, 0, -1, 0.5f, 0.5f, s.rgb, s.rgb, s.rgb, s.alpha});
  }
  const auto vertices = device.create_buffer({"look vertices", v.size() * 4, layer::buffer_usage::kVertex | layer::buffer_usage::kCopyDst});
  device.write_buffer(vertices, 0, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4));

  const auto& white = core.textures.at(core.default_texture_id).view;
  const layer::BindGroupEntry material[4] = {{0, {}, 0, 0, white, {}}, {1, {}, 0, 0, {}, core.samplers.scene[0]},
                                             {2, {}, 0, 0, white, {}}, {3, {}, 0, 0, {}, core.samplers.scene[0]}};
  const auto material_group = device.create_bind_group("look material", core.layouts.material, material);
  const layer::BindGroupEntry sky{0, {}, 0, 0, s.sky != nullptr ? *s.sky : white, {}};
  const auto sky_group = device.create_bind_group("look sky", core.layouts.sky_map, std::span(&sky, 1));

  layer::TextureDesc desc;
  desc.label = "look target";
  desc.width = 4;
  desc.height = 4;
  desc.format = hdr ? layer::TextureFormat::Rgba16Float : core.surface_config.format;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc;
  const auto target = device.create_texture(desc);
  desc.label = "look depth";
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = layer::texture_usage::kRenderAttachment;
  const auto depth = device.create_texture(desc);
  std::vector<layer::Texture> extra;
  std::vector<layer::ColourAttachment> colours{{target.create_view(), layer::Colour{0, 0, 1, 1}}};
  if (temporal) {
    for (const auto f : {layer::TextureFormat::Rg16Float, layer::TextureFormat::R8Unorm, layer::TextureFormat::R8Unorm}) {
      desc.label = "look temporal target";
      desc.format = f;
      extra.push_back(device.create_texture(desc));
      colours.push_back({extra.back().create_view(), layer::Colour{}});
    }
  }

  auto encoder = device.create_command_encoder("look");
  {
    auto pass = encoder.begin_render_pass("look", colours, layer::DepthAttachment{depth.create_view(), s.clear_depth});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, core.frame_bind_group);
    pass.set_bind_group(1, object_group != nullptr ? *object_group : core.buffers.objects_bind_group);
    pass.set_bind_group(2, material_group);
    pass.set_bind_group(3, sky_group);
    pass.set_vertex_buffer(0, vertices);
    pass.draw(6);
    pass.end();
  }
  const auto readback = device.create_buffer({"look readback", 256 * 4, layer::buffer_usage::kMapRead | layer::buffer_usage::kCopyDst});
  encoder.copy_texture_to_buffer(target, readback, 256, 4, 4);
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)device.wait_for(device.submit(*commands));
  if (!readback.map_read(0, 256 * 4)) return {};
  const auto range = readback.mapped_range(0, 256 * 4);
  const std::size_t texel = hdr ? 8 : 4;
  const std::uint8_t* px = range->data() + 2 * 256 + 2 * texel;
  std::vector<std::uint8_t> out(px, px + texel);
  readback.unmap();
  return out;
}

// The same through the set's no-culling scene pipeline of the opaque kind,
// the centre pixel's channels as floats.
std::array<float, 4> draw(const Scene& s, bool hdr) {
  auto& core = core_env::core();
  const pl::KeyFields key{0, 1, hdr, false};
  pl::ensure_pipeline_set(core.scene_pipelines, key);
  const auto& pipeline = core.scene_pipelines.sets.at(pl::set_key(key))[pl::pipeline_index(0, 1, true)];
  const auto px = draw_through(pipeline, s, hdr, false);
  std::array<float, 4> out{-1, -1, -1, -1};
  if (px.size() != (hdr ? 8u : 4u)) return out;
  for (std::size_t c = 0; c < 4; ++c) {
    if (hdr) {
      std::uint16_t h = 0;
      std::memcpy(&h, px.data() + 2 * c, 2);
      out[c] = half_to_float(h);
    } else {
      out[c] = px[c] / 255.0f;
    }
  }
  return out;
}

// Centre pixels against the shading formulas; lavapipe's rounding of 8-bit
// targets allows one step.
constexpr float kStep = 1.5f / 255;

TEST_F(GpuCoreTest, SceneLookLayerLightFogAndAlphaTest) {
  {
    // Layer light: ambient 0.2 plus diffuse 0.5 facing the light, in bytes.
    Scene s = default_scene();
    s.object.lit_a = {0.2f, 0.2f, 0.2f, 1};
    s.object.lit_d = {0.5f, 0.5f, 0.5f, 0};
    s.object.lit_dir = {0, 0, 1, 0};
    const auto c = draw(s, false);
    EXPECT_NEAR(c[0], 179 / 255.0f, kStep);
    EXPECT_NEAR(c[3], 1.0f, kStep);
  }
  {
    // Table fog at view depth 2 with density 0.5 toward red.
    Scene s = default_scene();
    s.z = -2;
    s.globals.fog = {1, 0, 0, 0.5f};
    const auto c = draw(s, false);
    const float f = std::exp(-1.0f);
    EXPECT_NEAR(c[0], 1.0f, kStep);
    EXPECT_NEAR(c[1], f, kStep);
    EXPECT_NEAR(c[2], f, kStep);
  }
  {
    // The alpha test at reference 10: alpha 10/255 is dropped, 11/255 kept.
    Scene s = default_scene();
    s.object.shadow_on = {0, 0, 0, 10.5f};
    s.alpha = 10 / 255.0f;
    auto c = draw(s, false);
    EXPECT_NEAR(c[2], 1.0f, kStep) << "dropped: the clear colour stays";
    EXPECT_NEAR(c[0], 0.0f, kStep);
    s.alpha = 11 / 255.0f;
    c = draw(s, false);
    EXPECT_NEAR(c[0], 1.0f, kStep);
    EXPECT_NEAR(c[3], 1.0f, kStep);
  }
}

// A depth offset moves the clip depth by offset x w: against a depth cleared
// to 0.6, the quad at 0.5 passes, pushed back by 0.2 it is dropped, and a
// pull toward the eye passes against 0.45.
TEST_F(GpuCoreTest, SceneLookDepthOffset) {
  Scene s = default_scene();
  s.clear_depth = 0.6f;
  auto c = draw(s, false);
  EXPECT_NEAR(c[0], 1.0f, kStep);
  s.object.lit_dir[3] = 0.2f;
  c = draw(s, false);
  EXPECT_NEAR(c[0], 0.0f, kStep) << "pushed behind the cleared depth";
  EXPECT_NEAR(c[2], 1.0f, kStep);
  s.object.lit_dir[3] = -0.1f;
  s.clear_depth = 0.45f;
  c = draw(s, false);
  EXPECT_NEAR(c[0], 1.0f, kStep);
}

// A sky-map texel counts only above alpha 10/255: at 10 the lit white stays,
// at 11 the black texel mixes in by its alpha.
TEST_F(GpuCoreTest, SceneLookLayerTexelAlpha) {
  const auto& device = core_env::core().device;
  layer::TextureDesc desc;
  desc.label = "look sky texel";
  desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kCopyDst;
  const auto texel = device.create_texture(desc);
  const auto view = texel.create_view();
  Scene s = default_scene();
  s.object.sky_on = {1, 0, 0, 0};
  s.sky = &view;
  for (const std::uint8_t a : {std::uint8_t{10}, std::uint8_t{11}, std::uint8_t{128}}) {
    const std::uint8_t bytes[4] = {0, 0, 0, a};
    device.write_texture(texel, 0, bytes, 4, 1, 1);
    const auto c = draw(s, false);
    const float want = a > 10 ? 1.0f - a / 255.0f : 1.0f;
    EXPECT_NEAR(c[0], want, kStep) << "alpha " << int{a};
    EXPECT_NEAR(c[1], want, kStep) << "alpha " << int{a};
  }
}

// Vertex tints from the night map, in bytes over a vertex grey of 100: the
// quad at z 0.5 reads row 1 for the headlights and row 2 for the beacons
// (both matrices keep x and z; the beacon's drops y).
TEST_F(GpuCoreTest, SceneLookHeadlitAndBeaconTints) {
  auto& core = core_env::core();
  const auto& device = core.device;
  std::vector<std::uint8_t> map(kvq_renderer::gpu::base::kHeadlightMapBytes, 0);
  std::fill(map.begin() + 128, map.begin() + 256, std::uint8_t{160});
  std::fill(map.begin() + 256, map.begin() + 384, std::uint8_t{144});
  device.write_buffer(core.buffers.headlight_map, 0, map);
  Scene s = default_scene();
  s.rgb = 100 / 255.0f;
  s.object.env_mix = {0, 1, 0, 0};
  {
    // w = (160 - |32 y|) / 256 = 0.5; adds round(128 w (1 - dim)).
    s.globals.headlight_on = {1, 0, 0, 0};
    auto c = draw(s, false);
    EXPECT_NEAR(c[0], 164 / 255.0f, kStep);
    EXPECT_NEAR(c[2], 164 / 255.0f, kStep);
    s.globals.headlight_on = {1, 0, 0.5f, 0};
    c = draw(s, false);
    EXPECT_NEAR(c[1], 132 / 255.0f, kStep);
    s.globals.headlight_on = {};
  }
  {
    // w = 144 / 512; the tint is red ahead (z >= 0), blue behind.
    s.globals.beacon = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.globals.beacon_on = {1, 0, 0, 0};
    auto c = draw(s, false);
    EXPECT_NEAR(c[0], 172 / 255.0f, kStep);
    EXPECT_NEAR(c[1], 100 / 255.0f, kStep);
    EXPECT_NEAR(c[2], 100 / 255.0f, kStep);
    s.globals.beacon[10] = -1;
    c = draw(s, false);
    EXPECT_NEAR(c[0], 100 / 255.0f, kStep);
    EXPECT_NEAR(c[2], 172 / 255.0f, kStep);
  }
  {
    // Off without the object's switch.
    s.object.env_mix = {};
    const auto c = draw(s, false);
    EXPECT_NEAR(c[0], 100 / 255.0f, kStep);
  }
  // The night map is the core's: put it back as it was made (zeros).
  std::fill(map.begin(), map.end(), std::uint8_t{0});
  device.write_buffer(core.buffers.headlight_map, 0, map);
}

// E7: on a 16-bit float target a light of 2 passes only with ambient.w set.
TEST_F(GpuCoreTest, SceneLookHdrClamp) {
  Scene s = default_scene();
  s.object.light = {2, 2, 2, 1};
  auto c = draw(s, true);
  EXPECT_NEAR(c[0], 1.0f, 0.002f);
  s.globals.ambient[3] = 1;
  c = draw(s, true);
  EXPECT_NEAR(c[0], 2.0f, 0.002f);
}

// Soft fade of a blended kind built from the SOFT module, against the core's
// zeroed soft-depth texture: the scene's depth reads as the near plane, so
// f = (near - 1) / fade width with the quad at w 1. Vertex grey 0.2 over the
// blue clear, source-alpha blending.
TEST_F(GpuCoreTest, SceneLookSoftFade) {
  auto& core = core_env::core();
  auto& p = core.scene_pipelines;
  const auto variants = pl::mesh_variants(1);
  const auto it = std::find_if(variants.begin(), variants.end(), [](const pl::MeshPipelineVariant& v) {
    return v.blended && !v.layers && v.blend_pair == 0 && v.cull == pl::Cull::None && v.depth_tested;
  });
  ASSERT_NE(it, variants.end());
  const auto module = pl::compile_parts_module(core.device, 2048);
  const pl::PipelineContext context{layer::TextureFormat::Rgba16Float, false, core.device, p.mesh_layout, module, 1};
  auto made = core.device.create_render_pipeline(pl::mesh_pipeline_desc(context, *it));
  ASSERT_TRUE(made) << made.error().text;
  struct Row {
    float near, on, mode, red, blue;
  };
  for (const auto& r : {Row{1.5f, 1, 0, 0.1f, 0.6f}, Row{1.5f, 1, 1, 0.05f, 0.55f}, Row{1.5f, 1, 2, 0.6f, 0.6f},
                        Row{3.0f, 1, 0, 0.2f, 0.2f}, Row{0.5f, 1, 0, 0.0f, 1.0f}, Row{1.5f, 0, 0, 0.2f, 0.2f}}) {
    Scene s = default_scene();
    s.rgb = 0.2f;
    s.globals.soft = {r.near, 100, r.on, 0};
    s.object.soft = {1, r.mode, 0, 0};
    const auto px = draw_through(*made, s, true, false);
    ASSERT_EQ(px.size(), 8u);
    std::uint16_t h[4];
    std::memcpy(h, px.data(), 8);
    EXPECT_NEAR(half_to_float(h[0]), r.red, 0.003f) << r.near << " " << r.on << " " << r.mode;
    EXPECT_NEAR(half_to_float(h[2]), r.blue, 0.003f) << r.near << " " << r.on << " " << r.mode;
  }
}

// Temporal entries under the test's own layout (the mesh layout with the
// reprojection matrices beside the objects) colour target 0 exactly as their
// plain twins of the HDR set do: one opaque, one blended and one layered
// kind, no culling.
TEST_F(GpuCoreTest, SceneLookTemporalTwinsBitForBit) {
  auto& core = core_env::core();
  auto& p = core.scene_pipelines;
  const pl::KeyFields key{0, 1, true, false};
  pl::ensure_pipeline_set(p, key);
  const auto& plain = p.sets.at(pl::set_key(key));
  const auto variants = pl::mesh_variants(1);
  ASSERT_EQ(variants.size(), plain.size());
  const auto& device = core.device;
  constexpr std::uint64_t kVF = layer::shader_stage::kVertex | layer::shader_stage::kFragment;
  layer::BindGroupLayoutEntry entries[2] = {{0, kVF, layer::BindingType::ReadOnlyStorageBuffer},
                                            {1, kVF, layer::BindingType::ReadOnlyStorageBuffer}};
  entries[0].min_binding_size = kvq_renderer::gpu::base::kObjectBytes;
  entries[1].min_binding_size = 64;
  const auto object_layout = device.create_bind_group_layout("look temporal object", entries);
  const layer::BindGroupLayout groups[4] = {core.layouts.globals, object_layout, core.layouts.material,
                                            core.layouts.sky_map};
  const auto layout = kvq_renderer::gpu::base::make_pipeline_layout(device, "look temporal layout", groups);
  const auto reproj = device.create_buffer({"look reproj", 64, layer::buffer_usage::kStorage | layer::buffer_usage::kCopyDst});
  device.write_buffer(reproj, 0, std::span(reinterpret_cast<const std::uint8_t*>(kIdentity.data()), 64));
  const layer::BindGroupEntry bound[2] = {{0, core.buffers.objects, 0, 0, {}, {}}, {1, reproj, 0, 0, {}, {}}};
  const auto object_group = device.create_bind_group("look temporal objects", object_layout, bound);
  const pl::PipelineContext temporal{layer::TextureFormat::Rgba16Float, true, device, layout, p.base_module, 1};
  std::vector<std::size_t> picked;
  for (const auto& want : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const auto& v = variants[i];
      if (v.cull == pl::Cull::None && v.depth_tested && !v.alpha_to_coverage && !v.solid && v.blended == want.first &&
          v.layers == want.second) {
        picked.push_back(i);
        break;
      }
    }
  }
  ASSERT_EQ(picked.size(), 3u);
  Scene s = default_scene();
  s.object.lit_a = {0.2f, 0.3f, 0.4f, 1};
  s.object.lit_d = {0.5f, 0.25f, 0.125f, 0};
  s.object.lit_dir = {0, 0, 1, 0};
  s.globals.fog = {0.5f, 0.25f, 0, 0.3f};
  s.z = -1.5f;
  s.alpha = 0.6f;
  for (const std::size_t i : picked) {
    auto made = device.create_render_pipeline(pl::mesh_pipeline_desc(temporal, variants[i]));
    ASSERT_TRUE(made) << made.error().text;
    const auto& twin = *made;
    const auto a = draw_through(plain[i], s, true, false);
    const auto b = draw_through(twin, s, true, true, &object_group);
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a, b) << "variant " << i << " (" << pl::fragment_entry(variants[i], true) << ")";
  }
}

}  // namespace scene_look_tests
