#pragma once

// Where a frame ends: the window's surface, or a stand-in texture of the
// configured size and format that a core without a window draws into (its
// statuses scripted by tests, its presents counted).

#include <cstdint>
#include <deque>
#include <string_view>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::surface {

namespace layer = kvq_platform::gpu;

using Status = layer::SurfaceStatus;
// "Success", "Suboptimal", "Timeout", "Outdated", "Lost", "Validation",
// "Occluded" (the stand-in's; natively a status of other platforms), "Other".
std::string_view status_name(Status status);
inline constexpr Status kOccluded = Status::Other;

struct Acquired {
  Status status = Status::Other;
  std::string_view name;  // the status name
  bool occluded = false;
  layer::Texture texture;
};

class FrameSurface {
 public:
  virtual ~FrameSurface() = default;
  virtual Acquired acquire() = 0;
  virtual void present() = 0;
  virtual void reconfigure() = 0;
};

class WindowSurface final : public FrameSurface {
 public:
  WindowSurface(layer::Surface surface, layer::Device device, const layer::SurfaceConfig* config)
      : surface_(std::move(surface)), device_(std::move(device)), config_(config) {}
  Acquired acquire() override;
  void present() override { surface_.present(); }
  void reconfigure() override { surface_.configure(device_, *config_); }

 private:
  layer::Surface surface_;
  layer::Device device_;
  const layer::SurfaceConfig* config_;  // the core's, kept for re-configuring
};

class StandInSurface final : public FrameSurface {
 public:
  StandInSurface(const layer::Device& device, std::uint32_t width, std::uint32_t height, layer::TextureFormat format);
  Acquired acquire() override;
  void present() override { ++presents; }
  void reconfigure() override { ++reconfigures; }
  // A window resize: the texture follows the configured size.
  void resize(const layer::Device& device, std::uint32_t width, std::uint32_t height);

  // Handed out before Success, front first; `occluded` stands for Occluded.
  struct Scripted {
    Status status = Status::Success;
    bool occluded = false;
  };
  std::deque<Scripted> script;
  std::uint32_t presents = 0;
  std::uint32_t reconfigures = 0;
  layer::Texture texture;  // usage render attachment and copy source
};

}  // namespace kvq_renderer::gpu::surface
