/*
 * Draws one fullscreen temporal pass over the current frame: it either blends the frame with a
 * reprojected history or shows a debug picture of motion, masks, jitter or reprojection error.
 * create_temporal_pass fixes the view, and with it the shader's MODE, when the pipeline is built.
 * A temporal_pass call then fills the uniform, binds the history that suits the view, draws, and
 * copies what the next call needs. The two history images take turns as source and target through
 * pass.index, and history_valid tells whether there is a stored picture to read yet.
 */
#include "kvq_renderer/temporal_pass.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/base.hpp"

KVQ_LOG_TARGET("kvq_renderer::temporal");

namespace kvq_renderer::temporal {

namespace {

constexpr std::string_view kConstants = R"(
const TAU: f32 = 6.2831853;
const GOLDEN_ANGLE: f32 = 2.3999632;
)";

// The resolve takes its motion from the nearest depth in the 3x3 block, so pixels beside a moving
// edge follow the edge; nearest starts at 2.0, above any depth, so the first texel is always
// taken. Motion is in pixels and is added to the uv to find the old position. Outside the picture,
// or on a reset, the current colour is used alone. Otherwise history is clamped to the block's
// colour range and w is the current frame's share: a keep of 0.9 gives 0.1, and a reactive value
// of 0.5 raises it to 0.5.
constexpr std::string_view kTemporal = R"(
override MODE: u32 = 1u;

const MV_FULL_PX: f32 = 8.0;
const HSV_K = vec3<f32>(1.0, 2.0 / 3.0, 1.0 / 3.0);
const HSV_SECTORS: f32 = 6.0;
const HSV_HALF: f32 = 3.0;
const SWATCH_PX: f32 = 96.0;
const OFF_HISTORY = vec4<f32>(0.0, 0.0, 0.6, 1.0);
const ERR_GAIN: f32 = 4.0;
const CR_B: f32 = 2.5;
const CR_C: f32 = 1.5;
const CLAMP_SLACK: f32 = 0.002;

struct P {
  size: vec4<f32>,
  a: vec4<f32>,
  j: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: P;
@group(0) @binding(1) var t_cur: texture_2d<f32>;
@group(0) @binding(2) var t_hist: texture_2d<f32>;
@group(0) @binding(3) var t_mv: texture_2d<f32>;
@group(0) @binding(4) var t_depth: texture_depth_2d;
@group(0) @binding(5) var t_re: texture_2d<f32>;
@group(0) @binding(6) var t_tc: texture_2d<f32>;
@group(0) @binding(7) var s: sampler;

fn hsv(h: f32, v: f32) -> vec3<f32> {
  let k = abs(fract(vec3<f32>(h) + HSV_K) * HSV_SECTORS - vec3<f32>(HSV_HALF)) - vec3<f32>(1.0);
  return v * clamp(k, vec3<f32>(0.0), vec3<f32>(1.0));
}

fn hist_at(uv: vec2<f32>) -> vec3<f32> {
  return textureSampleLevel(t_hist, s, uv, 0.0).rgb;
}

// Five bilinear taps of a Catmull-Rom filter: the middle pair of each axis
// merged, the four corners dropped.
fn catmull_rom(uv: vec2<f32>) -> vec3<f32> {
  let pos = uv * u.size.xy;
  let c = floor(pos - 0.5) + 0.5;
  let f = pos - c;
  let w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  let w1 = 1.0 + f * f * (-CR_B + CR_C * f);
  let w2 = f * (0.5 + f * (2.0 - CR_C * f));
  let w3 = f * f * (-0.5 + 0.5 * f);
  let w12 = w1 + w2;
  let t0 = (c - 1.0) * u.size.zw;
  let t3 = (c + 2.0) * u.size.zw;
  let t12 = (c + w2 / w12) * u.size.zw;
  var r = hist_at(vec2<f32>(t12.x, t0.y)) * (w12.x * w0.y);
  r += hist_at(vec2<f32>(t0.x, t12.y)) * (w0.x * w12.y);
  r += hist_at(t12) * (w12.x * w12.y);
  r += hist_at(vec2<f32>(t3.x, t12.y)) * (w3.x * w12.y);
  r += hist_at(vec2<f32>(t12.x, t3.y)) * (w12.x * w3.y);
  return max(r, vec3<f32>(0.0));
}

fn jitter_swatch(p: vec2<f32>, cur: vec4<f32>) -> vec4<f32> {
  if (p.x >= SWATCH_PX || p.y >= SWATCH_PX) {
    return cur;
  }
  var c = vec3<f32>(0.08);
  let mid = SWATCH_PX * 0.5;
  if (abs(p.x - mid) < 0.5 || abs(p.y - mid) < 0.5) {
    c = vec3<f32>(0.3);
  }
  let dot_at = (vec2<f32>(0.5) + u.j.xy) * SWATCH_PX;
  if (distance(p + 0.5, dot_at) < 4.0) {
    c = vec3<f32>(1.0, 0.9, 0.1);
  }
  if (p.y > 90.0 && p.x < SWATCH_PX * (u.j.w + 1.0) / max(u.j.z, 1.0)) {
    c = vec3<f32>(0.2, 0.9, 0.3);
  }
  return vec4<f32>(c, 1.0);
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let p = floor(in.pos.xy);
  let px = vec2<i32>(p);
  let uv = (p + 0.5) * u.size.zw;
  let cur = textureLoad(t_cur, px, 0);
  if (MODE == 2u) {
    let mv = textureLoad(t_mv, px, 0).xy;
    let h = fract(atan2(mv.y, mv.x) / TAU + 1.0);
    return vec4<f32>(hsv(h, clamp(sqrt(length(mv) / MV_FULL_PX), 0.0, 1.0)), 1.0);
  }
  if (MODE == 3u) {
    let re = textureLoad(t_re, px, 0).r;
    let tc = textureLoad(t_tc, px, 0).r;
    return vec4<f32>(cur.rgb * 0.25 + vec3<f32>(re, tc, 0.0), 1.0);
  }
  if (MODE == 4u) {
    return jitter_swatch(p, cur);
  }
  let last = vec2<i32>(u.size.xy) - 1;
  var lo = cur.rgb;
  var hi = cur.rgb;
  var nearest = 2.0;
  var at = px;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      let q = clamp(px + vec2<i32>(dx, dy), vec2<i32>(0), last);
      let c = textureLoad(t_cur, q, 0).rgb;
      lo = min(lo, c);
      hi = max(hi, c);
      let d = textureLoad(t_depth, q, 0);
      if (d < nearest) {
        nearest = d;
        at = q;
      }
    }
  }
  // The nearest texel's motion, read once.
  let mv = textureLoad(t_mv, at, 0).xy;
  let huv = uv + mv * u.size.zw;
  let inside = all(huv > vec2<f32>(0.0)) && all(huv < vec2<f32>(1.0));
  let reset = u.a.y > 0.5;
  if (MODE == 5u) {
    if (reset || !inside) {
      return OFF_HISTORY;
    }
    let e = abs(cur.rgb - hist_at(huv));
    return vec4<f32>(vec3<f32>(clamp(max(e.r, max(e.g, e.b)) * ERR_GAIN, 0.0, 1.0)), 1.0);
  }
  if (reset || !inside) {
    return cur;
  }
  let h = clamp(catmull_rom(huv), lo - CLAMP_SLACK, hi + CLAMP_SLACK);
  let w = max(1.0 - u.a.x, textureLoad(t_re, px, 0).r);
  return vec4<f32>(mix(h, cur.rgb, w), 1.0);
}
)";

// Three vec4<f32> of the shader's struct P, 3 x 16 bytes. The static_assert in temporal_pass ties
// the twelve floats of pass_uniform to it.
constexpr std::uint64_t kUniformBytes = 48;
namespace tu = layer::texture_usage;
// One set of flags serves all four images: a history is drawn to, sampled and copied out, the
// previous frame is copied into and sampled, and the output is either drawn to or copied into.
constexpr std::uint64_t kImageUsage = tu::kCopySrc | tu::kCopyDst | tu::kTextureBinding | tu::kRenderAttachment;

gpu::base::TargetTexture pass_image(const layer::Device& device, std::string_view label, std::uint32_t w,
                                    std::uint32_t h) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.width = w;
  desc.height = h;
  // Half floats keep values above 1.0. Texture copies need matching formats, so the histories, the
  // previous frame and the output share this one.
  desc.format = layer::TextureFormat::Rgba16Float;
  desc.usage = kImageUsage;
  return gpu::base::create_target(device, desc);
}

PassImages create_images(const PassContext& ctx, std::uint32_t w, std::uint32_t h) {
  PassImages im;
  im.width = w;
  im.height = h;
  constexpr std::array<std::string_view, 2> kHistory{"temporal history a", "temporal history b"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto t = pass_image(*ctx.device, kHistory[i], w, h);
    im.history[i] = std::move(t.texture);
    im.history_views[i] = std::move(t.view);
  }
  auto prev = pass_image(*ctx.device, "temporal previous frame", w, h);
  im.previous = std::move(prev.texture);
  im.previous_view = std::move(prev.view);
  im.output = gfx::create_render_target(*ctx.device, "temporal output", *ctx.source_layout, *ctx.sampler, w, h,
                                        layer::TextureFormat::Rgba16Float, kImageUsage);
  return im;
}

}  // namespace

// Maps a view number to the shader's MODE. Views 0 and 4 and any number past the table give 1, the
// resolve branch; views 1 to 3 give 2 to 4, and view 5 gives 5, the reprojection error.
std::uint32_t pass_mode(std::uint8_t view) noexcept {
  constexpr std::array<std::uint32_t, 6> kModes{1, 2, 3, 4, 1, 5};
  return view < kModes.size() ? kModes[view] : 1;
}

// kTemporal takes VsOut from the fullscreen vertex text and TAU from kConstants, so the pieces
// compile only as one module.
std::string temporal_pass_wgsl() {
  std::string text(gfx::kFullscreenVertexWgsl);
  text += kConstants;
  text += kTemporal;
  return text;
}

// The view is baked in here: changing pass.view later would leave the pipeline on its old MODE, so
// another view needs another pass. The images are not made yet, because their size is known only
// once temporal_pass gets its inputs.
TemporalPass create_temporal_pass(const layer::Device& device, std::uint8_t view) {
  namespace st = layer::shader_stage;
  using BT = layer::BindingType;
  TemporalPass pass;
  pass.view = view;
  const auto texture = [](std::uint32_t binding, layer::SampleType sample) {
    return layer::BindGroupLayoutEntry{binding, st::kFragment, BT::Texture, 0, sample};
  };
  // Bindings 0 to 7 must agree with the @binding numbers in kTemporal and with the entries
  // temporal_pass builds. Binding 4 has a depth type because the shader declares it as
  // texture_depth_2d.
  const std::array<layer::BindGroupLayoutEntry, 8> entries{{
      {0, st::kFragment, BT::UniformBuffer, kUniformBytes},
      texture(1, layer::SampleType::Float),
      texture(2, layer::SampleType::Float),
      texture(3, layer::SampleType::Float),
      texture(4, layer::SampleType::Depth),
      texture(5, layer::SampleType::Float),
      texture(6, layer::SampleType::Float),
      {7, st::kFragment, BT::Sampler},
  }};
  pass.layout = device.create_bind_group_layout("temporal pass", entries);
  layer::ShaderModule module;
  if (auto made = device.create_shader_module("temporal pass", temporal_pass_wgsl())) {
    module = std::move(*made);
  } else {
    KVQ_ERROR("temporal pass shader failed to compile", field("error", made.error().text));
  }
  pass.pipeline = gfx::make_fullscreen_pipeline(device, module, "temporal pass", "fs", std::span(&pass.layout, 1),
                                                layer::TextureFormat::Rgba16Float, std::nullopt, 1,
                                                layer::kColourWriteAll,
                                                {{"MODE", static_cast<double>(pass_mode(view))}});
  namespace bu = layer::buffer_usage;
  pass.uniform.buffer = device.create_buffer({"temporal pass", kUniformBytes, bu::kUniform | bu::kCopyDst});
  return pass;
}

// Lays the values out in the order P reads them: size with its reciprocal, then a, then j. The
// floor of 1 on width, height and phases avoids a division by zero. With index 10 and 8 phases the
// last value is 2, and the jitter swatch fills its bar to 96 x (2 + 1) / 8 = 36 pixels.
std::array<float, 12> pass_uniform(const PassInputs& in, bool reset) noexcept {
  const float w = static_cast<float>(std::max(in.width, 1u));
  const float h = static_cast<float>(std::max(in.height, 1u));
  const std::uint32_t phases = std::max(in.phase_count, 1u);
  return {w,
          h,
          1.0f / w,
          1.0f / h,
          kHistoryKeep,
          reset ? 1.0f : 0.0f,
          std::bit_cast<float>(in.index),
          0.0f,
          in.jitter_px[0],
          in.jitter_px[1],
          static_cast<float>(in.phase_count),
          static_cast<float>(in.index % phases)};
}

// Returns the output target, or nullopt for the plain view. Work is only recorded on ctx.encoder,
// yet index and history_valid move on at once, so the encoder has to be submitted for the images
// to match them.
std::optional<gfx::RenderTarget> temporal_pass(TemporalPass& pass, const PassContext& ctx, const PassInputs& in,
                                               const layer::Texture& current, const layer::TextureView& current_view,
                                               const layer::TextureView& depth) {
  // 1. The plain view builds the inputs and draws nothing.
  if (pass.view == kViewPlain) return std::nullopt;
  // 2. New images restart the history.
  bool reset = in.reset || !pass.history_valid;
  // Old images cannot serve a new size, since the uniform and the copies both use in.width and
  // in.height. The reset flag makes the first resolve return the current colour, which seeds the
  // history for the next call.
  if (!pass.images || pass.images->width != in.width || pass.images->height != in.height) {
    pass.images.reset();
    pass.images = create_images(ctx, in.width, in.height);
    pass.index = 0;
    pass.history_valid = false;
    reset = true;
  }
  PassImages& im = *pass.images;
  // 3.
  const auto u = pass_uniform(in, reset);
  static_assert(sizeof(u) == kUniformBytes);
  (void)gfx::write_if_changed(pass.uniform, *ctx.belt, *ctx.encoder, u);
  // 4. History source and target.
  const bool resolve = pass.view == kViewResolve;
  // While resolving, index names the history written now and 1 - index the one written last time.
  // The two turns bind different history views, so each has its own bind group slot; the other
  // views use slot 0.
  const std::uint8_t slot = resolve ? pass.index : 0;
  // Binding 2 needs a texture even for views that do not read history, so the current frame fills
  // it by default.
  layer::TextureView history = current_view;
  layer::TextureView target = im.output.view;
  if (resolve) {
    history = im.history_views[1 - pass.index];
    target = im.history_views[pass.index];
  } else if (pass.view == kViewReprojection) {
    history = im.previous_view;
  }
  // 5.
  PassViews views{current_view, history, in.motion, depth, in.reactive, in.composition};
  const layer::BindGroup& group = pass.groups[slot].get_or_build(views, [&] {
    const std::array<layer::BindGroupEntry, 8> entries{{
        {0, pass.uniform.buffer, 0, kUniformBytes, {}, {}},
        {1, {}, 0, 0, views.current, {}},
        {2, {}, 0, 0, views.history, {}},
        {3, {}, 0, 0, views.motion, {}},
        {4, {}, 0, 0, views.depth, {}},
        {5, {}, 0, 0, views.reactive, {}},
        {6, {}, 0, 0, views.composition, {}},
        {7, {}, 0, 0, {}, *ctx.sampler},
    }};
    return ctx.device->create_bind_group("temporal pass", pass.layout, entries);
  });
  gfx::draw_fullscreen(*ctx.encoder, "temporal pass", "temporal pass", target, layer::Colour{0, 0, 0, 1},
                       pass.pipeline, std::span(&group, 1));
  // 6.
  if (resolve) {
    // The copy comes before the flip because it must read the image just drawn. Starting at index
    // 0, the draw reads history 1 and writes history 0, the copy takes history 0, and index
    // becomes 1, so the next call reads history 0.
    ctx.encoder->copy_texture_layer(im.history[pass.index], 0, im.output.texture, 0, in.width, in.height);
    pass.history_valid = true;
    pass.index = static_cast<std::uint8_t>(1 - pass.index);
  } else if (pass.view == kViewReprojection) {
    // Kept after the draw: copied any earlier, the shader would compare the frame with itself and
    // show no error.
    ctx.encoder->copy_texture_layer(current, 0, im.previous, 0, in.width, in.height);
    pass.history_valid = true;
  }
  // 7.
  return im.output;
}

}  // namespace kvq_renderer::temporal
