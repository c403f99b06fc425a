/*
 * Implements a fake platform that logs each call before deciding its outcome, and a cache of real
 * Vulkan devices keyed by storage-texture limit. The fake touches no GPU object, while the devices
 * serve tests that run real passes.
 */
#include "kvq_platform/upscaler/testing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "kvq_base/panic.hpp"

namespace kvq_platform::upscaler::testing {

Result<PipelineSet> FakePlatform::build_pipeline_set(const gpu::Device&, std::uint32_t flags) {
  build_flags.push_back(flags);
  if (!fail_build.empty()) return std::unexpected(UpscalerError{fail_build});
  // The null passes mark the set as foreign: the real platform's create_context refuses it.
  return PipelineSet{flags, nullptr};
}

Result<Context> FakePlatform::create_context(const PipelineSet&, const gpu::Device&, Size max_render,
                                             Size max_output) {
  contexts.emplace_back(max_render, max_output);
  if (!fail_context.empty()) return std::unexpected(UpscalerError{fail_context});
  return Context{max_render, max_output, nullptr};
}

Result<void> FakePlatform::dispatch(Context&, const DispatchDescription& description, gpu::CommandEncoder&) {
  dispatches.push_back(description);
  // The description is already logged by now, and a panic takes precedence over fail_dispatch.
  if (panic_in_dispatch) kvq_base::panic("fake upscaler dispatch");
  if (!fail_dispatch.empty()) return std::unexpected(UpscalerError{fail_dispatch});
  return {};
}

gpu::Device upscaler_device(std::uint32_t storage_textures) {
  // One device per limit for the program's life: devices are slow to make.
  static std::mutex mutex;
  // Never destroyed: the devices outlive the test environment's tear-down.
  static auto& devices = *new std::map<std::uint32_t, gpu::Device>;
  // Held through creation, so two threads asking for the same limit cannot both make a device.
  std::lock_guard lock(mutex);
  if (auto it = devices.find(storage_textures); it != devices.end()) return it->second;
  setenv("NODEVICE_SELECT", "1", 0);
  const auto instance = gpu::Instance::create(gpu::InstanceOptions{gpu::kVulkan, std::nullopt});
  auto adapter = instance.request_adapter();
  if (!adapter) {
    ADD_FAILURE() << "no Vulkan adapter: " << adapter.error().text;
    // Failures are not cached, so the next call tries again. Callers have to test for the empty
    // device.
    return {};
  }
  gpu::DeviceRequest request;
  request.label = "upscaler test device";
  for (const auto f : kRequiredFeatures) {
    if (adapter->has_feature(f)) request.features.push_back(f);
  }
  request.max_storage_textures_per_stage = storage_textures;
  auto device = adapter->request_device(request);
  if (!device) {
    ADD_FAILURE() << "no Vulkan device: " << device.error().text;
    return {};
  }
  // Cached devices keep this hook, so an error is charged to whichever test is running when it
  // arrives.
  device->set_uncaptured_error_hook([](const gpu::GpuError& e) { ADD_FAILURE() << "uncaptured GPU error: " << e.text; });
  gpu::pin_vulkan_drivers();
  devices.emplace(storage_textures, *device);
  return *device;
}

}  // namespace kvq_platform::upscaler::testing
