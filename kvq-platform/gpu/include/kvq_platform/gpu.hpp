#pragma once

// The GPU layer: a thin wrapper over wgpu-native. Only this target's sources
// include the layer's headers; callers see reference-counted handles (a copy
// adds a reference), the project's own enums and descriptors, and errors as
// values.
//
// Every wait for the layer (an adapter, a device, a buffer map, an error
// scope, a submission) polls with a deadline and ends in an error rather than
// hanging. An encoder is finished under a validation scope and a failed finish
// yields no command buffer, so nothing invalid is ever submitted (the layer
// aborts the process on an invalid submission).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_platform/env.hpp"

// The layer's opaque object types, named here so that handles can hold them
// without the layer's headers.
struct WGPUInstanceImpl;
struct WGPUAdapterImpl;
struct WGPUDeviceImpl;
struct WGPUQueueImpl;
struct WGPUBufferImpl;
struct WGPUTextureImpl;
struct WGPUTextureViewImpl;
struct WGPUSamplerImpl;
struct WGPUShaderModuleImpl;
struct WGPUBindGroupLayoutImpl;
struct WGPUBindGroupImpl;
struct WGPUPipelineLayoutImpl;
struct WGPURenderPipelineImpl;
struct WGPUComputePipelineImpl;
struct WGPUCommandEncoderImpl;
struct WGPUCommandBufferImpl;
struct WGPURenderPassEncoderImpl;
struct WGPUComputePassEncoderImpl;
struct WGPUSurfaceImpl;
struct WGPUQuerySetImpl;

namespace kvq_platform::gpu {

// An error of the layer, or of a wait for it.
struct GpuError {
  enum class Kind : std::uint8_t { Validation, OutOfMemory, Internal, Lost, Timeout, Unavailable, Misuse };
  Kind kind = Kind::Internal;
  std::string text;
  const std::string& message() const noexcept { return text; }
};

template <class T>
using Result = std::expected<T, GpuError>;

namespace detail {
struct DeviceState;
#define KVQ_GPU_REFS(Impl)      \
  void add_ref(Impl* object);   \
  void release(Impl* object);
KVQ_GPU_REFS(WGPUInstanceImpl)
KVQ_GPU_REFS(WGPUAdapterImpl)
KVQ_GPU_REFS(WGPUDeviceImpl)
KVQ_GPU_REFS(WGPUQueueImpl)
KVQ_GPU_REFS(WGPUBufferImpl)
KVQ_GPU_REFS(WGPUTextureImpl)
KVQ_GPU_REFS(WGPUTextureViewImpl)
KVQ_GPU_REFS(WGPUSamplerImpl)
KVQ_GPU_REFS(WGPUShaderModuleImpl)
KVQ_GPU_REFS(WGPUBindGroupLayoutImpl)
KVQ_GPU_REFS(WGPUBindGroupImpl)
KVQ_GPU_REFS(WGPUPipelineLayoutImpl)
KVQ_GPU_REFS(WGPURenderPipelineImpl)
KVQ_GPU_REFS(WGPUComputePipelineImpl)
KVQ_GPU_REFS(WGPUCommandEncoderImpl)
KVQ_GPU_REFS(WGPUCommandBufferImpl)
KVQ_GPU_REFS(WGPURenderPassEncoderImpl)
KVQ_GPU_REFS(WGPUComputePassEncoderImpl)
KVQ_GPU_REFS(WGPUSurfaceImpl)
KVQ_GPU_REFS(WGPUQuerySetImpl)
#undef KVQ_GPU_REFS
}  // namespace detail

// A counted reference to one object of the layer; empty when default-made.
template <class Impl>
class Handle {
 public:
  Handle() = default;
  // Takes over a reference the caller owns.
  explicit Handle(Impl* adopted) noexcept : raw_(adopted) {}
  Handle(const Handle& other) noexcept : raw_(other.raw_) {
    if (raw_ != nullptr) detail::add_ref(raw_);
  }
  Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~Handle() { reset(); }
  void reset() noexcept {
    if (raw_ != nullptr) detail::release(std::exchange(raw_, nullptr));
  }
  Impl* raw() const noexcept { return raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }
  friend bool operator==(const Handle& a, const Handle& b) noexcept { return a.raw_ == b.raw_; }

 private:
  Impl* raw_ = nullptr;
};

// ---- back ends and adapters ----

enum class Backend : std::uint8_t { Other, Vulkan, Gl, Metal, Dx12, BrowserWebGpu };
enum class AdapterType : std::uint8_t { Other, Integrated, Discrete, Virtual, Cpu };

// A set of back ends, one bit each; empty = every back end.
using BackendSet = std::uint32_t;
inline constexpr BackendSet kVulkan = 1u << 0;
inline constexpr BackendSet kGl = 1u << 1;
inline constexpr BackendSet kMetal = 1u << 2;
inline constexpr BackendSet kDx12 = 1u << 3;
inline constexpr BackendSet kBrowserWebGpu = 1u << 5;
inline constexpr BackendSet kAllBackends = 0;

// The layer's back-end override variable.
inline constexpr std::string_view kBackendVariable = "WGPU_BACKEND";

// WGPU_BACKEND as a back-end set: a comma list of "vulkan", "gl", "dx12",
// "metal", "webgpu", each trimmed and in any ASCII case. Unknown names are
// logged and skipped; none known (or the variable unset) = no override.
std::optional<BackendSet> backend_override(const env::Environment& env = env::Environment::process());

std::string_view backend_name(Backend backend) noexcept;

struct AdapterInfo {
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  AdapterType type = AdapterType::Other;
  Backend backend = Backend::Other;
  std::string name;    // the device
  std::string driver;  // the description
  std::string vendor;  // the vendor text
};

class Device;
class Surface;

// Optional device features the renderer asks for where the adapter has them.
enum class Feature : std::uint8_t {
  TextureFormat16BitNorm,
  AdapterSpecificFormatFeatures,
  ClearTexture,
  TextureCompressionBc,
  Float32Filterable,
  TimestampQuery,
};

// The feature as the layer names it ("CLEAR_TEXTURE").
std::string_view feature_name(Feature feature) noexcept;

// A device request: the listed features, the default limits with two raised.
struct DeviceRequest {
  std::string label;
  std::vector<Feature> features;
  std::uint32_t max_storage_textures_per_stage = 4;
  std::uint32_t max_workgroup_storage = 16384;
};

// The two adapter limits a request may raise.
struct AdapterLimits {
  std::uint32_t max_storage_textures_per_stage = 0;
  std::uint32_t max_workgroup_storage = 0;
};

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(Handle<WGPUAdapterImpl> handle, Handle<WGPUInstanceImpl> instance)
      : handle_(std::move(handle)), instance_(std::move(instance)) {}
  AdapterInfo info() const;
  // A device with the adapter's default limits; waits at most `timeout`.
  Result<Device> request_device(std::string_view label,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // A device with the request's features and limits.
  Result<Device> request_device(const DeviceRequest& request,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool has_feature(Feature feature) const;
  AdapterLimits limits() const;
  // The adapter's features and limits as text, for the log.
  std::string features_text() const;
  std::string limits_text() const;
  WGPUAdapterImpl* raw() const noexcept { return handle_.raw(); }
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

 private:
  Handle<WGPUAdapterImpl> handle_;
  Handle<WGPUInstanceImpl> instance_;
};

struct InstanceOptions {
  BackendSet backends = kAllBackends;
  // Direct3D 12 only: DXC loaded from this dxcompiler path, else FXC.
  std::optional<std::string> dxc_path;
};

enum class PowerPreference : std::uint8_t { Default, LowPower, HighPerformance };

class Instance {
 public:
  Instance() = default;
  // Never fails: an instance without usable back ends lists no adapters.
  static Instance create(const InstanceOptions& options);
  // The instance's adapters of the given back ends, in the layer's order.
  std::vector<Adapter> enumerate_adapters(BackendSet backends) const;
  // A headless adapter (no surface). "no suitable GPU adapter" when none.
  Result<Adapter> request_adapter(PowerPreference power = PowerPreference::HighPerformance,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The same, compatible with the surface.
  Result<Adapter> request_adapter_for(const Surface& surface,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void process_events() const;
  WGPUInstanceImpl* raw() const noexcept { return handle_.raw(); }
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

 private:
  explicit Instance(Handle<WGPUInstanceImpl> handle) : handle_(std::move(handle)) {}
  Handle<WGPUInstanceImpl> handle_;
};

// ---- resources ----

enum class TextureFormat : std::uint8_t {
  Rgba8Unorm,
  Bgra8Unorm,
  Rgba8UnormSrgb,
  Rgba16Float,
  Depth32Float,
  R32Float,
  Bc7RgbaUnorm,
  Bgra8UnormSrgb,
  Rg16Float,
  R8Unorm,
  Rgba32Float,
  R16Float,
  Rg8Unorm,
  R32Uint,
  Other,
};

bool is_srgb(TextureFormat format) noexcept;

// Usage bits, as the layer numbers them.
namespace buffer_usage {
inline constexpr std::uint64_t kMapRead = 0x1, kMapWrite = 0x2, kCopySrc = 0x4, kCopyDst = 0x8, kIndex = 0x10,
                               kVertex = 0x20, kUniform = 0x40, kStorage = 0x80, kQueryResolve = 0x200;
}
namespace texture_usage {
inline constexpr std::uint64_t kCopySrc = 0x1, kCopyDst = 0x2, kTextureBinding = 0x4, kStorageBinding = 0x8,
                               kRenderAttachment = 0x10;
}

struct BufferDesc {
  std::string label;
  std::uint64_t size = 0;
  std::uint64_t usage = 0;
  bool mapped_at_creation = false;  // the size a multiple of 4
};

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

class Buffer {
 public:
  Buffer() = default;
  std::uint64_t size() const noexcept { return size_; }
  MapState map_state() const;
  // Maps [offset, offset + size) for reading and waits for it.
  Result<void> map_read(std::uint64_t offset, std::uint64_t size,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The mapped bytes; an error unless the buffer is mapped and the range lies
  // inside the mapped one (offset a multiple of 8, size of 4).
  Result<std::span<const std::uint8_t>> mapped_range(std::uint64_t offset, std::uint64_t size) const;
  // The same, writable: a buffer mapped at creation or for writing.
  Result<std::span<std::uint8_t>> mapped_range_mut(std::uint64_t offset, std::uint64_t size) const;
  // Starts mapping the whole buffer for writing and returns at once; the map
  // state turns Mapped (or back to Unmapped on failure) in a later poll.
  Result<void> map_write_async() const;
  // Starts mapping [offset, offset + size) for reading and returns at once;
  // the map state turns Mapped (or back to Unmapped) in a later poll.
  Result<void> map_read_async(std::uint64_t offset, std::uint64_t size) const;
  void unmap() const;
  WGPUBufferImpl* raw() const noexcept { return handle_.raw(); }
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

 private:
  friend class Device;
  struct Mapping {
    MapState state = MapState::Unmapped;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool writable = false;
    // While an asynchronous map is pending: the record's own reference,
    // which its callback takes back (no allocation per map).
    std::shared_ptr<Mapping> in_flight{};
  };
  Handle<WGPUBufferImpl> handle_;
  std::shared_ptr<detail::DeviceState> device_;  // for waits
  std::shared_ptr<Mapping> mapping_ = std::make_shared<Mapping>();
  std::uint64_t size_ = 0;
};

struct TextureDesc {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  std::uint32_t mip_levels = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint64_t usage = 0;
  std::uint32_t sample_count = 1;
};

enum class ViewDimension : std::uint8_t { D2, D2Array };

using TextureView = Handle<WGPUTextureViewImpl>;
using Sampler = Handle<WGPUSamplerImpl>;
using ShaderModule = Handle<WGPUShaderModuleImpl>;
using BindGroupLayout = Handle<WGPUBindGroupLayoutImpl>;
using BindGroup = Handle<WGPUBindGroupImpl>;
using CommandBuffer = Handle<WGPUCommandBufferImpl>;
using PipelineLayout = Handle<WGPUPipelineLayoutImpl>;
using QuerySet = Handle<WGPUQuerySetImpl>;

enum class AddressMode : std::uint8_t { Repeat, ClampToEdge };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag = FilterMode::Nearest;
  FilterMode min = FilterMode::Nearest;
  FilterMode mipmap = FilterMode::Nearest;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  bool compare_less_equal = false;  // a comparison sampler
  std::uint16_t anisotropy = 1;
  friend bool operator==(const SamplerDesc&, const SamplerDesc&) = default;
};

// Shader stages, as the layer numbers them.
namespace shader_stage {
inline constexpr std::uint64_t kVertex = 0x1, kFragment = 0x2, kCompute = 0x4;
}

enum class BindingType : std::uint8_t { UniformBuffer, ReadOnlyStorageBuffer, Texture, Sampler, StorageBuffer };
enum class SampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Uint };
enum class SamplerType : std::uint8_t { Filtering, NonFiltering, Comparison };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint64_t visibility = 0;
  BindingType type = BindingType::UniformBuffer;
  std::uint64_t min_binding_size = 0;       // buffers
  SampleType sample = SampleType::Float;    // textures
  ViewDimension view = ViewDimension::D2;   // textures
  SamplerType sampler = SamplerType::Filtering;
  bool multisampled = false;  // textures
  bool dynamic_offset = false;  // buffers: the offset given when the group is set
};

class Texture {
 public:
  Texture() = default;
  // The whole texture as one view.
  TextureView create_view() const;
  // Every layer as one view of the dimension.
  TextureView create_view(ViewDimension dimension) const;
  // One layer as a 2-D view (a depth pass draws into one layer at a time).
  TextureView create_layer_view(std::uint32_t layer) const;
  // Every layer as a 2-D array view of mip levels [base, base + count).
  TextureView create_array_view(std::uint32_t base_mip, std::uint32_t mip_count) const;
  // Layers [base_layer, base_layer + layer_count) of one mip level as a 2-D
  // array view, or one layer of it as a 2-D view.
  TextureView create_mip_array_view(std::uint32_t mip, std::uint32_t base_layer, std::uint32_t layer_count) const;
  TextureView create_mip_layer_view(std::uint32_t mip, std::uint32_t layer) const;
  const TextureDesc& desc() const noexcept { return desc_; }
  WGPUTextureImpl* raw() const noexcept { return handle_.raw(); }

 private:
  TextureView make_view(ViewDimension dimension, std::uint32_t base_mip, std::uint32_t mip_count,
                        std::uint32_t base_layer, std::uint32_t layer_count) const;
  friend class Device;
  friend class Surface;
  Handle<WGPUTextureImpl> handle_;
  TextureDesc desc_;
};

// ---- pipelines ----

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4 };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x3;
  std::uint64_t offset = 0;
  std::uint32_t location = 0;
};

struct VertexBufferLayout {
  std::uint64_t stride = 0;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha, Dst };
enum class BlendOperation : std::uint8_t { Add, Max };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOperation op = BlendOperation::Add;
  friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
  BlendComponent colour;
  BlendComponent alpha;
  friend bool operator==(const BlendState&, const BlendState&) = default;
};

inline constexpr std::uint32_t kColourWriteAll = 0xF;

struct ColourTargetDesc {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // absent: replace
  std::uint32_t write_mask = kColourWriteAll;
};

enum class CullMode : std::uint8_t { None, Back, Front };
enum class CompareFunction : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Always };

struct DepthState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool write = true;
  CompareFunction compare = CompareFunction::LessEqual;
  std::int32_t bias = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

struct PipelineConstant {
  std::string name;
  double value = 0;
};

struct RenderPipelineDesc {
  std::string label;
  ShaderModule module;
  std::string vertex_entry = "vs_main";
  std::string fragment_entry = "fs_main";  // empty: no fragment stage
  std::vector<VertexBufferLayout> buffers;
  TextureFormat target = TextureFormat::Rgba8Unorm;
  bool colour_target = true;  // false: a depth-only pipeline
  bool alpha_blend = false;
  // The fuller forms: an explicit layout (empty: the automatic one), colour
  // targets in place of `target` and `alpha_blend` when not empty, culling
  // (front faces clockwise when set), depth, samples and overrides.
  PipelineLayout layout;
  std::vector<ColourTargetDesc> targets;
  CullMode cull = CullMode::None;
  bool front_clockwise = false;
  std::optional<DepthState> depth;
  std::uint32_t sample_count = 1;
  bool alpha_to_coverage = false;
  std::vector<PipelineConstant> constants;
  bool no_fragment = false;  // depth-only, no fragment stage
};

struct ComputePipelineDesc {
  std::string label;
  ShaderModule module;
  std::string entry = "main";
};

// Pipelines built with the layer's automatic layout.
class RenderPipeline {
 public:
  BindGroupLayout bind_group_layout(std::uint32_t group) const;
  WGPURenderPipelineImpl* raw() const noexcept { return handle_.raw(); }

 private:
  friend class Device;
  Handle<WGPURenderPipelineImpl> handle_;
};

class ComputePipeline {
 public:
  BindGroupLayout bind_group_layout(std::uint32_t group) const;
  WGPUComputePipelineImpl* raw() const noexcept { return handle_.raw(); }

 private:
  friend class Device;
  Handle<WGPUComputePipelineImpl> handle_;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  Buffer buffer;  // with offset and size (0 = the rest of the buffer)
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  TextureView view;
  Sampler sampler;
};

// ---- encoding ----

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
};

struct ColourAttachment {
  TextureView view;
  std::optional<Colour> clear;  // absent: load the old contents
  TextureView resolve_target{};  // empty: none
  bool discard = false;         // true: the contents are not kept after the pass
};

struct DepthAttachment {
  TextureView view;
  std::optional<float> clear;  // absent: load the old contents
  bool discard = false;        // true: the depth is not kept after the pass (reads as 0 later)
};

// Timestamps a pass writes at its beginning and its end (either may be absent).
struct PassTimestamps {
  QuerySet set;
  std::optional<std::uint32_t> begin;
  std::optional<std::uint32_t> end;
};

class RenderPass {
 public:
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t group, const BindGroup& bind_group);
  void set_bind_group(std::uint32_t group, const BindGroup& bind_group, std::span<const std::uint32_t> offsets);
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset, std::uint64_t size);
  void set_index_buffer_u32(const Buffer& buffer, std::uint64_t offset, std::uint64_t size);
  void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index, std::int32_t base_vertex,
                    std::uint32_t first_instance);
  void draw(std::uint32_t vertices, std::uint32_t instances = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  // Later draws touch only this rectangle of the attachments (in pixels).
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  // Ends the pass; the encoder takes the next command after it.
  void end();

 private:
  friend class CommandEncoder;
  Handle<WGPURenderPassEncoderImpl> handle_;
};

class ComputePass {
 public:
  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(std::uint32_t group, const BindGroup& bind_group);
  void dispatch(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void end();

 private:
  friend class CommandEncoder;
  Handle<WGPUComputePassEncoderImpl> handle_;
};

class CommandEncoder {
 public:
  RenderPass begin_render_pass(std::string_view label, std::span<const ColourAttachment> colours);
  RenderPass begin_render_pass(std::string_view label, std::span<const ColourAttachment> colours,
                               const std::optional<DepthAttachment>& depth,
                               const std::optional<PassTimestamps>& timestamps = std::nullopt);
  ComputePass begin_compute_pass(std::string_view label, const std::optional<PassTimestamps>& timestamps);
  // Timestamps [first, first + count) into the buffer at `offset`, which must
  // be a multiple of 256 (the layer aborts the process otherwise).
  Result<void> resolve_timestamps(const QuerySet& set, std::uint32_t first, std::uint32_t count, const Buffer& buffer,
                                  std::uint64_t offset);
  ComputePass begin_compute_pass(std::string_view label);
  void copy_buffer_to_buffer(const Buffer& from, std::uint64_t from_offset, const Buffer& to,
                             std::uint64_t to_offset, std::uint64_t size);
  // Rows from the buffer into a level (layer 0) of the texture;
  // bytes_per_row a multiple of 256.
  void copy_buffer_to_texture(const Buffer& buffer, std::uint64_t offset, std::uint32_t bytes_per_row,
                              const Texture& texture, std::uint32_t level, std::uint32_t width,
                              std::uint32_t height);
  // Level 0, layer 0 of the texture into the buffer; bytes_per_row a multiple of 256.
  void copy_texture_to_buffer(const Texture& texture, const Buffer& buffer, std::uint32_t bytes_per_row,
                              std::uint32_t width, std::uint32_t height);
  // The block at (x, y) of level 0, layer 0 into the buffer at offset 0.
  void copy_texture_region_to_buffer(const Texture& texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height, const Buffer& buffer, std::uint32_t bytes_per_row);
  // Level 0 of one layer into level 0 of a layer of another texture, at
  // origin (0, 0), width x height x 1.
  void copy_texture_layer(const Texture& from, std::uint32_t from_layer, const Texture& to, std::uint32_t to_layer,
                          std::uint32_t width, std::uint32_t height);
  // The block at (x, y) of level 0, layer 0 into level 0, layer 0 of another
  // texture at origin (0, 0).
  void copy_texture_region(const Texture& from, std::uint32_t x, std::uint32_t y, const Texture& to,
                           std::uint32_t width, std::uint32_t height);
  // The same at one mip level of both textures.
  void copy_texture_mip(const Texture& from, std::uint32_t from_layer, const Texture& to, std::uint32_t to_layer,
                        std::uint32_t mip, std::uint32_t width, std::uint32_t height);
  // Level 0 of one layer into the buffer at offset 0; bytes_per_row a multiple of 256.
  void copy_layer_to_buffer(const Texture& texture, std::uint32_t layer, const Buffer& buffer,
                            std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height);
  // Ends the encoder under a validation scope. A failure goes to the device's
  // uncaptured-error hook as well and gives no command buffer.
  Result<CommandBuffer> finish();

 private:
  friend class Device;
  Handle<WGPUCommandEncoderImpl> handle_;
  std::shared_ptr<detail::DeviceState> device_;
};

// ---- the device ----

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// Told of a GPU error nobody captured, on whichever thread the layer reports it.
using ErrorHook = std::function<void(const GpuError&)>;
using LostHook = std::function<void(const GpuError&)>;

using SubmissionIndex = std::uint64_t;

class Device {
 public:
  Device() = default;

  // Installed for the device's whole life; an empty hook logs the error.
  void set_uncaptured_error_hook(ErrorHook hook) const;
  void set_lost_hook(LostHook hook) const;
  // Errors that reached the uncaptured-error hook so far.
  std::uint64_t uncaptured_error_count() const;

  // Runs `fn` under an error scope of the filter; the scope's error, if any.
  Result<void> scoped(ErrorFilter filter, const std::function<void()>& fn,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // A WGSL module compiled under a validation scope.
  Result<ShaderModule> create_shader_module(std::string_view label, std::string_view wgsl) const;
  Buffer create_buffer(const BufferDesc& desc) const;
  Texture create_texture(const TextureDesc& desc) const;
  Sampler create_linear_clamp_sampler(std::string_view label) const;
  Sampler create_sampler(const SamplerDesc& desc) const;
  BindGroupLayout create_bind_group_layout(std::string_view label,
                                           std::span<const BindGroupLayoutEntry> entries) const;
  PipelineLayout create_pipeline_layout(std::string_view label, std::span<const BindGroupLayout> layouts) const;
  bool has_feature(Feature feature) const;
  // The largest width or height of a 2-D texture the device takes (0 without one).
  std::uint32_t max_texture_2d() const;
  // The alignment of a dynamic uniform-buffer offset (0 without a device).
  std::uint32_t min_uniform_offset_alignment() const;
  // The storage textures one shader stage may bind (0 without a device).
  std::uint32_t max_storage_textures_per_stage() const;
  Result<RenderPipeline> create_render_pipeline(const RenderPipelineDesc& desc) const;
  Result<ComputePipeline> create_compute_pipeline(const ComputePipelineDesc& desc) const;
  // The same over an explicit layout.
  Result<ComputePipeline> create_compute_pipeline(const ComputePipelineDesc& desc, const PipelineLayout& layout) const;
  QuerySet create_timestamp_queries(std::string_view label, std::uint32_t count) const;
  // Nanoseconds per timestamp tick.
  float timestamp_period() const;
  BindGroup create_bind_group(std::string_view label, const BindGroupLayout& layout,
                              std::span<const BindGroupEntry> entries) const;
  CommandEncoder create_command_encoder(std::string_view label) const;

  // The queue.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
  // Rows of `bytes_per_row` bytes into the level (layer 0) of a texture.
  void write_texture(const Texture& texture, std::uint32_t level, std::span<const std::uint8_t> bytes,
                     std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) const;
  // The same into one layer of level 0 at origin (0, 0, layer).
  void write_texture_layer(const Texture& texture, std::uint32_t layer, std::span<const std::uint8_t> bytes,
                           std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) const;
  SubmissionIndex submit(CommandBuffer buffer) const;
  // The buffers in one submission (empty handles left out; none: an empty one).
  SubmissionIndex submit(std::span<const CommandBuffer> buffers) const;
  // Waits until the submission has finished on the GPU.
  Result<void> wait_for(SubmissionIndex index,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // One poll of the device and the instance without waiting; true when the
  // queue is empty.
  bool poll() const;

  WGPUDeviceImpl* raw() const noexcept;
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

 private:
  friend class Adapter;
  std::shared_ptr<detail::DeviceState> state_;
};

// ---- window surfaces ----

// A native window to present to.
struct WindowHandle {
  enum class Kind : std::uint8_t { Xlib, Wayland };
  Kind kind = Kind::Xlib;
  void* display = nullptr;     // Display* or wl_display*
  std::uint64_t window = 0;    // the X11 window id
  void* surface = nullptr;     // wl_surface*
};

// A window the renderer presents to: its client size in physical pixels and
// its native handle. Tests run without one.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::pair<std::uint32_t, std::uint32_t> client_size() const = 0;
  virtual WindowHandle handle() const = 0;
};

enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox, Other };
enum class AlphaMode : std::uint8_t { Auto, Opaque, Premultiplied, Unpremultiplied, Inherit };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<AlphaMode> alpha_modes;
};

struct SurfaceConfig {
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  AlphaMode alpha_mode = AlphaMode::Auto;
  std::uint32_t max_frame_latency = 2;
  std::uint64_t usage = texture_usage::kRenderAttachment;  // texture_usage bits
};

// What asking a surface for its next texture gave (Error is Validation).
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, Validation, Other };

struct SurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Other;
  Texture texture;  // with the configured size, format and usage
};

class Surface {
 public:
  Surface() = default;
  // The next texture to draw into; then `present`.
  SurfaceTexture current_texture(const SurfaceConfig& config) const;
  void present() const;
  // The surface of a native window; "create surface" errors as values.
  static Result<Surface> create(const Instance& instance, const WindowHandle& window);
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  void configure(const Device& device, const SurfaceConfig& config) const;
  WGPUSurfaceImpl* raw() const noexcept { return handle_.raw(); }
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

 private:
  Handle<WGPUSurfaceImpl> handle_;
};

// The version of the loaded layer as "major.minor.patch.build".
std::string layer_version();

// Keeps the loaded Vulkan drivers (libvulkan_*.so) in memory until exit: the
// loader would unload them before the leak check, which then cannot name
// the few bytes a driver keeps. A sanitizer build does it for every device.
void pin_vulkan_drivers();

}  // namespace kvq_platform::gpu
