#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"

namespace shadow_shader_tests {

using gpu_core_support::GpuCoreTest;

// The members of the mesh shaders' per-item record, 352 bytes.
constexpr std::string_view kObject = R"(
struct Object {
  model: mat4x4<f32>,
  env_mix: vec4<f32>,
  light: vec4<f32>,
  lit_a: vec4<f32>,
  lit_d: vec4<f32>,
  lit_dir: vec4<f32>,
  shadow_u: vec4<f32>,
  shadow_v: vec4<f32>,
  shadow_on: vec4<f32>,
  sky_u: vec4<f32>,
  sky_v: vec4<f32>,
  sky_on: vec4<f32>,
  refl: vec4<f32>,
  soft: vec4<f32>,
  hdr: vec4<f32>,
  mvp: mat4x4<f32>,
};
)";

TEST_F(GpuCoreTest, ShadowShaderCompiles) {
  auto& core = core_env::core();
  const auto source = kvq_renderer::gpu::shadowmap::shadow_shader_source(kObject);
  EXPECT_TRUE(source.starts_with("const BYTE: f32 = 255.0;\n"));
  const auto module = core.device.create_shader_module("shadow shader", source);
  EXPECT_TRUE(module) << (module ? "" : module.error().text);
}

}  // namespace shadow_shader_tests
