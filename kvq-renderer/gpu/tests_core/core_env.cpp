/*
 * Builds one shared Core before the first test runs and drops it after the last. A failed build
 * only stores its message, so tests that need no core still run, while those that call core() get
 * the message as an exception.
 */
#include "core_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kvq_platform/gpu/testing.hpp"

namespace core_env {

namespace {

struct Held {
  std::unique_ptr<kvq_renderer::gpu::Core> core;
  std::string failure;
};

Held& held() {
  static Held h;
  return h;
}

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps a value already set in the shell.
    setenv("NODEVICE_SELECT", "1", 0);
    const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
    const kvq_renderer::gpu::debug::GpuDebugSwitches switches;
    kvq_renderer::gpu::BuildOptions options;
    options.width = 64;
    options.height = 48;
    options.env = &env;
    options.switches = &switches;
    auto made = kvq_renderer::gpu::build_gpu_core(nullptr, options);
    if (!made) {
      held().failure = made.error().full_message();
      return;
    }
    held().core = std::move(*made);
    kvq_platform::gpu::testing::pin_vulkan_drivers();
  }
  // Drops the core here, not during static destruction after main.
  void TearDown() override { held().core.reset(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

kvq_renderer::gpu::Core& core() {
  if (!held().core) throw std::runtime_error("no GPU core: " + held().failure);
  return *held().core;
}

}  // namespace core_env
