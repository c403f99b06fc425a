/*
 * Reads GPU textures and buffers back into CPU vectors and ends a test in failure if the GPU error
 * count moved while it ran. WebGPU textures are sampled here by small compute shaders whose text
 * is formatted per call, with the row stride and sometimes the level or layer written in as
 * literals. Each shader writes one storage element per texel; that buffer is then copied to a
 * mappable one, waited for, mapped and copied out. A step that fails adds a non-fatal test
 * failure, so the test body carries on with whatever the helper returned.
 */
#pragma once

// Shared by the GPU core's test programs: the fixture that fails a test on
// any uncaptured GPU error, and a texel read-back of one texture level.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/refl.hpp"

namespace gpu_core_support {

namespace layer = kvq_platform::gpu;

// The core's error handler counts every uncaptured error: none may appear.
class GpuCoreTest : public ::testing::Test {
 protected:
  // The count is taken per test because it runs on across tests; a derived fixture with its own
  // SetUp must call this one, or the comparison starts from 0.
  void SetUp() override { errors_ = kvq_renderer::gpu::gpu_error_count(); }
  void TearDown() override {
    EXPECT_EQ(kvq_renderer::gpu::gpu_error_count(), errors_) << "uncaptured GPU errors during the test";
  }

 private:
  std::uint32_t errors_ = 0;
};

// The storage buffer a one-texel-a-thread compute shader (group 0: 0 the
// view, 1 the buffer) fills over w x h, copied out and mapped.
inline std::vector<std::uint8_t> run_texel_readback(const layer::Device& device, const char* label,
                                                    const std::string& wgsl, const layer::TextureView& view,
                                                    std::uint32_t w, std::uint32_t h, std::uint64_t bytes) {
  // The shader's element size must agree with `bytes`, as nothing here checks one against the
  // other. On failure the result is empty, so callers should check its size before indexing.
  auto module = device.create_shader_module(label, wgsl);
  if (!module) {
    ADD_FAILURE() << module.error().text;
    return {};
  }
  auto pipeline = device.create_compute_pipeline({label, *module, "main"});
  if (!pipeline) {
    ADD_FAILURE() << pipeline.error().text;
    return {};
  }
  namespace bu = layer::buffer_usage;
  const auto storage = device.create_buffer({label, bytes, bu::kStorage | bu::kCopySrc});
  // A second buffer is needed because WebGPU lets map-read usage combine only with
  // copy-destination, so the storage buffer itself cannot be mapped.
  const auto readback = device.create_buffer({label, bytes, bu::kMapRead | bu::kCopyDst});
  const layer::BindGroupEntry entries[2] = {{0, {}, 0, 0, view, {}}, {1, storage, 0, 0, {}, {}}};
  // The layout comes from the pipeline, so the entries have to match the bindings the shader
  // declares in group 0.
  const auto group = device.create_bind_group(label, pipeline->bind_group_layout(0), entries);
  auto encoder = device.create_command_encoder(label);
  auto pass = encoder.begin_compute_pass(label);
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // With a workgroup size of 1, the workgroup counts are the texel counts: 4 x 3 runs 12
  // invocations, with ids (0, 0) to (3, 2).
  pass.dispatch(w, h);
  pass.end();
  // Copies cannot be recorded inside an open compute pass, so this follows pass.end().
  encoder.copy_buffer_to_buffer(storage, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)device.wait_for(device.submit(*commands));
  if (auto mapped = readback.map_read(0, bytes); !mapped) {
    ADD_FAILURE() << mapped.error().text;
    return {};
  }
  auto range = readback.mapped_range(0, bytes);
  // The mapped range is valid only until unmap, so the bytes are copied out first.
  std::vector<std::uint8_t> out(range->begin(), range->end());
  readback.unmap();
  return out;
}

// The level's texels as RGBA bytes, through a compute shader's textureLoad
// (so compressed textures read back decoded).
inline std::vector<std::uint8_t> read_level(const layer::Device& device, const layer::Texture& texture,
                                            std::uint32_t level, std::uint32_t w, std::uint32_t h) {
  // Doubled braces are fmt's escape for literal ones; the single pairs take the level and the row
  // width. `w` and `h` are the size of that level, not of level 0. With w = 4, texel (1, 2) lands
  // in element 2 * 4 + 1 = 9, bytes 36 to 39. pack4x8unorm clamps to 0..1 and puts red in the
  // lowest byte, which gives R, G, B, A order in memory.
  const std::string wgsl = fmt::format(R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<u32>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {{
  let c = textureLoad(t, vec2<i32>(i32(id.x), i32(id.y)), {});
  texels[id.y * {}u + id.x] = pack4x8unorm(c);
}}
)",
                                       level, w);
  // Widening before the product matters: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32
  // bits.
  return run_texel_readback(device, "read level", wgsl, texture.create_view(), w, h, std::uint64_t{w} * h * 4);
}

}  // namespace gpu_core_support

namespace gpu_core_support {

// Bytes of a buffer with copy-source usage, copied out and mapped.
inline std::vector<std::uint8_t> read_buffer(const layer::Device& device, const layer::Buffer& buffer,
                                             std::uint64_t offset, std::uint64_t size) {
  namespace bu = layer::buffer_usage;
  const auto readback = device.create_buffer({"read buffer map", size, bu::kMapRead | bu::kCopyDst});
  auto encoder = device.create_command_encoder("read buffer");
  // `offset` applies to the source alone; the copy starts at 0 in the read-back buffer. WebGPU
  // wants both offset and size to be multiples of 4.
  encoder.copy_buffer_to_buffer(buffer, offset, readback, 0, size);
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)device.wait_for(device.submit(*commands));
  if (auto mapped = readback.map_read(0, size); !mapped) {
    ADD_FAILURE() << mapped.error().text;
    return {};
  }
  auto range = readback.mapped_range(0, size);
  std::vector<std::uint8_t> out(range->begin(), range->end());
  readback.unmap();
  return out;
}

}  // namespace gpu_core_support

namespace gpu_core_support {

// One layer of the core's environment face array as RGBA bytes (face size
// squared texels, row by row), read through a compute shader.
inline std::vector<std::uint8_t> read_face_layer(const kvq_renderer::gpu::Core& core, std::uint32_t layer_index) {
  // The core must already hold its face array, since the pointer is followed unconditionally.
  const auto& faces = *core.refl_faces;
  const std::uint32_t n = faces.size;
  // The first placeholder is the row stride, the second the array layer; the final 0 is the mip
  // level within the view.
  const std::string wgsl = fmt::format(R"(
@group(0) @binding(0) var t: texture_2d_array<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<u32>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {{
  texels[id.y * {}u + id.x] = pack4x8unorm(textureLoad(t, vec2<i32>(id.xy), {}, 0));
}}
)",
                                       n, layer_index);
  const auto& device = core.device;
  auto module = device.create_shader_module("read face layer", wgsl);
  if (!module) {
    ADD_FAILURE() << module.error().text;
    return {};
  }
  auto pipeline = device.create_compute_pipeline({"read face layer", *module, "main"});
  if (!pipeline) {
    ADD_FAILURE() << pipeline.error().text;
    return {};
  }
  namespace bu = layer::buffer_usage;
  const std::uint64_t bytes = std::uint64_t{n} * n * 4;
  // Copy-source usage is what lets read_buffer take the texels from this buffer afterwards.
  const auto storage = device.create_buffer({"face texels", bytes, bu::kStorage | bu::kCopySrc});
  const layer::BindGroupEntry entries[2] = {{0, {}, 0, 0, faces.level0_view, {}}, {1, storage, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("read face layer", pipeline->bind_group_layout(0), entries);
  auto encoder = device.create_command_encoder("read face layer");
  auto pass = encoder.begin_compute_pass("read face layer");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch(n, n);
  pass.end();
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)device.wait_for(device.submit(*commands));
  // The copy goes in a second submission, made after the wait for the compute pass.
  return read_buffer(device, storage, 0, bytes);
}

}  // namespace gpu_core_support

namespace gpu_core_support {

// Level 0 of a float texture as RGBA floats (four a texel, row by row),
// through a compute shader's textureLoad.
inline std::vector<float> read_float_texels(const layer::Device& device, const layer::TextureView& view,
                                            std::uint32_t w, std::uint32_t h) {
  // Elements are whole vec4<f32> values of 16 bytes, so nothing is clamped or rounded to 8 bits as
  // in read_level. Level 0 counts from the view's first mip.
  const std::string wgsl = fmt::format(R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<vec4<f32>>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {{
  texels[id.y * {}u + id.x] = textureLoad(t, vec2<i32>(id.xy), 0);
}}
)",
                                       w);
  const auto raw = run_texel_readback(device, "read float texels", wgsl, view, w, h, std::uint64_t{w} * h * 16);
  // Four bytes make one float: a 2 x 2 texture gives 64 bytes and 16 floats. A failed read-back
  // gives an empty result.
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// One layer of one mip of a 2-D array texture as RGBA floats, row by row.
inline std::vector<std::array<float, 4>> read_layer_floats(const layer::Device& device, const layer::Texture& texture,
                                                           std::uint32_t layer_index, std::uint32_t mip) {
  // Each mip halves the width and stops at 1: width 256 gives 32 at mip 3, and at mip 9 the shift
  // gives 0, raised to 1. The same number serves as the height, so the texture must be square.
  const std::uint32_t n = std::max<std::uint32_t>(texture.desc().width >> mip, 1);
  // Layer and level are both 0 here because the view passed below already starts at the wanted
  // layer and mip.
  const std::string wgsl = fmt::format(R"(
@group(0) @binding(0) var t: texture_2d_array<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<vec4<f32>>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {{
  texels[id.y * {}u + id.x] = textureLoad(t, vec2<i32>(id.xy), 0, 0);
}}
)",
                                       n);
  const std::uint64_t bytes = std::uint64_t{n} * n * 16;
  const auto raw = run_texel_readback(device, "read layer floats", wgsl,
                                      texture.create_mip_array_view(mip, layer_index, 1), n, n, bytes);
  std::vector<std::array<float, 4>> out(std::size_t{n} * n);
  // After a failed read-back the result keeps its n x n zeroed texels, unlike the other helpers'
  // empty one, so indexing stays in range and the recorded failure is the only sign.
  if (raw.size() == bytes) std::memcpy(out.data(), raw.data(), bytes);
  return out;
}

}  // namespace gpu_core_support
