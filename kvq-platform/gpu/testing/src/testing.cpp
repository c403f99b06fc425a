/*
 * Owns the one Vulkan device a test program shares and decides what an uncaptured GPU error means.
 * The first call of test_device() builds the device through ensure_device() and installs
 * on_uncaptured; later calls reuse the stored result, good or bad. The hook and ExpectUncaptured
 * meet in the atomic g_expected: at -1 an error fails the running test, from 0 up it is counted.
 */
#include "kvq_platform/gpu/testing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvq_platform::gpu::testing {

namespace {

std::atomic<int> g_expected{-1};  // -1: uncaptured errors fail the test

void on_uncaptured(const GpuError& error) {
  int expected = g_expected.load();
  // A failed exchange reloads `expected`, so concurrent errors are each counted; if the value has
  // gone back to -1 meanwhile, the loop ends and the test fails.
  while (expected >= 0 && !g_expected.compare_exchange_weak(expected, expected + 1)) {
  }
  if (expected < 0) ADD_FAILURE() << "uncaptured GPU error: " << error.text;
}

struct Program {
  std::optional<Device> device;
  std::string failure;
};

Program& program() {
  static Program p;
  return p;
}

// Drops the device before the program's static objects go.
class ReleaseDevice : public ::testing::Environment {
 public:
  void TearDown() override { program().device.reset(); }
};

Program& ensure_device() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::testing::AddGlobalTestEnvironment(new ReleaseDevice);
    // Mesa's device-select layer is of no use headless and has hung CI.
    setenv("NODEVICE_SELECT", "1", 0);
    const Instance instance = Instance::create(InstanceOptions{kVulkan, std::nullopt});
    auto adapter = instance.request_adapter();
    if (!adapter) {
      // Setup runs once and is not retried, so this text is kept for each later test_device() call
      // to report.
      program().failure = "no Vulkan GPU adapter: " + adapter.error().text;
      return;
    }
    auto device = adapter->request_device("test device");
    if (!device) {
      program().failure = "no Vulkan GPU device: " + device.error().text;
      return;
    }
    device->set_uncaptured_error_hook(on_uncaptured);
    program().device = std::move(*device);
    pin_vulkan_drivers();
  });
  return program();
}

}  // namespace

const Device& test_device() {
  static const Device empty;
  auto& p = ensure_device();
  if (!p.device) {
    ADD_FAILURE() << p.failure;
    return empty;
  }
  return *p.device;
}

Result<ShaderModule> compile_wgsl(std::string_view label, std::string_view wgsl) {
  const Device& device = test_device();
  if (!device) return std::unexpected(GpuError{GpuError::Kind::Unavailable, "no test device"});
  return device.create_shader_module(label, wgsl);
}

// Guards must not nest: the inner destructor puts back -1, which ends the outer one's counting
// too.
ExpectUncaptured::ExpectUncaptured() { g_expected.store(0); }
ExpectUncaptured::~ExpectUncaptured() { g_expected.store(-1); }
int ExpectUncaptured::count() const { return std::max(g_expected.load(), 0); }

void pin_vulkan_drivers() { kvq_platform::gpu::pin_vulkan_drivers(); }

}  // namespace kvq_platform::gpu::testing
