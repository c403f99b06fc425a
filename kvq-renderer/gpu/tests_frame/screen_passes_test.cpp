/*
 * Renders small scenes on a shared GPU core and checks the screen-space passes over them: soft
 * depth, ambient occlusion, light shafts, lighthouse beams, haze and their entries in the GPU
 * profile. Most drawing tests save the core's state first, then draw through an HDR view, set a
 * pass's entry in the level table and draw again, so the unshaded image serves as the reference
 * for the shaded one. Other tests call a pass or its parameter builder directly and inspect the
 * resources or numbers it leaves. Pixels come back as floats through a compute shader, after the
 * GPU work has been waited for. The state and the pass records live on the core and outlast a
 * single draw, which is why tests can compare pipelines, images and heap size between frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime: the bytes of blocks allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"
#include "kvq_renderer/gpu/screen_passes.hpp"
#include "render_fixtures.hpp"

namespace screen_passes_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace lv = kvq_renderer::gpu::levels;
namespace scene = kvq_renderer::scene;
namespace cam = kvq_renderer::camera;

// The size is small enough for CPU loops over each pixel, and it divides evenly by 2 and 4: the
// half-size images are 32 by 24 and the quarter-size ones 16 by 12.
constexpr std::uint32_t kW = 64;
constexpr std::uint32_t kH = 48;
// The eye sits at the origin looking down -z with a 90 degree vertical field, so at distance d the
// view reaches d up and down and 4/3 d to each side. At 12 m that is 12 by 16 units each way,
// which is how the quads' sizes below were made to fill the view or leave sky.
const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Puts back what a test changes on the shared core, with the pass table filled.
struct Kept {
  // The members are initialised in this order and before the constructor's body, so the saved
  // copies hold the state from before the passes are installed and the levels cleared.
  gpu::Core& core = core_env::core();
  front::LevelBytes levels = core.levels;
  bool hdr = core.renders.hdr_target;
  gpu::scene_passes::ScenePasses passes = core.scene_passes;
  Kept() {
    gpu::screen_passes::install_screen_passes(core.scene_passes);
    // An empty level table makes the first draw of a test the plain one; a pass under test is then
    // switched on by setting its entry.
    core.levels = {};
  }
  // Runs when the test leaves its scope, also after a failed ASSERT, so the next test on the
  // shared core doesn't inherit levels, passes or the HDR flag. The pass records in the core are
  // not put back, and a test that counts entries from empty resets them itself.
  ~Kept() {
    core.levels = levels;
    core.renders.hdr_target = hdr;
    core.scene_passes = passes;
  }
};

// Texels of a float or depth texture, four floats each, through a compute read.
// With `depth` 2, a multisampled depth: the smallest and largest sample.
std::vector<float> read_texels(const gpu::Core& core, const layer::TextureView& view, std::uint32_t w, std::uint32_t h,
                               int depth) {
  constexpr std::string_view kMinMax = R"(vec4<f32>(min(min(textureLoad(t, q, 0), textureLoad(t, q, 1)),
                        min(textureLoad(t, q, 2), textureLoad(t, q, 3))),
                    max(max(textureLoad(t, q, 0), textureLoad(t, q, 1)),
                        max(textureLoad(t, q, 2), textureLoad(t, q, 3))), 0.0, 0.0))";
  // The first slot takes the texture type, the second the row width in texels and the third the
  // load expression, so the arguments must keep that order. Doubled braces come out as single
  // ones. A single-sampled depth is spread over four floats, so each depth kind and colour can be
  // indexed with the same stride of 4.
  const std::string wgsl = fmt::format(R"(
@group(0) @binding(0) var t: {};
@group(0) @binding(1) var<storage, read_write> out: array<vec4<f32>>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {{
  let q = vec2<i32>(id.xy);
  out[id.y * {}u + id.x] = {};
}}
)",
                                       depth == 2   ? "texture_depth_multisampled_2d"
                                       : depth == 1 ? "texture_depth_2d"
                                                    : "texture_2d<f32>",
                                       w,
                                       depth == 2   ? kMinMax
                                       : depth == 1 ? "vec4<f32>(textureLoad(t, q, 0))"
                                                    : "textureLoad(t, q, 0)");
  const auto& device = core.device;
  auto module = device.create_shader_module("read texels", wgsl);
  // A shader or pipeline that fails to build marks the test failed and gives an empty vector, so
  // callers that index the result check its size or emptiness first where they can't rely on it.
  if (!module) {
    ADD_FAILURE() << module.error().text;
    return {};
  }
  auto pipeline = device.create_compute_pipeline({"read texels", *module, "main"});
  if (!pipeline) {
    ADD_FAILURE() << pipeline.error().text;
    return {};
  }
  namespace bu = layer::buffer_usage;
  // Sixteen bytes a texel, four floats; for the 64 by 48 view that is 49152. The width is widened
  // to 64 bits before the multiplication so the product can't wrap at 32 bits.
  const std::uint64_t bytes = std::uint64_t{w} * h * 16;
  const auto storage = device.create_buffer({"read texels", bytes, bu::kStorage | bu::kCopySrc});
  const layer::BindGroupEntry entries[2] = {{0, {}, 0, 0, view, {}}, {1, storage, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("read texels", pipeline->bind_group_layout(0), entries);
  auto encoder = device.create_command_encoder("read texels");
  auto pass = encoder.begin_compute_pass("read texels");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // The workgroup size is 1, so w by h groups give one invocation for each texel and each writes
  // its own array element.
  pass.dispatch(w, h);
  pass.end();
  auto commands = encoder.finish();
  if (!commands) return {};
  (void)device.wait_for(device.submit(*commands));
  // The read follows the wait, since the storage buffer holds the texels only once the compute
  // pass has finished.
  const auto raw = gpu_core_support::read_buffer(device, storage, 0, bytes);
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// A float scene colour and the frame's depth, drawn through the scene draw
// as the main view of the HDR frame.
struct HdrView {
  layer::Texture colour;
  layer::TextureView view;
  layer::TextureView depth;
  // Null for a single-sampled view. Otherwise it points into the core's frame caches, which own
  // the targets, and the view holds no copy.
  const gpu::frame::MsaaTargets* msaa = nullptr;
  explicit HdrView(gpu::Core& core, std::uint32_t samples = 1) {
    if (samples > 1) {
      msaa = gpu::frame::ensure_msaa_targets(core.frame_caches, core.device, kW, kH, samples, true,
                                             layer::TextureFormat::Rgba16Float);
    }
    // The colour is single-sampled even when the scene is drawn with more samples, so it can be
    // read as an ordinary 2D texture; the sampled-texture usage is what lets the compute read bind
    // it.
    layer::TextureDesc desc;
    desc.label = "screen pass test colour";
    desc.width = kW;
    desc.height = kH;
    desc.format = layer::TextureFormat::Rgba16Float;
    desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kCopySrc |
                 layer::texture_usage::kTextureBinding;
    colour = core.device.create_texture(desc);
    view = colour.create_view();
    // The depth comes from the core's cache by size, not from this object, so views of the same
    // size share it and a read sees what the latest draw left there.
    depth = gpu::frame::frame_targets_for_size(core.frame_caches, core.device, kW, kH).view;
  }
  // The colour after the draw, RGBA floats.
  std::vector<float> draw(gpu::Core& core, const scene::Scene& sc) {
    // Draws and waits first, then reads, so two calls with different levels give two independent
    // images that can be compared pixel by pixel.
    render(core, sc);
    return read_texels(core, view, kW, kH, 0);
  }
  // The draw, submitted and waited for, with nothing read back.
  void render(gpu::Core& core, const scene::Scene& sc) {
    // This changes the shared core, so a Kept has to exist before the first draw. Declared first
    // in a test, it is destroyed last and restores the flag after the view is gone.
    core.renders.hdr_target = true;
    gpu::scene_draw::SceneDrawArgs args;
    args.clear_colour = sc.clear_colour;
    args.scene = &sc;
    // The scene and the camera are passed by address. The camera is a constant of this namespace
    // and the scene belongs to the caller, so both outlive the draw, which is submitted and waited
    // for before this returns.
    args.camera = &kCamera;
    args.colour_view = view;
    args.frame_target = &colour;
    args.depth_view = depth;
    args.aspect = static_cast<float>(kW) / kH;
    args.far_plane = 700.0f;
    args.msaa = msaa;
    gpu::scene_draw::draw_scene(core, args);
    draw_support::submit_frame(core);
  }
};

scene::DrawItem grey_quad(gpu::Core& core, const std::array<float, 16>& model) {
  const render_fixtures::Rgba8 grey{120, 120, 120, 255};
  const auto texture = draw_support::add_texture(core, 4, 4, render_fixtures::flat_texture(4, 4, grey));
  auto desc = render_fixtures::opaque_material(texture);
  // Culling is off so the quad shows whichever way its model matrix turns it, as floor_at lays it
  // flat and wall stands it up.
  desc.cull = 0;
  auto item = draw_support::material_quad(core, desc);
  item.model = model;
  return item;
}

// The 20-unit quad upright `distance` ahead, scaled and moved across.
std::array<float, 16> wall(float distance, float scale = 1.0f, float x = 0.0f) {
  // Column-major, with the translation in the last four numbers. wall(12, 0.5, 3) gives a 10-unit
  // quad covering x from -2 to 8 and y from -5 to 5 at z = -12.
  return {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, x, 0, -distance, 1};
}
// The quad flat, `below` under the eye, from the eye to 20 m ahead.
std::array<float, 16> floor_at(float below) { return {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -below, -10, 1}; }

scene::Scene scene_of(std::vector<scene::DrawItem> draws) {
  auto sc = scene::default_scene();
  // Tests recognise sky by this colour, whose red is 0.2, so the grey quads must not come out with
  // the same red. The occlusion pass also needs ao_allowed set below, on top of its level.
  sc.clear_colour = {0.2, 0.3, 0.4, 1};
  sc.draws = std::move(draws);
  sc.ao_allowed = 1;
  return sc;
}

// Works for images kW wide only. The half and quarter-size images have shorter rows, so the tests
// index those by hand.
float at(const std::vector<float>& img, std::uint32_t x, std::uint32_t y, int c) { return img[(y * kW + x) * 4 + c]; }

// ---- soft depth ----

// A multisampled depth whose sample 0 holds `first` and the others `rest`.
layer::Texture sample_depth(const gpu::Core& core, float first, float rest) {
  layer::TextureDesc desc;
  desc.label = "sample depth";
  desc.width = 8;
  desc.height = 8;
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kTextureBinding;
  desc.sample_count = 4;
  auto texture = core.device.create_texture(desc);
  // One triangle covers the whole target: indices 0, 1 and 2 give corners (-1, -1), (3, -1) and
  // (-1, 3). Reading sample_index makes the fragment shader run once for each sample, which lets
  // it write a different depth to sample 0.
  const std::string wgsl = fmt::format(R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {{
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.5, 1.0);
}}
@fragment fn fs(@builtin(sample_index) si: u32) -> @builtin(frag_depth) f32 {{
  return select({:.3f}, {:.3f}, si == 0u);
}}
)",
                                       rest, first);
  auto module = core.device.create_shader_module("sample depth", wgsl);
  EXPECT_TRUE(module) << (module ? "" : module.error().text);
  layer::RenderPipelineDesc p;
  p.label = "sample depth";
  p.module = *module;
  p.vertex_entry = "vs";
  p.fragment_entry = "fs";
  p.colour_target = false;
  // The Always comparison with depth writes on lets the shader's value replace the cleared 1.0
  // whatever it is.
  p.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Always};
  p.sample_count = 4;
  auto pipeline = core.device.create_render_pipeline(p);
  EXPECT_TRUE(pipeline) << (pipeline ? "" : pipeline.error().text);
  auto encoder = core.device.create_command_encoder("sample depth");
  auto pass = encoder.begin_render_pass("sample depth", {}, layer::DepthAttachment{texture.create_view(), 1.0f});
  pass.set_pipeline(*pipeline);
  pass.draw(3);
  pass.end();
  auto commands = encoder.finish();
  if (commands) (void)core.device.wait_for(core.device.submit(*commands));
  return texture;
}

layer::TextureView convert(gpu::Core& core, gpu::soft_depth::SoftDepthResources& r, const layer::TextureView& source,
                           bool ms, std::uint32_t w, std::uint32_t h) {
  // Records the pass in an encoder of its own and waits for it, so the returned view can be read
  // straight away. The image stays in the table of `r`, and a later call with the same size can
  // write it again.
  auto encoder = core.device.create_command_encoder("soft depth test");
  const auto image = gpu::soft_depth::soft_depth_pass(r, core.device, encoder, source, ms, w, h);
  auto commands = encoder.finish();
  if (commands) (void)core.device.wait_for(core.device.submit(*commands));
  return image.view;
}

TEST_F(GpuCoreTest, SoftDepthCopiesTheDepthAndTakesTheNearestSample) {
  Kept k;
  HdrView v(k.core);
  // A wall over part of the view, sky around it; the shafts keep the depth.
  k.core.levels[lv::kE13] = 1;
  // The wall reaches from 5 units below to 5 above the axis at 12 m, where the view reaches 12, so
  // both wall and sky are in sight and both counts below can be above zero.
  auto sc = scene_of({grey_quad(k.core, wall(12.0f, 0.5f, 3.0f))});
  sc.shafts = scene::Shafts{{0.5f, 0.5f}, 1.0f, {1, 1, 1}};
  (void)v.draw(k.core, sc);
  auto r = gpu::soft_depth::create_soft_depth(k.core.device);
  const auto soft = read_texels(k.core, convert(k.core, r, v.depth, false, kW, kH), kW, kH, 0);
  const auto depth = read_texels(k.core, v.depth, kW, kH, 1);
  ASSERT_EQ(soft.size(), depth.size());
  int sky = 0, wall_pixels = 0;
  for (std::size_t i = 0; i < soft.size(); i += 4) {
    // Compared for exact equality, since the single-sampled conversion is a copy. A pixel at 1.0
    // still has the cleared depth, which is sky.
    ASSERT_EQ(soft[i], depth[i]) << "pixel " << i / 4;
    sky += soft[i] == 1.0f;
    wall_pixels += soft[i] < 1.0f;
  }
  EXPECT_GT(sky, 0);
  EXPECT_GT(wall_pixels, 0);

  // Smaller is nearer here, so of 0.3 and 0.9 the pass must keep 0.3; an average or the farthest
  // sample would fail. Texel 27 of the 8 by 8 image is column 3, row 3, away from the corner.
  const auto ms = sample_depth(k.core, 0.3f, 0.9f);
  const auto silhouette = read_texels(k.core, convert(k.core, r, ms.create_view(), true, 8, 8), 8, 8, 0);
  ASSERT_FALSE(silhouette.empty());
  EXPECT_FLOAT_EQ(silhouette[0], 0.3f);
  EXPECT_FLOAT_EQ(silhouette[4 * 27], 0.3f);
}

TEST_F(GpuCoreTest, SoftDepthKeepsSevenSizesAndFollowsItsSource) {
  Kept k;
  auto r = gpu::soft_depth::create_soft_depth(k.core.device);
  const auto ms = sample_depth(k.core, 0.3f, 0.9f);
  // Widths 8 to 14 make seven different sizes, which the table still holds. The next one, 20,
  // empties it and is stored alone.
  for (std::uint32_t i = 0; i < 7; ++i) (void)convert(k.core, r, ms.create_view(), true, 8 + i, 8);
  EXPECT_EQ(r.targets.size(), 7u);
  (void)convert(k.core, r, ms.create_view(), true, 20, 8);
  EXPECT_EQ(r.targets.size(), 1u) << "the eighth size empties the table";
  // MSAA off and on again: one image, its group remade for the source.
  const auto single = gpu::frame::frame_targets_for_size(k.core.frame_caches, k.core.device, 20, 8).view;
  // The source stays 8 by 8 while the images grow wider, so the last check looks only at texel 0,
  // which lies inside both.
  const auto a = convert(k.core, r, ms.create_view(), true, 20, 8);
  const auto b = convert(k.core, r, single, false, 20, 8);
  // The image is kept by size alone, so turning multisampling off gives the same view. The final
  // conversion back to the multisampled source shows that the table's entry follows the source: a
  // stale one would not yield that source's 0.3.
  EXPECT_EQ(a.raw(), b.raw());
  EXPECT_EQ(r.targets.size(), 1u);
  const auto silhouette = read_texels(k.core, convert(k.core, r, ms.create_view(), true, 20, 8), 20, 8, 0);
  EXPECT_FLOAT_EQ(silhouette[0], 0.3f);
}

// ---- ambient occlusion ----

TEST_F(GpuCoreTest, AoParamsFollowTheLevelAndTheSize) {
  const cam::Camera c{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 0.5f, 300.0f};
  // The first two numbers are the view's half extents at distance 1: tan 45 degrees is 1 for the
  // height, times the aspect of 2 for the width. Odd sizes halve upward, so 1281 by 721 becomes
  // 641 by 361 and the last column and row stay covered.
  const auto weak = gpu::ao::ao_params(1, c, 2.0f, 1281, 721);
  EXPECT_FLOAT_EQ(weak[1], 1.0f);
  EXPECT_FLOAT_EQ(weak[0], 2.0f);
  EXPECT_FLOAT_EQ(weak[16], 641.0f);
  EXPECT_FLOAT_EQ(weak[17], 361.0f);
  EXPECT_EQ((std::array<float, 4>{weak[4], weak[5], weak[8], weak[9]}), (std::array<float, 4>{1.0f, 0.3f, 2, 6}));
  // Level 7 gives the same settings as medium, so a level above the known ones falls to the
  // strongest instead of reading outside a table.
  const auto medium = gpu::ao::ao_params(7, c, 2.0f, 1281, 721);
  EXPECT_EQ((std::array<float, 4>{medium[4], medium[5], medium[8], medium[9]}),
            (std::array<float, 4>{1.4f, 0.55f, 3, 8}));
  EXPECT_EQ((std::array<float, 3>{medium[6], medium[7], medium[10]}), (std::array<float, 3>{25, 45, 1.5f}));
}

TEST_F(GpuCoreTest, AoDarkensTheCreaseAndLeavesSkyAndFarWallsAlone) {
  Kept k;
  HdrView v(k.core);
  // A floor meeting a wall 8 m ahead, and beside them the sky.
  const auto sc = scene_of({grey_quad(k.core, wall(8.0f, 0.5f)), grey_quad(k.core, floor_at(1.5f))});
  const auto plain = v.draw(k.core, sc);
  k.core.levels[lv::kE14] = 2;
  // The same scene is drawn twice with only the level changed, so a difference between the images
  // is the pass's doing.
  const auto shaded = v.draw(k.core, sc);
  ASSERT_TRUE(k.core.screen_records.ao.has_value());
  EXPECT_EQ(k.core.screen_records.ao->half_a->texture.desc().width, kW / 2);
  int sky = 0, darker = 0;
  float darkest = 1.0f;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const float p = at(plain, x, y, 0), s = at(shaded, x, y, 0);
      // Sky is recognised in the plain image, within 0.001 because the colour target stores half
      // floats. Its shaded value must then be exactly equal, while surfaces may only get darker.
      if (std::abs(p - static_cast<float>(sc.clear_colour[0])) < 1e-3f) {
        ++sky;
        EXPECT_EQ(s, p) << "sky at " << x << "," << y;
        continue;
      }
      EXPECT_LE(s, p + 1e-3f);
      if (p > 0.0f) darkest = std::min(darkest, s / p);
      // A pixel counts as darkened only past 3 percent, well above half-float rounding.
      darker += s < p * 0.97f;
    }
  }
  EXPECT_GT(sky, 0);
  EXPECT_GT(darker, 0) << "the crease is shaded";
  // At level 2 the strength is 0.55, so the darkest ratio allowed is 1 - 0.55 = 0.45, with 0.001
  // for rounding.
  EXPECT_GE(darkest, 1.0f - 0.55f - 1e-3f) << "never more than the level's strength";

  // Beyond the 45 m fade end nothing changes at all.
  const auto far_scene = scene_of({grey_quad(k.core, wall(60.0f, 5.0f)), grey_quad(k.core, floor_at(1.5f))});
  // The level goes back to 0 for the new scene's reference image, since the previous draw left it
  // at 2.
  k.core.levels[lv::kE14] = 0;
  const auto far_plain = v.draw(k.core, far_scene);
  k.core.levels[lv::kE14] = 1;
  const auto far_shaded = v.draw(k.core, far_scene);
  // The top rows see only the far wall.
  for (std::uint32_t x = 0; x < kW; ++x) EXPECT_EQ(at(far_shaded, x, 2, 0), at(far_plain, x, 2, 0));
}

// With 4x MSAA a pixel whose samples meet the sky keeps its colour; the
// crease is still shaded.
TEST_F(GpuCoreTest, AoWithMsaaLeavesSilhouettesAlone) {
  Kept k;
  HdrView v(k.core, 4);
  ASSERT_NE(v.msaa, nullptr);
  auto sc = scene_of({grey_quad(k.core, wall(8.0f, 0.4f, 1.0f)), grey_quad(k.core, floor_at(1.5f))});
  // Shafts of no strength keep the samples' depth for the read below.
  k.core.levels[lv::kE13] = 1;
  sc.shafts = scene::Shafts{{0.5f, 0.5f}, 0.0f, {1, 1, 1}};
  const auto plain = v.draw(k.core, sc);
  k.core.levels[lv::kE14] = 2;
  const auto shaded = v.draw(k.core, sc);
  const auto samples = read_texels(k.core, v.msaa->depth.view, kW, kH, 2);
  int silhouettes = 0, darker = 0;
  for (std::uint32_t i = 0; i < kW * kH; ++i) {
    // The second float is the farthest sample and the first the nearest. Farthest at the cleared
    // depth but nearest in front of it means an edge against the sky; when both are cleared the
    // pixel is plain sky and isn't counted.
    const bool sky_sample = samples[i * 4 + 1] >= 0.99999f, all_sky = samples[i * 4] >= 0.99999f;
    if (sky_sample && !all_sky) {
      ++silhouettes;
      EXPECT_EQ(shaded[i * 4], plain[i * 4]) << "silhouette pixel " << i % kW << "," << i / kW;
    }
    darker += shaded[i * 4] < plain[i * 4] * 0.97f;
  }
  EXPECT_GT(silhouettes, 0);
  EXPECT_GT(darker, 0);
}

// Weak to medium: new parameters, the same images and pipelines.
TEST_F(GpuCoreTest, AoLevelChangeRewritesOnlyTheParameters) {
  Kept k;
  HdrView v(k.core);
  const auto sc = scene_of({grey_quad(k.core, wall(8.0f, 0.5f)), grey_quad(k.core, floor_at(1.5f))});
  k.core.levels[lv::kE14] = 1;
  (void)v.draw(k.core, sc);
  // A reference into the core's records, so it shows the state after the second draw too. The
  // image handle, entry count and parameter bytes are therefore copied out before the level
  // changes.
  const auto& r = *k.core.screen_records.ao;
  const auto image = r.half_a->texture.raw();
  const std::size_t applies = r.apply.entries.size();
  const auto weak = r.params.last;
  k.core.levels[lv::kE14] = 2;
  (void)v.draw(k.core, sc);
  EXPECT_EQ(r.half_a->texture.raw(), image);
  EXPECT_EQ(r.apply.entries.size(), applies);
  // Rebuilt from the same camera, aspect and size as the draw and compared byte for byte, so the
  // test also catches a parameter that was not written again.
  const auto medium = gpu::ao::ao_params(2, kCamera, static_cast<float>(kW) / kH, kW, kH);
  ASSERT_EQ(r.params.last.size(), sizeof medium);
  EXPECT_NE(r.params.last, weak);
  EXPECT_EQ(std::memcmp(r.params.last.data(), medium.data(), sizeof medium), 0);
}

TEST_F(GpuCoreTest, AoLevelZeroRecordsNothing) {
  Kept k;
  auto r = gpu::ao::create_ao_pipelines(k.core.device);
  auto encoder = k.core.device.create_command_encoder("ao test");
  gpu::ao::AoFrame f;
  f.camera = &kCamera;
  f.width = kW;
  f.height = kH;
  // At level 0 the pass must return before it makes its half-size image or writes its parameters,
  // so both stay untouched in the fresh resources. The encoder needs no submission because only
  // the resources are examined.
  gpu::ao::ao_pass(r, k.core.staging_belt, encoder, 0, f);
  EXPECT_FALSE(r.half_a.has_value());
  EXPECT_FALSE(r.params.written);
}

// ---- light shafts ----

// The rays texel (x, y) of the march toward the sun, over a sky test.
float cpu_ray(std::uint32_t x, std::uint32_t y, std::array<float, 2> sun, float strength,
              const std::function<bool(int, int)>& sky) {
  // A CPU copy of the march to hold the GPU rays against. It takes 40 steps over 95 percent of the
  // way from the texel to the sun, adds a weight wherever the pixel beneath is sky, and scales the
  // mean. A texel right at the sun with open sky gets about 0.42 * 0.637 = 0.27 times the
  // strength.
  const float dims[2] = {static_cast<float>(kW), static_cast<float>(kH)};
  const float px = x + 0.5f, py = y + 0.5f;
  // The rays are at half size, so texel centres are doubled before division by the full size:
  // texel 0 sits at 0.5 * 2 / 64, about 0.016.
  const float uv[2] = {px * 2 / dims[0], py * 2 / dims[1]};
  const float aspect = dims[0] / dims[1];
  const float step[2] = {(sun[0] - uv[0]) * (0.95f / 40), (sun[1] - uv[1]) * (0.95f / 40)};
  const float dotp = px * 0.06711056f + py * 0.00583715f;
  // Interleaved gradient noise, a value from 0 up to 1 fixed by the texel, shifts the start by
  // part of a step. The constants have to match the GPU's, or the samples would fall on other
  // pixels along the wall's edge.
  const float ign = std::fmod(52.9829189f * (dotp - std::floor(dotp)), 1.0f);
  float q[2] = {uv[0] + step[0] * ign, uv[1] + step[1] * ign};
  float w = 1, sum = 0;
  for (int i = 0; i < 40; ++i) {
    // Steps outside the screen add nothing, and the test also keeps the sky callback's pixel index
    // within the depth image. The weight still fades for such a step, so later ones count the same
    // as if it had been inside.
    if (q[0] >= 0 && q[1] >= 0 && q[0] < 1 && q[1] < 1) {
      // Distances are in view heights, hence the aspect on x. A sample 0.3 heights from the sun
      // has d = 1 and counts a quarter; further down, a texel 0.5 heights away is cut to a third.
      const float d = std::hypot((q[0] - sun[0]) * aspect, q[1] - sun[1]) / 0.3f;
      if (sky(static_cast<int>(std::floor(q[0] * dims[0])), static_cast<int>(std::floor(q[1] * dims[1])))) {
        sum += w / (1 + 3 * d * d);
      }
    }
    w *= 0.975f;
    q[0] += step[0];
    q[1] += step[1];
  }
  const float dp = std::hypot((uv[0] - sun[0]) * aspect, uv[1] - sun[1]) / 0.5f;
  return sum / 40 * 0.42f * strength / (1 + 2 * dp * dp);
}

TEST_F(GpuCoreTest, ShaftsMarchTheSkyTowardTheSun) {
  Kept k;
  k.core.levels[lv::kE13] = 2;
  HdrView v(k.core);
  // A wall over one half (the view's x runs against the world's); the sky
  // and the sun in the other.
  auto sc = scene_of({grey_quad(k.core, wall(10.0f, 0.5f, -10.0f))});
  sc.shafts = scene::Shafts{{0.2f, 0.3f}, 1.0f, {1.0f, 0.5f, 0.25f}};
  // The reference uses a copy of the scene without shafts while the level stays at 2, so it also
  // has the pass idle when there is no sun to march to.
  const auto before = [&] {
    auto plain = sc;
    plain.shafts.reset();
    return v.draw(k.core, plain);
  }();
  const auto after = v.draw(k.core, sc);
  ASSERT_TRUE(k.core.screen_records.shafts.has_value());
  const auto& res = *k.core.screen_records.shafts;
  const auto rays = read_texels(k.core, res.rays->view, kW / 2, kH / 2, 0);
  const auto depth = read_texels(k.core, v.depth, kW, kH, 1);
  const auto sky = [&](int x, int y) { return depth[(y * kW + x) * 4] >= 0.99999f; };
  const float strength = 0.8f;  // the scene's strength at level 2
  int checked = 0;
  for (std::uint32_t y = 0; y < kH / 2; y += 3) {
    for (std::uint32_t x = 0; x < kW / 2; x += 3) {
      const float want = cpu_ray(x, y, sc.shafts->sun_screen, strength, sky);
      const float got = rays[(y * (kW / 2) + x) * 4];
      // The margin is 3 percent plus a small fixed part, which covers half-float storage and dim
      // texels where a purely relative margin would shrink to nothing.
      EXPECT_NEAR(got, want, 0.03f * want + 2e-3f) << x << "," << y;
      // Counts the texels with a real contribution, so the comparison can't pass on an image of
      // zeros agreeing with zeros.
      checked += want > 0.01f;
    }
  }
  EXPECT_GT(checked, 5);
  // Added over the sky, red more than blue as the tint.
  EXPECT_GT(at(after, 13, 14, 0) - at(before, 13, 14, 0), 0.01f);
  EXPECT_GT(at(after, 13, 14, 0) - at(before, 13, 14, 0), at(after, 13, 14, 2) - at(before, 13, 14, 2));
}

TEST_F(GpuCoreTest, ShaftsNeedSkyAndSpareTheCockpit) {
  Kept k;
  k.core.screen_records.shafts.reset();  // the table counted below starts empty
  k.core.levels[lv::kE13] = 2;
  HdrView v(k.core);
  // No sky at all: nothing is added.
  auto closed = scene_of({grey_quad(k.core, wall(10.0f, 3.0f))});
  const auto closed_plain = v.draw(k.core, closed);
  closed.shafts = scene::Shafts{{0.5f, 0.5f}, 1.0f, {1, 1, 1}};
  EXPECT_EQ(v.draw(k.core, closed), closed_plain);
  // A panel 1.2 m ahead in front of the sky takes no ray.
  auto cockpit = scene_of({grey_quad(k.core, wall(1.2f, 0.02f))});
  const auto cockpit_plain = v.draw(k.core, cockpit);
  cockpit.shafts = scene::Shafts{{0.5f, 0.5f}, 1.0f, {1, 1, 1}};
  const auto lit = v.draw(k.core, cockpit);
  EXPECT_EQ(at(lit, kW / 2, kH / 2, 0), at(cockpit_plain, kW / 2, kH / 2, 0));
  EXPECT_GT(at(lit, 2, 2, 0), at(cockpit_plain, 2, 2, 0)) << "the sky round the panel is lit";
  // With the soft depth image the passes read another kind: a second set.
  const std::size_t sets = k.core.screen_records.shafts->pipelines.entries.size();
  // Turning occlusion on brings in the soft depth image. The pipelines are kept by the kind of
  // depth they read, so the table gains one set and keeps the old one.
  k.core.levels[lv::kE14] = 1;
  (void)v.draw(k.core, cockpit);
  EXPECT_EQ(k.core.screen_records.shafts->pipelines.entries.size(), sets + 1);
}

// The bytes the process's allocator holds for live blocks.
std::int64_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer malloc is replaced and glibc's own counters would miss its blocks,
  // so the runtime's count is used instead.
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  // glibc counts blocks in its arenas and large blocks mapped on their own separately; both are
  // added, so a big allocation isn't missed.
  return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
#endif
}

// The process's anonymous executable mappings: lavapipe's JIT puts each
// shader build's code in one of its own.
int jit_code_maps() {
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  // Gives 0 when the maps can't be read, so the difference between two such counts is 0 as well.
  if (f == nullptr) return 0;
  int n = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long lo = 0, hi = 0, off = 0, inode = 1;
    char perms[5] = {};
    char dev[16] = {};
    // Six fields must parse, and inode 0 marks a mapping with no file behind it. The kernel's own
    // vdso mapping fits too, so the count is of use only as a difference between two moments.
    if (std::sscanf(line, "%lx-%lx %4s %lx %15s %lu", &lo, &hi, perms, &off, dev, &inode) == 6 &&
        std::strcmp(perms, "r-xp") == 0 && inode == 0) {
      ++n;
    }
  }
  std::fclose(f);
  return n;
}

// ---- lighthouse beams ----

gpu::lbeam::BeamFrame beam_frame(std::array<float, 3> apex, std::array<float, 3> axis, std::uint8_t count) {
  gpu::lbeam::BeamFrame f;
  const auto vp = cam::view_projection(kCamera, static_cast<float>(kW) / kH, 0);
  f.inv_vp = *kvq_base::geometry::inverse(vp);
  f.beams[0] = {apex, axis, 20.0f, 0.5f, 0.05f};
  // Both slots hold the same beam and `count` decides how many take part, so one helper serves
  // frames with none, one, two or too many.
  f.beams[1] = f.beams[0];
  f.count = count;
  f.near = kCamera.near;
  f.far = kCamera.far;
  f.forward = {0, 0, -1};
  return f;
}

TEST_F(GpuCoreTest, BeamBlockCountsAndDusk) {
  // Asks for three beams and a dusk of 2 to reach both upper limits: the count becomes 2, and the
  // dusk term stops at 1.5. The second half checks the lower end, where -1 gives 1.0.
  auto f = beam_frame({0, 5, -80}, {1, 0, 0}, 3);
  f.dusk = 2.0f;
  auto b = gpu::lbeam::beam_block(f);
  EXPECT_EQ(b[24], 2.0f) << "more than two beams count as two";
  EXPECT_EQ(b[25], 1.5f);
  EXPECT_EQ((std::array<float, 2>{b[26], b[27]}), (std::array<float, 2>{1.5f, 3.0f}));
  f.dusk = -1.0f;
  f.count = 1;
  b = gpu::lbeam::beam_block(f);
  EXPECT_EQ(b[25], 1.0f);
  EXPECT_EQ(b[32], 0.0f) << "a beam beyond the count is zero";
  EXPECT_EQ(b[28 + 3], 20.0f);
}

TEST_F(GpuCoreTest, BeamScissorFromTheProjectedBoxes) {
  const auto vp = cam::view_projection(kCamera, static_cast<float>(kW) / kH, 0);
  // Ahead and across the view: a rectangle inside the screen.
  const auto ahead = gpu::lbeam::beam_scissor(beam_frame({0, 5, -80}, {1, 0, 0}, 1), vp, kW, kH);
  // The optional has two special cases to keep apart: no value means the whole screen, while a
  // rectangle with no width or height means nothing needs drawing.
  ASSERT_TRUE(ahead.has_value());
  EXPECT_GT(ahead->width, 0u);
  EXPECT_LE(ahead->x + ahead->width, kW);
  EXPECT_LE(ahead->y + ahead->height, kH);
  // The lantern beside the eye: a corner behind it, the whole screen.
  EXPECT_FALSE(gpu::lbeam::beam_scissor(beam_frame({0, 0, -2}, {1, 0, 0}, 1), vp, kW, kH).has_value());
  // Far to the side, pointing away: an empty rectangle.
  const auto off = gpu::lbeam::beam_scissor(beam_frame({-900, 0, -50}, {-1, 0, 0}, 1), vp, kW, kH);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->width == 0 || off->height == 0);
}

// The beam pass's target over 4x float samples that resolve into the view.
std::optional<kvq_renderer::gfx::PassTarget> msaa_beam_target(gpu::Core& core, const HdrView& v) {
  const auto* msaa =
      gpu::frame::ensure_msaa_targets(core.frame_caches, core.device, kW, kH, 4, true, layer::TextureFormat::Rgba16Float);
  if (msaa == nullptr) return std::nullopt;
  kvq_renderer::gfx::PassTarget t;
  t.resolve = v.view;
  t.depth = msaa->depth.view;
  t.colour = msaa->colour.view;
  t.samples = 4;
  t.depth_kind = kvq_renderer::gfx::DepthKind::Multisampled;
  // Along with the target's samples, the single-sampled view is set as the place they resolve
  // into; reading that view is how the tests see the result.
  t.keep_samples = 1;
  return t;
}

TEST_F(GpuCoreTest, BeamPassDrawsOnlyWithSomethingToDrawAndStillResolves) {
  Kept k;
  HdrView v(k.core);
  const auto plain = v.draw(k.core, scene_of({}));
  // With 4x MSAA: the samples cleared to a colour, resolved by the beam pass.
  const auto target = msaa_beam_target(k.core, v);
  ASSERT_TRUE(target.has_value());
  const kvq_renderer::gfx::PassTarget& t = *target;
  auto r = gpu::lbeam::create_lbeam_resources(k.core.device, layer::TextureFormat::Rgba16Float);
  const auto record = [&](const gpu::lbeam::BeamFrame& f) {
    auto encoder = k.core.device.create_command_encoder("beam test");
    // The clear has no resolve target, so this colour can reach the view only through the beam
    // pass. Finding 0.5 there with no beams shows that the pass resolves even when it draws
    // nothing.
    const layer::ColourAttachment c{t.colour, layer::Colour{0.5, 0.25, 0.125, 1}};
    auto clear = encoder.begin_render_pass("beam test clear", std::span(&c, 1), layer::DepthAttachment{t.depth, 1.0f});
    clear.end();
    gpu::lbeam::lighthouse_beam_pass(r, k.core.staging_belt, encoder, f, t, kW, kH);
    // The encoder is moved into the core because submit_frame takes only the core; the lambda must
    // not use it afterwards.
    k.core.frame_encoder = std::move(encoder);
    draw_support::submit_frame(k.core);
    return read_texels(k.core, v.view, kW, kH, 0);
  };
  const auto none = record(beam_frame({0, 5, -40}, {1, 0, 0}, 0));
  EXPECT_EQ(r.draws, 0u);
  ASSERT_FALSE(none.empty());
  EXPECT_NEAR(at(none, 10, 10, 0), 0.5f, 1e-3f) << "resolved with no beam";
  EXPECT_NE(none, plain);
  (void)record(beam_frame({-900, 0, -50}, {-1, 0, 0}, 1));
  EXPECT_EQ(r.draws, 0u) << "an off-screen beam draws nothing";
  const auto lit = record(beam_frame({-30, 6, -40}, {1, 0, 0}, 1));
  EXPECT_EQ(r.draws, 1u);
  float most = 0;
  // Green was cleared to 0.25, so anything above that is light the beam added. The largest gain
  // over the image is enough, as the beam covers only part of it.
  for (std::size_t i = 0; i < lit.size(); i += 4) most = std::max(most, lit[i + 1] - 0.25f);
  EXPECT_GT(most, 0.01f) << "the beam lights the air";
}

// Lavapipe builds and keeps a new shader at each draw whose loop bound rests
// on uniforms alone (the beam count): identical beam frames build none.
TEST_F(GpuCoreTest, BeamFramesAlikeBuildNoShaderAndAddNothingToTheHeap) {
  Kept k;
  HdrView v(k.core);
  const auto target = msaa_beam_target(k.core, v);
  ASSERT_TRUE(target.has_value());
  const kvq_renderer::gfx::PassTarget& t = *target;
  auto r = gpu::lbeam::create_lbeam_resources(k.core.device, layer::TextureFormat::Rgba16Float);
  const auto f = beam_frame({-30, 6, -40}, {1, 0, 0}, 2);
  const auto record = [&] {
    auto encoder = k.core.device.create_command_encoder("beam test");
    gpu::lbeam::lighthouse_beam_pass(r, k.core.staging_belt, encoder, f, t, kW, kH);
    k.core.frame_encoder = std::move(encoder);
    draw_support::submit_frame(k.core);
  };
  // Two frames first, so shaders, pipelines and buffers that are built once exist before the
  // counts are taken. Nothing is read back in this loop, which keeps the readback's own buffers
  // out of the heap figure.
  for (int i = 0; i < 2; ++i) record();
  ASSERT_GT(r.draws, 0u) << "the beam is drawn";
  const std::int64_t heap_before = live_heap_bytes();
  const int maps_before = jit_code_maps();
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) record();
  // A stray build elsewhere in the process is allowed; one a frame is the fault.
  EXPECT_LE(jit_code_maps() - maps_before, 2) << "shaders built at draw time over " << kFrames << " frames";
  const std::int64_t grown = live_heap_bytes() - heap_before;
  EXPECT_LT(grown, std::int64_t{4} << 20) << "live heap grew by " << grown << " bytes over " << kFrames << " frames";
}

// ---- haze ----

TEST_F(GpuCoreTest, HazeStepsAndLampCut) {
  // The step count changes just above a strength of 0.8: that value still takes 10 steps, and 0.81
  // takes 14.
  EXPECT_EQ(gpu::haze::march_steps(0.8f), 10u);
  EXPECT_EQ(gpu::haze::march_steps(0.81f), 14u);
  gpu::haze::HazeFrame f;
  f.strength = 0.5f;
  f.beam = 0.01f;
  f.lamp = 0.02f;
  for (std::size_t i = 0; i < f.lamps.size(); ++i) f.lamps[i] = {{1, 2, 3}, {0.5f, 0.5f, 0.5f}, 9.0f};
  // Asks for 20 lamps, but the block reports 16. Each lamp's position and reach fill four floats
  // from index 32, so the sixteenth's reach is at 32 + 15 * 4 + 3 = 95.
  f.lamp_count = 20;
  const auto b = gpu::haze::haze_block(f);
  EXPECT_EQ((std::array<float, 4>{b[24], b[25], b[26], b[27]}), (std::array<float, 4>{0.01f, 0.02f, 72.0f, 16.0f}));
  EXPECT_EQ((std::array<float, 2>{b[28], b[29]}), (std::array<float, 2>{2.25f, 2.0f}));
  EXPECT_EQ(b[32 + 15 * 4 + 3], 9.0f);
}

TEST_F(GpuCoreTest, HazeMarchesToTheRangeCapAndAddsNothingInCleanAir) {
  Kept k;
  k.core.levels[lv::kE36] = 2;
  HdrView v(k.core);
  auto sc = scene_of({grey_quad(k.core, wall(30.0f, 0.4f))});
  const auto plain = v.draw(k.core, sc);
  // Lamps but no scattering in the air the draw hands over: nothing added.
  sc.haze = scene::Haze{};
  sc.haze->enable = 1;
  sc.haze->lamps[0] = {{0, 0, -10}, {1, 1, 1}, 12.0f};
  // With zero amounts the enabled pass must leave the image exactly as it was, so the lamp alone
  // adds no light.
  sc.haze->amounts = {0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(v.draw(k.core, sc), plain) << "clean air";
  // A tunnel's cover: lamp haze round the lamp.
  sc.haze->amounts = {0.0f, 0.0f, 1.0f, 0.0f};
  const auto hazy = v.draw(k.core, sc);
  ASSERT_TRUE(k.core.screen_records.haze.has_value());
  const auto& res = *k.core.screen_records.haze;
  const auto march = read_texels(k.core, res.rays->view, kW / 4, kH / 4, 0);
  EXPECT_EQ(march[3], 1000.0f) << "a sky texel stores the capped distance";
  // The march is 16 by 12 texels, so texel (8, 6) starts at float (6 * 16 + 8) * 4 = 416. Its
  // fourth float is the distance, which should be the wall's 30 m.
  const float wall_alpha = march[((kH / 8) * (kW / 4) + kW / 8) * 4 + 3];
  EXPECT_NEAR(wall_alpha, 30.0f, 1.0f);
  EXPECT_GT(at(hazy, kW / 2, kH / 2, 0), at(plain, kW / 2, kH / 2, 0));
  // The strength is part of the pipeline's key through its step count; 1 is above 0.8, so it takes
  // 14.
  EXPECT_EQ(res.pipelines.entries.begin()->first.steps, 14u) << "level 2's strength is 1";
}

// Lavapipe builds a fragment shader anew at each draw whose loop bounds or
// branches rest on uniforms alone, and keeps every build (about 1.5 MB each).
TEST_F(GpuCoreTest, HazeFramesAlikeAddNothingToTheHeap) {
  Kept k;
  k.core.levels[lv::kE36] = 2;
  HdrView v(k.core);
  auto sc = scene_of({grey_quad(k.core, wall(30.0f, 0.4f))});
  sc.haze = scene::Haze{};
  sc.haze->enable = 1;
  sc.haze->lamps[0] = {{0, 0, -10}, {1, 1, 1}, 12.0f};
  sc.haze->lamps[1] = {{2, 0, -14}, {1, 0.8f, 0.6f}, 10.0f};
  sc.haze->amounts = {0.0f, 0.0f, 1.0f, 0.0f};
  // Three frames let the pass build what it keeps. After them, 16 frames that each kept a 1.5 MB
  // build would add about 24 MB, far over the 4 MiB allowed. render is used instead of draw so no
  // pixels are read back.
  for (int i = 0; i < 3; ++i) v.render(k.core, sc);
  ASSERT_TRUE(k.core.screen_records.haze.has_value()) << "the haze pass ran";
  const std::int64_t before = live_heap_bytes();
  constexpr int kFrames = 16;
  for (int i = 0; i < kFrames; ++i) v.render(k.core, sc);
  const std::int64_t grown = live_heap_bytes() - before;
  EXPECT_LT(grown, std::int64_t{4} << 20) << "live heap grew by " << grown << " bytes over " << kFrames << " frames";
}

TEST_F(GpuCoreTest, HazeLampsLightTheRaysThatPassThroughTheirReach) {
  Kept k;
  k.core.levels[lv::kE36] = 2;
  HdrView v(k.core);
  auto sc = scene_of({grey_quad(k.core, wall(30.0f, 0.4f))});
  sc.haze = scene::Haze{};
  sc.haze->amounts = {0.0f, 0.0f, 1.0f, 0.0f};
  // The march texel of the centre ray, which meets the wall 30 m ahead.
  const auto centre = [&](std::vector<scene::HazeLamp> lamps) {
    // The lamp array is cleared before each case, so a longer list from an earlier call leaves
    // nothing behind. `enable` takes the number of lamps, and no less than 1.
    sc.haze->lamps = {};
    std::copy(lamps.begin(), lamps.end(), sc.haze->lamps.begin());
    sc.haze->enable = static_cast<std::uint8_t>(std::max<std::size_t>(lamps.size(), 1));
    (void)v.draw(k.core, sc);
    const auto march = read_texels(k.core, k.core.screen_records.haze->rays->view, kW / 4, kH / 4, 0);
    const std::size_t at = ((kH / 8) * (kW / 4) + kW / 8) * 4;
    return std::array<float, 3>{march[at], march[at + 1], march[at + 2]};
  };
  // This lamp is 80 units above the eye with a reach of 5, too far to touch the centre ray. It
  // gives the reference value with a lamp present but adding no light.
  const scene::HazeLamp off_screen{{0, 80, 0}, {1, 1, 1}, 5.0f};
  const auto dark = centre({off_screen});
  struct Case {
    scene::Vec3 position;
    float reach;
    bool lit;
    const char* what;
  };
  // The lamps on the axis show the limits. Behind the eye, 3 m with a reach of 4 gets 1 m past it,
  // while 6 m doesn't get there. Behind the wall at 30 m, a lamp at 33 with a reach of 8 comes
  // forward to 25, while one at 36 with a reach of 5 stops at 31.
  const Case cases[] = {
      {{0, 0, -10}, 12.0f, true, "on the ray"},
      // The view shows +x on the left: the centre texel's ray runs a little right.
      {{-3, 0, -15}, 4.0f, true, "beside the ray, within reach"},
      {{-5, 0, -15}, 4.0f, false, "beside the ray, just out of reach"},
      {{0, 0, 3}, 4.0f, true, "behind the eye, reaching past it"},
      {{0, 0, 6}, 4.0f, false, "behind the eye, out of reach"},
      {{0, 0, -33}, 8.0f, true, "behind the wall, reaching in front of it"},
      {{0, 0, -36}, 5.0f, false, "behind the wall"},
  };
  for (const Case& c : cases) {
    // The lamp under test sits between two that can't be seen, so one that is skipped must not end
    // the list or shift its neighbours. Unlit cases must equal the reference exactly.
    const auto got = centre({off_screen, {c.position, {1, 1, 1}, c.reach}, off_screen});
    if (c.lit) {
      EXPECT_GT(got[0], dark[0]) << c.what;
    } else {
      EXPECT_EQ(got, dark) << c.what;
    }
  }
}

// ---- the GPU profile ----

TEST_F(GpuCoreTest, GpuProfileNamesTheScreenPassStages) {
  Kept k;
  // A device without timestamps has no profiler, and the test is skipped, not failed.
  if (gpu::prof::gpu_profiler() == nullptr) GTEST_SKIP() << "no timestamps on this device";
  k.core.levels[lv::kE13] = 1;
  k.core.levels[lv::kE14] = 1;
  k.core.levels[lv::kE36] = 1;
  auto sc = scene_of({grey_quad(k.core, wall(10.0f, 0.5f))});
  sc.shafts = scene::Shafts{{0.5f, 0.2f}, 1.0f, {1, 1, 1}};
  sc.haze = scene::Haze{};
  sc.haze->enable = 1;
  sc.haze->lamps[0] = {{0, 0, -10}, {1, 1, 1}, 12.0f};
  sc.haze->amounts = {0.0f, 0.0f, 1.0f, 0.0f};
  k.core.levels[lv::kE7] = 1;
  gpu::prof::set_gpu_profiling(true);
  gpu::prof::PanelProfile panel;
  // The snapshot can stay empty for some frames, so up to 20 are rendered and the loop stops at
  // the first that has passes. These go through the whole offscreen frame, not HdrView, so the
  // frame's own stage labels are recorded.
  for (int i = 0; i < 20 && panel.passes.empty(); ++i) {
    ASSERT_TRUE(gpu::frame::render_offscreen_pixels(k.core, sc, kCamera, kW, kH));
    panel = gpu::prof::gpu_profile_snapshot();
  }
  // Profiling is a global switch that Kept doesn't save, so it is turned off by hand before the
  // checks.
  gpu::prof::set_gpu_profiling(false);
  std::vector<std::string> names;
  for (const auto& [label, ms] : panel.passes) names.push_back(label);
  // The stage labels and the single pass labels are both expected in the same list, and each is
  // looked up by its exact text, so renaming one in a pass means changing it here too.
  for (const char* stage : {"E12/E14 soft depth + AO", "E13 shafts", "E36 haze"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), stage), names.end()) << stage;
  }
  for (const char* pass : {"soft depth convert", "ao pass (half)", "light shafts rays (half)", "haze march (quarter)"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), pass), names.end()) << pass;
  }
}

}  // namespace screen_passes_tests
