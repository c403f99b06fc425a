/*
 * Builds the renderer's WGSL sources as strings and hands them to a test device, checking that
 * they compile and, for face_of, that the GPU returns the right numbers. The compile tests go
 * through expect_compiles, which records a failure and lets the test carry on. The last test takes
 * the longer path of upload, dispatch, copy to a readback buffer, wait and map. A test that gets
 * no device stops at its opening assertion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvq_platform/gpu/testing.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/gpu/sprites.hpp"

namespace shader_module_tests {

namespace gpu = kvq_platform::gpu;
using namespace kvq_renderer::gpu::classes;

// The structs are uploaded as raw bytes, so a member added in C++ without changing the matching
// byte constant stops the build here.
static_assert(sizeof(kvq_renderer::gpu::Globals) == kvq_renderer::gpu::base::kGlobalsBytes);
static_assert(sizeof(kvq_renderer::gpu::Object) == kvq_renderer::gpu::base::kObjectBytes);

// Uses EXPECT rather than ASSERT, so one broken mask doesn't hide the results for the masks after
// it in a loop.
void expect_compiles(const std::string& label, const std::string& wgsl) {
  const auto module = gpu::testing::compile_wgsl(label, wgsl);
  // The error is read only when the result holds no module; the label tells which variant failed.
  EXPECT_TRUE(module) << label << ": " << (module ? "" : module.error().text);
}

// Mask 0, each flag alone and all of them.
TEST(SceneShaderModules, EveryMaskCompiles) {
  ASSERT_TRUE(gpu::testing::test_device());
  expect_compiles("mesh shader", build_scene_shader(0));
  for (const auto& flag : kSceneShaderFlags) {
    expect_compiles("mesh shader (parts) " + std::string(flag.name), build_scene_shader(flag.bits));
  }
  expect_compiles("mesh shader (parts) all", build_scene_shader(kAllSceneShaderFlags));
}

TEST(SceneShaderModules, SpriteAndShadowShadersCompile) {
  ASSERT_TRUE(gpu::testing::test_device());
  expect_compiles("sprite", std::string(kvq_renderer::gpu::sprites::kSpriteShader));
  expect_compiles("shadow shader", kvq_renderer::gpu::shadowmap::shadow_shader_source(object_struct_wgsl()));
}

// The shared pieces inside a small wrapper that reads every function.
TEST(SceneShaderModules, SharedPiecesCompile) {
  ASSERT_TRUE(gpu::testing::test_device());
  // Calls functions from the joined snippets, so a renamed function or a changed signature fails
  // to compile here.
  const std::string_view user = R"(
@fragment
fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  let f = face_of(vec3<f32>(p.x, 1.0, -1.0));
  let d = depth_at(vec2<i32>(p.xy));
  let z = linear_z(d, 0.1, 700.0) + ign(p.xy) + f32(depth_dims().x);
  return vec4<f32>(face_fwd(f) + face_up(f) + bloom_add(p.xy) + bloom_coarse(p.xy), z);
}
)";
  const std::string_view pieces[] = {faces_wgsl(), user};
  for (std::uint8_t kind = 0; kind < 3; ++kind) {
    // Group 1 is free in every depth-source kind.
    expect_compiles("depth snippets " + std::to_string(kind), depth_snippets_wgsl(kind, {}) + bloom_add_wgsl(1) +
                                                                   std::string(pieces[0]) + std::string(pieces[1]));
  }
  // Assigning to _ uses a value without storing it, which is enough to make the compiler resolve
  // the Object member and the array constant.
  expect_compiles("constants", constants_wgsl() + std::string(object_struct_wgsl()) +
                                   "@group(0) @binding(0) var<storage, read> o: array<Object>;\n"
                                   "@compute @workgroup_size(1) fn main() { _ = o[0].mvp; _ = COAT_MIP_SPAN[3]; }\n");
}

// face_of on the GPU: ties go to x, then z.
TEST(SceneShaderModules, FaceOfTies) {
  const auto& device = gpu::testing::test_device();
  ASSERT_TRUE(device);
  const std::string wgsl = faces_wgsl() + R"(
@group(0) @binding(0) var<storage, read_write> data: array<vec4<f32>>;
@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let d = data[id.x].xyz;
  data[id.x].w = f32(face_of(d));
}
)";
  auto module = gpu::testing::compile_wgsl("face_of", wgsl);
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"face_of", *module, "main"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  // The fourth lane starts at -1, which is no face number, so a lane the shader never wrote can't
  // pass for a result.
  const std::vector<std::array<float, 4>> cases{{1, 1, 0, -1},  {0, 1, 1, -1},  {0, -2, 1, -1}, {-1, 0, 1, -1},
                                               {0, 0, -1, -1}, {0, 1, 0, -1}, {-3, 1, 2, -1}, {0, -1, -1, -1}};
  // Faces count +x, -x, +z, -z, +y, -y from 0 to 5. For example {0, 1, 1} ties y with z and gives
  // 2, while {-1, 0, 1} ties x with z and gives 1.
  const std::vector<int> expected{0, 2, 5, 1, 3, 4, 1, 3};
  const std::uint64_t bytes = cases.size() * 16;
  namespace use = gpu::buffer_usage;
  auto data = device.create_buffer({"data", bytes, use::kStorage | use::kCopyDst | use::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(cases.data()), bytes));
  // A WebGPU buffer that can be mapped for reading may otherwise only be a copy target, so the
  // storage buffer's results are copied into this second one.
  auto readback = device.create_buffer({"readback", bytes, use::kMapRead | use::kCopyDst});
  const gpu::BindGroupEntry entry{0, data, 0, 0, {}, {}};
  auto group = device.create_bind_group("data", pipeline->bind_group_layout(0), std::span(&entry, 1));
  auto encoder = device.create_command_encoder("face_of");
  auto pass = encoder.begin_compute_pass("face_of pass");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // With a workgroup size of 1 this starts one invocation per case, and id.x is the case index.
  pass.dispatch(static_cast<std::uint32_t>(cases.size()));
  pass.end();
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));
  ASSERT_TRUE(readback.map_read(0, bytes));
  const auto range = readback.mapped_range(0, bytes);
  ASSERT_TRUE(range);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    float face = 0;
    // Each vec4 takes 16 bytes and w starts at byte 12, so case 2 is read from byte 44.
    std::memcpy(&face, range->data() + i * 16 + 12, 4);
    EXPECT_EQ(static_cast<int>(face), expected[i]) << "case " << i;
  }
  readback.unmap();
}

}  // namespace shader_module_tests
