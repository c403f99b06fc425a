/*
 * Runs a temporal upscaler through a platform::Platform object and keeps what must last between
 * frames in an FsrBackend. probe_fsr checks the device, builds the pipelines and sends one small
 * test frame through the GPU before it hands out a backend, so an unfit device gives an error text
 * and not a failed real frame. dispatch_fsr then records a frame into a command buffer for the
 * caller to submit, rebuilding the context and the working images when sizes change. BoxedFsr
 * offers the same functions behind the Upscaler interface.
 */
#include "kvq_renderer/upscale/fsr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::upscale::fsr {

KVQ_LOG_TARGET("kvq_renderer::upscale::fsr");

namespace {

namespace tu = layer::texture_usage;
namespace bu = layer::buffer_usage;
using gfx::create_texture;

// An empty clock means the real steady clock; a given one lets the caller control the measured
// frame times.
std::chrono::steady_clock::time_point now_of(const Clock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

ContextResources make_resources(const layer::Device& device, std::uint32_t w, std::uint32_t h) {
  ContextResources r;
  r.dilated_depth = create_texture(device, "fsr dilated depth", w, h, layer::TextureFormat::R32Float,
                                   tu::kTextureBinding | tu::kStorageBinding);
  r.dilated_motion_vectors = create_texture(device, "fsr dilated motion vectors", w, h, layer::TextureFormat::Rg16Float,
                                            tu::kTextureBinding | tu::kStorageBinding);
  // One 32-bit value per render pixel. Widening w first keeps the whole product in 64 bits.
  r.reconstructed_previous_depth = device.create_buffer(
      {"fsr reconstructed previous depth", std::uint64_t{w} * h * 4, bu::kStorage | bu::kCopyDst, false});
  r.render_size = {w, h};
  r.dilated_depth_view = r.dilated_depth.create_view();
  r.dilated_motion_vectors_view = r.dilated_motion_vectors.create_view();
  return r;
}

// A context made under a validation scope: the scope's error or the
// platform's, as text.
std::expected<platform::Context, std::string> scoped_context(platform::Platform& p, const platform::PipelineSet& set,
                                                             const layer::Device& device, platform::Size render,
                                                             platform::Size output) {
  std::optional<platform::Result<platform::Context>> made;
  const auto scope = device.scoped(layer::ErrorFilter::Validation,
                                   [&] { made = p.create_context(set, device, render, output); });
  if (!scope) return std::unexpected(scope.error().text);
  if (!*made) return std::unexpected(made->error().text);
  return std::move(**made);
}

// Adds no state beyond the backend, which is moved in and lives as long as the box, so context,
// timing and pending resets carry over from call to call.
class BoxedFsr final : public Upscaler {
 public:
  explicit BoxedFsr(FsrBackend backend) : backend_(std::move(backend)) {}
  std::string_view name() const override { return fsr_backend_name(); }
  float render_scale(std::uint8_t e37) const override { return fsr_render_scale(e37); }
  layer::TextureFormat output_format() const override { return fsr_output_format(); }
  std::uint64_t output_usage(layer::TextureFormat format) const override { return fsr_output_usage(format); }
  bool platform_encode(layer::CommandEncoder&, const layer::TextureView&, const layer::TextureView&) override {
    return fsr_platform_encode();
  }
  std::optional<layer::CommandBuffer> dispatch(const layer::Device& device, const FsrInputs& inputs,
                                               const layer::Texture& output) override {
    return dispatch_fsr(backend_, device, inputs, output);
  }
  void request_reset() override { fsr_request_reset(backend_); }
  void set_sharpening(std::uint32_t enabled, float sharpness) override {
    fsr_set_sharpening(backend_, enabled, sharpness);
  }

 private:
  FsrBackend backend_;
};

}  // namespace

std::string_view fsr_backend_name() { return "temporal upscaler (own passes)"; }

// Values 0 and 1 keep full size, and anything above 3 falls to one half. A length of 1920 at value
// 2 becomes 1280.
float fsr_render_scale(std::uint8_t e37) {
  switch (e37) {
    case 0:
    case 1: return 1.0f;
    case 2: return 1.0f / 1.5f;
    case 3: return 1.0f / 1.7f;
    default: return 0.5f;
  }
}

layer::TextureFormat fsr_output_format() { return layer::TextureFormat::Rgba16Float; }

std::uint64_t fsr_output_usage(layer::TextureFormat) {
  return tu::kCopySrc | tu::kStorageBinding | tu::kRenderAttachment;
}

bool fsr_platform_encode() { return false; }

void fsr_request_reset(FsrBackend& backend) { backend.reset_requested = true; }

void fsr_set_sharpening(FsrBackend& backend, std::uint32_t enabled, float sharpness) {
  backend.sharpening_enabled = enabled;
  backend.sharpness = sharpness;
}

// Here it feeds just the log line in dispatch_fsr and sizes no allocation. For 64x64 to 96x96, 28
// x 4096 + 3 x 1024 + 240 = 118000; the chain of 32, 16, 8, 4, 2 and 1 adds 8 x 1365 = 10920; and
// 17 x 9216 + 285 = 156957 brings it to 285877 bytes.
std::uint64_t history_estimate_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t out_w, std::uint32_t out_h) {
  const std::uint64_t hw = w / 2, hh = h / 2;
  std::uint64_t bytes = 28 * std::uint64_t{w} * h + 3 * hw * hh + 240;
  if (const std::uint64_t top = std::max(hw, hh); top > 0) {
    std::uint64_t a = hw, b = hh;
    // bit_width gives the number of levels down to 1x1, 6 for a longest side of 32. The floors of
    // 1 keep the short side of a narrow image from turning a level's size into zero.
    for (int n = std::bit_width(top); n > 0; --n) {
      bytes += 8 * std::max<std::uint64_t>(a, 1) * std::max<std::uint64_t>(b, 1);
      a = std::max<std::uint64_t>(a / 2, 1);
      b = std::max<std::uint64_t>(b / 2, 1);
    }
  }
  return bytes + 17 * std::uint64_t{out_w} * out_h + 285;
}

float frame_time_delta_ms(const std::optional<std::chrono::steady_clock::time_point>& last,
                          std::chrono::steady_clock::time_point now) {
  // With no earlier dispatch to measure from, a frame at about 60 per second is assumed.
  if (!last) return 16.6f;
  const double ms = std::chrono::duration<double, std::milli>(now - *last).count();
  // A pause of 3 s is passed on as 100 ms and two calls at the same instant as 1 ms, so the delta
  // is never zero.
  return static_cast<float>(std::clamp(ms, 1.0, 100.0));
}

// The cheap checks come first and the GPU work last, and a failed step returns its reason as text.
// The platform pointer is moved into a backend only after the test frame has passed.
std::expected<FsrBackend, std::string> probe_fsr(const layer::Device& device,
                                                 std::shared_ptr<platform::Platform> platform, Clock clock) {
  if (!platform) return std::unexpected(std::string("no upscaler platform"));
  const std::uint32_t storage = device.max_storage_textures_per_stage();
  if (storage < 8) return std::unexpected(fmt::format("the device allows {} storage textures per stage, FSR 3 needs 8", storage));
  // Gathers all the missing names before giving up, so that one message lists them together.
  std::string missing;
  for (const auto f : kvq_platform::upscaler::kRequiredFeatures) {
    if (device.has_feature(f)) continue;
    if (!missing.empty()) missing += ", ";
    missing += layer::feature_name(f);
  }
  if (!missing.empty()) return std::unexpected("the device lacks features FSR 3 needs: " + missing);

  // The GPU layer offers no pass-through shaders here.
  std::optional<platform::Result<platform::PipelineSet>> set;
  // When validation fails, the scope's text is returned and the platform's own result is not
  // looked at.
  if (auto scope = device.scoped(layer::ErrorFilter::Validation,
                                 [&] { set = platform->build_pipeline_set(device, kProbeFlags); });
      !scope) {
    return std::unexpected(scope.error().text);
  }
  if (!*set) return std::unexpected(set->error().text);

  // The probe's inputs, outside any scope.
  constexpr std::uint32_t kIn = 64, kOut = 96;
  const auto colour = create_texture(device, "fsr probe color", kIn, kIn, layer::TextureFormat::Rgba16Float,
                                     tu::kCopyDst | tu::kTextureBinding);
  const auto depth = create_texture(device, "fsr probe depth", kIn, kIn, layer::TextureFormat::Depth32Float,
                                    tu::kRenderAttachment | tu::kTextureBinding);
  const auto vectors = create_texture(device, "fsr probe vectors", kIn, kIn, layer::TextureFormat::Rg16Float,
                                      tu::kCopyDst | tu::kTextureBinding);
  const auto reactive = create_texture(device, "fsr probe reactive", kIn, kIn, layer::TextureFormat::R8Unorm,
                                       tu::kCopyDst | tu::kTextureBinding);
  const auto composition = create_texture(device, "fsr probe composition", kIn, kIn, layer::TextureFormat::R8Unorm,
                                          tu::kCopyDst | tu::kTextureBinding);
  const auto dil_depth = create_texture(device, "fsr probe dilated depth", kIn, kIn, layer::TextureFormat::R32Float,
                                        tu::kTextureBinding | tu::kStorageBinding);
  const auto dil_vectors = create_texture(device, "fsr probe dilated vectors", kIn, kIn,
                                          layer::TextureFormat::Rg16Float, tu::kTextureBinding | tu::kStorageBinding);
  const auto depth_buffer =
      device.create_buffer({"fsr probe depth buffer", 16384, bu::kStorage | bu::kCopyDst, false});
  const auto output = create_texture(device, "fsr probe output", kOut, kOut, layer::TextureFormat::Rgba16Float,
                                     tu::kTextureBinding | tu::kStorageBinding);

  platform::DispatchDescription d;
  d.colour = colour.create_view();
  d.depth = depth.create_view();
  d.motion_vectors = vectors.create_view();
  d.reactive = reactive.create_view();
  d.composition = composition.create_view();
  d.dilated_depth = dil_depth.create_view();
  d.dilated_motion_vectors = dil_vectors.create_view();
  d.reconstructed_previous_depth = depth_buffer;
  d.output = output.create_view();
  d.jitter = {0.25f, -0.25f};
  d.motion_vector_scale = {1.0f, 1.0f};
  d.render_size = {kIn, kIn};
  d.output_size = {kOut, kOut};
  d.sharpness = 0.3f;
  d.frame_time_delta_ms = 16.6f;
  d.pre_exposure = 1.0f;
  d.camera_near = 0.5f;
  d.camera_far = 700.0f;
  d.vertical_fov = 1.0f;
  d.view_space_to_metres = 1.0f;
  d.sharpening = true;
  // The test context is new, so there is no past frame it could use.
  d.reset = true;

  // The lambda hands no value back, so its own failures leave through these three variables and
  // are read once the scope has closed.
  std::optional<std::string> dispatch_error;
  std::optional<std::string> wait_error;
  bool panicked = false;
  const auto scope = device.scoped(layer::ErrorFilter::Validation, [&] {
    auto context = platform->create_context(**set, device, {kIn, kIn}, {kOut, kOut});
    if (!context) {
      dispatch_error = context.error().text;
      return;
    }
    auto encoder = device.create_command_encoder("fsr probe");
    try {
      if (auto ok = platform->dispatch(*context, d, encoder); !ok) dispatch_error = ok.error().text;
    } catch (const kvq_base::Panic&) {
      // The one catch outside a thread starter: an optional enhancement's
      // test dispatch must not end the game.
      panicked = true;
    }
    // Reached after a refused dispatch or a caught panic too, so the encoder is still finished
    // inside the scope.
    auto buffer = encoder.finish();
    if (!buffer) return;  // the scope carries the error
    // A failed wait is a failed probe, not a stop.
    if (auto waited = device.wait_for(device.submit(*buffer)); !waited) wait_error = waited.error().text;
  });
  // Only one reason is returned, and validation goes first: its text hides a panic, a refusal or a
  // failed wait from the same test.
  if (!scope) return std::unexpected(scope.error().text);
  if (panicked) return std::unexpected(std::string("the probe dispatch panicked"));
  if (dispatch_error) return std::unexpected(*dispatch_error);
  if (wait_error) return std::unexpected("the probe wait failed: " + *wait_error);

  // The test context was local to the lambda and is gone by now. The backend keeps the pipelines,
  // and dispatch_fsr makes a context at the real sizes on its first call.
  FsrBackend backend;
  backend.pipeline_set = std::move(**set);
  backend.platform = std::move(platform);
  backend.clock = std::move(clock);
  return backend;
}

std::expected<std::unique_ptr<Upscaler>, std::string> probe_boxed_fsr(const layer::Device& device,
                                                                      std::shared_ptr<platform::Platform> platform,
                                                                      Clock clock) {
  auto backend = probe_fsr(device, std::move(platform), std::move(clock));
  if (!backend) return std::unexpected(backend.error());
  return box_fsr(std::move(*backend));
}

std::unique_ptr<Upscaler> box_fsr(FsrBackend backend) { return std::make_unique<BoxedFsr>(std::move(backend)); }

// Submits nothing itself: it returns the finished command buffer, or nullopt when the frame could
// not be prepared or recorded, in which case the caller has no upscaled picture for it.
std::optional<layer::CommandBuffer> dispatch_fsr(FsrBackend& backend, const layer::Device& device,
                                                 const FsrInputs& inputs, const layer::Texture& output) {
  const auto warn_once = [&](std::string_view what, const std::string& text) {
    // One flag covers the failed allocation and both dispatch failures, so a problem that comes
    // back frame after frame is logged once per backend.
    if (backend.warned) return;
    backend.warned = true;
    KVQ_WARN(fmt::format("FSR 3.1 (ENHANCEMENT E37) {}: {}", what, text));
  };
  const std::array<std::uint32_t, 2> out_size{output.desc().width, output.desc().height};
  const auto [rw, rh] = inputs.render_size;
  // The context depends on both sizes. If making a new one fails, the old one stays with its old
  // sizes, so the next call at the new size tries again.
  if (!backend.context || backend.context->render_size != inputs.render_size ||
      backend.context->output_size != out_size) {
    auto made = scoped_context(*backend.platform, backend.pipeline_set, device, {rw, rh}, {out_size[0], out_size[1]});
    if (!made) {
      warn_once("cannot allocate", made.error());
      return std::nullopt;
    }
    const double mb = static_cast<double>(history_estimate_bytes(rw, rh, out_size[0], out_size[1])) / 1048576.0;
    KVQ_INFO(fmt::format("FSR 3.1 (ENHANCEMENT E37): {}x{} -> {}x{}, {:.1f} MB of history", rw, rh, out_size[0],
                         out_size[1], mb));
    backend.context = FsrContext{std::move(*made), inputs.render_size, out_size};
    // Makes the first delta after a rebuild the fixed 16.6 ms and not the time since a frame of
    // another size.
    backend.last_dispatch.reset();
  }
  // These images depend on the render size alone, so they survive a change of output size.
  if (!backend.resources || backend.resources->render_size != inputs.render_size) {
    backend.resources = make_resources(device, rw, rh);
  }
  const auto now = now_of(backend.clock);
  const float delta = frame_time_delta_ms(backend.last_dispatch, now);
  // Stored before the dispatch is tried, so a refused frame still counts as the last one when the
  // next delta is measured.
  backend.last_dispatch = now;

  bool reset = inputs.reset != 0;
  // The exchange takes the pending request and clears it, so one request resets one frame. When
  // the inputs already ask for a reset, the request is not touched and waits for the next call.
  if (!reset) reset = std::exchange(backend.reset_requested, false);

  const auto& res = *backend.resources;
  platform::DispatchDescription d;
  d.colour = inputs.colour;
  d.depth = inputs.depth;
  d.motion_vectors = inputs.motion_vectors;
  d.reactive = inputs.reactive_mask;
  d.composition = inputs.composition_mask;
  d.dilated_depth = res.dilated_depth_view;
  d.dilated_motion_vectors = res.dilated_motion_vectors_view;
  d.reconstructed_previous_depth = res.reconstructed_previous_depth;
  // The view is kept between calls and made again only when the caller passes a different texture.
  if (backend.viewed_output.raw() != output.raw()) {
    backend.viewed_output = output;
    backend.output_view = output.create_view();
  }
  d.output = backend.output_view;
  d.jitter = inputs.jitter;
  d.motion_vector_scale = {1.0f, 1.0f};
  d.render_size = {rw, rh};
  d.output_size = {out_size[0], out_size[1]};
  // The stored sharpness counts only while sharpening is on; otherwise 0.3, the value the probe
  // used, goes along with d.sharpening set to false.
  d.sharpness = backend.sharpening_enabled != 0 ? backend.sharpness : 0.3f;
  d.frame_time_delta_ms = delta;
  d.pre_exposure = inputs.pre_exposure;
  d.camera_near = inputs.camera_near;
  d.camera_far = inputs.camera_far;
  d.vertical_fov = inputs.vertical_fov;
  d.view_space_to_metres = 1.0f;
  d.sharpening = backend.sharpening_enabled != 0;
  d.reset = reset;

  auto encoder = device.create_command_encoder("fsr 3.1");
  if (auto ok = backend.platform->dispatch(backend.context->context, d, encoder); !ok) {
    warn_once("dispatch refused", ok.error().text);
    return std::nullopt;
  }
  // Recording mistakes can surface as late as finish, so its result is checked as well as the
  // dispatch's.
  auto buffer = encoder.finish();
  if (!buffer) {
    warn_once("dispatch refused", buffer.error().text);
    return std::nullopt;
  }
  return std::move(*buffer);
}

}  // namespace kvq_renderer::upscale::fsr
