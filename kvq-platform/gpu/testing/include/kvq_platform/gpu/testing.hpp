#pragma once

#include <string_view>

#include "kvq_platform/gpu.hpp"

// Test support for the GPU layer: one Vulkan device per test program, on
// which any uncaptured GPU error fails the running test.
namespace kvq_platform::gpu::testing {

// The program's device, made on first use with the Vulkan back end only, so
// that a machine without a Vulkan device fails loudly instead of falling back
// to GL. Fails the test (and returns an empty device) when there is none.
const Device& test_device();

// Compiles a WGSL text under a validation scope on the test device. Every
// WGSL text of the project goes through this in a test.
Result<ShaderModule> compile_wgsl(std::string_view label, std::string_view wgsl);

// While it lives, uncaptured errors of the test device are counted here
// instead of failing the test.
class ExpectUncaptured {
 public:
  ExpectUncaptured();
  ~ExpectUncaptured();
  ExpectUncaptured(const ExpectUncaptured&) = delete;
  ExpectUncaptured& operator=(const ExpectUncaptured&) = delete;
  int count() const;
};

// Keeps the loaded Vulkan drivers (libvulkan_*.so) in memory until exit: the
// loader would unload them before the leak check, which then cannot name
// the few bytes a driver keeps.
void pin_vulkan_drivers();

}  // namespace kvq_platform::gpu::testing
