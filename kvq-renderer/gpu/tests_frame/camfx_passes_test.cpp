/*
 * Tests the motion blur and depth of field passes by drawing 32 x 32 images with known colours and
 * view distances, then reading the red channel back. A Rig supplies the source image, the depth
 * image, the frame description and the output target; each test records a pass into an encoder and
 * hands it to Rig::submit, which must happen before the result is read. Motion blur is judged by
 * which pixels stay equal to the source, and depth of field by a CPU copy of the gather. One test
 * runs the whole post chain to see that a still camera costs nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/camfx/dof_pass.hpp"
#include "kvq_renderer/camfx/motion_blur_pass.hpp"
#include "kvq_renderer/camfx/post_chain.hpp"
#include "kvq_renderer/gpu/half.hpp"

namespace camfx_passes_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace camfx = kvq_renderer::camfx;
namespace cam = kvq_renderer::camera;
namespace pc = kvq_renderer::camfx::post_chain;
namespace half = kvq_renderer::gpu::half;
namespace tu = layer::texture_usage;
namespace bu = layer::buffer_usage;

// At this width an Rgba16Float row is exactly 32 * 8 = 256 bytes, the row alignment that
// texture-to-buffer copies need. That is why reds() can index pixels without skipping padding;
// another size would need a padded pitch.
constexpr std::uint32_t kSide = 32;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;
// Looks down -z with a 90 degree field of view, so at 10 m the image is 20 m wide and a sideways
// step of 1 m is 32 / 20 = 1.6 pixels.
const cam::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, kNear, kFar};

// The depth value of a view distance (depth 0 at near, 1 at far).
float depth_of(float distance) {
  // With these planes r is about -1.001. A distance of 0.1 gives 0, 10 gives about 0.991 and 100
  // gives 1. DofReference::lin is the inverse.
  const double r = static_cast<double>(kFar) / (static_cast<double>(kNear) - kFar);
  return static_cast<float>(r * (kNear / static_cast<double>(distance)) - r);
}

using PixelFn = std::function<float(std::uint32_t x, std::uint32_t y)>;

// A square image's grey value per pixel and view distance per pixel, made on the test core.
struct Rig {
  // Members are built in the order they are declared, so core has to stay ahead of belt, which is
  // constructed from its device.
  kvq_renderer::gpu::Core& core = core_env::core();
  layer::BindGroupLayout layout;
  layer::Sampler sampler;
  kvq_renderer::gpu::belt::StagingBelt belt{core.device};
  Rig() {
    const std::array<layer::BindGroupLayoutEntry, 2> entries{{
        {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
        {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
    }};
    layout = core.device.create_bind_group_layout("test source", entries);
    sampler = core.device.create_linear_clamp_sampler("test source");
  }

  gfx::RenderTarget image(const PixelFn& grey) {
    auto t = gfx::create_render_target(core.device, "test image", layout, sampler, kSide, kSide,
                                       layer::TextureFormat::Rgba16Float,
                                       tu::kTextureBinding | tu::kRenderAttachment | tu::kCopyDst | tu::kCopySrc);
    std::vector<float> f;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const float v = grey(x, y);
        f.insert(f.end(), {v, v, v, 1.0f});
      }
    }
    std::vector<std::uint16_t> halves(f.size());
    half::floats_to_halves(f, halves);
    core.device.write_texture(t.texture, 0,
                              std::span(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2),
                              kSide * 8, kSide, kSide);
    return t;
  }

  // A depth image drawn from an R32Float image of depth values.
  layer::Texture depth(const PixelFn& distance) {
    // WebGPU does not let the CPU write a Depth32Float texture, so the values go into an R32Float
    // texture first and a full-screen pass copies them across as fragment depth. The same
    // descriptor is changed and used again for the second texture.
    layer::TextureDesc desc;
    desc.label = "test depth values";
    desc.width = kSide;
    desc.height = kSide;
    desc.format = layer::TextureFormat::R32Float;
    desc.usage = tu::kTextureBinding | tu::kCopyDst;
    const auto values = core.device.create_texture(desc);
    std::vector<float> z;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) z.push_back(depth_of(distance(x, y)));
    }
    core.device.write_texture(values, 0, std::span(reinterpret_cast<const std::uint8_t*>(z.data()), z.size() * 4),
                              kSide * 4, kSide, kSide);
    desc.label = "test depth";
    desc.format = layer::TextureFormat::Depth32Float;
    desc.usage = tu::kTextureBinding | tu::kRenderAttachment;
    auto out = core.device.create_texture(desc);
    // The three vertices land at (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole
    // target. Each fragment then loads the texel at its own pixel, without any filtering.
    auto module = core.device.create_shader_module("test depth", R"(
@group(0) @binding(0) var z: texture_2d<f32>;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.5, 1.0);
}
@fragment fn fs(@builtin(position) p: vec4<f32>) -> @builtin(frag_depth) f32 {
  return textureLoad(z, vec2<i32>(p.xy), 0).r;
}
)");
    EXPECT_TRUE(module) << (module ? "" : module.error().text);
    // R32Float cannot be filtered in core WebGPU, so the binding has to say so; textureLoad needs
    // no sampler.
    const layer::BindGroupLayoutEntry entry{0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0,
                                            layer::SampleType::UnfilterableFloat};
    const auto group_layout = core.device.create_bind_group_layout("test depth", std::span(&entry, 1));
    layer::RenderPipelineDesc p;
    p.label = "test depth";
    p.module = *module;
    p.vertex_entry = "vs";
    p.fragment_entry = "fs";
    p.colour_target = false;
    p.layout = gfx::make_pipeline_layout(core.device, "test depth", std::span(&group_layout, 1));
    // Always lets each written value through, whatever the 1.0 clear left there, so a far value of
    // 1 is stored like the others.
    p.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Always};
    auto pipeline = core.device.create_render_pipeline(p);
    EXPECT_TRUE(pipeline) << (pipeline ? "" : pipeline.error().text);
    layer::BindGroupEntry g;
    g.view = values.create_view();
    const auto group = core.device.create_bind_group("test depth", group_layout, std::span(&g, 1));
    auto encoder = core.device.create_command_encoder("test depth");
    auto pass = encoder.begin_render_pass("test depth", {}, layer::DepthAttachment{out.create_view(), 1.0f});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    submit(encoder);
    return out;
  }

  // The frame borrows pointers to the encoder, the belt and the camera, so they must live until
  // the pass has been recorded. The encoder given here must also be the one later passed to
  // submit.
  camfx::DepthPassFrame frame(layer::CommandEncoder& encoder, const layer::Texture& depth) {
    camfx::DepthPassFrame f;
    f.device = &core.device;
    f.encoder = &encoder;
    f.belt = &belt;
    f.camera = &kCamera;
    f.depth = depth.create_view();
    f.width = kSide;
    f.height = kSide;
    return f;
  }

  void submit(layer::CommandEncoder& encoder) {
    // The order matters: the belt is closed before the commands that use its staging buffers are
    // submitted, and recalled for reuse only after the wait. gtest's ASSERT needs a void function,
    // which is why nothing is returned.
    belt.finish();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    (void)core.device.wait_for(core.device.submit(*commands));
    belt.recall();
  }

  // The red channel of an Rgba16Float image of the test size.
  std::vector<float> reds(const layer::Texture& texture) {
    const auto read = core.device.create_buffer({"test read", 256 * kSide, bu::kMapRead | bu::kCopyDst});
    auto encoder = core.device.create_command_encoder("test read");
    encoder.copy_texture_to_buffer(texture, read, 256, kSide, kSide);
    submit(encoder);
    std::vector<float> out;
    EXPECT_TRUE(read.map_read(0, 256 * kSide));
    const auto range = read.mapped_range(0, 256 * kSide);
    // An empty result makes the size checks in the callers fail before they index it.
    if (!range) return out;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
      std::uint16_t h = 0;
      std::memcpy(&h, range->data() + i * 8, 2);
      out.push_back(half::half_to_float(h));
    }
    read.unmap();
    return out;
  }

  gfx::RenderTarget target() {
    return gfx::create_render_target(core.device, "test out", layout, sampler, kSide, kSide,
                                     layer::TextureFormat::Rgba16Float, tu::kRenderAttachment | tu::kTextureBinding |
                                                                            tu::kCopySrc);
  }
};

// Rounds a value the way an Rgba16Float target stores it, so that a CPU result can be compared
// with one read back.
float stored(float v) { return half::half_to_float(half::float_to_half(v)); }

// ---- motion blur ----

// One-pixel columns of 0 and 1: a sideways streak greys them.
float stripes(std::uint32_t x, std::uint32_t) { return static_cast<float>(x % 2); }

// Blurs the stripes once, with the whole image at one distance, and returns the red channel. With
// flat depth and a fixed current camera, differences between calls come only from the distance,
// the previous camera and the ellipse.
std::vector<float> blurred(Rig& rig, float distance, const cam::Camera& previous, std::array<float, 4> ellipse) {
  auto res = camfx::motion_blur::create_motion_blur_resources(rig.core.device, rig.layout);
  const auto source = rig.image(stripes);
  const auto depth = rig.depth([&](std::uint32_t, std::uint32_t) { return distance; });
  const auto out = rig.target();
  auto encoder = rig.core.device.create_command_encoder("test blur");
  const kvq_renderer::scene::MotionBlur input{previous, ellipse, 1.0f};
  camfx::motion_blur::motion_blur_pass(res, rig.frame(encoder, depth), source.bind_group, input, 2, out.view);
  rig.submit(encoder);
  return rig.reds(out.texture);
}

cam::Camera moved(float dx) {
  cam::Camera c = kCamera;
  // Eye and target shift together, so the view direction stays the same and the past camera
  // differs by a pure sideways move.
  c.eye[0] += dx;
  c.target[0] += dx;
  return c;
}

TEST_F(GpuCoreTest, MotionBlurKeepsTheCockpitTheCarAndPixelsWithoutAPastSharp) {
  Rig rig;
  cam::Camera behind = kCamera;  // the previous camera looked the other way
  behind.target = {0, 0, 1};
  const std::array<float, 4> none{};
  // Centre and radii are fractions of the image: the middle, with a radius of 0.25 * 32 = 8
  // pixels.
  const std::array<float, 4> car{0.5f, 0.5f, 0.25f, 0.25f};
  const struct {
    const char* what;
    float distance;
    cam::Camera previous;
    std::array<float, 4> ellipse;
    bool blurred_outside_car;
  } cases[] = {
      {"scenery 10 m away", 10.0f, moved(1.0f), none, true},
      {"nearer than 1.5 m", 1.4f, moved(1.0f), none, false},
      {"behind the previous camera", 10.0f, behind, none, false},
      {"the car ellipse", 10.0f, moved(1.0f), car, true},
  };
  for (const auto& c : cases) {
    const auto red = blurred(rig, c.distance, c.previous, c.ellipse);
    ASSERT_EQ(red.size(), kSide * kSide) << c.what;
    int changed_outside = 0;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const float got = red[y * kSide + x];
        // The pixel centre relative to the image middle, which is also the ellipse's centre. On a
        // middle row, x = 21 gives 0.172 / 0.25 = 0.69 and counts as inside, while x = 22 gives
        // 0.81 and does not.
        const float u = (static_cast<float>(x) + 0.5f) / kSide - 0.5f;
        const float v = (static_cast<float>(y) + 0.5f) / kSide - 0.5f;
        // Well inside the ellipse's soft rim: exactly the source.
        if (c.ellipse[2] > 0 && std::hypot(u / c.ellipse[2], v / c.ellipse[3]) < 0.8f) {
          EXPECT_EQ(got, stripes(x, y)) << c.what << " at " << x << ", " << y;
        } else if (!c.blurred_outside_car) {
          EXPECT_EQ(got, stripes(x, y)) << c.what << " at " << x << ", " << y;
        } else {
          // Not each pixel has to change, so the test only counts clear changes and wants more
          // than 100 of the 1024.
          changed_outside += std::abs(got - stripes(x, y)) > 0.1f;
        }
      }
    }
    if (c.blurred_outside_car) {
      EXPECT_GT(changed_outside, 100) << c.what;
    }
  }
}

// The chain draws the blur only for a camera that moved; a still one leaves the scene image itself.
TEST_F(GpuCoreTest, MotionBlurStepSkipsAStillCamera) {
  Rig rig;
  const auto scene_image = rig.image(stripes);
  const auto depth = rig.depth([](std::uint32_t, std::uint32_t) { return 10.0f; });
  pc::PostChain chain;
  // An empty worker keeps the chain from starting any dirt work, which this test does not need.
  chain.spawn_worker = [] { return std::optional<pc::DirtWorker>(); };
  // The still camera has to come first: both rounds share one chain, and the check that no image
  // or resource was made would fail once the moving round had made them.
  for (const bool still : {true, false}) {
    auto encoder = rig.core.device.create_command_encoder("test chain");
    pc::PostContext ctx;
    ctx.width = kSide;
    ctx.height = kSide;
    ctx.device = &rig.core.device;
    ctx.encoder = &encoder;
    ctx.belt = &rig.belt;
    ctx.source_layout = &rig.layout;
    ctx.sampler = &rig.sampler;
    ctx.camera = &kCamera;
    ctx.depth = depth.create_view();
    const kvq_renderer::scene::MotionBlur record{still ? kCamera : moved(1.0f), {}, 1.0f};
    pc::PostChainInput in;
    in.motion_blur = 2;
    in.motion_blur_present = 1;
    in.motion_record = &record;
    // Starts as the scene image, and the chain replaces it with whatever it drew last. Comparing
    // texture identity therefore tells a skipped step from one that copied the same pixels.
    pc::CurrentImage current = scene_image;
    pc::run_post_chain(chain, ctx, in, current);
    rig.submit(encoder);
    ASSERT_TRUE(current);
    if (still) {
      EXPECT_TRUE(gfx::same_resource(current->texture, scene_image.texture));
      EXPECT_FALSE(chain.images[0] || chain.motion_blur_resources) << "nothing made for a still camera";
    } else {
      ASSERT_TRUE(chain.images[0]);
      EXPECT_TRUE(gfx::same_resource(current->texture, chain.images[0]->texture));
    }
  }
}

// ---- depth of field ----

// The gather as the shader does it, in single precision, on the test image.
struct DofReference {
  std::vector<float> grey;
  std::vector<float> distance;
  camfx::dof::DofUniforms u;

  float lin(std::size_t i) const {
    // Solves depth_of for the distance: z + r equals r * near / distance, with r in u.b[0] and
    // near in u.b[1].
    const float z = depth_of(distance[i]);
    return u.b[0] * u.b[1] / (z + u.b[0]);
  }
  // The blur circle in pixels: zero at the focus, growing to either side and capped at u.a[2].
  // With the values of the test below, 5 m gives 0, while 60 m gives 36.7 and 1 m gives 160, both
  // cut to 6. The floor of 0.01 avoids dividing by zero.
  float coc(float d) const { return std::min(u.a[1] * std::abs(1.0f - u.a[0] / std::max(d, 0.01f)), u.a[2]); }
  float texel(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(kSide) - 1);
    y = std::clamp(y, 0, static_cast<int>(kSide) - 1);
    return std::min(grey[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)], 24.0f);
  }
  float bilinear(float px, float py) const {
    // Texel centres lie at half coordinates, so px = 10.5 becomes 10.0 and reads texel 10 alone.
    const float fx = px - 0.5f, fy = py - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    return (texel(ix, iy) * (1 - ax) + texel(ix + 1, iy) * ax) * (1 - ay) +
           (texel(ix, iy + 1) * (1 - ax) + texel(ix + 1, iy + 1) * ax) * ay;
  }
  float at(std::uint32_t x, std::uint32_t y) const {
    const auto dirs = camfx::dof::vogel_directions();
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float d0 = lin(y * kSide + x);
    const float c0 = coc(d0);
    const int n = static_cast<int>(u.a[3]);
    float sum = texel(static_cast<int>(x), static_cast<int>(y));
    float weight = 1.0f;
    // Turns the sample pattern by an angle that depends on the pixel position. The constants have
    // to equal the shader's, or the samples fall elsewhere and the comparison fails.
    const float noise = px * 0.06711056f + py * 0.00583715f;
    const float rot = (52.9829189f * (noise - std::floor(noise)));
    const float angle = (rot - std::floor(rot)) * 6.2831853f;
    const float cr = std::cos(angle), sr = std::sin(angle);
    for (int i = 0; i < n; ++i) {
      // The square root spreads the samples evenly over the disc's area. With 48 samples and a
      // limit of 6, the radii run from about 0.61 to 5.97 pixels.
      const float r = std::sqrt((static_cast<float>(i) + 0.5f) / static_cast<float>(n)) * u.a[2];
      const auto& d = dirs[static_cast<std::size_t>(i)];
      const float sx = px + (d[0] * cr - d[1] * sr) * r;
      const float sy = py + (d[0] * sr + d[1] * cr) * r;
      const int tx = std::clamp(static_cast<int>(sx), 0, static_cast<int>(kSide) - 1);
      const int ty = std::clamp(static_cast<int>(sy), 0, static_cast<int>(kSide) - 1);
      const float dt = lin(static_cast<std::size_t>(ty) * kSide + static_cast<std::size_t>(tx));
      float ct = coc(dt);
      // A sample behind the centre pixel may not spread much further than the centre's own circle.
      // For a sharp subject c0 is 0, so a background circle of 6 is cut to 0.5 and its weight 1 -
      // r is gone at one pixel. A nearer sample keeps its full 6, which is what lets a foreground
      // bleed over the subject.
      if (dt > d0) ct = std::min(ct, c0 + 0.5f);
      const float w = std::clamp(ct - r + 0.5f, 0.0f, 1.0f);
      if (w > 0.0f) {
        sum += bilinear(sx, sy) * w;
        weight += w;
      }
    }
    return sum / weight;
  }
};

// A subject at the focus on the left half; on the right, a background (or a
// foreground) far out of focus.
TEST_F(GpuCoreTest, DepthOfFieldLetsTheForegroundBleedOverTheSubjectButNotTheBackground) {
  Rig rig;
  auto res = camfx::dof::create_dof_resources(rig.core.device, rig.layout);
  const PixelFn grey = [](std::uint32_t x, std::uint32_t) { return x < kSide / 2 ? 1.0f : 0.0f; };
  camfx::dof::DofUniforms u;
  u.a = {5.0f, 40.0f, 6.0f, 48.0f};  // focus 5 m, circles up to 6 pixels
  // The first two values are the same r and near that depth_of uses, so the shader gets back the
  // distances the depth image was made from.
  u.b = {kFar / (kNear - kFar), kNear, static_cast<float>(kSide), static_cast<float>(kSide)};
  const struct {
    const char* what;
    float other;  // the right half's distance
    bool bleeds;
  } cases[] = {{"background", 60.0f, false}, {"foreground", 1.0f, true}};
  for (const auto& c : cases) {
    const PixelFn distance = [&](std::uint32_t x, std::uint32_t) { return x < kSide / 2 ? 5.0f : c.other; };
    const auto source = rig.image(grey);
    const auto depth = rig.depth(distance);
    const auto out = rig.target();
    auto encoder = rig.core.device.create_command_encoder("test dof");
    camfx::dof::dof_pass(res, rig.frame(encoder, depth), source.bind_group, u, out.view);
    rig.submit(encoder);
    const auto red = rig.reds(out.texture);
    ASSERT_EQ(red.size(), kSide * kSide) << c.what;
    DofReference ref{{}, {}, u};
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        ref.grey.push_back(grey(x, y));
        ref.distance.push_back(distance(x, y));
      }
    }
    float edge_loss = 0.0f;  // the subject's loss two to four pixels from its edge
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const float got = red[y * kSide + x];
        EXPECT_NEAR(got, stored(ref.at(x, y)), 0.01f) << c.what << " at " << x << ", " << y;
        // Covers columns 12 to 14. Column 15, the subject's last, is left out because a background
        // sample within one pixel can cross the edge there; from column 14 it cannot, so the
        // background case can ask for a loss of exactly zero.
        if (x >= kSide / 2 - 4 && x < kSide / 2 - 1) edge_loss = std::max(edge_loss, 1.0f - got);
      }
    }
    if (c.bleeds) {
      EXPECT_GT(edge_loss, 0.1f) << "a blurred foreground spreads over the sharp subject";
    } else {
      EXPECT_EQ(edge_loss, 0.0f) << "the subject keeps its edge before a blurred background";
    }
  }
}

TEST_F(GpuCoreTest, DepthOfFieldShaderBuildsForMultisampledDepth) {
  Rig rig;
  auto res = camfx::dof::create_dof_resources(rig.core.device, rig.layout);
  // The layouts go in the order source, depth, uniforms. The depth entry has to be the one that
  // fits the multisampled shader text, or building the pipeline fails. Nothing is drawn here.
  const gfx::ThreeLayouts layouts{rig.layout, res.depth.layouts[1], res.uniform_layout};
  EXPECT_TRUE(gfx::build_dof_pipeline(rig.core.device, camfx::dof::dof_wgsl(true), layouts).raw() != nullptr);
  const std::string text = camfx::dof::dof_wgsl(true);
  EXPECT_NE(text.find("texture_depth_multisampled_2d"), std::string::npos);
}

}  // namespace camfx_passes_tests
