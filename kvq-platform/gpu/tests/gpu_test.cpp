/*
 * Exercises the GPU layer end to end on a real Vulkan device and checks the results byte by byte.
 * The drawing, compute and texture tests share one path: create resources, record commands,
 * finish, submit, wait, then copy the bytes out with read_back. The other tests cover refusals:
 * bad WGSL, a bad copy, bad map ranges, an error raised on another thread, back-end names and a
 * missing adapter. Tests that provoke an uncaptured error hold an ExpectUncaptured for their whole
 * body, since the shared device's hook would otherwise fail them.
 */
#include "kvq_platform/gpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "kvq_platform/gpu/testing.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

namespace gpu = kvq_platform::gpu;
using gpu::testing::test_device;

// Corners pass through as clip coordinates, and the colour is constant, so a covered pixel is
// exactly 255, 0, 0, 255 with nothing interpolated.
constexpr std::string_view kTriangleWgsl = R"(
struct Out { @builtin(position) pos: vec4<f32>, @location(0) colour: vec4<f32> };
@vertex fn vs_main(@location(0) pos: vec2<f32>) -> Out {
  var o: Out;
  o.pos = vec4<f32>(pos, 0.0, 1.0);
  o.colour = vec4<f32>(1.0, 0.0, 0.0, 1.0);
  return o;
}
@fragment fn fs_main(i: Out) -> @location(0) vec4<f32> { return i.colour; }
)";

constexpr std::string_view kDoubleWgsl = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x < arrayLength(&data)) { data[id.x] = data[id.x] * 2u + 1u; }
}
)";

template <class T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& values) {
  // A view, not a copy: the vector must outlive the span and must not be resized while it is in
  // use.
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T));
}

// Reads back a buffer of MapRead | CopyDst usage.
std::vector<std::uint8_t> read_back(const gpu::Buffer& buffer) {
  auto mapped = buffer.map_read(0, buffer.size());
  // The text after << is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(mapped) << mapped.error().text;
  // EXPECT_TRUE does not leave the function, so a failed map returns here with no bytes; the
  // callers' size checks then stop the test.
  if (!mapped) return {};
  auto range = buffer.mapped_range(0, buffer.size());
  EXPECT_TRUE(range) << range.error().text;
  std::vector<std::uint8_t> out;
  // The bytes are copied out before unmap(), after which the mapped range can no longer be used.
  if (range) out.assign(range->begin(), range->end());
  buffer.unmap();
  return out;
}

TEST(GpuLayer, TriangleRendersAndReadsBack) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  constexpr std::uint32_t kSize = 64;
  constexpr std::uint32_t kRow = 256;  // 64 pixels x 4 bytes, already a multiple of 256
  auto module = device.create_shader_module("triangle", kTriangleWgsl);
  ASSERT_TRUE(module) << module.error().text;
  gpu::RenderPipelineDesc desc;
  desc.label = "triangle";
  desc.module = *module;
  // The stride is 8 bytes: two 4-byte floats a corner, matching the vec2<f32> input of vs_main.
  desc.buffers.push_back(gpu::VertexBufferLayout{8, {{gpu::VertexFormat::Float32x2, 0, 0}}});
  auto pipeline = device.create_render_pipeline(desc);
  ASSERT_TRUE(pipeline) << pipeline.error().text;

  // The lower-left half of the target: clip (-1,-1), (1,-1), (-1,1).
  const std::vector<float> corners{-1, -1, 1, -1, -1, 1};
  // 24 bytes are 3 corners x 2 floats x 4 bytes.
  auto vertices = device.create_buffer({"vertices", 24, gpu::buffer_usage::kVertex | gpu::buffer_usage::kCopyDst});
  device.write_buffer(vertices, 0, bytes_of(corners));
  auto target = device.create_texture({"target", kSize, kSize, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                       gpu::texture_usage::kRenderAttachment | gpu::texture_usage::kCopySrc});
  auto readback = device.create_buffer(
      {"readback", std::uint64_t{kRow} * kSize, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});

  auto encoder = device.create_command_encoder("frame");
  // The pass clears to blue, so a pixel the triangle misses differs from a red one in both
  // channels counted below.
  const gpu::ColourAttachment colour{target.create_view(), gpu::Colour{0, 0, 1, 1}};
  auto pass = encoder.begin_render_pass("triangle pass", std::span(&colour, 1));
  pass.set_pipeline(*pipeline);
  pass.set_vertex_buffer(0, vertices);
  pass.draw(3);
  // The pass has to end before the encoder can record the copy that follows.
  pass.end();
  encoder.copy_texture_to_buffer(target, readback, kRow, kSize, kSize);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  // Waiting for the submission makes sure the copy into the readback buffer is done before it is
  // mapped.
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));

  const auto pixels = read_back(readback);
  ASSERT_EQ(pixels.size(), std::size_t{kRow} * kSize);
  int red = 0;
  int blue = 0;
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      // Rows are 256 bytes apart and pixels 4: x = 63, y = 0 starts at byte 252, with its blue at
      // 254.
      const std::uint8_t* p = &pixels[y * kRow + x * 4];
      red += (p[0] == 255 && p[2] == 0) ? 1 : 0;
      blue += (p[0] == 0 && p[2] == 255) ? 1 : 0;
    }
  }
  // Row 0 is the top: the bottom-left corner is red, the top-right is clear.
  EXPECT_EQ(pixels[(kSize - 1) * kRow + 0], 255);
  EXPECT_EQ(pixels[0 * kRow + (kSize - 1) * 4 + 2], 255);
  // Half the pixels, give or take the diagonal's rasterisation.
  EXPECT_NEAR(red, kSize * kSize / 2, kSize);
  // Each of the 4096 pixels must be pure red or pure blue; a blended edge pixel would fall into
  // neither count.
  EXPECT_EQ(red + blue, static_cast<int>(kSize * kSize));
}

TEST(GpuLayer, ComputeReadsBack) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  auto module = gpu::testing::compile_wgsl("double", kDoubleWgsl);
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"double", *module, "main"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  std::vector<std::uint32_t> values(100);
  for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i;
  const std::uint64_t bytes = values.size() * 4;
  auto data = device.create_buffer(
      {"data", bytes, gpu::buffer_usage::kStorage | gpu::buffer_usage::kCopyDst | gpu::buffer_usage::kCopySrc});
  device.write_buffer(data, 0, bytes_of(values));
  auto readback = device.create_buffer({"readback", bytes, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  // Binding 0 is the `data` array of the shader.
  const gpu::BindGroupEntry entry{0, data, 0, 0, {}, {}};
  // The layout comes from the pipeline itself, so the group matches what the shader declares.
  auto group = device.create_bind_group("data", pipeline->bind_group_layout(0), std::span(&entry, 1));
  auto encoder = device.create_command_encoder("compute");
  auto pass = encoder.begin_compute_pass("double pass");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // Two groups of 64 give 128 invocations for 100 values; the shader's arrayLength test makes the
  // last 28 do nothing. One group would leave values 64 to 99 unchanged.
  pass.dispatch(2);
  pass.end();
  // A buffer with MapRead usage may otherwise only be a copy destination, so the storage buffer is
  // copied into a second one for reading.
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));
  const auto out = read_back(readback);
  ASSERT_EQ(out.size(), bytes);
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    std::uint32_t v = 0;
    // The readback is plain bytes, so each value is copied into an integer instead of being read
    // through a cast pointer.
    std::memcpy(&v, &out[i * 4], 4);
    // The added 1 makes even element 0 change, from 0 to 1, so data the shader never touched
    // cannot pass.
    ASSERT_EQ(v, 2 * i + 1) << "at " << i;
  }
}

TEST(GpuLayer, TextureWritesReadBack) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  std::vector<std::uint8_t> texels(4 * 4 * 4);
  // The values run from 0 to 189 without wrapping, so all 64 bytes differ and a swapped row or
  // channel shows.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 3);
  auto texture = device.create_texture({"written", 4, 4, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                        gpu::texture_usage::kCopyDst | gpu::texture_usage::kCopySrc});
  // The source rows are tightly packed, 4 pixels x 4 bytes = 16; the 256-byte row alignment
  // applies to the buffer copy below, not to this write.
  device.write_texture(texture, 0, texels, 16, 4, 4);
  auto readback = device.create_buffer({"readback", 256 * 4, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  auto encoder = device.create_command_encoder("copy");
  encoder.copy_texture_to_buffer(texture, readback, 256, 4, 4);  // rows padded to 256 bytes
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));
  const auto out = read_back(readback);
  ASSERT_EQ(out.size(), 1024u);
  for (std::size_t row = 0; row < 4; ++row) {
    // Only the 16 pixel bytes of a row are compared, not its padding: row 2 is bytes 32 to 47 of
    // the source and 512 to 527 of the readback.
    EXPECT_TRUE(std::equal(texels.begin() + static_cast<std::ptrdiff_t>(row * 16),
                           texels.begin() + static_cast<std::ptrdiff_t>(row * 16 + 16),
                           out.begin() + static_cast<std::ptrdiff_t>(row * 256)))
        << "row " << row;
  }
}

TEST(GpuLayer, InvalidWgslIsAnError) {
  ASSERT_TRUE(test_device());
  // The body returns a number where a vec4<f32> is declared, which is a type error. No
  // ExpectUncaptured is held here, so the error must come back in the result and not through the
  // hook.
  auto module = gpu::testing::compile_wgsl("broken", "@fragment fn fs_main() -> @location(0) vec4<f32> { return 1; }");
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().kind, gpu::GpuError::Kind::Validation);
  EXPECT_FALSE(module.error().text.empty());
}

TEST(GpuLayer, FailedFinishReportsAndGivesNoCommandBuffer) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  gpu::testing::ExpectUncaptured expect;
  auto small = device.create_buffer({"small", 16, gpu::buffer_usage::kCopySrc});
  auto other = device.create_buffer({"other", 16, gpu::buffer_usage::kCopyDst});
  auto encoder = device.create_command_encoder("bad copy");
  encoder.copy_buffer_to_buffer(small, 0, other, 0, 64);  // past both buffers
  auto commands = encoder.finish();
  ASSERT_FALSE(commands);
  EXPECT_EQ(commands.error().kind, gpu::GpuError::Kind::Validation);
  // The failure is reported twice over: in the result of finish() and once through the hook.
  EXPECT_EQ(expect.count(), 1);
  // A finished encoder cannot be finished again.
  EXPECT_FALSE(encoder.finish());
  // The next scope on this thread starts clean after the failed one.
  auto good = device.create_command_encoder("good copy");
  // 16 bytes fill both buffers exactly, the largest copy that is still valid.
  good.copy_buffer_to_buffer(small, 0, other, 0, 16);
  EXPECT_TRUE(good.finish());
  // Still 1: neither the repeated finish() nor the good copy reached the hook.
  EXPECT_EQ(expect.count(), 1);
}

TEST(GpuLayer, MapChecksStateAndRanges) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  auto buffer = device.create_buffer({"mappable", 256, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  EXPECT_EQ(buffer.map_state(), gpu::MapState::Unmapped);
  EXPECT_FALSE(buffer.mapped_range(0, 256));  // not mapped: refused, not an abort
  // 512 bytes run past the 256-byte buffer. This refusal and the next must leave the buffer
  // unmapped, or the valid map_read after them would fail.
  EXPECT_FALSE(buffer.map_read(0, 512));
  // A map offset has to be a multiple of 8, so 4 is refused although the range lies inside the
  // buffer.
  EXPECT_FALSE(buffer.map_read(4, 16));
  ASSERT_TRUE(buffer.map_read(0, 128));
  // Ends at 128, exactly the end of the mapped part.
  EXPECT_TRUE(buffer.mapped_range(64, 64));
  // Would end at 192: inside the buffer but beyond the 128 bytes mapped, so the check goes by the
  // mapping and not by the buffer size.
  EXPECT_FALSE(buffer.mapped_range(64, 128));
  EXPECT_FALSE(buffer.mapped_range(128, 4));
  EXPECT_FALSE(buffer.map_read(0, 128));  // already mapped
  buffer.unmap();
  EXPECT_FALSE(buffer.mapped_range(0, 4));
}

TEST(GpuLayer, UncapturedErrorFromAnotherThreadReachesTheHook) {
  const auto& device = test_device();
  ASSERT_TRUE(device);
  gpu::testing::ExpectUncaptured expect;
  // The thread is joined in the same statement, so the references it captures stay valid while it
  // runs.
  std::thread([&] {
    // A texture of zero size is a validation error, outside any scope.
    (void)device.create_texture({"empty", 0, 0, 1, 1, gpu::TextureFormat::Rgba8Unorm, gpu::texture_usage::kCopySrc});
  }).join();
  // Polls until the error is counted, at most 100 times, so a missing error fails the check below
  // instead of hanging the test.
  for (int i = 0; i < 100 && expect.count() == 0; ++i) (void)device.poll();
  EXPECT_EQ(expect.count(), 1);
}

TEST(GpuLayer, BackendOverrideTable) {
  using kvq_platform::env::Environment;
  // One value of the variable, the override it should give and the number of warnings. No `want`
  // means no override. Unknown names are dropped with one warning each while known ones still
  // count; if none is known, as in "glide, opengl", there is no override. Empty items give no
  // warning.
  struct Case {
    std::optional<std::string> value;
    std::optional<gpu::BackendSet> want;
    std::size_t warnings;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0},
      {"", std::nullopt, 0},
      {"vulkan", gpu::kVulkan, 0},
      {" Vulkan , GL ", gpu::kVulkan | gpu::kGl, 0},
      {"DX12,metal,WebGPU", gpu::kDx12 | gpu::kMetal | gpu::kBrowserWebGpu, 0},
      {"vulkan,glide", gpu::kVulkan, 1},
      {"glide, opengl", std::nullopt, 2},
      {",,", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // A fresh capture for each case keeps the warnings of one case out of the next one's count.
    kvq_testkit::LogCapture log;
    Environment::Map vars;
    // An unset variable is left out of the map, which is a different case from one set to an empty
    // string.
    if (c.value) vars.emplace(std::string(gpu::kBackendVariable), *c.value);
    EXPECT_EQ(gpu::backend_override(Environment::from_map(vars)), c.want);
    EXPECT_EQ(log.count({"WARN", "unknown GPU back end"}), c.warnings);
  }
}

TEST(GpuLayer, TheDeviceIsVulkan) {
  const gpu::Instance instance = gpu::Instance::create({gpu::kVulkan, std::nullopt});
  const auto adapters = instance.enumerate_adapters(gpu::kVulkan);
  // No device is made here, so the driver the listing loaded is kept loaded
  // for the leak checker, as a device request does.
  gpu::pin_vulkan_drivers();
  ASSERT_FALSE(adapters.empty()) << "no Vulkan adapter";
  for (const auto& a : adapters) EXPECT_EQ(a.info().backend, gpu::Backend::Vulkan);
  // A Vulkan-only instance never falls back to GL.
  EXPECT_TRUE(instance.enumerate_adapters(gpu::kGl).empty());
  // A back-end set with no device here fails clearly rather than trying another.
  const gpu::Instance none = gpu::Instance::create({gpu::kMetal, std::nullopt});
  const auto adapter = none.request_adapter();
  ASSERT_FALSE(adapter);
  EXPECT_EQ(adapter.error().kind, gpu::GpuError::Kind::Unavailable);
  EXPECT_FALSE(adapter.error().text.empty());
  EXPECT_EQ(gpu::layer_version().substr(0, 3), "29.");
}

}  // namespace
