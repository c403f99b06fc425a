/*
 * Checks the small caches that the post effects use to avoid making textures, bind groups and
 * uniform writes again each frame. Most tests call a helper twice or more with chosen changes and
 * compare the returned handles: an equal handle means a reuse, another one a rebuild. The uniform
 * test also runs real submissions and reads the buffer back. The last test looks only at the
 * attachment description for a composite pass and draws nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace gfx_toolkit_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace tu = layer::texture_usage;

layer::BindGroupLayout sampled_layout(const layer::Device& device) {
  const std::array<layer::BindGroupLayoutEntry, 2> entries{{
      {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
  }};
  return device.create_bind_group_layout("test sampled", entries);
}

layer::TextureView colour_view(const layer::Device& device, std::uint32_t w, std::uint32_t h) {
  layer::TextureDesc desc;
  desc.label = "test colour";
  desc.width = w;
  desc.height = h;
  // The format stays at the default of TextureDesc, as these tests compare handles and never look
  // at pixels.
  desc.usage = tu::kTextureBinding | tu::kRenderAttachment;
  return device.create_texture(desc).create_view();
}

TEST_F(GpuCoreTest, PostTargetsKeepTheFullSizeAsTheirKey) {
  const auto& device = core_env::core().device;
  gfx::PostTargetSlot slot;
  // The size is divided and rounded up: 1921 / 2 gives 961 and 1080 / 2 gives 540. The 1 x 1 case
  // below, divided by 4, still gives 1 x 1 rather than 0.
  const auto& half = gfx::ensure_post_target(slot, device, "test half", 1921, 1080, 2, layer::TextureFormat::R8Unorm);
  EXPECT_EQ(half.texture.desc().width, 961u);
  EXPECT_EQ(half.texture.desc().height, 540u);
  // A copy of the handle, so later calls on the slot cannot change what is compared.
  const layer::TextureView first = half.view;
  // The divisor is not part of the key.
  EXPECT_EQ(gfx::ensure_post_target(slot, device, "test half", 1921, 1080, 4, layer::TextureFormat::R8Unorm).view,
            first);
  const auto& tiny = gfx::ensure_post_target(slot, device, "test quarter", 1, 1, 4, layer::TextureFormat::Rgba16Float);
  EXPECT_EQ(tiny.texture.desc().width, 1u);
  EXPECT_EQ(tiny.texture.desc().height, 1u);
  EXPECT_NE(tiny.view, first);
  const layer::TextureView tiny_view = tiny.view;
  // Two sizes drawn in turn keep their images.
  EXPECT_EQ(gfx::ensure_post_target(slot, device, "test half", 1921, 1080, 2, layer::TextureFormat::R8Unorm).view,
            first);
  // The slot itself points at the image asked for last, not at the one made last.
  EXPECT_EQ(slot->view, first);
  EXPECT_EQ(gfx::ensure_post_target(slot, device, "test quarter", 1, 1, 4, layer::TextureFormat::Rgba16Float).view,
            tiny_view);
  EXPECT_EQ(slot->view, tiny_view);
}

TEST_F(GpuCoreTest, RenderTargetsFollowTheSizeOnly) {
  const auto& core = core_env::core();
  const auto layout = sampled_layout(core.device);
  const auto sampler = core.device.create_linear_clamp_sampler("test linear");
  gfx::RenderTargetSlot slot;
  const auto usage = tu::kTextureBinding | tu::kRenderAttachment;
  // Taken by value, so the first target's handles stay comparable after the slot has been given a
  // new one.
  const auto first = gfx::ensure_render_target(slot, core.device, "test rt", layout, sampler, 8, 4,
                                               layer::TextureFormat::Rgba8Unorm, usage);
  // Another format and usage at the same size change nothing: the old Rgba8Unorm image comes back.
  // The new format takes effect only with the next size, 9 x 4.
  const auto again = gfx::ensure_render_target(slot, core.device, "test rt", layout, sampler, 8, 4,
                                               layer::TextureFormat::Rgba16Float, usage | tu::kCopySrc);
  EXPECT_EQ(again.view, first.view);
  EXPECT_EQ(again.bind_group, first.bind_group);
  EXPECT_EQ(again.texture.desc().format, layer::TextureFormat::Rgba8Unorm);
  const auto resized = gfx::ensure_render_target(slot, core.device, "test rt", layout, sampler, 9, 4,
                                                 layer::TextureFormat::Rgba16Float, usage);
  EXPECT_NE(resized.view, first.view);
  EXPECT_EQ(resized.texture.desc().format, layer::TextureFormat::Rgba16Float);
  EXPECT_EQ(resized.width, 9u);
}

// A cache key compared member by member. Views compare as handles, so two images of equal size are
// still different keys, and samples defaults to 1 for keys that leave it out.
struct TwoViews {
  layer::TextureView a;
  std::optional<layer::TextureView> b;
  std::uint32_t samples = 1;
  friend bool operator==(const TwoViews&, const TwoViews&) = default;
};

TEST_F(GpuCoreTest, KeyedValuesBuildAgainOnlyForAnotherResourceOrValue) {
  const auto& device = core_env::core().device;
  gfx::KeyedValue<TwoViews, int> slot;
  int builds = 0;
  // The value is the running number of the build, so each expected number tells which build the
  // answer came from: an old number is a hit, the next new one a miss.
  const auto get = [&](const TwoViews& key) { return slot.get_or_build(key, [&] { return ++builds; }); };
  const auto a = colour_view(device, 4, 4);
  const auto b = colour_view(device, 4, 4);
  EXPECT_EQ(get({a, std::nullopt}), 1);
  // A copied handle names the same view.
  const layer::TextureView a_copy = a;
  EXPECT_EQ(get({a_copy, std::nullopt}), 1);
  EXPECT_EQ(get({a, b}), 2);  // absent matches only absent
  // The main view and the mirror take turns each frame: both are kept.
  EXPECT_EQ(get({a, std::nullopt}), 1);
  EXPECT_EQ(get({a, b}), 2);
  // Only the sample count differs from the first key, and that is enough for a build of its own.
  EXPECT_EQ(get({a, std::nullopt, 4}), 3);
  // The frame's targets made again at a new size.
  const auto c = colour_view(device, 8, 8);
  EXPECT_EQ(get({c, std::nullopt, 4}), 4);
  // A fifth key takes the place of the one used longest ago, {a, b}.
  EXPECT_EQ(get({a, std::nullopt}), 1);
  EXPECT_EQ(get({b, std::nullopt}), 5);
  // With four keys kept, this build pushes out {a, absent, 4}, by now the one unused longest. {c,
  // absent, 4} was used later, so it still gives 4 below.
  EXPECT_EQ(get({a, b}), 6);
  EXPECT_EQ(get({c, std::nullopt, 4}), 4);
}

TEST_F(GpuCoreTest, ViewBindGroupsAreKeptForTheSameViewAndIndex) {
  const auto& device = core_env::core().device;
  const std::array<layer::BindGroupLayoutEntry, 1> entry{
      {{0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float}}};
  gfx::ViewBindGroup group{"test view", {device.create_bind_group_layout("test view 0", entry),
                                         device.create_bind_group_layout("test view 1", entry)}, {}};
  const auto view = colour_view(device, 4, 4);
  const auto first = gfx::view_bind_group(group, device, view, 0);
  EXPECT_EQ(gfx::view_bind_group(group, device, layer::TextureView(view), 0), first);
  EXPECT_NE(gfx::view_bind_group(group, device, view, 1), first);
  // The new view has the same size and index as the one before, but it is another image and needs
  // its own group.
  EXPECT_NE(gfx::view_bind_group(group, device, colour_view(device, 4, 4), 1), first);
}

TEST_F(GpuCoreTest, UniformsAreCopiedOnlyWhenTheirBytesChange) {
  auto& core = core_env::core();
  namespace bu = layer::buffer_usage;
  // kCopySrc is there only for the read-back at the end.
  gfx::CachedUniform uniform{core.device.create_buffer({"test uniform", 16, bu::kUniform | bu::kCopyDst | bu::kCopySrc}),
                             false, {}};
  kvq_renderer::gpu::belt::StagingBelt belt(core.device, 4096);
  std::array<std::uint8_t, 16> bytes{};
  // Frame 0 must write although its bytes are all zero, since nothing has been written yet. Frame
  // 2 changes byte 5. Frames 1 and 3 repeat the frame before them and are skipped.
  const std::vector<bool> expected{true, false, true, false};
  std::vector<bool> written;
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 2) bytes[5] = 7;
    auto encoder = core.device.create_command_encoder("test uniform");
    written.push_back(gfx::write_if_changed(uniform, belt, encoder, bytes));
    // The belt has to be finished before the submit, as a buffer that is still mapped cannot be
    // used by submitted work.
    belt.finish();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    ASSERT_TRUE(core.device.wait_for(core.device.submit(*commands)));
    // Comes after the wait, when the GPU has done with the belt's memory and it can be used again.
    belt.recall();
  }
  EXPECT_EQ(written, expected);
  // The buffer holds the last bytes written.
  const auto read = core.device.create_buffer({"test uniform read", 16, bu::kMapRead | bu::kCopyDst});
  auto encoder = core.device.create_command_encoder("test uniform read");
  encoder.copy_buffer_to_buffer(uniform.buffer, 0, read, 0, 16);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands);
  ASSERT_TRUE(core.device.wait_for(core.device.submit(*commands)));
  ASSERT_TRUE(read.map_read(0, 16));
  const auto range = read.mapped_range(0, 16);
  ASSERT_TRUE(range);
  EXPECT_EQ((*range)[5], 7);
  read.unmap();
}

TEST(GfxComposite, StoresOnOneSampleAndResolvesAndDiscardsOnMore) {
  const auto& device = core_env::core().device;
  gfx::PassTarget single;
  single.colour = colour_view(device, 2, 2);
  const auto one = gfx::composite_attachment(single);
  EXPECT_FALSE(one.discard);
  EXPECT_FALSE(one.clear.has_value());
  EXPECT_FALSE(one.resolve_target);

  // Only the samples field says 4. The colour view is still the single-sample one, which is enough
  // because no pass is begun with it.
  gfx::PassTarget multi = single;
  multi.samples = 4;
  multi.resolve = colour_view(device, 2, 2);
  const auto four = gfx::composite_attachment(multi);
  EXPECT_TRUE(four.discard);
  EXPECT_EQ(four.resolve_target, *multi.resolve);
  // Keeping the samples turns the discard off, so a later pass could still load them.
  multi.keep_samples = 1;
  EXPECT_FALSE(gfx::composite_attachment(multi).discard);
}

}  // namespace gfx_toolkit_tests
