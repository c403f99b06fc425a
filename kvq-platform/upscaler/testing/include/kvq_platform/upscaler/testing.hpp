#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_platform/upscaler.hpp"

// Test support for the upscaler: a platform that records its calls and can
// fail each operation, and a device with the limits and features it needs.
namespace kvq_platform::upscaler::testing {

class FakePlatform final : public Platform {
 public:
  // A failing operation returns its text; an empty text succeeds.
  std::string fail_build, fail_context, fail_dispatch;
  bool panic_in_dispatch = false;

  std::vector<std::uint32_t> build_flags;
  std::vector<std::pair<Size, Size>> contexts;  // (max render, max output)
  std::vector<DispatchDescription> dispatches;

  Result<PipelineSet> build_pipeline_set(const gpu::Device& device, std::uint32_t flags) override;
  Result<Context> create_context(const PipelineSet& set, const gpu::Device& queue, Size max_render,
                                 Size max_output) override;
  Result<void> dispatch(Context& context, const DispatchDescription& description,
                        gpu::CommandEncoder& encoder) override;
};

// A Vulkan device of its own (uncaptured errors fail the test) with the
// features the upscaler asks for and the given storage-texture limit.
gpu::Device upscaler_device(std::uint32_t storage_textures = 8);

}  // namespace kvq_platform::upscaler::testing
