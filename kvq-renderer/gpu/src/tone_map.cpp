/*
 * Builds and records the fullscreen blit that takes the 3D picture to its target, with an optional
 * tone curve, dithering, eye exposure, bloom and a second gain output for EDR. A ToneMapKey drives
 * the shader text, the override constants and the list of targets, and tone_map_key_matches tells
 * whether a held pipeline still serves a wanted key. Bind groups keep one order: source at 0, then
 * eye, then bloom. The shader text, the pipeline layout and the extra groups given to
 * record_tone_map_pass must agree on it.
 */
#include "kvq_renderer/gpu/tone_map.hpp"

#include <atomic>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/prof.hpp"

KVQ_LOG_TARGET("kvq_renderer::gpu::post");

namespace kvq_renderer::gpu::post {

namespace {

constexpr std::string_view kToneIgn = R"(
fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2<f32>(0.06711056, 0.00583715))));
}
)";

// MODE 0 passes the colour through without the curve. tone_map_wgsl fills in the //EYE_BINDINGS,
// //EYE_APPLY and //TONE markers, and one left in place is just a WGSL comment. Toned carries the
// display value in two forms because the EDR gain needs to know how far it went past 1.0 before
// the clamp.
constexpr std::string_view kToneMain = R"(
override MODE: u32 = 0u;
override DITHER: u32 = 0u;
const DISPLAY_GAMMA: f32 = 2.2;
const ACES_A: f32 = 2.51;
const ACES_B: f32 = 0.03;
const ACES_C: f32 = 2.43;
const ACES_D: f32 = 0.59;
const ACES_E: f32 = 0.14;
const DITHER_LSB: f32 = 0.85;
const BYTE: f32 = 255.0;

@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
//EYE_BINDINGS

fn aces(x: vec3<f32>) -> vec3<f32> {
  return x * (ACES_A * x + ACES_B) / (x * (ACES_C * x + ACES_D) + ACES_E);
}

// Inside +-0.425 of one 8-bit step: a value on a step keeps its byte.
fn dither(c: vec4<f32>, p: vec2<f32>) -> vec4<f32> {
  if (DITHER == 0u) {
    return c;
  }
  let n = ign(p);
  return vec4<f32>(c.rgb + (n - 0.5) * DITHER_LSB / BYTE, c.a);
}

struct Toned {
  out: vec4<f32>,
  dv: vec3<f32>,  // the display value before the clamp
};

fn tone(in: VsOut) -> Toned {
  var c = textureSampleLevel(t, s, in.uv, 0.0);
  //EYE_APPLY
  var r: Toned;
  if (MODE == 0u) {
    r.out = c;
    r.dv = c.rgb;
    return r;
  }
  //TONE
  r.out = vec4<f32>(pow(clamp(mapped, vec3<f32>(0.0), vec3<f32>(1.0)), vec3<f32>(1.0 / DISPLAY_GAMMA)), c.a);
  r.dv = pow(max(mapped, vec3<f32>(0.0)), vec3<f32>(1.0 / DISPLAY_GAMMA));
  return r;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  return dither(tone(in).out, in.pos.xy);
}
)";

// Exposure is 2 to the power of the scaled difference st.x - st.y, limited both ways. With a
// factor of 1 and a limit of 1, a difference of 2 gives 2x, a difference of -2 gives 0.5x, and
// equal values leave the colour as it is.
constexpr std::string_view kToneEye = R"(@group(1) @binding(0) var eye_state: texture_2d<f32>;
@group(1) @binding(1) var<uniform> eye_params: array<vec4<f32>, 2>;

fn eye_exposure() -> f32 {
  let st = textureLoad(eye_state, vec2<i32>(0, 0), 0);
  return exp2(clamp(eye_params[1].x * (st.x - st.y), -eye_params[1].y, eye_params[1].y));
}
)";

// The gain is the shouldered linear value over the clamped one, kept within 1 to 8. With the cap
// at 3.0 and the knee at 0.5, a linear 2.0 gives t = 1, h = 1 / 1.5 = 0.667 and s = 1 + 2 x (1 -
// exp(-0.333)) = 1.57, so over a clamped 1.0 the gain is 1.57.
constexpr std::string_view kToneEdr = R"(
fn edr_dec(v: vec3<f32>) -> vec3<f32> {
  let a = max(v, vec3<f32>(0.0));
  return select(pow((a + 0.055) / 1.055, vec3<f32>(2.4)), a / 12.92, a <= vec3<f32>(0.04045));
}

// The identity up to white, then a shoulder from slope 0 towards the cap.
fn edr_shoulder(x: vec3<f32>) -> vec3<f32> {
  let t = max(x - 1.0, vec3<f32>(0.0));
  let h = t * t / (t + EDR_KNEE);
  let s = 1.0 + (EDR_CAP - 1.0) * (1.0 - exp(-h / (EDR_CAP - 1.0)));
  return select(x, s, x > vec3<f32>(1.0));
}

struct EdrOut {
  @location(0) colour: vec4<f32>,
  @location(1) gain: vec4<f32>,
};

@fragment
fn fs_edr(in: VsOut) -> EdrOut {
  let r = tone(in);
  let base = edr_dec(r.dv);
  let sdr = edr_dec(clamp(r.dv, vec3<f32>(0.0), vec3<f32>(1.0)));
  let g = clamp(edr_shoulder(base) / max(sdr, vec3<f32>(0.001)), vec3<f32>(1.0), vec3<f32>(8.0));
  var o: EdrOut;
  o.colour = dither(r.out, in.pos.xy);
  o.gain = vec4<f32>(select(vec3<f32>(1.0), g, base > vec3<f32>(1.0)), 1.0);
  return o;
}
)";

// Pasted into the shader twice, as the exposure and inside the divisor, so an input of 1.0 becomes
// aces(0.75) / aces(0.75) = 1.0 and white stays white.
constexpr std::string_view kExposure = "0.75";

// Every line that is "//TONE" but for its indentation becomes the curve's two lines.
std::string expand_tone_lines(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // The line feed stays part of the line, so ordinary lines are copied unchanged; the last line
    // may have none.
    const std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(0, len);
    text.remove_prefix(len);
    const std::size_t lead = line.find_first_not_of(" \t");
    std::string_view body = lead == std::string_view::npos ? std::string_view{} : line.substr(lead);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    if (body != "//TONE") {
      out += line;
      continue;
    }
    const std::string_view indent = line.substr(0, lead);
    out += indent;
    out += "let lin = pow(max(c.rgb, vec3<f32>(0.0)), vec3<f32>(DISPLAY_GAMMA)) * ";
    out += kExposure;
    out += ";\n";
    out += indent;
    out += "let mapped = aces(lin) / aces(vec3<f32>(";
    out += kExposure;
    out += "));\n";
  }
  return out;
}

// Shared by all tone map pipelines and by both warnings: whichever comes first is logged, and the
// atomic exchange lets just one thread win.
std::atomic<bool> tone_map_skip_warned{false};

void warn_skipped_once(std::size_t given, std::size_t expected, bool source) {
  if (tone_map_skip_warned.exchange(true)) return;
  if (!source) {
    KVQ_WARN("tone map skipped: no source bind group", field("extra_groups", given), field("expected", expected));
  } else {
    KVQ_WARN("tone map skipped: wrong number of extra bind groups", field("extra_groups", given),
             field("expected", expected));
  }
}

}  // namespace

// Compares only what changes the built pipeline. Mode counts for HDR alone, because
// tone_map_constants sends 0 otherwise: two non-HDR keys with modes 1 and 2 match. Bloom level and
// dirt likewise count only while bloom is on.
bool tone_map_key_matches(const ToneMapKey& held, const ToneMapKey& wanted) {
  if (held.hdr != wanted.hdr || held.dither != wanted.dither || held.eye != wanted.eye || held.edr != wanted.edr) {
    return false;
  }
  if (wanted.hdr && held.mode != wanted.mode) return false;
  // Bloom present on one side only changes the groups the pipeline takes.
  const bool bloom = wanted.bloom_dirt != kNoBloom;
  if (bloom != (held.bloom_dirt != kNoBloom)) return false;
  return !bloom || (held.bloom_level == wanted.bloom_level && held.bloom_dirt == wanted.bloom_dirt);
}

std::string tone_map_wgsl(const ToneMapKey& key, bool eye_layout, bool bloom_layout) {
  std::string text;
  text += gfx::kFullscreenVertexWgsl;
  text += kToneIgn;
  // Bloom sits in group 2 behind the eye group and moves up to 1 without it, matching the order in
  // which create_tone_map_pipeline pushes the layouts.
  if (bloom_layout) text += classes::bloom_add_wgsl(eye_layout ? 2 : 1);
  text += kToneMain;
  if (key.edr) text += kToneEdr;
  gfx::replace_all(text, "//EYE_BINDINGS", eye_layout ? kToneEye : std::string_view("//EYE_BINDINGS"));
  if (bloom_layout || eye_layout) {
    std::string apply;
    // Bloom is added before the exposure, so the eye factor scales the glow together with the
    // scene.
    if (bloom_layout) apply += "c = vec4<f32>(c.rgb + bloom_add(in.uv), c.a);";
    if (bloom_layout && eye_layout) apply += "\n  ";
    if (eye_layout) apply += "c = vec4<f32>(c.rgb * eye_exposure(), c.a);";
    gfx::replace_all(text, "//EYE_APPLY", apply);
  }
  text = expand_tone_lines(text);
  // Plain text replacement, so it has to run after kToneEdr has been joined in.
  gfx::replace_all(text, "EDR_CAP", "3.0");
  gfx::replace_all(text, "EDR_KNEE", "0.5");
  return text;
}

std::vector<layer::PipelineConstant> tone_map_constants(const ToneMapKey& key, bool bloom_layout) {
  std::vector<layer::PipelineConstant> c{{"MODE", key.hdr ? static_cast<double>(key.mode) : 0.0},
                                         {"DITHER", key.dither ? 1.0 : 0.0}};
  // These two names are not among kToneMain's overrides, so they are sent only when the bloom text
  // is part of the module.
  if (bloom_layout && key.bloom_dirt != kNoBloom) {
    c.push_back({"BLOOM_INTENSITY", gfx::bloom_intensity(key.bloom_level)});
    c.push_back({"BLOOM_DIRT", key.bloom_dirt == 1 ? 70.0 : 0.0});
  }
  return c;
}

// After a shader or pipeline failure the result still has its key and format but an empty
// pipeline, which record_tone_map_pass checks for and skips.
ToneMapPipeline create_tone_map_pipeline(const layer::Device& device, layer::TextureFormat format,
                                         const layer::BindGroupLayout& source_layout, const ToneMapKey& key,
                                         const layer::BindGroupLayout* eye, const layer::BindGroupLayout* bloom) {
  ToneMapPipeline tm;
  tm.key = key;
  tm.format = format;
  constexpr std::string_view kLabel = "scale blit";
  auto module = device.create_shader_module(kLabel, tone_map_wgsl(key, eye != nullptr, bloom != nullptr));
  if (!module) {
    KVQ_ERROR("tone map shader failed to compile", field("error", module.error().text));
    return tm;
  }
  std::vector<layer::BindGroupLayout> layouts{source_layout};
  if (eye != nullptr) layouts.push_back(*eye);
  if (bloom != nullptr) layouts.push_back(*bloom);
  layer::RenderPipelineDesc desc;
  desc.label = std::string(kLabel);
  desc.module = *module;
  desc.vertex_entry = "vs";
  desc.fragment_entry = key.edr ? "fs_edr" : "fs";
  desc.layout = gfx::make_pipeline_layout(device, kLabel, layouts);
  desc.targets.push_back({format, std::nullopt, layer::kColourWriteAll});
  // Must stay the second target, since EdrOut writes the gain at @location(1).
  if (key.edr) desc.targets.push_back({layer::TextureFormat::Rgba16Float, std::nullopt, layer::kColourWriteAll});
  desc.cull = layer::CullMode::None;
  desc.constants = tone_map_constants(key, bloom != nullptr);
  if (auto made = device.create_render_pipeline(desc)) tm.pipeline = std::move(*made);
  return tm;
}

gfx::RenderTarget ensure_scaled_3d_target(ToneMapPipeline& tone_map, const layer::Device& device,
                                          const layer::BindGroupLayout& source_layout, const layer::Sampler& sampler,
                                          std::uint32_t width, std::uint32_t height) {
  namespace tu = layer::texture_usage;
  // HDR needs float texels so that values above 1.0 survive until the curve; otherwise the scaled
  // image shares the format of the blit's own target.
  const layer::TextureFormat format = tone_map.key.hdr ? layer::TextureFormat::Rgba16Float : tone_map.format;
  return gfx::ensure_render_target(tone_map.scaled_3d, device, "scaled 3d", source_layout, sampler, width, height,
                                   format, tu::kRenderAttachment | tu::kTextureBinding | tu::kCopySrc);
}

std::size_t expected_extra_groups(const ToneMapKey& key) {
  return (key.bloom_dirt != kNoBloom ? 1u : 0u) + (key.eye ? 1u : 0u);
}

// Returns false when nothing was recorded, which leaves the target as it was. A given source wins
// over the scaled 3D image's own bind group.
bool record_tone_map_pass(const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder,
                          const layer::TextureView& target, std::span<const layer::BindGroup> extra,
                          const layer::BindGroup* source, const layer::TextureView* gain,
                          const std::function<void(layer::RenderPass&)>& overlay) {
  const layer::BindGroup* group0 = source != nullptr ? source : tone_map.scaled_3d ? &tone_map.scaled_3d->bind_group
                                                                                   : nullptr;
  const std::size_t expected = expected_extra_groups(tone_map.key);
  // The window would keep a stale picture: say so once.
  if (group0 == nullptr || extra.size() != expected) {
    warn_skipped_once(extra.size(), expected, group0 != nullptr);
    return false;
  }
  if (tone_map.pipeline.raw() == nullptr) return false;  // its failure was reported when it was built
  std::array<layer::ColourAttachment, 2> colours{
      layer::ColourAttachment{target, layer::Colour{0, 0, 0, 1}},
      layer::ColourAttachment{gain != nullptr ? *gain : layer::TextureView{}, layer::Colour{1, 1, 1, 1}},
  };
  // Attachments have to match the pipeline's targets, so a gain view is ignored unless the key is
  // EDR. The gain is cleared to 1, which means no boost.
  const std::size_t count = gain != nullptr && tone_map.key.edr ? 2 : 1;
  auto pass = encoder.begin_render_pass("scale blit", std::span(colours.data(), count), std::nullopt,
                                        prof::prof_mark("tone map blit"));
  pass.set_pipeline(tone_map.pipeline);
  pass.set_bind_group(0, *group0);
  for (std::size_t i = 0; i < extra.size(); ++i) pass.set_bind_group(static_cast<std::uint32_t>(i + 1), extra[i]);
  pass.draw(3, 1);
  // The overlay draws into the same open pass after the triangle, so it lands on top of the toned
  // picture. Its pipelines must fit these attachments, and it must leave the pass open.
  if (overlay) overlay(pass);
  pass.end();
  return true;
}

void blit_to_target(const ToneMapPipeline& tone_map, layer::CommandEncoder& encoder, const layer::TextureView& target,
                    std::span<const layer::BindGroup> extra, const layer::BindGroup* source,
                    const layer::TextureView* gain) {
  (void)record_tone_map_pass(tone_map, encoder, target, extra, source, gain, {});
}

}  // namespace kvq_renderer::gpu::post
