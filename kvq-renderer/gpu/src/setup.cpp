/*
 * Opens the graphics instance and chooses the adapter for a window or a headless run.
 * open_adapter_for_window holds the decisions and works only through AdapterPort, while LayerPort
 * carries them out on the real graphics layer. The order matters: instance, then surface, then
 * adapter, because the adapter request uses the surface when there is one. On failure the port is
 * dropped, so no half-opened state remains.
 */
#include "kvq_renderer/gpu/setup.hpp"

#include <system_error>

#include "kvq_base/log.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_renderer::gpu::setup {

KVQ_LOG_TARGET("kvq_renderer::gpu::setup");

namespace {

namespace layer = kvq_platform::gpu;

constexpr const char* kDxcMessage =
    "Direct3D 12 shader compiler: DXC (dxcompiler.dll + dxil.dll next to the exe; FXC if it fails to load)";
constexpr const char* kFxcMessage =
    "Direct3D 12 shader compiler: FXC (no dxcompiler.dll + dxil.dll next to the exe, or DXC did not load)";

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;  // follows links
}

AdapterDesc desc_of(const layer::AdapterInfo& info) {
  return AdapterDesc{info.vendor_id, info.device_id, info.type, info.backend, info.name};
}

}  // namespace

// Both libraries must be present, yet only the compiler's path is returned. One without the other
// counts as not found.
std::optional<std::string> find_dxc_libraries(const std::filesystem::path& folder) {
  const auto compiler = folder / "dxcompiler.dll";
  if (!is_file(compiler) || !is_file(folder / "dxil.dll")) return std::nullopt;
  return compiler.string();
}

std::optional<std::string> find_dxc_libraries() {
  const auto folder = kvq_platform::env::executable_folder();
  if (!folder) return std::nullopt;
  return find_dxc_libraries(*folder);
}

// Returns the position of the first adapter with the same vendor and device ids that can present.
// The position is only meaningful for the listing that was searched.
std::optional<std::size_t> find_dx12_twin(std::span<const ListedAdapter> adapters, std::uint32_t vendor_id,
                                          std::uint32_t device_id) {
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const auto& a = adapters[i];
    if (a.desc.vendor_id == vendor_id && a.desc.device_id == device_id && a.can_present) return i;
  }
  return std::nullopt;
}

std::expected<AdapterDesc, kvq_base::Error> open_adapter_for_window(AdapterPort& port, const AttemptOptions& options) {
  port.create_instance(options.backends, options.dxc_path);
  const bool has_dx12 = options.backends == layer::kAllBackends || (options.backends & layer::kDx12) != 0;
  if (options.dxc_path && has_dx12 && !options.env_override) {
    // An empty Direct3D 12 listing is taken as the sign that DXC failed to load. The instance is
    // then made again without the path, which must happen before the surface is created, since
    // create_instance discards any surface and adapter. With an environment override this probe is
    // skipped and the path is kept.
    if (!port.list_dx12_adapters().empty()) {
      KVQ_INFO(kDxcMessage, field("path", *options.dxc_path));
    } else {
      KVQ_WARN("DXC: dxcompiler.dll / dxil.dll next to the exe did not load (no Direct3D 12 adapter with it) - "
               "falling back to FXC");
      port.create_instance(options.backends, std::nullopt);
      KVQ_INFO(kFxcMessage);
    }
  } else if (options.dxc_path) {
    KVQ_INFO(kDxcMessage, field("path", *options.dxc_path));
  } else {
    KVQ_INFO(kFxcMessage);
  }

  if (auto surface = port.create_surface(); !surface) {
    port.drop();
    return std::unexpected(std::move(surface).error().context("create surface"));
  }
  auto adapter = port.request_adapter();
  if (!adapter) {
    port.drop();
    return std::unexpected(kvq_base::Error("no suitable GPU adapter"));
  }

  // An integrated Intel adapter on another backend is swapped for the same device under Direct3D
  // 12, unless the environment made the choice. If no twin is listed, the first adapter stays in
  // use.
  if (!options.env_override && options.dx12_platform && adapter->vendor_id == kIntelVendor &&
      adapter->type == AdapterType::Integrated && adapter->backend != Backend::Dx12) {
    const auto listed = port.list_dx12_adapters();
    if (const auto twin = find_dx12_twin(listed, adapter->vendor_id, adapter->device_id)) {
      KVQ_INFO(fmt::format("Intel integrated GPU on Windows: using its Direct3D 12 adapter instead ({} overrides)",
                           layer::kBackendVariable),
               field("name", adapter->name), field("from", std::string(layer::backend_name(adapter->backend))));
      port.use_dx12_adapter(*twin);
      // The local listing is still valid here, although use_dx12_adapter has emptied the port's
      // own list.
      return listed[*twin].desc;
    }
    KVQ_WARN("Intel integrated GPU on Windows: no Direct3D 12 adapter for it, keeping the chosen one",
             field("name", adapter->name), field("backend", std::string(layer::backend_name(adapter->backend))));
  }
  return *adapter;
}

// Everything obtained from the previous instance is let go before it is replaced, so this can be
// called again for the FXC retry.
void LayerPort::create_instance(BackendSet backends, const std::optional<std::string>& dxc_path) {
  adapter_ = {};
  surface_ = {};
  listed_.clear();
  instance_ = layer::Instance::create(layer::InstanceOptions{backends, dxc_path});
}

std::vector<ListedAdapter> LayerPort::list_dx12_adapters() {
  // The adapters are kept so that use_dx12_adapter can later pick one by its index in the returned
  // list, which has the same order.
  listed_ = instance_.enumerate_adapters(layer::kDx12);
  std::vector<ListedAdapter> out;
  // Headless there is no surface to present to: any adapter will do.
  for (const auto& a : listed_) out.push_back(ListedAdapter{desc_of(a.info()), true});
  return out;
}

std::expected<void, kvq_base::Error> LayerPort::create_surface() {
  // Running without a window counts as success and leaves the surface empty, which makes
  // request_adapter ask for an adapter without one.
  if (!window_) return {};
  auto surface = layer::Surface::create(instance_, *window_);
  if (!surface) return std::unexpected(kvq_base::Error(surface.error().text));
  surface_ = std::move(*surface);
  return {};
}

std::optional<AdapterDesc> LayerPort::request_adapter() {
  auto adapter = surface_ ? instance_.request_adapter_for(surface_) : instance_.request_adapter();
  if (!adapter) {
    KVQ_WARN("adapter request failed", field("error", adapter.error().text));
    return std::nullopt;
  }
  adapter_ = std::move(*adapter);
  return desc_of(adapter_.info());
}

// An index outside the last listing leaves the current adapter in place. The list is cleared
// either way, so another switch needs a fresh list_dx12_adapters call.
void LayerPort::use_dx12_adapter(std::size_t index) {
  if (index < listed_.size()) adapter_ = listed_[index];
  listed_.clear();
}

// The instance goes last, after the objects that were obtained from it.
void LayerPort::drop() {
  adapter_ = {};
  surface_ = {};
  listed_.clear();
  instance_ = {};
}

}  // namespace kvq_renderer::gpu::setup
