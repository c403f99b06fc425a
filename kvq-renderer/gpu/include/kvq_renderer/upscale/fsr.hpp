#pragma once

// The upscaler backend (ENHANCEMENT E37): a probe that checks the device and
// runs one test dispatch, the backend behind the eight-operation upscaler
// table, and the per-frame dispatch into a command buffer of its own. The
// passes come from the upscaler platform (kvq_platform::upscaler).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_platform/gpu.hpp"
#include "kvq_platform/upscaler.hpp"

namespace kvq_renderer::upscale::fsr {

namespace layer = kvq_platform::gpu;
namespace platform = kvq_platform::upscaler;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What the frame hands each upscaled frame, at render size.
struct FsrInputs {
  layer::TextureView colour;            // "scaled 3d"
  layer::TextureView depth;             // the scene depth
  layer::TextureView motion_vectors;    // "temporal motion vectors"
  layer::TextureView reactive_mask;     // "temporal reactive mask"
  layer::TextureView composition_mask;  // "temporal transparency and composition mask"
  std::array<float, 2> jitter{};        // pixels
  std::array<std::uint32_t, 2> render_size{};
  float camera_near = 0.0f;
  float camera_far = 0.0f;
  float vertical_fov = 0.0f;  // radians
  float pre_exposure = 1.0f;
  std::uint8_t reset = 0;
};

struct ContextResources {
  layer::Texture dilated_depth;           // "fsr dilated depth"
  layer::Texture dilated_motion_vectors;  // "fsr dilated motion vectors"
  layer::Buffer reconstructed_previous_depth;  // "fsr reconstructed previous depth"
  std::array<std::uint32_t, 2> render_size{};
  layer::TextureView dilated_depth_view;
  layer::TextureView dilated_motion_vectors_view;
};

struct FsrContext {
  platform::Context context;
  std::array<std::uint32_t, 2> render_size{};
  std::array<std::uint32_t, 2> output_size{};
};

struct FsrBackend {
  std::uint32_t sharpening_enabled = 1;
  float sharpness = 0.3f;
  std::optional<ContextResources> resources;
  std::optional<FsrContext> context;
  std::optional<std::chrono::steady_clock::time_point> last_dispatch;
  platform::PipelineSet pipeline_set;
  bool reset_requested = false;
  bool warned = false;  // later dispatch-path failures stay silent
  // The output image's view, made once per image.
  layer::Texture viewed_output;
  layer::TextureView output_view;
  // Where the passes come from and the clock of the frame-time delta.
  std::shared_ptr<platform::Platform> platform;
  Clock clock;
};

// The upscaler interface, in slot order.
class Upscaler {
 public:
  virtual ~Upscaler() = default;
  virtual std::string_view name() const = 0;
  virtual float render_scale(std::uint8_t e37) const = 0;
  virtual layer::TextureFormat output_format() const = 0;
  virtual std::uint64_t output_usage(layer::TextureFormat format) const = 0;
  // A second, platform-specific scaler's encode; true when it encoded.
  virtual bool platform_encode(layer::CommandEncoder& encoder, const layer::TextureView& source,
                               const layer::TextureView& target) = 0;
  virtual std::optional<layer::CommandBuffer> dispatch(const layer::Device& device, const FsrInputs& inputs,
                                                       const layer::Texture& output) = 0;
  virtual void request_reset() = 0;
  virtual void set_sharpening(std::uint32_t enabled, float sharpness) = 0;
};

inline constexpr std::uint32_t kProbeFlags = 33;  // HDR colour, own exposure

std::expected<FsrBackend, std::string> probe_fsr(const layer::Device& device,
                                                 std::shared_ptr<platform::Platform> platform, Clock clock = {});
// The probe with the backend boxed behind the table.
std::expected<std::unique_ptr<Upscaler>, std::string> probe_boxed_fsr(const layer::Device& device,
                                                                      std::shared_ptr<platform::Platform> platform,
                                                                      Clock clock = {});
std::unique_ptr<Upscaler> box_fsr(FsrBackend backend);

std::string_view fsr_backend_name();
float fsr_render_scale(std::uint8_t e37);
layer::TextureFormat fsr_output_format();
std::uint64_t fsr_output_usage(layer::TextureFormat format);
bool fsr_platform_encode();
void fsr_request_reset(FsrBackend& backend);
void fsr_set_sharpening(FsrBackend& backend, std::uint32_t enabled, float sharpness);
std::optional<layer::CommandBuffer> dispatch_fsr(FsrBackend& backend, const layer::Device& device,
                                                 const FsrInputs& inputs, const layer::Texture& output);

// The history the upscaler keeps for render w x h and output W x H, in bytes.
std::uint64_t history_estimate_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t out_w, std::uint32_t out_h);
// The frame-time delta handed to a dispatch, in ms: 16.6 without a last
// dispatch, else the time since it, held to 1 ..= 100.
float frame_time_delta_ms(const std::optional<std::chrono::steady_clock::time_point>& last,
                          std::chrono::steady_clock::time_point now);

}  // namespace kvq_renderer::upscale::fsr
