/*
 * Joins the object struct's WGSL into the shadow shader text, compiles it on the shared device,
 * and checks that the opaque and cut_out handles in the core's csm are non-null.
 */
#include <gtest/gtest.h>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"

namespace shadow_shader_tests {

using gpu_core_support::GpuCoreTest;

TEST_F(GpuCoreTest, ShadowShaderCompiles) {
  auto& core = core_env::core();
  const auto source = kvq_renderer::gpu::shadowmap::shadow_shader_source(kvq_renderer::gpu::classes::object_struct_wgsl());
  EXPECT_TRUE(source.starts_with("const BYTE: f32 = 255.0;\n"));
  const auto module = core.device.create_shader_module("shadow shader", source);
  // The error is read only on failure, because a successful result holds a module and no error.
  EXPECT_TRUE(module) << (module ? "" : module.error().text);
  EXPECT_TRUE(core.csm.opaque.raw() != nullptr);
  EXPECT_TRUE(core.csm.cut_out.raw() != nullptr);
}

}  // namespace shadow_shader_tests
