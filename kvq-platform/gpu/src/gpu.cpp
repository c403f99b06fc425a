/*
 * Wraps the WebGPU C API and the native extensions of wgpu in owning C++ types that report failure
 * as values. Control runs from Instance to Adapter to Device, which makes buffers, textures,
 * pipelines and encoders; an encoder records passes and copies, finish turns them into a command
 * buffer and submit queues it. Calls that wait share one pattern: a callback fills a record while
 * wait_until polls for it up to a deadline. Device, Buffer and CommandEncoder share a DeviceState,
 * whose Hooks receive errors that no scope caught. A pass must end before its encoder finishes,
 * and a buffer must be unmapped before submitted work uses it.
 */
#include "kvq_platform/gpu.hpp"

#include <dlfcn.h>
#include <link.h>
#include <webgpu/wgpu.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvq_base/log.hpp"

namespace kvq_platform::gpu {

KVQ_LOG_TARGET("kvq_platform::gpu");

namespace detail {
// Overloads add_ref and release on the implementation type, so code that is generic over the
// handle type reaches the right wgpu call by overload resolution. For (WGPUBufferImpl, Buffer) the
// pasted names are wgpuBufferAddRef and wgpuBufferRelease. A new kind of handle needs its own line
// in the list below.
#define KVQ_GPU_REFS_IMPL(Impl, Name)                     \
  void add_ref(Impl* object) { wgpu##Name##AddRef(object); } \
  void release(Impl* object) { wgpu##Name##Release(object); }
KVQ_GPU_REFS_IMPL(WGPUInstanceImpl, Instance)
KVQ_GPU_REFS_IMPL(WGPUAdapterImpl, Adapter)
KVQ_GPU_REFS_IMPL(WGPUDeviceImpl, Device)
KVQ_GPU_REFS_IMPL(WGPUQueueImpl, Queue)
KVQ_GPU_REFS_IMPL(WGPUBufferImpl, Buffer)
KVQ_GPU_REFS_IMPL(WGPUTextureImpl, Texture)
KVQ_GPU_REFS_IMPL(WGPUTextureViewImpl, TextureView)
KVQ_GPU_REFS_IMPL(WGPUSamplerImpl, Sampler)
KVQ_GPU_REFS_IMPL(WGPUShaderModuleImpl, ShaderModule)
KVQ_GPU_REFS_IMPL(WGPUBindGroupLayoutImpl, BindGroupLayout)
KVQ_GPU_REFS_IMPL(WGPUBindGroupImpl, BindGroup)
KVQ_GPU_REFS_IMPL(WGPUPipelineLayoutImpl, PipelineLayout)
KVQ_GPU_REFS_IMPL(WGPURenderPipelineImpl, RenderPipeline)
KVQ_GPU_REFS_IMPL(WGPUComputePipelineImpl, ComputePipeline)
KVQ_GPU_REFS_IMPL(WGPUCommandEncoderImpl, CommandEncoder)
KVQ_GPU_REFS_IMPL(WGPUCommandBufferImpl, CommandBuffer)
KVQ_GPU_REFS_IMPL(WGPURenderPassEncoderImpl, RenderPassEncoder)
KVQ_GPU_REFS_IMPL(WGPUComputePassEncoderImpl, ComputePassEncoder)
KVQ_GPU_REFS_IMPL(WGPUSurfaceImpl, Surface)
KVQ_GPU_REFS_IMPL(WGPUQuerySetImpl, QuerySet)
#undef KVQ_GPU_REFS_IMPL

// The hooks of one device. The layer may report into them from any thread
// and at any time until it lets the device go, so they are never freed: the
// registry only grows (one entry per device made).
struct Hooks {
  // Guards the two hooks, which one thread may replace while another reports. The counter is
  // atomic and is raised without this lock.
  std::mutex mutex;
  ErrorHook error;
  LostHook lost;
  // Raised by report_uncaptured before it looks for a hook, so an error counts whether or not
  // somebody listens. A lost device does not raise it.
  std::atomic<std::uint64_t> errors{0};
};

// The state that a Device shares with the buffers and encoders it makes, since those must poll the
// device and the instance themselves. Members are destroyed in reverse order of declaration: the
// queue goes first, then the device, then the instance. Keep that order when adding a handle.
struct DeviceState {
  Handle<WGPUInstanceImpl> instance;
  Handle<WGPUDeviceImpl> device;
  Handle<WGPUQueueImpl> queue;
  // Borrowed from the registry in new_hooks, which outlives this state, so nothing here frees it.
  Hooks* hooks = nullptr;
};

}  // namespace detail

namespace {

using detail::DeviceState;
using detail::Hooks;
using Clock = std::chrono::steady_clock;

// Hands out a new record whose address stays fixed. A deque suits this because emplace_back leaves
// references to its existing elements valid, and because Hooks, holding a mutex and an atomic, can
// be neither moved nor copied as a growing vector would need. The registry is allocated with new
// and not destroyed at exit, so a callback that comes during shutdown still finds its record.
Hooks& new_hooks() {
  static std::mutex mutex;
  static auto* registry = new std::deque<Hooks>();  // reachable for the whole run
  std::lock_guard lock(mutex);
  return registry->emplace_back();
}

// Copies the layer's text, because a view passed to a callback is valid only until that callback
// returns. Null data gives an empty string, the WGPU_STRLEN marker means the text ends at its
// terminator, and otherwise exactly length bytes are taken, with no terminator needed.
std::string text_of(WGPUStringView view) {
  if (view.data == nullptr) return {};
  if (view.length == WGPU_STRLEN) return std::string(view.data);
  return std::string(view.data, view.length);
}

// Borrows the text without copying it: the string behind the view must live until the wgpu call
// that reads it has returned. The length is passed along, so no terminator is needed.
WGPUStringView view_of(std::string_view text) { return WGPUStringView{text.data(), text.size()}; }

// Types other than validation and out of memory fall to Internal, and so would
// WGPUErrorType_NoError. A caller that may see NoError has to test for it first, as the callback
// in run_scoped does.
GpuError error_of(WGPUErrorType type, WGPUStringView message) {
  GpuError::Kind kind = GpuError::Kind::Internal;
  if (type == WGPUErrorType_Validation) kind = GpuError::Kind::Validation;
  if (type == WGPUErrorType_OutOfMemory) kind = GpuError::Kind::OutOfMemory;
  return GpuError{kind, text_of(message)};
}

// A callback's record outlives a wait that timed out: the callback may still
// run in a later poll, and it holds its own reference.
template <class R>
void* hold(const std::shared_ptr<R>& record) {
  // Puts a second owner of the record on the heap, since the C callback can carry just a raw
  // pointer. Pair it with one take in the callback: without it the record would stay allocated,
  // and a second take would delete the same owner twice.
  return new std::shared_ptr<R>(record);
}
// The other half of hold: it moves the reference out, deletes the heap cell and returns the
// reference, so the record lives at least until the callback is through with it. R must be the
// type given to hold, because the void pointer is cast back unchecked.
template <class R>
std::shared_ptr<R> take(void* user) {
  auto* held = static_cast<std::shared_ptr<R>*>(user);
  auto record = std::move(*held);
  delete held;
  return record;
}

// For calls refused by the wrapper itself before they reach the layer, as opposed to errors the
// layer reports.
GpuError misuse(std::string text) { return GpuError{GpuError::Kind::Misuse, std::move(text)}; }

// The common end of errors that no scope returned: on_uncaptured comes here, and so does
// CommandEncoder::finish for a failed encoding. The error is counted first, then given to the
// hook, or logged when no hook is set.
void report_uncaptured(Hooks& hooks, const GpuError& error) {
  hooks.errors.fetch_add(1);
  ErrorHook hook;
  {
    // The hook is copied under the lock and called after the lock is released. Called while
    // locked, a hook that installs another hook through set_uncaptured_error_hook would block on
    // the mutex its own thread holds.
    std::lock_guard lock(hooks.mutex);
    hook = hooks.error;
  }
  if (hook) {
    hook(error);
  } else {
    KVQ_ERROR("uncaptured GPU error", field("error", error.text));
  }
}

void on_uncaptured(WGPUDevice const*, WGPUErrorType type, WGPUStringView message, void* userdata1, void*) {
  report_uncaptured(*static_cast<Hooks*>(userdata1), error_of(type, message));
}

void on_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1, void*) {
  // Dropping the device or the instance is not a loss.
  if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled) return;
  // The same copy-then-call order as in report_uncaptured, so a hook may replace itself. The error
  // is built from a copy of the text and stays valid for as long as the hook runs.
  auto& hooks = *static_cast<Hooks*>(userdata1);
  const GpuError error{GpuError::Kind::Lost, text_of(message)};
  LostHook hook;
  {
    std::lock_guard lock(hooks.mutex);
    hook = hooks.lost;
  }
  if (hook) {
    hook(error);
  } else {
    KVQ_ERROR("GPU device lost", field("reason", static_cast<std::uint32_t>(reason)), field("error", error.text));
  }
}

// Errors keep their level and whatever else arrives becomes a warning. Instance::create sets the
// layer's level to Warn, so the chattier levels are filtered before they get here.
void on_layer_log(WGPULogLevel level, WGPUStringView message, void*) {
  const std::string text = text_of(message);
  if (level == WGPULogLevel_Error) {
    KVQ_ERROR("GPU layer", field("message", text));
  } else {
    KVQ_WARN("GPU layer", field("message", text));
  }
}

// Polls the instance (and the device, when there is one) until `done` says
// so or the deadline passes. Callbacks are registered in AllowProcessEvents
// mode, so they run inside these polls on this thread.
template <class Done>
Result<void> wait_until(WGPUInstance instance, WGPUDevice device, std::chrono::milliseconds timeout,
                        std::string_view what, Done done) {
  // The deadline uses the steady clock, so a change of the wall clock neither shortens nor
  // stretches a wait.
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    // The false argument makes this poll return at once instead of blocking until the queue is
    // idle; a blocking poll would ignore the deadline. The device is null while an adapter or a
    // device is being requested, and then the instance's events do the work.
    if (device != nullptr) wgpuDevicePoll(device, false, nullptr);
    if (instance != nullptr) wgpuInstanceProcessEvents(instance);
    // Looked at again between polling and the deadline, so a callback that ran in the last poll
    // counts as success. With a timeout of 0 the loop therefore still polls once before it gives
    // up.
    if (done()) break;
    if (Clock::now() >= deadline) {
      return std::unexpected(GpuError{GpuError::Kind::Timeout, fmt::format("GPU wait timed out: {}", what)});
    }
    // A short pause keeps the wait from occupying a core, at the price of noticing a result up to
    // about 50 microseconds late, or later if the scheduler is slow to wake the thread.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return {};
}

// OpenGL and OpenGL ES are folded into one value, so a caller cannot tell them apart from the
// result.
Backend backend_of(WGPUBackendType type) {
  switch (type) {
    case WGPUBackendType_Vulkan: return Backend::Vulkan;
    case WGPUBackendType_OpenGL:
    case WGPUBackendType_OpenGLES: return Backend::Gl;
    case WGPUBackendType_Metal: return Backend::Metal;
    case WGPUBackendType_D3D12: return Backend::Dx12;
    case WGPUBackendType_WebGPU: return Backend::BrowserWebGpu;
    default: return Backend::Other;
  }
}

AdapterType adapter_type_of(WGPUAdapterType type) {
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: return AdapterType::Discrete;
    case WGPUAdapterType_IntegratedGPU: return AdapterType::Integrated;
    case WGPUAdapterType_CPU: return AdapterType::Cpu;
    default: return AdapterType::Other;
  }
}

WGPUBlendFactor blend_factor_of(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return WGPUBlendFactor_Zero;
    case BlendFactor::One: return WGPUBlendFactor_One;
    case BlendFactor::SrcAlpha: return WGPUBlendFactor_SrcAlpha;
    case BlendFactor::OneMinusSrcAlpha: return WGPUBlendFactor_OneMinusSrcAlpha;
    case BlendFactor::Dst: return WGPUBlendFactor_Dst;
  }
  // Reached just for a value outside the enumerators, since the switch covers the known ones and
  // returns. Leaving out a default label lets the compiler warn when an enumerator is added
  // without a case.
  return WGPUBlendFactor_One;
}

// An operation other than Max becomes Add. WebGPU wants both factors to be One for Max, and the
// factors are passed on as given, so the caller has to supply them that way.
WGPUBlendComponent blend_component_of(const BlendComponent& c) {
  return WGPUBlendComponent{c.op == BlendOperation::Max ? WGPUBlendOperation_Max : WGPUBlendOperation_Add,
                            blend_factor_of(c.src), blend_factor_of(c.dst)};
}

// Other has no counterpart in the layer and becomes Undefined, which WebGPU treats as no format
// given. It should not be used to create a texture.
WGPUTextureFormat format_of(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return WGPUTextureFormat_RGBA8Unorm;
    case TextureFormat::Bgra8Unorm: return WGPUTextureFormat_BGRA8Unorm;
    case TextureFormat::Rgba8UnormSrgb: return WGPUTextureFormat_RGBA8UnormSrgb;
    case TextureFormat::Rgba16Float: return WGPUTextureFormat_RGBA16Float;
    case TextureFormat::Depth32Float: return WGPUTextureFormat_Depth32Float;
    case TextureFormat::R32Float: return WGPUTextureFormat_R32Float;
    case TextureFormat::Bc7RgbaUnorm: return WGPUTextureFormat_BC7RGBAUnorm;
    case TextureFormat::Bgra8UnormSrgb: return WGPUTextureFormat_BGRA8UnormSrgb;
    case TextureFormat::Rg16Float: return WGPUTextureFormat_RG16Float;
    case TextureFormat::R8Unorm: return WGPUTextureFormat_R8Unorm;
    case TextureFormat::Rgba32Float: return WGPUTextureFormat_RGBA32Float;
    case TextureFormat::R16Float: return WGPUTextureFormat_R16Float;
    case TextureFormat::Rg8Unorm: return WGPUTextureFormat_RG8Unorm;
    case TextureFormat::R32Uint: return WGPUTextureFormat_R32Uint;
    case TextureFormat::Other: break;
  }
  return WGPUTextureFormat_Undefined;
}

// Used for the formats a surface offers. A format missing from this table becomes Other, and
// format_of turns Other into Undefined, so a caller must skip such entries when choosing a surface
// format.
TextureFormat format_from(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8Unorm: return TextureFormat::Rgba8Unorm;
    case WGPUTextureFormat_BGRA8Unorm: return TextureFormat::Bgra8Unorm;
    case WGPUTextureFormat_RGBA8UnormSrgb: return TextureFormat::Rgba8UnormSrgb;
    case WGPUTextureFormat_BGRA8UnormSrgb: return TextureFormat::Bgra8UnormSrgb;
    case WGPUTextureFormat_RGBA16Float: return TextureFormat::Rgba16Float;
    case WGPUTextureFormat_Depth32Float: return TextureFormat::Depth32Float;
    case WGPUTextureFormat_R32Float: return TextureFormat::R32Float;
    case WGPUTextureFormat_RGBA32Float: return TextureFormat::Rgba32Float;
    case WGPUTextureFormat_R16Float: return TextureFormat::R16Float;
    case WGPUTextureFormat_RG8Unorm: return TextureFormat::Rg8Unorm;
    case WGPUTextureFormat_R32Uint: return TextureFormat::R32Uint;
    case WGPUTextureFormat_BC7RGBAUnorm: return TextureFormat::Bc7RgbaUnorm;
    default: return TextureFormat::Other;
  }
}

// Features specific to wgpu live in a separate C enum, WGPUNativeFeature, but the request list and
// the queries take WGPUFeatureName, hence the casts. Standard features need none.
WGPUFeatureName feature_of(Feature feature) {
  switch (feature) {
    case Feature::TextureFormat16BitNorm:
      return static_cast<WGPUFeatureName>(WGPUNativeFeature_TextureFormat16bitNorm);
    case Feature::AdapterSpecificFormatFeatures:
      return static_cast<WGPUFeatureName>(WGPUNativeFeature_TextureAdapterSpecificFormatFeatures);
    case Feature::ClearTexture: return static_cast<WGPUFeatureName>(WGPUNativeFeature_ClearTexture);
    case Feature::TextureCompressionBc: return WGPUFeatureName_TextureCompressionBC;
    case Feature::Float32Filterable: return WGPUFeatureName_Float32Filterable;
    case Feature::TimestampQuery: return WGPUFeatureName_TimestampQuery;
  }
  return WGPUFeatureName_CoreFeaturesAndLimits;
}

// A mode other than Repeat clamps to the edge, which is also the WebGPU default.
WGPUAddressMode address_of(AddressMode mode) {
  return mode == AddressMode::Repeat ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
}
WGPUFilterMode filter_mode_of(FilterMode mode) {
  return mode == FilterMode::Linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
}
WGPUTextureViewDimension view_dimension_of(ViewDimension d) {
  return d == ViewDimension::D2Array ? WGPUTextureViewDimension_2DArray : WGPUTextureViewDimension_2D;
}

WGPUVertexFormat vertex_format_of(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32: return WGPUVertexFormat_Float32;
    case VertexFormat::Float32x2: return WGPUVertexFormat_Float32x2;
    case VertexFormat::Float32x3: return WGPUVertexFormat_Float32x3;
    case VertexFormat::Float32x4: return WGPUVertexFormat_Float32x4;
  }
  return WGPUVertexFormat_Float32x4;
}

WGPUErrorFilter filter_of(ErrorFilter filter) {
  switch (filter) {
    case ErrorFilter::Validation: return WGPUErrorFilter_Validation;
    case ErrorFilter::OutOfMemory: return WGPUErrorFilter_OutOfMemory;
    case ErrorFilter::Internal: return WGPUErrorFilter_Internal;
  }
  return WGPUErrorFilter_Validation;
}

// The verdict of one error scope. Its callback may still run after a wait
// that timed out, so a record whose callback is outstanding is never reused
// or freed: each thread keeps one record for its scopes (no allocation per
// scope), and a record left outstanding is kept for good.
struct Verdict {
  // True from just before the pop until the callback has finished with the record. While it is
  // true, the layer still holds a raw pointer to the record.
  std::atomic<bool> outstanding{false};
  // Set by the callback and polled by wait_until. It tells that a verdict has arrived, not that it
  // is a good one: that is for the error field to say.
  bool done = false;
  std::optional<GpuError> error;
};

// Keeps alive the records whose callbacks had not come when their thread moved on or ended. Access
// goes through outstanding_mutex, because different threads add to the one list.
std::vector<std::unique_ptr<Verdict>>& outstanding_verdicts() {
  static std::vector<std::unique_ptr<Verdict>> kept;
  return kept;
}
std::mutex& outstanding_mutex() {
  static std::mutex m;
  return m;
}

// One thread's reusable record. take hands it out reset, and replaces it when the layer may still
// write to it; the destructor applies the same rule when the thread exits.
struct ThreadVerdict {
  std::unique_ptr<Verdict> record = std::make_unique<Verdict>();
  // A fresh record when the callback of the last one never came.
  Verdict& take() {
    // The acquire load pairs with the release store at the end of the callback in run_scoped: once
    // false is read here, the callback's writes are visible and it no longer touches the record,
    // so resetting it below cannot race with them. If true is read, the record moves to the kept
    // list, the pointer becomes null and the next line allocates a new one.
    if (record->outstanding.load(std::memory_order_acquire)) keep(std::move(record));
    if (!record) record = std::make_unique<Verdict>();
    record->done = false;
    record->error.reset();
    return *record;
  }
  static void keep(std::unique_ptr<Verdict> v) {
    std::lock_guard lock(outstanding_mutex());
    outstanding_verdicts().push_back(std::move(v));
  }
  ~ThreadVerdict() {
    // The record would be freed together with the thread's storage; if its callback is still due,
    // moving it to the kept list keeps the callback's pointer valid.
    if (record && record->outstanding.load(std::memory_order_acquire)) keep(std::move(record));
  }
};

// Pushes a scope, runs fn, pops it and waits for its verdict.
Result<void> run_scoped(const DeviceState& state, ErrorFilter filter, const std::function<void()>& fn,
                        std::chrono::milliseconds timeout) {
  // Pushes and pops must balance, because scopes form a stack: a scope left on it would swallow
  // later errors meant for an outer scope or for the uncaptured hook. That is why the catch block
  // below also pops.
  wgpuDevicePushErrorScope(state.device.raw(), filter_of(filter));
  thread_local ThreadVerdict thread_verdict;
  Verdict* verdict_p = nullptr;  // taken at the pop: `fn` may run scopes of its own
  const auto pop = [&] {
    // A nested run_scoped inside fn uses the same thread record, but it has popped, waited and
    // copied its error out before fn returns. Taking the record here instead of before fn keeps
    // that inner verdict from being mixed up with this one.
    verdict_p = &thread_verdict.take();
    Verdict& verdict = *verdict_p;
    WGPUPopErrorScopeCallbackInfo info = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* user,
                       void*) {
      auto& v = *static_cast<Verdict*>(user);
      // A failed status means the pop itself did not work, so it is reported as Internal whatever
      // type came with it. NoError leaves the optional empty, which the caller reads as success.
      if (status != WGPUPopErrorScopeStatus_Success) {
        v.error = GpuError{GpuError::Kind::Internal, "error scope: " + text_of(message)};
      } else if (type != WGPUErrorType_NoError) {
        v.error = error_of(type, message);
      }
      v.done = true;
      // Stored last: from here on take may reset the record for another scope, so the callback
      // must not touch it afterwards.
      v.outstanding.store(false, std::memory_order_release);
    };
    info.userdata1 = &verdict;
    // Marked before the pop, because the callback clears the flag. Marked afterwards, a callback
    // that had already run would leave the record looking outstanding for good.
    verdict.outstanding.store(true, std::memory_order_release);
    wgpuDevicePopErrorScope(state.device.raw(), info);
    return wait_until(state.instance.raw(), state.device.raw(), timeout, "error scope", [&] { return verdict.done; });
  };
  try {
    fn();
  } catch (...) {
    (void)pop();
    // The scope is popped so that the stack stays balanced, its verdict is dropped, and the
    // exception from fn goes on to the caller.
    throw;
  }
  // A timeout is returned as its own error, since the verdict is not known then. The record stays
  // marked as outstanding, and the next scope on this thread replaces it.
  if (auto waited = pop(); !waited) return waited;
  if (verdict_p->error) return std::unexpected(*verdict_p->error);
  return {};
}

}  // namespace

// ---- back ends ----

std::optional<BackendSet> backend_override(const env::Environment& env) {
  const auto value = env.get(kBackendVariable);
  if (!value) return std::nullopt;
  BackendSet set = 0;
  bool known = false;
  std::string_view rest = *value;
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma find returns npos, and substr(0, npos) takes the rest, so the last
    // item needs no special case. The loop ends after that item.
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
    std::string lower(item);
    // The cast to unsigned char matters: tolower and isspace are undefined for negative values,
    // which a plain char may hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    BackendSet bit = 0;
    if (lower == "vulkan") bit = kVulkan;
    if (lower == "gl") bit = kGl;
    if (lower == "dx12") bit = kDx12;
    if (lower == "metal") bit = kMetal;
    if (lower == "webgpu") bit = kBrowserWebGpu;
    if (bit != 0) {
      set |= bit;
      known = true;
    } else if (!item.empty()) {
      // A misspelt name is logged and skipped while the other names still count: "vulcan,gl"
      // selects kGl alone.
      KVQ_WARN("unknown GPU back end skipped", field("variable", kBackendVariable), field("name", std::string(item)));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!known) return std::nullopt;
  return set;
}

std::string_view backend_name(Backend backend) noexcept {
  switch (backend) {
    case Backend::Vulkan: return "Vulkan";
    case Backend::Gl: return "Gl";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
    case Backend::Other: break;
  }
  return "Other";
}

std::string layer_version() {
  const std::uint32_t v = wgpuGetVersion();
  // The layer packs its version into one 32-bit number, one byte per part, highest first:
  // 0x01020304 prints as 1.2.3.4.
  return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// ---- instance and adapter ----

Instance Instance::create(const InstanceOptions& options) {
  static std::once_flag log_once;
  // The log callback belongs to the whole process and not to an instance, so it is installed once
  // however many instances are made, and before the first of them so that its messages are caught
  // too.
  std::call_once(log_once, [] {
    wgpuSetLogCallback(on_layer_log, nullptr);
    wgpuSetLogLevel(WGPULogLevel_Warn);
  });
  WGPUInstanceExtras extras{};
  // The type tag tells the layer which structure hangs on the chain; without it the back ends and
  // the shader compiler choice would not be recognised. Both extras and the path it points to must
  // live until wgpuCreateInstance returns, as they do here.
  extras.chain.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras);
  extras.backends = options.backends;
  extras.flags = WGPUInstanceFlag_Default;
  // Supplying a path is what chooses DXC over FXC; there is no separate switch for it.
  extras.dx12ShaderCompiler = options.dxc_path ? WGPUDx12Compiler_Dxc : WGPUDx12Compiler_Fxc;
  if (options.dxc_path) extras.dxcPath = view_of(*options.dxc_path);
  WGPUInstanceDescriptor desc = WGPU_INSTANCE_DESCRIPTOR_INIT;
  desc.nextInChain = &extras.chain;
  return Instance(Handle<WGPUInstanceImpl>(wgpuCreateInstance(&desc)));
}

// Runs callbacks that are due and returns. Callers that start asynchronous work without waiting
// must call this or Device::poll regularly, since callbacks in AllowProcessEvents mode run inside
// such polls.
void Instance::process_events() const { wgpuInstanceProcessEvents(handle_.raw()); }

std::vector<Adapter> Instance::enumerate_adapters(BackendSet backends) const {
  WGPUInstanceEnumerateAdapterOptions options{};
  options.backends = backends;
  // The first call, with a null array, asks for the count and the second fills the array. The two
  // answers can differ, so the loop below stops at the smaller one: with room for 3 and 2 filled
  // in, it makes 2 adapters.
  const std::size_t count = wgpuInstanceEnumerateAdapters(handle_.raw(), &options, nullptr);
  std::vector<WGPUAdapter> raw(count, nullptr);
  const std::size_t filled = count == 0 ? 0 : wgpuInstanceEnumerateAdapters(handle_.raw(), &options, raw.data());
  std::vector<Adapter> out;
  for (std::size_t i = 0; i < std::min(count, filled); ++i) {
    // The adapter keeps the instance as well, because request_device later has to pump the
    // instance's events to get its answer.
    out.emplace_back(Handle<WGPUAdapterImpl>(raw[i]), handle_);
  }
  return out;
}

// Asks for one adapter and waits for the answer. A timeout comes back as Timeout, while an answer
// without an adapter becomes Unavailable with the layer's message, or with a fixed text if that
// message is empty. Preferences other than the two named ones are passed as Undefined, leaving the
// choice to the layer.
Result<Adapter> Instance::request_adapter(PowerPreference power, std::chrono::milliseconds timeout) const {
  WGPURequestAdapterOptions options = WGPU_REQUEST_ADAPTER_OPTIONS_INIT;
  options.powerPreference = power == PowerPreference::HighPerformance ? WGPUPowerPreference_HighPerformance
                            : power == PowerPreference::LowPower      ? WGPUPowerPreference_LowPower
                                                                      : WGPUPowerPreference_Undefined;
  options.forceFallbackAdapter = false;
  struct Reply {
    bool done = false;
    WGPUAdapter adapter = nullptr;
    std::string message;
  };
  // The record is shared between this function and the callback and does not live on the stack:
  // after a timeout this function returns, and a callback that runs later must still have memory
  // to write to.
  const auto reply_p = std::make_shared<Reply>();
  auto& reply = *reply_p;
  WGPURequestAdapterCallbackInfo info = WGPU_REQUEST_ADAPTER_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* user,
                     void*) {
    const auto held = take<Reply>(user);
    auto& r = *held;
    if (status == WGPURequestAdapterStatus_Success) {
      r.adapter = adapter;
    } else if (adapter != nullptr) {
      // An adapter that comes with a failed status is released here, since the record is left
      // without one and nobody else would do it.
      wgpuAdapterRelease(adapter);
    }
    r.message = text_of(message);
    r.done = true;
  };
  info.userdata1 = hold(reply_p);
  wgpuInstanceRequestAdapter(handle_.raw(), &options, info);
  if (auto waited = wait_until(handle_.raw(), nullptr, timeout, "adapter", [&] { return reply.done; }); !waited) {
    return std::unexpected(waited.error());
  }
  if (reply.adapter == nullptr) {
    return std::unexpected(GpuError{GpuError::Kind::Unavailable,
                                    reply.message.empty() ? "no suitable GPU adapter" : reply.message});
  }
  return Adapter(Handle<WGPUAdapterImpl>(reply.adapter), handle_);
}

// Like request_adapter, but restricted to adapters that can present to the given surface, so the
// surface has to exist first. The preference is fixed to high performance, and the layer's message
// is not kept.
Result<Adapter> Instance::request_adapter_for(const Surface& surface, std::chrono::milliseconds timeout) const {
  WGPURequestAdapterOptions options = WGPU_REQUEST_ADAPTER_OPTIONS_INIT;
  options.powerPreference = WGPUPowerPreference_HighPerformance;
  options.compatibleSurface = surface.raw();
  struct Reply {
    bool done = false;
    WGPUAdapter adapter = nullptr;
  };
  const auto reply_p = std::make_shared<Reply>();
  WGPURequestAdapterCallbackInfo info = WGPU_REQUEST_ADAPTER_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* user, void*) {
    const auto r = take<Reply>(user);
    if (status == WGPURequestAdapterStatus_Success) {
      r->adapter = adapter;
    } else if (adapter != nullptr) {
      wgpuAdapterRelease(adapter);
    }
    r->done = true;
  };
  info.userdata1 = hold(reply_p);
  wgpuInstanceRequestAdapter(handle_.raw(), &options, info);
  if (auto waited = wait_until(handle_.raw(), nullptr, timeout, "adapter", [&] { return reply_p->done; }); !waited) {
    return std::unexpected(waited.error());
  }
  if (reply_p->adapter == nullptr) {
    return std::unexpected(GpuError{GpuError::Kind::Unavailable, "no suitable GPU adapter"});
  }
  return Adapter(Handle<WGPUAdapterImpl>(reply_p->adapter), handle_);
}

// ---- surfaces ----

namespace {

PresentMode present_mode_from(WGPUPresentMode mode) {
  switch (mode) {
    case WGPUPresentMode_Fifo: return PresentMode::Fifo;
    case WGPUPresentMode_FifoRelaxed: return PresentMode::FifoRelaxed;
    case WGPUPresentMode_Immediate: return PresentMode::Immediate;
    case WGPUPresentMode_Mailbox: return PresentMode::Mailbox;
    default: return PresentMode::Other;
  }
}

WGPUPresentMode present_mode_of(PresentMode mode) {
  switch (mode) {
    case PresentMode::FifoRelaxed: return WGPUPresentMode_FifoRelaxed;
    case PresentMode::Immediate: return WGPUPresentMode_Immediate;
    case PresentMode::Mailbox: return WGPUPresentMode_Mailbox;
    // Other and Fifo itself end here. Fifo is the fallback because WebGPU requires surfaces to
    // support it.
    default: return WGPUPresentMode_Fifo;
  }
}

AlphaMode alpha_mode_from(WGPUCompositeAlphaMode mode) {
  switch (mode) {
    case WGPUCompositeAlphaMode_Opaque: return AlphaMode::Opaque;
    case WGPUCompositeAlphaMode_Premultiplied: return AlphaMode::Premultiplied;
    case WGPUCompositeAlphaMode_Unpremultiplied: return AlphaMode::Unpremultiplied;
    case WGPUCompositeAlphaMode_Inherit: return AlphaMode::Inherit;
    // Modes missing from the list become Auto, which alpha_mode_of turns back into the layer's own
    // automatic choice.
    default: return AlphaMode::Auto;
  }
}

WGPUCompositeAlphaMode alpha_mode_of(AlphaMode mode) {
  switch (mode) {
    case AlphaMode::Opaque: return WGPUCompositeAlphaMode_Opaque;
    case AlphaMode::Premultiplied: return WGPUCompositeAlphaMode_Premultiplied;
    case AlphaMode::Unpremultiplied: return WGPUCompositeAlphaMode_Unpremultiplied;
    case AlphaMode::Inherit: return WGPUCompositeAlphaMode_Inherit;
    case AlphaMode::Auto: break;
  }
  return WGPUCompositeAlphaMode_Auto;
}

}  // namespace

// Makes a surface from native window handles; a kind other than Xlib is taken as Wayland. The
// display and the window or surface are borrowed, so they must stay valid for as long as the
// surface is used.
Result<Surface> Surface::create(const Instance& instance, const WindowHandle& window) {
  // Both sources are declared out here because the descriptor points into one of them until the
  // surface is made. Declared inside the branches, they would be gone by then.
  WGPUSurfaceSourceXlibWindow xlib = WGPU_SURFACE_SOURCE_XLIB_WINDOW_INIT;
  WGPUSurfaceSourceWaylandSurface wayland = WGPU_SURFACE_SOURCE_WAYLAND_SURFACE_INIT;
  WGPUSurfaceDescriptor desc = WGPU_SURFACE_DESCRIPTOR_INIT;
  if (window.kind == WindowHandle::Kind::Xlib) {
    xlib.display = window.display;
    xlib.window = window.window;
    desc.nextInChain = &xlib.chain;
  } else {
    wayland.display = window.display;
    wayland.surface = window.surface;
    desc.nextInChain = &wayland.chain;
  }
  // Caught here, before the layer sees a null display, and reported as misuse.
  if (window.display == nullptr) return std::unexpected(misuse("a window without a display"));
  Surface surface;
  surface.handle_ = Handle<WGPUSurfaceImpl>(wgpuInstanceCreateSurface(instance.raw(), &desc));
  if (!surface.handle_) return std::unexpected(GpuError{GpuError::Kind::Unavailable, "the layer made no surface"});
  return surface;
}

// Lists what the surface supports on this adapter, in the layer's order; WebGPU puts the preferred
// format first. If the query fails the lists stay empty, so check before taking a first element.
SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities out;
  WGPUSurfaceCapabilities raw = WGPU_SURFACE_CAPABILITIES_INIT;
  if (wgpuSurfaceGetCapabilities(handle_.raw(), adapter.raw(), &raw) != WGPUStatus_Success) return out;
  for (std::size_t i = 0; i < raw.formatCount; ++i) out.formats.push_back(format_from(raw.formats[i]));
  for (std::size_t i = 0; i < raw.presentModeCount; ++i) out.present_modes.push_back(present_mode_from(raw.presentModes[i]));
  for (std::size_t i = 0; i < raw.alphaModeCount; ++i) out.alpha_modes.push_back(alpha_mode_from(raw.alphaModes[i]));
  // The arrays belong to the layer. They are freed after the last of them has been copied, and not
  // on the early return above, where the query filled nothing in.
  wgpuSurfaceCapabilitiesFreeMembers(raw);
  return out;
}

// Sets size, format and modes for the textures that current_texture will give out. It must run
// before the first of them is taken, and again when the window's size changes or the surface is
// reported as outdated. It returns nothing: errors go to an open error scope or to the device's
// uncaptured hook.
void Surface::configure(const Device& device, const SurfaceConfig& config) const {
  WGPUSurfaceConfiguration raw = WGPU_SURFACE_CONFIGURATION_INIT;
  raw.device = device.raw();
  raw.format = format_of(config.format);
  raw.usage = static_cast<WGPUTextureUsage>(config.usage);
  raw.width = config.width;
  raw.height = config.height;
  raw.presentMode = present_mode_of(config.present_mode);
  raw.alphaMode = alpha_mode_of(config.alpha_mode);
  WGPUSurfaceConfigurationExtras extras{};
  extras.chain.sType = static_cast<WGPUSType>(WGPUSType_SurfaceConfigurationExtras);
  // The wish for how many frames may be queued is a wgpu extension and travels on the chain, as
  // the standard configuration has no field for it.
  extras.desiredMaximumFrameLatency = config.max_frame_latency;
  raw.nextInChain = &extras.chain;
  wgpuSurfaceConfigure(handle_.raw(), &raw);
}

// Takes the next texture to draw on. Pass the configuration last given to configure: the size,
// format and usage in the result are copied from it and not asked of the layer, and views are made
// from them. Look at the status before drawing, because the texture stays empty when the layer
// gives none.
SurfaceTexture Surface::current_texture(const SurfaceConfig& config) const {
  WGPUSurfaceTexture raw = WGPU_SURFACE_TEXTURE_INIT;
  wgpuSurfaceGetCurrentTexture(handle_.raw(), &raw);
  SurfaceTexture out;
  switch (raw.status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: out.status = SurfaceStatus::Success; break;
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: out.status = SurfaceStatus::Suboptimal; break;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout: out.status = SurfaceStatus::Timeout; break;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated: out.status = SurfaceStatus::Outdated; break;
    case WGPUSurfaceGetCurrentTextureStatus_Lost: out.status = SurfaceStatus::Lost; break;
    case WGPUSurfaceGetCurrentTextureStatus_Error: out.status = SurfaceStatus::Validation; break;
    default: out.status = SurfaceStatus::Other; break;
  }
  // Decided by the pointer and not by the status, so a suboptimal result still carries its usable
  // texture.
  if (raw.texture != nullptr) {
    out.texture.handle_ = Handle<WGPUTextureImpl>(raw.texture);
    out.texture.desc_.label = "surface";
    out.texture.desc_.width = config.width;
    out.texture.desc_.height = config.height;
    out.texture.desc_.format = config.format;
    out.texture.desc_.usage = config.usage;
  }
  return out;
}

// Shows the texture last taken with current_texture. The commands that draw into it have to be
// submitted before this call.
void Surface::present() const { wgpuSurfacePresent(handle_.raw()); }

// Gives a default record when the layer has no answer. The name comes from the layer's device
// field and the driver text from its description field.
AdapterInfo Adapter::info() const {
  WGPUAdapterInfo raw = WGPU_ADAPTER_INFO_INIT;
  AdapterInfo out;
  if (wgpuAdapterGetInfo(handle_.raw(), &raw) != WGPUStatus_Success) return out;
  out.vendor_id = raw.vendorID;
  out.device_id = raw.deviceID;
  out.type = adapter_type_of(raw.adapterType);
  out.backend = backend_of(raw.backendType);
  out.name = text_of(raw.device);
  out.driver = text_of(raw.description);
  out.vendor = text_of(raw.vendor);
  // The strings belong to the layer; text_of has copied them above, so the result stays valid
  // after this.
  wgpuAdapterInfoFreeMembers(raw);
  return out;
}

// A shorthand for a request that sets just a label and leaves features and limits at the defaults
// of DeviceRequest.
Result<Device> Adapter::request_device(std::string_view label, std::chrono::milliseconds timeout) const {
  DeviceRequest request;
  request.label = std::string(label);
  return request_device(request, timeout);
}

// Tells whether the adapter could grant a feature. A device has it only if it was also named in
// the DeviceRequest; for that ask Device::has_feature.
bool Adapter::has_feature(Feature feature) const {
  return handle_ && wgpuAdapterHasFeature(handle_.raw(), feature_of(feature)) != 0;
}

AdapterLimits Adapter::limits() const {
  WGPULimits raw = WGPU_LIMITS_INIT;
  if (!handle_ || wgpuAdapterGetLimits(handle_.raw(), &raw) != WGPUStatus_Success) return {};
  // These are the two limits a DeviceRequest can raise. Compare a planned request with them, since
  // asking for more than the adapter offers makes the device request fail.
  return AdapterLimits{raw.maxStorageTexturesPerShaderStage, raw.maxComputeWorkgroupStorageSize};
}

std::string_view feature_name(Feature feature) noexcept {
  switch (feature) {
    case Feature::TextureFormat16BitNorm: return "TEXTURE_FORMAT_16BIT_NORM";
    case Feature::AdapterSpecificFormatFeatures: return "TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES";
    case Feature::ClearTexture: return "CLEAR_TEXTURE";
    case Feature::TextureCompressionBc: return "TEXTURE_COMPRESSION_BC";
    case Feature::Float32Filterable: return "FLOAT32_FILTERABLE";
    case Feature::TimestampQuery: return "TIMESTAMP_QUERY";
  }
  return "UNKNOWN";
}

// Writes the features as numbers, for logs: the values 4 and 18 give "[0x4, 0x12]". An adapter
// without features gives "[]", while an empty handle gives an empty string.
std::string Adapter::features_text() const {
  if (!handle_) return {};
  WGPUSupportedFeatures raw = WGPU_SUPPORTED_FEATURES_INIT;
  wgpuAdapterGetFeatures(handle_.raw(), &raw);
  std::string out = "[";
  for (std::size_t i = 0; i < raw.featureCount; ++i) {
    out += fmt::format("{}0x{:x}", i == 0 ? "" : ", ", static_cast<std::uint32_t>(raw.features[i]));
  }
  wgpuSupportedFeaturesFreeMembers(raw);
  return out + "]";
}

std::string Adapter::limits_text() const {
  WGPULimits l = WGPU_LIMITS_INIT;
  if (!handle_ || wgpuAdapterGetLimits(handle_.raw(), &l) != WGPUStatus_Success) return {};
  // The doubled braces print as single ones, because fmt reads a lone brace as the start of a
  // field. The arguments below must keep the order of the names in the text, as nothing ties them
  // together but position.
  return fmt::format(
      "{{max_texture_dimension_2d: {}, max_texture_array_layers: {}, max_bind_groups: {}, "
      "max_sampled_textures_per_shader_stage: {}, max_samplers_per_shader_stage: {}, "
      "max_storage_textures_per_shader_stage: {}, max_uniform_buffer_binding_size: {}, "
      "max_storage_buffer_binding_size: {}, max_buffer_size: {}, max_compute_workgroup_storage_size: {}}}",
      l.maxTextureDimension2D, l.maxTextureArrayLayers, l.maxBindGroups, l.maxSampledTexturesPerShaderStage,
      l.maxSamplersPerShaderStage, l.maxStorageTexturesPerShaderStage, l.maxUniformBufferBindingSize,
      l.maxStorageBufferBindingSize, l.maxBufferSize, l.maxComputeWorkgroupStorageSize);
}

// Asks the adapter for a device with the wanted features and limits, waits, and builds the shared
// state from the answer. A missing feature, or a limit above what the adapter offers, ends in
// Unavailable with the layer's message.
Result<Device> Adapter::request_device(const DeviceRequest& request, std::chrono::milliseconds timeout) const {
  // Made before the request, because the descriptor needs its address and errors may be reported
  // from the first moment. The program's own hooks are set later, on the finished device; until
  // then reports go to the log.
  Hooks& hooks = new_hooks();
  std::vector<WGPUFeatureName> features;
  for (const Feature f : request.features) features.push_back(feature_of(f));
  // The WebGPU defaults, with the two limits the request raises.
  WGPULimits limits = WGPU_LIMITS_INIT;
  limits.maxStorageTexturesPerShaderStage = request.max_storage_textures_per_stage;
  limits.maxComputeWorkgroupStorageSize = request.max_workgroup_storage;
  WGPUDeviceDescriptor desc = WGPU_DEVICE_DESCRIPTOR_INIT;
  desc.label = view_of(request.label);
  desc.requiredFeatureCount = features.size();
  desc.requiredFeatures = features.data();
  desc.requiredLimits = &limits;
  // This callback takes no mode, so it can come on whichever thread made the error, where the lost
  // callback waits for a poll. The mutex and the atomic in Hooks are there for that.
  desc.uncapturedErrorCallbackInfo.callback = on_uncaptured;
  desc.uncapturedErrorCallbackInfo.userdata1 = &hooks;
  desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowProcessEvents;
  desc.deviceLostCallbackInfo.callback = on_lost;
  desc.deviceLostCallbackInfo.userdata1 = &hooks;
  struct Reply {
    bool done = false;
    WGPUDevice device = nullptr;
    std::string message;
  };
  const auto reply_p = std::make_shared<Reply>();
  auto& reply = *reply_p;
  WGPURequestDeviceCallbackInfo info = WGPU_REQUEST_DEVICE_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* user, void*) {
    const auto held = take<Reply>(user);
    auto& r = *held;
    if (status == WGPURequestDeviceStatus_Success) {
      r.device = device;
    } else if (device != nullptr) {
      wgpuDeviceRelease(device);
    }
    r.message = text_of(message);
    r.done = true;
  };
  info.userdata1 = hold(reply_p);
  wgpuAdapterRequestDevice(handle_.raw(), &desc, info);
  // No device exists yet, so null is passed for it and the instance alone is polled. This is what
  // the adapter keeps its instance for.
  if (auto waited = wait_until(instance_.raw(), nullptr, timeout, "device", [&] { return reply.done; }); !waited) {
    return std::unexpected(waited.error());
  }
  if (reply.device == nullptr) {
    return std::unexpected(GpuError{GpuError::Kind::Unavailable, "GPU device request failed: " + reply.message});
  }
#if defined(__SANITIZE_ADDRESS__)
  // The program's own runs under the leak checker, as the tests' are.
  pin_vulkan_drivers();
#endif
  auto state = std::make_shared<DeviceState>();
  state->instance = instance_;
  state->device = Handle<WGPUDeviceImpl>(reply.device);
  // The queue is fetched once and kept in the state, so that writes and submits need not ask for
  // it again.
  state->queue = Handle<WGPUQueueImpl>(wgpuDeviceGetQueue(reply.device));
  state->hooks = &hooks;
  Device device;
  device.state_ = std::move(state);
  return device;
}

// ---- device ----

WGPUDeviceImpl* Device::raw() const noexcept { return state_ ? state_->device.raw() : nullptr; }

// Replaces the hook for the device and its copies alike, as they share one Hooks record. An empty
// function brings back logging. The hook can run on another thread than the caller's.
void Device::set_uncaptured_error_hook(ErrorHook hook) const {
  std::lock_guard lock(state_->hooks->mutex);
  state_->hooks->error = std::move(hook);
}

// The hook runs inside a poll and not at the moment of loss, so a program that has stopped polling
// will not hear of it.
void Device::set_lost_hook(LostHook hook) const {
  std::lock_guard lock(state_->hooks->mutex);
  state_->hooks->lost = std::move(hook);
}

// Counts since the device was made and is never reset. Errors returned by scoped calls are not in
// it, except for failed encodings, which CommandEncoder::finish also reports.
std::uint64_t Device::uncaptured_error_count() const { return state_->hooks->errors.load(); }

// Lets a caller catch the errors of its own calls instead of having them go to the hook. One call
// covers one kind of error; to catch several kinds, nest calls with different filters.
Result<void> Device::scoped(ErrorFilter filter, const std::function<void()>& fn,
                            std::chrono::milliseconds timeout) const {
  return run_scoped(*state_, filter, fn, timeout);
}

// Compiles WGSL inside an error scope. WebGPU hands back an object even for source that does not
// compile, so the scope and not the handle tells whether it worked; on an error the module is
// dropped and the message returned.
Result<ShaderModule> Device::create_shader_module(std::string_view label, std::string_view wgsl) const {
  ShaderModule module;
  auto checked = run_scoped(
      *state_, ErrorFilter::Validation,
      [&] {
        WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
        source.code = view_of(wgsl);
        WGPUShaderModuleDescriptor desc = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
        desc.nextInChain = &source.chain;
        desc.label = view_of(label);
        module = ShaderModule(wgpuDeviceCreateShaderModule(state_->device.raw(), &desc));
      },
      std::chrono::seconds(10));
  if (!checked) return std::unexpected(checked.error());
  return module;
}

// Makes the buffer without a scope, so an invalid description is reported to the uncaptured hook
// and not to the caller. The buffer keeps the device's state because its maps have to poll.
Buffer Device::create_buffer(const BufferDesc& desc) const {
  WGPUBufferDescriptor raw = WGPU_BUFFER_DESCRIPTOR_INIT;
  raw.label = view_of(desc.label);
  raw.size = desc.size;
  raw.usage = desc.usage;
  raw.mappedAtCreation = desc.mapped_at_creation;
  Buffer buffer;
  buffer.handle_ = Handle<WGPUBufferImpl>(wgpuDeviceCreateBuffer(state_->device.raw(), &raw));
  buffer.device_ = state_;
  buffer.size_ = desc.size;
  // A buffer mapped at creation is writable over its whole length at once, without a map call and
  // whatever its usage. The record has to say so, or mapped_range_mut and unmap would treat the
  // buffer as unmapped. Unmap it before the GPU uses it.
  if (desc.mapped_at_creation) *buffer.mapping_ = Buffer::Mapping{MapState::Mapped, 0, desc.size, true};
  return buffer;
}

Texture Device::create_texture(const TextureDesc& desc) const {
  WGPUTextureDescriptor raw = WGPU_TEXTURE_DESCRIPTOR_INIT;
  raw.label = view_of(desc.label);
  raw.usage = desc.usage;
  raw.size = WGPUExtent3D{desc.width, desc.height, desc.layers};
  raw.format = format_of(desc.format);
  raw.mipLevelCount = desc.mip_levels;
  raw.sampleCount = desc.sample_count;
  Texture texture;
  texture.handle_ = Handle<WGPUTextureImpl>(wgpuDeviceCreateTexture(state_->device.raw(), &raw));
  // The description stays with the texture, since the view functions take the format, mip count
  // and layer count from it.
  texture.desc_ = desc;
  return texture;
}

// Without a descriptor the layer derives the view from the texture: all mips and layers, with the
// dimension chosen to match.
TextureView Texture::create_view() const { return TextureView(wgpuTextureCreateView(handle_.raw(), nullptr)); }

// The shared end of the view functions below, which differ in the ranges they pass. Take a texture
// with 4 mips and 6 layers: create_layer_view(2) covers mips 0 to 3 of layer 2,
// create_array_view(1, 2) covers mips 1 and 2 of layers 0 to 5, and create_mip_array_view(3, 2, 4)
// covers mip 3 of layers 2 to 5.
TextureView Texture::make_view(ViewDimension dimension, std::uint32_t base_mip, std::uint32_t mip_count,
                               std::uint32_t base_layer, std::uint32_t layer_count) const {
  WGPUTextureViewDescriptor desc = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
  desc.dimension = view_dimension_of(dimension);
  desc.format = format_of(desc_.format);
  desc.baseMipLevel = base_mip;
  desc.mipLevelCount = mip_count;
  desc.baseArrayLayer = base_layer;
  desc.arrayLayerCount = layer_count;
  return TextureView(wgpuTextureCreateView(handle_.raw(), &desc));
}

// Covers the whole texture. A D2 view may hold a single layer, so for a texture with several
// layers choose D2Array here or use create_layer_view.
TextureView Texture::create_view(ViewDimension dimension) const {
  return make_view(dimension, 0, desc_.mip_levels, 0, desc_.layers);
}

TextureView Texture::create_layer_view(std::uint32_t layer) const {
  return make_view(ViewDimension::D2, 0, desc_.mip_levels, layer, 1);
}

TextureView Texture::create_array_view(std::uint32_t base_mip, std::uint32_t mip_count) const {
  return make_view(ViewDimension::D2Array, base_mip, mip_count, 0, desc_.layers);
}

TextureView Texture::create_mip_array_view(std::uint32_t mip, std::uint32_t base_layer,
                                           std::uint32_t layer_count) const {
  return make_view(ViewDimension::D2Array, mip, 1, base_layer, layer_count);
}

TextureView Texture::create_mip_layer_view(std::uint32_t mip, std::uint32_t layer) const {
  return make_view(ViewDimension::D2, mip, 1, layer, 1);
}

// The list is kept by hand: a further sRGB format added to TextureFormat has to be added here as
// well, or it will be taken for a linear one.
bool is_srgb(TextureFormat format) noexcept {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

Sampler Device::create_sampler(const SamplerDesc& desc) const {
  WGPUSamplerDescriptor raw = WGPU_SAMPLER_DESCRIPTOR_INIT;
  raw.label = view_of(desc.label);
  raw.addressModeU = address_of(desc.address_u);
  raw.addressModeV = address_of(desc.address_v);
  raw.addressModeW = address_of(desc.address_w);
  raw.magFilter = filter_mode_of(desc.mag);
  raw.minFilter = filter_mode_of(desc.min);
  raw.mipmapFilter = desc.mipmap == FilterMode::Linear ? WGPUMipmapFilterMode_Linear : WGPUMipmapFilterMode_Nearest;
  raw.lodMinClamp = desc.lod_min;
  raw.lodMaxClamp = desc.lod_max;
  // With a compare function this becomes a comparison sampler, as used for shadow maps, and it
  // fits only a binding declared as such. Undefined gives an ordinary sampler.
  raw.compare = desc.compare_less_equal ? WGPUCompareFunction_LessEqual : WGPUCompareFunction_Undefined;
  // WebGPU accepts a value above 1 only if the magnifying, minifying and mipmap filters are all
  // linear.
  raw.maxAnisotropy = desc.anisotropy;
  return Sampler(wgpuDeviceCreateSampler(state_->device.raw(), &raw));
}

// Translates entries into the layer's form. The layer's entry has separate parts for buffer,
// texture and sampler, of which the switch fills the one that matches; the others stay at their
// initial value, meaning not used.
BindGroupLayout Device::create_bind_group_layout(std::string_view label,
                                                 std::span<const BindGroupLayoutEntry> entries) const {
  std::vector<WGPUBindGroupLayoutEntry> raw_entries;
  for (const auto& e : entries) {
    WGPUBindGroupLayoutEntry raw = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    raw.binding = e.binding;
    raw.visibility = e.visibility;
    switch (e.type) {
      case BindingType::UniformBuffer:
      case BindingType::ReadOnlyStorageBuffer:
      case BindingType::StorageBuffer:
        raw.buffer.type = e.type == BindingType::UniformBuffer           ? WGPUBufferBindingType_Uniform
                          : e.type == BindingType::ReadOnlyStorageBuffer ? WGPUBufferBindingType_ReadOnlyStorage
                                                                         : WGPUBufferBindingType_Storage;
        // With 0 the layer cannot check the size when the pipeline is made and checks it at each
        // draw or dispatch instead.
        raw.buffer.minBindingSize = e.min_binding_size;
        // A binding with a dynamic offset must get that offset on every set_bind_group, through
        // the overload that takes offsets.
        raw.buffer.hasDynamicOffset = e.dynamic_offset ? 1u : 0u;
        break;
      case BindingType::Texture:
        raw.texture.sampleType = e.sample == SampleType::Float             ? WGPUTextureSampleType_Float
                                 : e.sample == SampleType::UnfilterableFloat ? WGPUTextureSampleType_UnfilterableFloat
                                 : e.sample == SampleType::Uint              ? WGPUTextureSampleType_Uint
                                                                             : WGPUTextureSampleType_Depth;
        raw.texture.viewDimension = view_dimension_of(e.view);
        raw.texture.multisampled = e.multisampled ? 1u : 0u;
        break;
      case BindingType::Sampler:
        raw.sampler.type = e.sampler == SamplerType::Filtering      ? WGPUSamplerBindingType_Filtering
                           : e.sampler == SamplerType::NonFiltering ? WGPUSamplerBindingType_NonFiltering
                                                                    : WGPUSamplerBindingType_Comparison;
        break;
    }
    raw_entries.push_back(raw);
  }
  WGPUBindGroupLayoutDescriptor desc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  desc.entryCount = raw_entries.size();
  desc.entries = raw_entries.data();
  return BindGroupLayout(wgpuDeviceCreateBindGroupLayout(state_->device.raw(), &desc));
}

// The position in the span becomes the group number: the first layout is for @group(0) in the
// shader, the second for @group(1). The raw handles are borrowed for the length of the call.
PipelineLayout Device::create_pipeline_layout(std::string_view label, std::span<const BindGroupLayout> layouts) const {
  std::vector<WGPUBindGroupLayout> raw;
  for (const auto& l : layouts) raw.push_back(l.raw());
  WGPUPipelineLayoutDescriptor desc = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  desc.bindGroupLayoutCount = raw.size();
  desc.bindGroupLayouts = raw.data();
  return PipelineLayout(wgpuDeviceCreatePipelineLayout(state_->device.raw(), &desc));
}

bool Device::has_feature(Feature feature) const {
  return state_ && wgpuDeviceHasFeature(state_->device.raw(), feature_of(feature)) != 0;
}

namespace {

// One limit of the device; 0 without a device or when the layer gives none.
std::uint32_t device_limit(const detail::DeviceState* state, std::uint32_t WGPULimits::*limit) {
  WGPULimits l = WGPU_LIMITS_INIT;
  if (state == nullptr || wgpuDeviceGetLimits(state->device.raw(), &l) != WGPUStatus_Success) return 0;
  return l.*limit;
}

}  // namespace

std::uint32_t Device::max_texture_2d() const {
  return device_limit(state_.get(), &WGPULimits::maxTextureDimension2D);
}

// Offsets for dynamic uniform bindings must be multiples of this. With an alignment of 256, blocks
// of 80 bytes have to be placed 256 bytes apart. Test for 0, which means the limit is unknown,
// before dividing by it.
std::uint32_t Device::min_uniform_offset_alignment() const {
  return device_limit(state_.get(), &WGPULimits::minUniformBufferOffsetAlignment);
}

std::uint32_t Device::max_storage_textures_per_stage() const {
  return device_limit(state_.get(), &WGPULimits::maxStorageTexturesPerShaderStage);
}

// The address modes are left unset, and WebGPU then clamps to the edge. The mipmap filter is also
// left at its default, nearest.
Sampler Device::create_linear_clamp_sampler(std::string_view label) const {
  WGPUSamplerDescriptor raw = WGPU_SAMPLER_DESCRIPTOR_INIT;
  raw.label = view_of(label);
  raw.magFilter = WGPUFilterMode_Linear;
  raw.minFilter = WGPUFilterMode_Linear;
  return Sampler(wgpuDeviceCreateSampler(state_->device.raw(), &raw));
}

// Builds the nested C descriptors from local vectors, then creates the pipeline inside an error
// scope. The descriptors hold plain pointers into those vectors, so each vector must have reached
// its final size before its address is taken, and they must live until the layer call has
// returned.
Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDesc& desc) const {
  std::vector<std::vector<WGPUVertexAttribute>> attributes;
  std::vector<WGPUVertexBufferLayout> layouts;
  for (const auto& b : desc.buffers) {
    auto& list = attributes.emplace_back();
    for (const auto& a : b.attributes) {
      WGPUVertexAttribute attr = WGPU_VERTEX_ATTRIBUTE_INIT;
      attr.format = vertex_format_of(a.format);
      attr.offset = a.offset;
      attr.shaderLocation = a.location;
      list.push_back(attr);
    }
  }
  // A second loop, run once the attribute lists are complete, because data() of a list that is
  // still growing would be left dangling. Entry i of attributes belongs to entry i of
  // desc.buffers.
  for (std::size_t i = 0; i < desc.buffers.size(); ++i) {
    WGPUVertexBufferLayout layout = WGPU_VERTEX_BUFFER_LAYOUT_INIT;
    // Buffers advance per vertex. There is no way here to ask for data that advances per instance.
    layout.stepMode = WGPUVertexStepMode_Vertex;
    layout.arrayStride = desc.buffers[i].stride;
    layout.attributeCount = attributes[i].size();
    layout.attributes = attributes[i].data();
    layouts.push_back(layout);
  }
  std::vector<ColourTargetDesc> wanted = desc.targets;
  // The single target and alpha_blend are used just when no list of targets is given; with a list,
  // both are ignored.
  if (wanted.empty()) {
    ColourTargetDesc t;
    t.format = desc.target;
    if (desc.alpha_blend) {
      // Ordinary "over" blending for colour that is not premultiplied. A source of 0.8 with alpha
      // 0.25 over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5. Alpha uses One for the source, so over
      // an opaque target it stays 0.25 + 1 * 0.75 = 1.
      t.blend = BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
                           {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
    }
    wanted.push_back(t);
  }
  // Sized in full up front, because the targets below store the addresses of its elements; growing
  // it with push_back could move them.
  std::vector<WGPUBlendState> blends(wanted.size(), WGPUBlendState WGPU_BLEND_STATE_INIT);
  std::vector<WGPUColorTargetState> targets;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
    target.format = format_of(wanted[i].format);
    if (wanted[i].blend) {
      blends[i].color = blend_component_of(wanted[i].blend->colour);
      blends[i].alpha = blend_component_of(wanted[i].blend->alpha);
      // Without this assignment the pointer stays null, which means that the target is overwritten
      // and not blended.
      target.blend = &blends[i];
    }
    target.writeMask = wanted[i].write_mask;
    targets.push_back(target);
  }
  std::vector<WGPUConstantEntry> constants;
  for (const auto& c : desc.constants) {
    WGPUConstantEntry e = WGPU_CONSTANT_ENTRY_INIT;
    e.key = view_of(c.name);
    e.value = c.value;
    constants.push_back(e);
  }
  WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
  fragment.module = desc.module.raw();
  fragment.entryPoint = view_of(desc.fragment_entry);
  // With colour_target off the fragment stage still runs but writes no colour, which suits a depth
  // pass whose shader discards pixels. To drop the stage altogether, set no_fragment or leave the
  // entry name empty.
  fragment.targetCount = desc.colour_target ? targets.size() : 0;
  fragment.targets = desc.colour_target ? targets.data() : nullptr;
  fragment.constantCount = constants.size();
  fragment.constants = constants.data();
  WGPURenderPipelineDescriptor raw = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
  raw.label = view_of(desc.label);
  // An empty layout gives null, and the layer then derives the layout from the shader. The groups
  // are then to be had from RenderPipeline::bind_group_layout.
  raw.layout = desc.layout.raw();
  raw.vertex.module = desc.module.raw();
  raw.vertex.entryPoint = view_of(desc.vertex_entry);
  // The module's override constants hold for both stages.
  raw.vertex.constantCount = constants.size();
  raw.vertex.constants = constants.data();
  raw.vertex.bufferCount = layouts.size();
  raw.vertex.buffers = layouts.data();
  raw.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  raw.primitive.frontFace = desc.front_clockwise ? WGPUFrontFace_CW : WGPUFrontFace_CCW;
  raw.primitive.cullMode = desc.cull == CullMode::Back    ? WGPUCullMode_Back
                           : desc.cull == CullMode::Front ? WGPUCullMode_Front
                                                          : WGPUCullMode_None;
  // Declared outside the branch, because the descriptor points to it until the pipeline is made.
  // Without a depth description the pointer stays null and there is no depth test.
  WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
  if (desc.depth) {
    depth.format = format_of(desc.depth->format);
    depth.depthWriteEnabled = desc.depth->write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    switch (desc.depth->compare) {
      case CompareFunction::Less: depth.depthCompare = WGPUCompareFunction_Less; break;
      case CompareFunction::LessEqual: depth.depthCompare = WGPUCompareFunction_LessEqual; break;
      case CompareFunction::Greater: depth.depthCompare = WGPUCompareFunction_Greater; break;
      case CompareFunction::GreaterEqual: depth.depthCompare = WGPUCompareFunction_GreaterEqual; break;
      case CompareFunction::Always: depth.depthCompare = WGPUCompareFunction_Always; break;
    }
    depth.depthBias = desc.depth->bias;
    depth.depthBiasSlopeScale = desc.depth->slope_scale;
    depth.depthBiasClamp = desc.depth->clamp;
    // The stencil test passes for both faces and the masks are zero, so a stencil part of the
    // format is neither read nor written.
    depth.stencilFront.compare = WGPUCompareFunction_Always;
    depth.stencilBack.compare = WGPUCompareFunction_Always;
    depth.stencilReadMask = 0;
    depth.stencilWriteMask = 0;
    raw.depthStencil = &depth;
  }
  raw.multisample.count = desc.sample_count;
  raw.multisample.mask = 0xFFFFFFFFu;
  raw.multisample.alphaToCoverageEnabled = desc.alpha_to_coverage ? 1 : 0;
  // A null fragment state gives a pipeline with the vertex stage alone, which writes just depth.
  raw.fragment = desc.no_fragment || desc.fragment_entry.empty() ? nullptr : &fragment;
  RenderPipeline pipeline;
  auto checked = run_scoped(
      *state_, ErrorFilter::Validation,
      [&] { pipeline.handle_ = Handle<WGPURenderPipelineImpl>(wgpuDeviceCreateRenderPipeline(state_->device.raw(), &raw)); },
      std::chrono::seconds(10));
  if (!checked) return std::unexpected(checked.error());
  return pipeline;
}

Result<ComputePipeline> Device::create_compute_pipeline(const ComputePipelineDesc& desc) const {
  // The empty layout asks the layer to derive one from the shader; fetch its groups with
  // ComputePipeline::bind_group_layout.
  return create_compute_pipeline(desc, PipelineLayout{});
}

// Checked inside a scope like the render pipeline, so a missing entry point or a mismatched layout
// comes back as an error and not through the hook.
Result<ComputePipeline> Device::create_compute_pipeline(const ComputePipelineDesc& desc,
                                                        const PipelineLayout& layout) const {
  WGPUComputePipelineDescriptor raw = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
  raw.label = view_of(desc.label);
  raw.compute.module = desc.module.raw();
  raw.compute.entryPoint = view_of(desc.entry);
  raw.layout = layout.raw();
  ComputePipeline pipeline;
  auto checked = run_scoped(
      *state_, ErrorFilter::Validation,
      [&] { pipeline.handle_ = Handle<WGPUComputePipelineImpl>(wgpuDeviceCreateComputePipeline(state_->device.raw(), &raw)); },
      std::chrono::seconds(10));
  if (!checked) return std::unexpected(checked.error());
  return pipeline;
}

// For a pipeline whose layout was derived from the shader, WebGPU ties the result to that
// pipeline: bind groups made from it do not fit another one, even with the same bindings.
BindGroupLayout RenderPipeline::bind_group_layout(std::uint32_t group) const {
  return BindGroupLayout(wgpuRenderPipelineGetBindGroupLayout(handle_.raw(), group));
}

BindGroupLayout ComputePipeline::bind_group_layout(std::uint32_t group) const {
  return BindGroupLayout(wgpuComputePipelineGetBindGroupLayout(handle_.raw(), group));
}

// Binds resources to the numbers of a layout. An entry should carry one of buffer, view or
// sampler; the empty ones pass null, and the layer uses what is set. Mistakes go to the uncaptured
// hook, as there is no scope here.
BindGroup Device::create_bind_group(std::string_view label, const BindGroupLayout& layout,
                                    std::span<const BindGroupEntry> entries) const {
  std::vector<WGPUBindGroupEntry> raw_entries;
  for (const auto& e : entries) {
    WGPUBindGroupEntry raw = WGPU_BIND_GROUP_ENTRY_INIT;
    raw.binding = e.binding;
    if (e.buffer) {
      raw.buffer = e.buffer.raw();
      raw.offset = e.offset;
      // A size of 0 stands for the rest of the buffer from the offset. With a dynamic offset give
      // the block's real size, or moving the offset would run past the end.
      raw.size = e.size == 0 ? WGPU_WHOLE_SIZE : e.size;
    }
    raw.textureView = e.view.raw();
    raw.sampler = e.sampler.raw();
    raw_entries.push_back(raw);
  }
  WGPUBindGroupDescriptor desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  desc.layout = layout.raw();
  desc.entryCount = raw_entries.size();
  desc.entries = raw_entries.data();
  return BindGroup(wgpuDeviceCreateBindGroup(state_->device.raw(), &desc));
}

CommandEncoder Device::create_command_encoder(std::string_view label) const {
  WGPUCommandEncoderDescriptor desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  CommandEncoder encoder;
  encoder.handle_ = Handle<WGPUCommandEncoderImpl>(wgpuDeviceCreateCommandEncoder(state_->device.raw(), &desc));
  // The encoder needs the state in finish, to open an error scope and to reach the hooks.
  encoder.device_ = state_;
  return encoder;
}

// The bytes are copied before the call returns, so the caller may reuse them at once. The write
// takes effect before command buffers submitted later, even those recorded earlier: two writes to
// the same place between submits leave just the second visible. WebGPU wants the offset and the
// length to be multiples of 4.
void Device::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
  wgpuQueueWriteBuffer(state_->queue.raw(), buffer.raw(), offset, bytes.data(), bytes.size());
}

// Writes one mip of the first layer. Rows may be packed tightly: 100 RGBA8 pixels take 400 bytes
// per row, and the 256-byte alignment of buffer copies does not apply to queue writes. Ordering is
// as for write_buffer.
void Device::write_texture(const Texture& texture, std::uint32_t level, std::span<const std::uint8_t> bytes,
                           std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) const {
  WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  destination.texture = texture.raw();
  destination.mipLevel = level;
  WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
  layout.bytesPerRow = bytes_per_row;
  layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuQueueWriteTexture(state_->queue.raw(), &destination, bytes.data(), bytes.size(), &layout, &size);
}

// Writes the top mip of one layer; the layer is given as the z of the origin, which is how WebGPU
// addresses array layers.
void Device::write_texture_layer(const Texture& texture, std::uint32_t layer, std::span<const std::uint8_t> bytes,
                                 std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) const {
  WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  destination.texture = texture.raw();
  destination.origin = WGPUOrigin3D{0, 0, layer};
  WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
  layout.bytesPerRow = bytes_per_row;
  layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuQueueWriteTexture(state_->queue.raw(), &destination, bytes.data(), bytes.size(), &layout, &size);
}

// An empty buffer, such as one left over from a failed finish, is not submitted and gives index 0.
// The buffer is taken by value, so its handle stays alive across the call. WebGPU lets a command
// buffer be submitted once.
SubmissionIndex Device::submit(CommandBuffer buffer) const {
  WGPUCommandBuffer raw = buffer.raw();
  if (raw == nullptr) return 0;
  return wgpuQueueSubmitForIndex(state_->queue.raw(), 1, &raw);
}

SubmissionIndex Device::submit(std::span<const CommandBuffer> buffers) const {
  // A frame submits a few buffers: those go without an allocation.
  std::array<WGPUCommandBuffer, 8> inline_raw;
  std::vector<WGPUCommandBuffer> heap_raw;
  WGPUCommandBuffer* raw = inline_raw.data();
  // The choice depends on the size of the span, empty entries included, so the array has room
  // whichever of them are skipped.
  if (buffers.size() > inline_raw.size()) {
    heap_raw.resize(buffers.size());
    raw = heap_raw.data();
  }
  std::size_t count = 0;
  for (const auto& b : buffers) {
    // Empty entries are left out and the order is kept: of three buffers with an empty second one,
    // the first and third are submitted with a count of 2.
    if (b) raw[count++] = b.raw();
  }
  return wgpuQueueSubmitForIndex(state_->queue.raw(), count, raw);
}

// Because the wait covers the whole queue so far, it can last longer than the given submission
// alone would need. After a timeout the callback still owns its record and may run in a later
// poll.
Result<void> Device::wait_for(SubmissionIndex, std::chrono::milliseconds timeout) const {
  // The queue's work-done callback covers every submission so far, this one
  // included; a blocking device poll would have no deadline.
  struct Reply {
    bool done = false;
  };
  const auto reply_p = std::make_shared<Reply>();
  bool& done = reply_p->done;
  WGPUQueueWorkDoneCallbackInfo info = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void* user, void*) { take<Reply>(user)->done = true; };
  info.userdata1 = hold(reply_p);
  wgpuQueueOnSubmittedWorkDone(state_->queue.raw(), info);
  return wait_until(state_->instance.raw(), state_->device.raw(), timeout, "submitted work", [&] { return done; });
}

// The regular pump for programs that do not wait: it moves the device forward without blocking and
// runs due callbacks, among them those of map_read_async and map_write_async. True means the queue
// had no work left.
bool Device::poll() const {
  const bool empty = wgpuDevicePoll(state_->device.raw(), false, nullptr);
  wgpuInstanceProcessEvents(state_->instance.raw());
  return empty;
}

// ---- buffers ----

// The layer's own map-state query aborts (not implemented), so the wrapper
// keeps the state of its maps itself; copies of a handle share it.
MapState Buffer::map_state() const { return mapping_->state; }

// Maps a range for reading and waits for it. The GPU work that fills the buffer must have been
// submitted before this call. On success read with mapped_range, then unmap.
Result<void> Buffer::map_read(std::uint64_t offset, std::uint64_t size, std::chrono::milliseconds timeout) const {
  if (!handle_) return std::unexpected(misuse("map of an empty buffer handle"));
  // WebGPU wants a map offset in multiples of 8 and a size in multiples of 4. The order of the
  // last two tests matters: offset <= size_ is settled first, so the subtraction cannot wrap, and
  // offset + size is never formed, as it could overflow. For a buffer of 256 bytes, 248+8 passes
  // and 248+16 is refused, since 16 > 8.
  if (offset % 8 != 0 || size % 4 != 0 || offset > size_ || size > size_ - offset) {
    return std::unexpected(misuse(fmt::format("map range {}+{} outside a buffer of {} bytes or misaligned", offset,
                                              size, size_)));
  }
  if (map_state() != MapState::Unmapped) return std::unexpected(misuse("map of a buffer already mapped"));
  struct Reply {
    bool done = false;
    bool ok = false;
    std::string message;
  };
  const auto reply_p = std::make_shared<Reply>();
  auto& reply = *reply_p;
  WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* user, void*) {
    const auto held = take<Reply>(user);
    auto& r = *held;
    r.ok = status == WGPUMapAsyncStatus_Success;
    r.message = text_of(message);
    r.done = true;
  };
  info.userdata1 = hold(reply_p);
  // Set before the call, so that another copy of this handle, which shares the record, is refused
  // a second map while this one is under way.
  mapping_->state = MapState::Pending;
  wgpuBufferMapAsync(handle_.raw(), WGPUMapMode_Read, offset, size, info);
  auto waited =
      wait_until(device_->instance.raw(), device_->device.raw(), timeout, "buffer map", [&] { return reply.done; });
  if (!waited) return waited;  // still pending: a later callback may map it
  if (!reply.ok) {
    mapping_->state = MapState::Unmapped;
    return std::unexpected(GpuError{GpuError::Kind::Validation, "buffer map failed: " + reply.message});
  }
  *mapping_ = Mapping{MapState::Mapped, offset, size};
  return {};
}

// Gives a view into the layer's memory, not a copy. It becomes invalid at unmap, so copy out what
// is needed for longer.
Result<std::span<const std::uint8_t>> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
  // Reading the range of an unmapped buffer aborts inside the layer.
  if (!handle_ || map_state() != MapState::Mapped) return std::unexpected(misuse("read of an unmapped buffer"));
  // The range is checked against what was mapped and not against the buffer's size. With 64 bytes
  // mapped at 256, a read of 32 at 288 starts 32 into the range and just fits, while 36 is
  // refused. As in map_read, the comparisons come before the subtractions they protect.
  const Mapping m = *mapping_;
  if (offset % 8 != 0 || size % 4 != 0 || offset < m.offset || offset - m.offset > m.size ||
      size > m.size - (offset - m.offset)) {
    return std::unexpected(misuse(fmt::format("read range {}+{} outside the mapped {}+{}", offset, size, m.offset,
                                              m.size)));
  }
  const void* data = wgpuBufferGetConstMappedRange(handle_.raw(), offset, size);
  if (data == nullptr) return std::unexpected(misuse("the layer gave no mapped range"));
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

// Like mapped_range, but for maps made for writing: at creation or by map_write_async. A map made
// by map_read_async is refused, as its record says it is not writable.
Result<std::span<std::uint8_t>> Buffer::mapped_range_mut(std::uint64_t offset, std::uint64_t size) const {
  if (!handle_ || map_state() != MapState::Mapped || !mapping_->writable) {
    return std::unexpected(misuse("write into a buffer not mapped for writing"));
  }
  const Mapping m = *mapping_;
  if (offset % 8 != 0 || size % 4 != 0 || offset < m.offset || offset - m.offset > m.size ||
      size > m.size - (offset - m.offset)) {
    return std::unexpected(misuse(fmt::format("write range {}+{} outside the mapped {}+{}", offset, size, m.offset,
                                              m.size)));
  }
  // Answered before the layer is asked, so an empty write gives an empty span; a null pointer from
  // the layer counts as an error below.
  if (size == 0) return std::span<std::uint8_t>();
  void* data = wgpuBufferGetMappedRange(handle_.raw(), offset, size);
  if (data == nullptr) return std::unexpected(misuse("the layer gave no mapped range"));
  return std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), size);
}

namespace {

// A buffer's map callback: the pending mapping record (M, Buffer's own) takes
// back its in-flight reference and becomes mapped, or unmapped on failure.
template <class M>
void on_map_done(WGPUMapAsyncStatus status, WGPUStringView, void* user, void*) {
  // Moving the reference out breaks the cycle in which the record owned itself, and the local
  // variable keeps the record alive to the end of the function. Without the move the record would
  // never be freed.
  const auto mapping = std::move(static_cast<M*>(user)->in_flight);
  // Acts only on a record that is still waiting, so a result is not written over a state that has
  // changed in the meantime.
  if (!mapping || mapping->state != MapState::Pending) return;
  mapping->state = status == WGPUMapAsyncStatus_Success ? MapState::Mapped : MapState::Unmapped;
}

}  // namespace

// Starts a read map and returns at once. Watch map_state while calling Device::poll: Pending
// becomes Mapped, or Unmapped if it failed, which is the one sign of failure, as the layer's
// message is not kept. A success returned here means just that the request was made.
Result<void> Buffer::map_read_async(std::uint64_t offset, std::uint64_t size) const {
  if (!handle_) return std::unexpected(misuse("map of an empty buffer handle"));
  if (offset % 8 != 0 || size % 4 != 0 || offset > size_ || size > size_ - offset) {
    return std::unexpected(misuse(fmt::format("map range {}+{} outside a buffer of {} bytes or misaligned", offset,
                                              size, size_)));
  }
  if (map_state() != MapState::Unmapped) return std::unexpected(misuse("map of a buffer already mapped"));
  *mapping_ = Mapping{MapState::Pending, offset, size, false};
  WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = &on_map_done<Mapping>;
  // The record refers to itself while the map is under way, so it survives even if the last handle
  // of the buffer is dropped. The raw pointer given to the callback stays valid for that reason,
  // and on_map_done undoes the cycle. This needs no allocation, unlike hold.
  mapping_->in_flight = mapping_;
  info.userdata1 = mapping_.get();
  wgpuBufferMapAsync(handle_.raw(), WGPUMapMode_Read, offset, size, info);
  return {};
}

// The writing counterpart of map_read_async, for the whole buffer. Once the state is Mapped, fill
// it through mapped_range_mut and unmap before submitting commands that copy from it.
Result<void> Buffer::map_write_async() const {
  if (!handle_) return std::unexpected(misuse("map of an empty buffer handle"));
  if (map_state() != MapState::Unmapped) return std::unexpected(misuse("map of a buffer already mapped"));
  *mapping_ = Mapping{MapState::Pending, 0, size_, true};
  WGPUBufferMapCallbackInfo info = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = &on_map_done<Mapping>;
  mapping_->in_flight = mapping_;
  info.userdata1 = mapping_.get();
  wgpuBufferMapAsync(handle_.raw(), WGPUMapMode_Write, 0, size_, info);
  return {};
}

// Gives the memory back to the GPU and resets the record shared by the handle's copies, so spans
// obtained through a copy become invalid too. On a buffer that is not mapped it does nothing, so a
// second call is harmless.
void Buffer::unmap() const {
  if (handle_ && mapping_->state == MapState::Mapped) wgpuBufferUnmap(handle_.raw());
  if (mapping_->state == MapState::Mapped) *mapping_ = Mapping{};
}

// ---- encoding ----

RenderPass CommandEncoder::begin_render_pass(std::string_view label, std::span<const ColourAttachment> colours) {
  return begin_render_pass(label, colours, std::nullopt);
}

namespace {

WGPUPassTimestampWrites timestamp_writes_of(const PassTimestamps& t) {
  WGPUPassTimestampWrites w = WGPU_PASS_TIMESTAMP_WRITES_INIT;
  w.querySet = t.set.raw();
  // The undefined index means no write at that end of the pass. With begin = 0 and no end, just
  // the start of the pass is recorded, in slot 0.
  w.beginningOfPassWriteIndex = t.begin.value_or(WGPU_QUERY_SET_INDEX_UNDEFINED);
  w.endOfPassWriteIndex = t.end.value_or(WGPU_QUERY_SET_INDEX_UNDEFINED);
  return w;
}

}  // namespace

// The device must have been requested with Feature::TimestampQuery. Each of the count slots holds
// one 64-bit value, which resolve_timestamps copies to a buffer.
QuerySet Device::create_timestamp_queries(std::string_view label, std::uint32_t count) const {
  WGPUQuerySetDescriptor desc = WGPU_QUERY_SET_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  desc.type = WGPUQueryType_Timestamp;
  desc.count = count;
  return QuerySet(wgpuDeviceCreateQuerySet(state_->device.raw(), &desc));
}

// Nanoseconds per tick: with a period of 10, two timestamps 1000 ticks apart are 10 microseconds
// apart.
float Device::timestamp_period() const { return wgpuQueueGetTimestampPeriod(state_->queue.raw()); }

ComputePass CommandEncoder::begin_compute_pass(std::string_view label, const std::optional<PassTimestamps>& timestamps) {
  WGPUComputePassDescriptor desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  // Left unset without timestamps, since the descriptor then does not point to it. It stands
  // outside the branch to live until the pass has begun.
  WGPUPassTimestampWrites writes;
  if (timestamps) {
    writes = timestamp_writes_of(*timestamps);
    desc.timestampWrites = &writes;
  }
  ComputePass pass;
  pass.handle_ = Handle<WGPUComputePassEncoderImpl>(wgpuCommandEncoderBeginComputePass(handle_.raw(), &desc));
  return pass;
}

Result<void> CommandEncoder::resolve_timestamps(const QuerySet& set, std::uint32_t first, std::uint32_t count,
                                                const Buffer& buffer, std::uint64_t offset) {
  // WebGPU demands this alignment for resolved queries. Checked here, the mistake comes back from
  // this call; otherwise it would show up at finish and cost the whole encoding.
  if (offset % 256 != 0) return std::unexpected(misuse(fmt::format("query resolve at offset {}, not a multiple of 256", offset)));
  // A timestamp takes 8 bytes: 2 of them at offset 256 need a buffer of at least 272 bytes. The
  // count is widened before the multiplication, as 32 bits would overflow from 536870912 on.
  if (offset > buffer.size() || std::uint64_t{count} * 8 > buffer.size() - offset) {
    return std::unexpected(misuse("query resolve outside its buffer"));
  }
  wgpuCommandEncoderResolveQuerySet(handle_.raw(), set.raw(), first, count, buffer.raw(), offset);
  return {};
}

RenderPass CommandEncoder::begin_render_pass(std::string_view label, std::span<const ColourAttachment> colours,
                                             const std::optional<DepthAttachment>& depth,
                                             const std::optional<PassTimestamps>& timestamps) {
  // Passes are begun many times a frame: up to the device's limit of eight
  // colour targets the descriptors live on the stack.
  std::array<WGPURenderPassColorAttachment, 8> inline_raw;
  std::vector<WGPURenderPassColorAttachment> heap_raw;
  WGPURenderPassColorAttachment* raw = inline_raw.data();
  // Beyond eight the array moves to the heap instead of overflowing. The layer then judges whether
  // so many targets are allowed.
  if (colours.size() > inline_raw.size()) {
    heap_raw.resize(colours.size());
    raw = heap_raw.data();
  }
  std::size_t count = 0;
  for (const auto& c : colours) {
    WGPURenderPassColorAttachment a = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
    a.view = c.view.raw();
    // Without a clear value the old contents are kept, so a pass that continues a picture leaves
    // clear empty.
    a.loadOp = c.clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    // Discard is for contents nobody needs after the pass, such as a multisampled target once it
    // has been resolved. The resolve target is still written.
    a.storeOp = c.discard ? WGPUStoreOp_Discard : WGPUStoreOp_Store;
    if (c.resolve_target) a.resolveTarget = c.resolve_target.raw();
    if (c.clear) a.clearValue = WGPUColor{c.clear->r, c.clear->g, c.clear->b, c.clear->a};
    raw[count++] = a;
  }
  WGPURenderPassDescriptor desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  desc.colorAttachmentCount = count;
  desc.colorAttachments = raw;
  WGPURenderPassDepthStencilAttachment d = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
  if (depth) {
    d.view = depth->view.raw();
    d.depthLoadOp = depth->clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    d.depthStoreOp = depth->discard ? WGPUStoreOp_Discard : WGPUStoreOp_Store;
    // The value counts just when the load operation is a clear; 1.0 is a filler for the other
    // case. Stencil operations are left unset, so the view should have a format with depth alone.
    d.depthClearValue = depth->clear.value_or(1.0f);
    desc.depthStencilAttachment = &d;
  }
  WGPUPassTimestampWrites writes;
  if (timestamps) {
    writes = timestamp_writes_of(*timestamps);
    desc.timestampWrites = &writes;
  }
  RenderPass pass;
  pass.handle_ = Handle<WGPURenderPassEncoderImpl>(wgpuCommandEncoderBeginRenderPass(handle_.raw(), &desc));
  return pass;
}

ComputePass CommandEncoder::begin_compute_pass(std::string_view label) {
  WGPUComputePassDescriptor desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
  desc.label = view_of(label);
  ComputePass pass;
  pass.handle_ = Handle<WGPUComputePassEncoderImpl>(wgpuCommandEncoderBeginComputePass(handle_.raw(), &desc));
  return pass;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& from, std::uint64_t from_offset, const Buffer& to,
                                           std::uint64_t to_offset, std::uint64_t size) {
  wgpuCommandEncoderCopyBufferToBuffer(handle_.raw(), from.raw(), from_offset, to.raw(), to_offset, size);
}

void CommandEncoder::copy_texture_to_buffer(const Texture& texture, const Buffer& buffer,
                                            std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) {
  copy_layer_to_buffer(texture, 0, buffer, bytes_per_row, width, height);
}

// Copies the top mip from one layer to another. Both textures need matching formats and the right
// copy usages, which the layer checks at finish.
void CommandEncoder::copy_texture_layer(const Texture& from, std::uint32_t from_layer, const Texture& to,
                                        std::uint32_t to_layer, std::uint32_t width, std::uint32_t height) {
  copy_texture_mip(from, from_layer, to, to_layer, 0, width, height);
}

// Copies a rectangle starting at (x, y) of the source to the top left corner of the destination,
// first layer and top mip on both sides.
void CommandEncoder::copy_texture_region(const Texture& from, std::uint32_t x, std::uint32_t y, const Texture& to,
                                         std::uint32_t width, std::uint32_t height) {
  WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  source.texture = from.raw();
  source.origin = WGPUOrigin3D{x, y, 0};
  WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  destination.texture = to.raw();
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyTextureToTexture(handle_.raw(), &source, &destination, &size);
}

// Uses the same mip on both sides. The size is that of the mip and not of the full texture: for
// mip 2 of a 256 x 128 texture pass 64 x 32.
void CommandEncoder::copy_texture_mip(const Texture& from, std::uint32_t from_layer, const Texture& to,
                                      std::uint32_t to_layer, std::uint32_t mip, std::uint32_t width,
                                      std::uint32_t height) {
  WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  source.texture = from.raw();
  source.mipLevel = mip;
  source.origin = WGPUOrigin3D{0, 0, from_layer};
  WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  destination.texture = to.raw();
  destination.mipLevel = mip;
  destination.origin = WGPUOrigin3D{0, 0, to_layer};
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyTextureToTexture(handle_.raw(), &source, &destination, &size);
}

// Copies the top mip of one layer to the start of the buffer. WebGPU wants bytes_per_row to be a
// multiple of 256 here: 100 RGBA8 pixels take 400 bytes, so a row needs 512, and the reader must
// skip the 112 bytes of padding. For 50 such rows the buffer needs 512 * 49 + 400 = 25488 bytes.
void CommandEncoder::copy_layer_to_buffer(const Texture& texture, std::uint32_t layer, const Buffer& buffer,
                                          std::uint32_t bytes_per_row, std::uint32_t width, std::uint32_t height) {
  WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  source.texture = texture.raw();
  source.origin = WGPUOrigin3D{0, 0, layer};
  WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  destination.buffer = buffer.raw();
  destination.layout.bytesPerRow = bytes_per_row;
  destination.layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(handle_.raw(), &source, &destination, &size);
}

// The rectangle lands at the start of the buffer, its first row at offset 0. The row pitch depends
// on the width of the rectangle and not of the texture, with the same 256-byte rule as
// copy_layer_to_buffer.
void CommandEncoder::copy_texture_region_to_buffer(const Texture& texture, std::uint32_t x, std::uint32_t y,
                                                   std::uint32_t width, std::uint32_t height, const Buffer& buffer,
                                                   std::uint32_t bytes_per_row) {
  WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  source.texture = texture.raw();
  source.origin = WGPUOrigin3D{x, y, 0};
  WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  destination.buffer = buffer.raw();
  destination.layout.bytesPerRow = bytes_per_row;
  destination.layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(handle_.raw(), &source, &destination, &size);
}

// Uploads one mip of the first layer from a buffer. The offset lets several mips share one buffer.
// Unlike write_texture it runs in order with the other commands of the encoder, and the row pitch
// must be a multiple of 256.
void CommandEncoder::copy_buffer_to_texture(const Buffer& buffer, std::uint64_t offset, std::uint32_t bytes_per_row,
                                            const Texture& texture, std::uint32_t level, std::uint32_t width,
                                            std::uint32_t height) {
  WGPUTexelCopyBufferInfo source = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  source.buffer = buffer.raw();
  source.layout.offset = offset;
  source.layout.bytesPerRow = bytes_per_row;
  source.layout.rowsPerImage = height;
  WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  destination.texture = texture.raw();
  destination.mipLevel = level;
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyBufferToTexture(handle_.raw(), &source, &destination, &size);
}

// Closes the encoder and gives the command buffer, once per encoder. WebGPU holds back mistakes
// made while recording until this point, so an error here may come from an earlier pass or copy.
Result<CommandBuffer> CommandEncoder::finish() {
  if (!handle_) return std::unexpected(misuse("finish of an encoder that was already finished"));
  CommandBuffer buffer;
  auto checked = run_scoped(
      *device_, ErrorFilter::Validation,
      [&] { buffer = CommandBuffer(wgpuCommandEncoderFinish(handle_.raw(), nullptr)); }, std::chrono::seconds(10));
  // Reset after the scope, whose function still uses the handle, and before the check, so a failed
  // encoder is used up just like a good one.
  handle_.reset();
  if (!checked) {
    // Submitting it would abort the process: report it and hand out nothing.
    report_uncaptured(*device_->hooks, checked.error());
    return std::unexpected(checked.error());
  }
  return buffer;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  wgpuRenderPassEncoderSetPipeline(handle_.raw(), pipeline.raw());
}
// For groups without dynamic offsets. If the layout has such bindings, the overload below must be
// used.
void RenderPass::set_bind_group(std::uint32_t group, const BindGroup& bind_group) {
  wgpuRenderPassEncoderSetBindGroup(handle_.raw(), group, bind_group.raw(), 0, nullptr);
}
// Takes one offset per dynamic binding, in order of the binding numbers, each a multiple of the
// device's alignment. One bind group can so serve many draws, each with its own block of a large
// buffer.
void RenderPass::set_bind_group(std::uint32_t group, const BindGroup& bind_group,
                                std::span<const std::uint32_t> offsets) {
  wgpuRenderPassEncoderSetBindGroup(handle_.raw(), group, bind_group.raw(), offsets.size(), offsets.data());
}
// Binds from the offset to the end of the buffer. The overload below limits the range, which helps
// when one buffer holds several meshes.
void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
  wgpuRenderPassEncoderSetVertexBuffer(handle_.raw(), slot, buffer.raw(), offset, WGPU_WHOLE_SIZE);
}
void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t size) {
  wgpuRenderPassEncoderSetVertexBuffer(handle_.raw(), slot, buffer.raw(), offset, size);
}
// Indices are 32 bits wide. The offset has to be a multiple of 4, and the size is given in bytes,
// not in indices.
void RenderPass::set_index_buffer_u32(const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
  wgpuRenderPassEncoderSetIndexBuffer(handle_.raw(), buffer.raw(), WGPUIndexFormat_Uint32, offset, size);
}
// base_vertex is added to each index before the vertex is fetched: index 5 with a base of 100
// reads vertex 105. Meshes packed into one buffer can so keep indices that start at 0.
void RenderPass::draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
  wgpuRenderPassEncoderDrawIndexed(handle_.raw(), indices, instances, first_index, base_vertex, first_instance);
}
void RenderPass::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
  wgpuRenderPassEncoderDraw(handle_.raw(), vertices, instances, first_vertex, first_instance);
}
// Holds for the following draws of this pass until it is set again. WebGPU wants the rectangle to
// lie within the target, so clip it first.
void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  wgpuRenderPassEncoderSetScissorRect(handle_.raw(), x, y, width, height);
}
// Must come before the encoder records anything else or finishes. The handle is dropped, so a
// second call does nothing, and no draw may follow.
void RenderPass::end() {
  if (!handle_) return;
  wgpuRenderPassEncoderEnd(handle_.raw());
  handle_.reset();
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
  wgpuComputePassEncoderSetPipeline(handle_.raw(), pipeline.raw());
}
void ComputePass::set_bind_group(std::uint32_t group, const BindGroup& bind_group) {
  wgpuComputePassEncoderSetBindGroup(handle_.raw(), group, bind_group.raw(), 0, nullptr);
}
// Counts workgroups, not pixels: for a 100 x 60 image and a workgroup size of 8 x 8, dispatch 13 x
// 8 x 1, rounding up.
void ComputePass::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  wgpuComputePassEncoderDispatchWorkgroups(handle_.raw(), x, y, z);
}
// Behaves like RenderPass::end: it is needed before the encoder goes on, and a repeated call
// returns at once.
void ComputePass::end() {
  if (!handle_) return;
  wgpuComputePassEncoderEnd(handle_.raw());
  handle_.reset();
}

// Keeps the loaded Vulkan drivers in memory until the process ends, so that a leak report made at
// exit can still name the code inside them. It works in two steps, collecting paths and then
// opening them, because the callback runs while the loader walks its own list and should not call
// back into it.
void pin_vulkan_drivers() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const auto slash = path.rfind('/');
        const auto base = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // The underscore matters: "/usr/lib/libvulkan_x.so" matches, while the loader library
        // "libvulkan.so" does not. The path is copied because the loader owns the original.
        if (base.starts_with("libvulkan_")) static_cast<std::vector<std::string>*>(data)->emplace_back(path);
        // Zero tells dl_iterate_phdr to go on, so several drivers can be found in one walk.
        return 0;
      },
      &names);
  // RTLD_NOLOAD: only a library already loaded; RTLD_NODELETE: never unloaded.
  for (const auto& name : names) (void)dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace kvq_platform::gpu
