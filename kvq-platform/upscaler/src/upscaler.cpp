/*
 * Records a temporal upscale as four compute passes (clear, dilate, accumulate and an optional
 * sharpen) into a caller's command encoder. The pipelines are compiled once into a shared set, a
 * context made from that set adds the uniform buffer, sampler and two history textures, and each
 * dispatch uses both. Successive dispatches on a context swap the roles of the two histories: one
 * is read as the past while the other is written. Bind groups are cached per role and rebuilt when
 * the caller passes different views. Failures come back as UpscalerError text, and a refused
 * dispatch changes nothing.
 */
#include "kvq_platform/upscaler.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "passes_wgsl.hpp"

namespace kvq_platform::upscaler {

// The pipelines do not depend on the flags. These are stored so that dispatch can pass the
// high-dynamic-range bit to the shaders as a uniform.
struct PassSet {
  gpu::ComputePipeline clear;
  gpu::ComputePipeline dilate;
  gpu::ComputePipeline accumulate;
  gpu::ComputePipeline sharpen;
  std::uint32_t flags = 0;
};

namespace {
constexpr std::uint32_t kGroup = 8;
// Five rows of four floats, 80 bytes. The block filled in dispatch takes its length from this, so
// a new row has to be added in both places and in the shaders' uniform layout.
constexpr std::size_t kUniformBytes = 5 * 4 * sizeof(float);
}  // namespace

namespace detail {

// The views and buffer a set of bind groups was made for, held so that
// their identities cannot pass to new objects while the groups live.
struct BindKey {
  // Positions matter: key_of fills the array and matches reads it by index, so a view added to one
  // must be added to the other at the same place.
  std::array<gpu::TextureView, 8> views;
  gpu::Buffer previous_depth;
  bool matches(const DispatchDescription& d) const;
};

struct BindSet {
  BindKey key;
  gpu::BindGroup clear, dilate, accumulate, sharpen;
};

}  // namespace detail

using detail::BindKey;
using detail::BindSet;

// What one context keeps between dispatches. It shares ownership of the passes, so it stays usable
// after the PipelineSet it came from is gone.
struct ContextState {
  std::shared_ptr<const PassSet> passes;
  gpu::Device device;
  gpu::Buffer uniforms;
  gpu::Sampler linear;
  // Colour in the blend space and the accumulated weight in alpha.
  std::array<gpu::Texture, 2> history;
  std::array<gpu::TextureView, 2> history_view;
  // Two sets are needed because the history views trade places each dispatch. With unchanged
  // inputs, the first two dispatches fill both entries and later ones reuse them.
  std::array<std::optional<BindSet>, 2> binds;  // by the history written
  // Starting at 1 makes the first dispatch write history 0 and bind history 1 as the past.
  std::uint32_t written = 1;                    // the history the last dispatch wrote
};

namespace {

UpscalerError error(std::string text) { return UpscalerError{std::move(text)}; }

// Puts the common WGSL text in front of the pass body and compiles the two as one module with
// entry point "main". A change to the common text therefore reaches all four passes. The label
// leads any error text, so a failure names its pass.
Result<gpu::ComputePipeline> build_pass(const gpu::Device& device, std::string_view label, std::string_view body) {
  std::string text(wgsl::kCommon);
  text += body;
  auto module = device.create_shader_module(label, text);
  if (!module) return std::unexpected(error(fmt::format("{}: {}", label, module.error().text)));
  auto pipeline = device.create_compute_pipeline({std::string(label), *module, "main"});
  if (!pipeline) return std::unexpected(error(fmt::format("{}: {}", label, pipeline.error().text)));
  return *pipeline;
}

BindKey key_of(const DispatchDescription& d) {
  return BindKey{{d.colour, d.depth, d.motion_vectors, d.reactive, d.composition, d.dilated_depth,
                  d.dilated_motion_vectors, d.output},
                 d.reconstructed_previous_depth};
}

}  // namespace

bool BindKey::matches(const DispatchDescription& d) const {
  // The order of key_of, compared by identity without copying a handle.
  return d.colour == views[0] && d.depth == views[1] && d.motion_vectors == views[2] && d.reactive == views[3] &&
         d.composition == views[4] && d.dilated_depth == views[5] && d.dilated_motion_vectors == views[6] &&
         d.output == views[7] && d.reconstructed_previous_depth.raw() == previous_depth.raw();
}

namespace {

gpu::BindGroupEntry buffer_entry(std::uint32_t binding, const gpu::Buffer& buffer) {
  gpu::BindGroupEntry e;
  e.binding = binding;
  e.buffer = buffer;
  return e;
}
gpu::BindGroupEntry view_entry(std::uint32_t binding, const gpu::TextureView& view) {
  gpu::BindGroupEntry e;
  e.binding = binding;
  e.view = view;
  return e;
}

// Builds the groups of all four passes for one history role. Each pass has its own layout, so a
// binding number means something different in each: the previous depth buffer is 1 in clear, 5 in
// dilate and 6 in accumulate. The numbers must agree with the WGSL. The uniform buffer, sampler
// and histories are fixed for the context's life, which is why BindKey leaves them out.
BindSet make_binds(const ContextState& c, const DispatchDescription& d, std::uint32_t write) {
  const auto& ps = *c.passes;
  const auto& dev = c.device;
  BindSet b;
  b.key = key_of(d);
  const gpu::Buffer& prev = d.reconstructed_previous_depth;
  {
    const gpu::BindGroupEntry e[] = {buffer_entry(0, c.uniforms), buffer_entry(1, prev)};
    b.clear = dev.create_bind_group("upscale clear", ps.clear.bind_group_layout(0), e);
  }
  {
    const gpu::BindGroupEntry e[] = {buffer_entry(0, c.uniforms),      view_entry(1, d.depth),
                                     view_entry(2, d.motion_vectors),  view_entry(3, d.dilated_depth),
                                     view_entry(4, d.dilated_motion_vectors), buffer_entry(5, prev)};
    b.dilate = dev.create_bind_group("upscale dilate", ps.dilate.bind_group_layout(0), e);
  }
  {
    gpu::BindGroupEntry sampler;
    sampler.binding = 8;
    sampler.sampler = c.linear;
    // The past is bound at 7 and the history to be written at 9; write is 0 or 1, so 1 - write is
    // the other one. The output is bound here as well as in sharpen, because accumulate is the
    // last pass when sharpening is off.
    const gpu::BindGroupEntry e[] = {buffer_entry(0, c.uniforms),
                                     view_entry(1, d.colour),
                                     view_entry(2, d.dilated_depth),
                                     view_entry(3, d.dilated_motion_vectors),
                                     view_entry(4, d.reactive),
                                     view_entry(5, d.composition),
                                     buffer_entry(6, prev),
                                     view_entry(7, c.history_view[1 - write]),
                                     sampler,
                                     view_entry(9, c.history_view[write]),
                                     view_entry(10, d.output)};
    b.accumulate = dev.create_bind_group("upscale accumulate", ps.accumulate.bind_group_layout(0), e);
  }
  {
    // Takes the history that accumulate has just written, not the output, as its source, since the
    // output is what this pass writes.
    const gpu::BindGroupEntry e[] = {buffer_entry(0, c.uniforms), view_entry(1, c.history_view[write]),
                                     view_entry(2, d.output)};
    b.sharpen = dev.create_bind_group("upscale sharpen", ps.sharpen.bind_group_layout(0), e);
  }
  return b;
}

// Workgroups needed to cover n pixels, rounded up: 128 gives 16 and 129 gives 17. kGroup has to
// equal the workgroup size in the shaders, or part of the image is missed.
std::uint32_t groups(std::uint32_t n) { return (n + kGroup - 1) / kGroup; }

// Runs before dispatch touches anything. The state test comes first because dispatch dereferences
// the state straight after this succeeds.
Result<void> check(const Context& context, const DispatchDescription& d) {
  if (!context.state) return std::unexpected(error("the context was not made by this upscaler"));
  if (!d.colour || !d.depth || !d.motion_vectors || !d.reactive || !d.composition || !d.dilated_depth ||
      !d.dilated_motion_vectors || !d.reconstructed_previous_depth || !d.output) {
    return std::unexpected(error("the dispatch lacks an image or buffer"));
  }
  const Size r = d.render_size, o = d.output_size;
  if (r.width == 0 || r.height == 0 || o.width == 0 || o.height == 0) {
    return std::unexpected(error(fmt::format("empty size: render {}x{}, output {}x{}", r.width, r.height, o.width,
                                             o.height)));
  }
  // The history textures have the size of max_output, so a larger output would fall outside them.
  // Smaller sizes are accepted and may vary between dispatches.
  if (r.width > context.max_render.width || r.height > context.max_render.height || o.width > context.max_output.width ||
      o.height > context.max_output.height) {
    return std::unexpected(error(fmt::format("render {}x{} or output {}x{} is above the context's {}x{} / {}x{}",
                                             r.width, r.height, o.width, o.height, context.max_render.width,
                                             context.max_render.height, context.max_output.width,
                                             context.max_output.height)));
  }
  // Four bytes per render pixel: 128x80 needs 40960. The product is widened to 64 bits first, so
  // large sizes cannot wrap round to a small requirement.
  if (d.reconstructed_previous_depth.size() < std::uint64_t{r.width} * r.height * 4) {
    return std::unexpected(error("the reconstructed previous depth buffer is smaller than the render size"));
  }
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!(d.pre_exposure > 0.0f)) return std::unexpected(error("the pre-exposure is not positive"));
  return {};
}

class OwnPasses final : public Platform {
 public:
  Result<PipelineSet> build_pipeline_set(const gpu::Device& device, std::uint32_t flags) override {
    if (!device) return std::unexpected(error("no device"));
    auto set = std::make_shared<PassSet>();
    set->flags = flags;
    struct Step {
      gpu::ComputePipeline* slot;
      std::string_view label;
      std::string_view body;
    };
    const Step steps[] = {{&set->clear, "upscale clear", wgsl::kClear},
                          {&set->dilate, "upscale dilate", wgsl::kDilate},
                          {&set->accumulate, "upscale accumulate", wgsl::kAccumulate},
                          {&set->sharpen, "upscale sharpen", wgsl::kSharpen}};
    for (const auto& s : steps) {
      auto pipeline = build_pass(device, s.label, s.body);
      // The first failing pass ends the build, and the partly filled set is dropped with its
      // shared pointer.
      if (!pipeline) return std::unexpected(pipeline.error());
      *s.slot = *pipeline;
    }
    return PipelineSet{flags, std::move(set)};
  }

  Result<Context> create_context(const PipelineSet& set, const gpu::Device& queue, Size max_render,
                                 Size max_output) override {
    if (!set.passes) return std::unexpected(error("the pipeline set was not made by this upscaler"));
    const std::uint32_t limit = queue.max_texture_2d();
    // Both sizes must be non-zero and within the device's 2D texture limit, although only
    // max_output sizes a texture here.
    for (const Size s : {max_render, max_output}) {
      if (s.width == 0 || s.height == 0 || s.width > limit || s.height > limit) {
        return std::unexpected(error(fmt::format("context size {}x{} is outside 1 ..= {}", s.width, s.height, limit)));
      }
    }
    auto state = std::make_shared<ContextState>();
    state->passes = set.passes;
    state->device = queue;
    state->uniforms = queue.create_buffer(
        {"upscale uniforms", kUniformBytes, gpu::buffer_usage::kUniform | gpu::buffer_usage::kCopyDst, false});
    gpu::SamplerDesc sd;
    sd.label = "upscale history";
    sd.mag = gpu::FilterMode::Linear;
    sd.min = gpu::FilterMode::Linear;
    state->linear = queue.create_sampler(sd);
    for (std::size_t i = 0; i < 2; ++i) {
      gpu::TextureDesc td;
      td.label = i == 0 ? "upscale history a" : "upscale history b";
      td.width = max_output.width;
      td.height = max_output.height;
      td.format = gpu::TextureFormat::Rgba16Float;
      // Each history is sampled in one dispatch and written as a storage texture in the next, so
      // both need both usages.
      td.usage = gpu::texture_usage::kTextureBinding | gpu::texture_usage::kStorageBinding;
      state->history[i] = queue.create_texture(td);
      state->history_view[i] = state->history[i].create_view();
    }
    return Context{max_render, max_output, std::move(state)};
  }

  // Validates, picks the history to write, refreshes the bind groups if needed, uploads the
  // uniforms and records the passes. Submitting the encoder is left to the caller.
  Result<void> dispatch(Context& context, const DispatchDescription& d, gpu::CommandEncoder& encoder) override {
    if (auto ok = check(context, d); !ok) return ok;
    ContextState& c = *context.state;
    const PassSet& ps = *c.passes;
    const std::uint32_t write = 1 - c.written;
    auto& binds = c.binds[write];
    if (!binds || !binds->key.matches(d)) binds = make_binds(c, d, write);

    const float rw = static_cast<float>(d.render_size.width), rh = static_cast<float>(d.render_size.height);
    const float ow = static_cast<float>(d.output_size.width), oh = static_cast<float>(d.output_size.height);
    const bool hdr = (ps.flags & kHighDynamicRange) != 0;
    // Everything travels as float, so the switches become 1 or 0. The order is the shaders'
    // uniform layout, and the final zero fills the fifth row.
    const float block[kUniformBytes / sizeof(float)] = {
        rw, rh, 1.0f / rw, 1.0f / rh,  //
        ow, oh, 1.0f / ow, 1.0f / oh,  //
        d.jitter[0], d.jitter[1], d.motion_vector_scale[0], d.motion_vector_scale[1],
        d.sharpness, d.pre_exposure, d.reset ? 1.0f : 0.0f, hdr ? 1.0f : 0.0f,
        d.sharpening ? 1.0f : 0.0f, d.camera_near, d.camera_far, 0.0f};
    std::array<std::uint8_t, kUniformBytes> bytes{};
    std::memcpy(bytes.data(), block, kUniformBytes);
    c.device.write_buffer(c.uniforms, 0, bytes);

    // Clear and dilate cover the render size, accumulate and sharpen the output size.
    const std::uint32_t rx = groups(d.render_size.width), ry = groups(d.render_size.height);
    const std::uint32_t ox = groups(d.output_size.width), oy = groups(d.output_size.height);
    // The order carries data forward: the dilated views and previous depth buffer bound in dilate
    // are bound again in accumulate, whose history then feeds sharpen.
    auto pass = encoder.begin_compute_pass("temporal upscale");
    pass.set_pipeline(ps.clear);
    pass.set_bind_group(0, binds->clear);
    pass.dispatch(rx, ry);
    pass.set_pipeline(ps.dilate);
    pass.set_bind_group(0, binds->dilate);
    pass.dispatch(rx, ry);
    pass.set_pipeline(ps.accumulate);
    pass.set_bind_group(0, binds->accumulate);
    pass.dispatch(ox, oy);
    if (d.sharpening) {
      pass.set_pipeline(ps.sharpen);
      pass.set_bind_group(0, binds->sharpen);
      pass.dispatch(ox, oy);
    }
    pass.end();
    // Flips once the passes are recorded, not when the GPU has run them, so encoders must be
    // submitted in the order they were dispatched for the history to follow on.
    c.written = write;
    return {};
  }
};

}  // namespace

std::unique_ptr<Platform> own_passes() { return std::make_unique<OwnPasses>(); }

}  // namespace kvq_platform::upscaler
