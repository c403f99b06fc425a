#pragma once

// One attempt at opening the GPU: the instance with its Direct3D 12 shader
// compiler (DXC when its two libraries sit beside the executable, else FXC),
// the surface, the adapter, and the Intel integrated-GPU rule that prefers
// the same GPU's Direct3D 12 adapter.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::setup {

using kvq_platform::gpu::AdapterType;
using kvq_platform::gpu::Backend;
using kvq_platform::gpu::BackendSet;

inline constexpr std::uint32_t kIntelVendor = 0x8086;

// The path of dxcompiler.dll in `folder` when it and dxil.dll both exist
// there as files (links followed); none otherwise.
std::optional<std::string> find_dxc_libraries(const std::filesystem::path& folder);
// The same beside the running executable.
std::optional<std::string> find_dxc_libraries();

struct AdapterDesc {
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  AdapterType type = AdapterType::Other;
  Backend backend = Backend::Other;
  std::string name;
};

struct ListedAdapter {
  AdapterDesc desc;
  bool can_present = false;  // to the attempt's surface
};

// The GPU layer as one attempt sees it; the real one is layer_port(), tests
// script one.
class AdapterPort {
 public:
  virtual ~AdapterPort() = default;
  // Makes a new instance (dropping the previous one) with the back ends and
  // the Direct3D 12 compiler: DXC from the path, else FXC.
  virtual void create_instance(BackendSet backends, const std::optional<std::string>& dxc_path) = 0;
  // The instance's Direct3D 12 adapters, in list order.
  virtual std::vector<ListedAdapter> list_dx12_adapters() = 0;
  virtual std::expected<void, kvq_base::Error> create_surface() = 0;
  // High performance, no fallback adapter, compatible with the surface.
  virtual std::optional<AdapterDesc> request_adapter() = 0;
  // Takes the listed Direct3D 12 adapter in place of the requested one.
  virtual void use_dx12_adapter(std::size_t index) = 0;
  // Drops the surface and the instance of a failed attempt.
  virtual void drop() = 0;
};

// The index of the first listed adapter with the same vendor and device ids
// that can present; none when there is none.
std::optional<std::size_t> find_dx12_twin(std::span<const ListedAdapter> adapters, std::uint32_t vendor_id,
                                          std::uint32_t device_id);

struct AttemptOptions {
  bool env_override = false;  // the back-end variable is set: no probes, no twin rule
  BackendSet backends = kvq_platform::gpu::kAllBackends;
  std::optional<std::string> dxc_path;
  // Where Direct3D 12 exists; elsewhere the twin rule never runs.
  bool dx12_platform = false;
};

// Opens the adapter for the attempt; the chosen adapter's description. The
// port holds the instance, surface and adapter. Errors: "create surface"
// (with the layer's cause), "no suitable GPU adapter".
std::expected<AdapterDesc, kvq_base::Error> open_adapter_for_window(AdapterPort& port, const AttemptOptions& options);

// The port over the GPU layer. Headless (no window): the surface step makes
// nothing and the adapter is requested without one.
class LayerPort : public AdapterPort {
 public:
  LayerPort() = default;
  // With a window the surface is made for it and the adapter must present to it.
  explicit LayerPort(std::optional<kvq_platform::gpu::WindowHandle> window) : window_(window) {}
  void create_instance(BackendSet backends, const std::optional<std::string>& dxc_path) override;
  std::vector<ListedAdapter> list_dx12_adapters() override;
  std::expected<void, kvq_base::Error> create_surface() override;
  std::optional<AdapterDesc> request_adapter() override;
  void use_dx12_adapter(std::size_t index) override;
  void drop() override;

  const kvq_platform::gpu::Instance& instance() const { return instance_; }
  const kvq_platform::gpu::Adapter& adapter() const { return adapter_; }
  const kvq_platform::gpu::Surface& surface() const { return surface_; }

 private:
  std::optional<kvq_platform::gpu::WindowHandle> window_;
  kvq_platform::gpu::Surface surface_;
  kvq_platform::gpu::Instance instance_;
  kvq_platform::gpu::Adapter adapter_;
  std::vector<kvq_platform::gpu::Adapter> listed_;
};

}  // namespace kvq_renderer::gpu::setup
