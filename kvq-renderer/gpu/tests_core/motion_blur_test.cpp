/*
 * Runs the motion blur pass alone on a small gradient and reads the red channel back. The helper
 * builds the layouts, textures and uniform block, clears the depth in one pass, draws the blur in
 * the next and copies the result to a mappable buffer. The test calls it with different matrices
 * and near values and compares each result with the gradient after the same rounding to half
 * floats. Each call makes its own resources on the shared core's device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gpu/half.hpp"

namespace motion_blur_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace half = kvq_renderer::gpu::half;
namespace tu = layer::texture_usage;
namespace bu = layer::buffer_usage;
constexpr std::uint32_t kSide = 8;
constexpr auto kFrag = layer::shader_stage::kFragment;

// The inputs that the cases vary. The default matrix is all zeros and not the identity, so each
// point it reprojects gets a w of 0.
struct BlurInput {
  std::array<float, 16> reproj{};  // column-major
  float near = 1.0f;
};

// The red channel of the blurred 8 x 8 gradient (red = x / 7) over a depth of 1.
std::vector<float> blur(const BlurInput& in) {
  const auto& device = core_env::core().device;
  // The order here is the bind group order: source and sampler in group 0, depth in group 1, the
  // uniform block in group 2. The groups array below must follow it.
  const gfx::ThreeLayouts layouts{
      device.create_bind_group_layout(
          "test blur source", std::vector<layer::BindGroupLayoutEntry>{
                                  {0, kFrag, layer::BindingType::Texture, 0, layer::SampleType::Float},
                                  {1, kFrag, layer::BindingType::Sampler}}),
      device.create_bind_group_layout(
          "test blur depth",
          std::vector<layer::BindGroupLayoutEntry>{{0, kFrag, layer::BindingType::Texture, 0, layer::SampleType::Depth}}),
      device.create_bind_group_layout(
          "test blur uniform", std::vector<layer::BindGroupLayoutEntry>{{0, kFrag, layer::BindingType::UniformBuffer}})};
  const auto pipeline = gfx::build_motion_blur_pipeline(device, false, layouts);

  layer::TextureDesc desc;
  desc.label = "test blur source";
  desc.width = kSide;
  desc.height = kSide;
  desc.format = layer::TextureFormat::Rgba16Float;
  desc.usage = tu::kTextureBinding | tu::kCopyDst;
  const auto source = device.create_texture(desc);
  // Rows are 256 bytes apart, though 8 texels of 8 bytes fill only 64 of them. The copy back to a
  // buffer needs a pitch that is a multiple of 256, and the upload uses the same one.
  std::vector<std::uint8_t> texels(256 * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::array<std::uint16_t, 4> h{half::float_to_half(static_cast<float>(x) / 7.0f), 0, 0,
                                           half::float_to_half(1.0f)};
      // Texel x = 3, y = 2 starts at 2 * 256 + 3 * 8 = 536.
      std::memcpy(texels.data() + y * 256 + x * 8, h.data(), 8);
    }
  }
  device.write_texture(source, 0, texels, 256, kSide, kSide);
  // The descriptor is reused: the size carries over, while label, format and usage are set again
  // for each texture.
  desc.label = "test blur depth";
  desc.format = layer::TextureFormat::Depth32Float;
  // The depth is filled by the clear of a render pass and not by a copy, hence the attachment
  // usage.
  desc.usage = tu::kTextureBinding | tu::kRenderAttachment;
  const auto depth = device.create_texture(desc);
  desc.label = "test blur out";
  desc.format = layer::TextureFormat::Rgba16Float;
  desc.usage = tu::kRenderAttachment | tu::kCopySrc;
  const auto out = device.create_texture(desc);

  // 28 floats, 112 bytes in all: the matrix takes the first 16 (64 bytes) and the scalars follow
  // from index 16. Entries not set below stay 0.
  std::array<float, 28> u{};  // reproj, p, keep, q
  std::memcpy(u.data(), in.reproj.data(), 64);
  u[16] = 1.0f;   // strength
  u[17] = 0.2f;   // the longest move
  u[18] = 1.0f;   // r
  u[19] = in.near;
  u[24] = 1.0f;   // aspect
  u[25] = kSide;
  u[26] = kSide;
  const auto ubuf = device.create_buffer({"test blur u", gfx::kMotionBlurUniformBytes, bu::kUniform | bu::kCopyDst});
  device.write_buffer(ubuf, 0, std::span(reinterpret_cast<const std::uint8_t*>(u.data()), sizeof u));

  std::array<layer::BindGroupEntry, 2> g0;
  g0[0].binding = 0;
  g0[0].view = source.create_view();
  g0[1].binding = 1;
  g0[1].sampler = device.create_linear_clamp_sampler("test blur");
  layer::BindGroupEntry g1;
  g1.view = depth.create_view();
  layer::BindGroupEntry g2;
  g2.buffer = ubuf;
  const std::array<layer::BindGroup, 3> groups{device.create_bind_group("test blur 0", layouts[0], g0),
                                               device.create_bind_group("test blur 1", layouts[1], std::span(&g1, 1)),
                                               device.create_bind_group("test blur 2", layouts[2], std::span(&g2, 1))};
  auto encoder = device.create_command_encoder("test blur");
  // A pass without colour attachments or draws, there only to clear the depth to 1. It must be
  // recorded before the blur, which samples that depth.
  encoder.begin_render_pass("test depth", {}, layer::DepthAttachment{depth.create_view(), 1.0f}).end();
  gfx::draw_fullscreen(encoder, "test blur", "test blur", out.create_view(), layer::Colour{0, 0, 0, 1}, pipeline,
                       groups);
  const auto read = device.create_buffer({"test blur read", 256 * kSide, bu::kMapRead | bu::kCopyDst});
  encoder.copy_texture_to_buffer(out, read, 256, kSide, kSide);
  auto commands = encoder.finish();
  EXPECT_TRUE(commands) << (commands ? "" : commands.error().text);
  // The empty result stops the caller at its size checks, before it indexes the pixels.
  if (!commands) return {};
  EXPECT_TRUE(device.wait_for(device.submit(*commands)));
  EXPECT_TRUE(read.map_read(0, 256 * kSide));
  // The range is valid only until unmap, so the values are converted into reds first.
  const auto range = read.mapped_range(0, 256 * kSide);
  std::vector<float> reds;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint16_t h = 0;
      // Red is the first of four half floats, so 2 of the texel's 8 bytes are enough.
      std::memcpy(&h, range->data() + y * 256 + x * 8, 2);
      reds.push_back(half::half_to_float(h));
    }
  }
  read.unmap();
  return reds;
}

// Column-major, so dx sits in the fourth column: a point with w = 1 has its x moved by dx and
// nothing else changed.
std::array<float, 16> moved_x(float dx) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, 0, 0, 1};
}

// The red that was uploaded for pixel i, through the same rounding, which is what allows exact
// comparison. For i = 11, x is 3 and the value is 3/7 as a half float.
float source_red(std::size_t i) { return half::half_to_float(half::float_to_half(static_cast<float>(i % kSide) / 7.0f)); }

TEST_F(GpuCoreTest, MotionBlurKeepsNearPixelsAndPixelsWithoutAPast) {
  // 0.5 m away: the cockpit stays sharp however far it moved.
  const auto near = blur({moved_x(0.5f), 1.0f});
  // A reprojection with no w: nothing to streak along.
  const auto no_w = blur({{}, 20.0f});
  // 10 m away with the same move: smeared.
  const auto far = blur({moved_x(0.5f), 20.0f});
  // The loop indexes all three results with one counter, so their sizes must agree before it
  // starts.
  ASSERT_EQ(far.size(), kSide * kSide);
  ASSERT_EQ(near.size(), far.size());
  ASSERT_EQ(no_w.size(), far.size());
  bool smeared = false;
  for (std::size_t i = 0; i < far.size(); ++i) {
    EXPECT_EQ(near[i], source_red(i)) << i;
    EXPECT_EQ(no_w[i], source_red(i)) << i;
    // One changed pixel is enough. The limit of 0.01 is far above the rounding of a half float
    // below 1, which is under 0.0005.
    smeared = smeared || std::abs(far[i] - source_red(i)) > 0.01f;
  }
  EXPECT_TRUE(smeared);
}

}  // namespace motion_blur_tests
