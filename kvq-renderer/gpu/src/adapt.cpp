/*
 * Measures on the GPU how bright each frame is and keeps a fast and a slow running average of it
 * in log2 units. The averages live in two state textures used in turn: a draw reads the one at the
 * current index, writes the other, and then the index flips. Per frame, elapsed time becomes two
 * blend rates, the rates go into a uniform buffer, and a fullscreen draw applies them, with or
 * without bloom added to the source.
 */
#include "kvq_renderer/adapt.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/classes.hpp"

KVQ_LOG_TARGET("kvq_renderer::adapt");

namespace kvq_renderer::adapt {

namespace {

constexpr std::string_view kLuma = R"(
const LUMA_709 = vec3<f32>(0.2126, 0.7152, 0.0722);
)";

// Takes 16 x 16 = 256 evenly spaced samples. Channels are capped at 4 and luminance is floored at
// 1/128, so each log2 lies between -7 and 2 and a black pixel cannot give minus infinity. When
// params[0].z is set, the new mean replaces both averages, so the old state has no influence.
constexpr std::string_view kMeasure = R"(
const GRID: u32 = 16u;
// A lamp or the sun does not swing the mean.
const BRIGHT: f32 = 4.0;
const DARK: f32 = 1.0 / 128.0;

@group(0) @binding(0) var src_t: texture_2d<f32>;
@group(0) @binding(1) var src_s: sampler;
@group(1) @binding(0) var eye_prev: texture_2d<f32>;
@group(1) @binding(1) var<uniform> params: array<vec4<f32>, 2>;

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  var sum = 0.0;
  for (var j = 0u; j < GRID; j = j + 1u) {
    for (var i = 0u; i < GRID; i = i + 1u) {
      let uv = (vec2<f32>(f32(i), f32(j)) + 0.5) / f32(GRID);
      var c = textureSampleLevel(src_t, src_s, uv, 0.0).rgb;
      //BLOOM_MEASURE
      c = min(c, vec3<f32>(BRIGHT));
      sum += log2(max(dot(c, LUMA_709), DARK));
    }
  }
  let m = sum / f32(GRID * GRID);
  if (params[0].z > 0.5) {
    return vec4<f32>(m, m, 0.0, 1.0);
  }
  let old = textureLoad(eye_prev, vec2<i32>(0, 0), 0);
  return vec4<f32>(mix(old.x, m, params[0].x), mix(old.y, m, params[0].y), 0.0, 1.0);
}
)";

}  // namespace

// An empty result makes frame_dt use the clock. Zero is accepted and freezes the averages, since
// eye_rate(0, tau) is 0.
std::optional<float> usable_fixed_dt(std::optional<float> eye_dt) noexcept {
  // A negative step would drive the averages away from the image.
  if (!eye_dt || !std::isfinite(*eye_dt) || *eye_dt < 0.0f) return std::nullopt;
  return eye_dt;
}

// tau is a half-life in the unit of dt: with dt equal to tau the rate is 1 - 2^-1 = 0.5, with
// twice that it is 0.75. Capping dt at kMaxDt limits the jump after a long pause.
float eye_rate(float dt, float tau) noexcept { return 1.0f - std::exp2(-std::min(dt, kMaxDt) / tau); }

std::array<float, 8> eye_params(float dt, bool reset) noexcept {
  return {eye_rate(dt, kFastTau), eye_rate(dt, kSlowTau), reset ? 1.0f : 0.0f, 0.0f, kGain, kLimit, 0.0f, 0.0f};
}

// Both inputs are log2 values, so their difference stands for a ratio of brightness: equal
// averages give exp2(0) = 1 however bright the scene is.
float eye_exposure(float fast, float slow) noexcept {
  return std::exp2(std::clamp(kGain * (fast - slow), -kLimit, kLimit));
}

std::string eye_measure_wgsl(bool with_bloom) {
  std::string text(gfx::kFullscreenVertexWgsl);
  text += kLuma;
  if (with_bloom) text += gpu::classes::bloom_add_wgsl(2);
  std::string measure(kMeasure);
  constexpr std::string_view kMarker = "//BLOOM_MEASURE";
  // replace throws if the marker is absent, so it has to stay in kMeasure. Without bloom it
  // remains as a plain shader comment.
  if (with_bloom) measure.replace(measure.find(kMarker), kMarker.size(), "c = c + bloom_coarse(uv);");
  text += measure;
  return text;
}

EyeAdaptation create_eye_adaptation(const layer::Device& device, const layer::BindGroupLayout& source_layout,
                                    std::optional<float> eye_dt) {
  EyeAdaptation eye;
  eye.fixed_dt = usable_fixed_dt(eye_dt);
  eye.source_layout = source_layout;
  namespace st = layer::shader_stage;
  const std::array<layer::BindGroupLayoutEntry, 2> entries{{
      {0, st::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, st::kFragment, layer::BindingType::UniformBuffer},
  }};
  eye.state_layout = device.create_bind_group_layout("eye state", entries);
  layer::ShaderModule module;
  if (auto made = device.create_shader_module("eye measure", eye_measure_wgsl(false))) {
    module = std::move(*made);
  } else {
    KVQ_ERROR("eye measure shader failed to compile", field("error", made.error().text));
  }
  const std::array<layer::BindGroupLayout, 2> layouts{source_layout, eye.state_layout};
  eye.pipeline = gfx::make_fullscreen_pipeline(device, module, "eye measure", "fs", layouts,
                                               layer::TextureFormat::Rgba32Float, std::nullopt, 1,
                                               layer::kColourWriteAll, {});
  namespace bu = layer::buffer_usage;
  eye.params.buffer = device.create_buffer({"eye params", 32, bu::kUniform | bu::kCopyDst});
  for (std::size_t i = 0; i < 2; ++i) {
    layer::TextureDesc desc;
    desc.label = "eye state";
    desc.format = layer::TextureFormat::Rgba32Float;
    desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kRenderAttachment;
    eye.images[i] = device.create_texture(desc);
    eye.views[i] = eye.images[i].create_view();
    const std::array<layer::BindGroupEntry, 2> group{{{0, {}, 0, 0, eye.views[i], {}},
                                                       {1, eye.params.buffer, 0, 32, {}, {}}}};
    // Group i reads state i, so a draw that binds it has to render into the other view.
    eye.groups[i] = device.create_bind_group("eye state", eye.state_layout, group);
  }
  return eye;
}

float frame_dt(EyeAdaptation& eye, std::chrono::steady_clock::time_point now) {
  float dt = 0.0f;
  if (eye.fixed_dt) {
    dt = *eye.fixed_dt;
  } else if (eye.last_instant) {
    dt = std::chrono::duration<float>(now - *eye.last_instant).count();
  }
  // Stored even with a fixed step, because run_eye_adaptation takes a missing instant to mean the
  // first frame.
  eye.last_instant = now;
  return dt;
}

void run_eye_adaptation(EyeAdaptation& eye, const EyeFrame& frame, const layer::BindGroup& current,
                        const std::optional<EyeBloom>& bloom) {
  // Read before frame_dt, which fills last_instant and would make this false.
  const bool first = !eye.last_instant;
  const float dt = frame_dt(eye, std::chrono::steady_clock::now());
  const bool reset = first || eye.last_width != frame.width || eye.last_height != frame.height;
  eye.last_width = frame.width;
  eye.last_height = frame.height;
  const std::array<float, 8> params = eye_params(dt, reset);
  static_assert(sizeof(params) == 32);
  (void)gfx::write_if_changed(eye.params, *frame.belt, *frame.encoder, params);

  const layer::RenderPipeline* pipeline = &eye.pipeline;
  std::array<layer::BindGroup, 3> groups{current, eye.groups[eye.index], {}};
  std::size_t count = 2;
  if (bloom && bloom->group != nullptr && bloom->layout != nullptr) {
    pipeline = &gfx::pipeline_for(eye.bloom_variants, gfx::EyeMeasureKey{bloom->level, bloom->dirt}, [&] {
      const gfx::ThreeLayouts layouts{eye.source_layout, eye.state_layout, *bloom->layout};
      return gfx::build_eye_measure_bloom_pipeline(*frame.device, eye_measure_wgsl(true), layouts, bloom->level,
                                                   bloom->dirt);
    });
    groups[2] = *bloom->group;
    count = 3;
  }
  if (pipeline->raw() == nullptr) return;  // its failed build was logged
  const std::uint8_t next = 1 - eye.index;
  gfx::draw_fullscreen(*frame.encoder, "eye measure", "eye adaptation", eye.views[next], layer::Colour{0, 0, 0, 1},
                       *pipeline, std::span(groups.data(), count));
  // From here on, the texture just written is the one the next frame reads as its old state.
  eye.index = next;
}

}  // namespace kvq_renderer::adapt
