/*
 * Spreads the bright parts of a frame into a glow by drawing them down a chain of shrinking
 * half-float images and adding them back up. run_bloom drives it: it rebuilds the images when the
 * frame size changes, fetches the pipelines for the level, records the passes and returns the bind
 * group that the tone map reads. create_bloom has to come first, because the images and pipelines
 * use its source layout and shader module. What lasts between frames, including the size the
 * images were made for, sits in the Bloom object.
 */
#include "kvq_renderer/bloom.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gpu/classes.hpp"

KVQ_LOG_TARGET("kvq_renderer::bloom");

namespace kvq_renderer::bloom {

namespace {

constexpr std::string_view kBloomText = R"(
const LUMA_709 = vec3<f32>(0.2126, 0.7152, 0.0722);
override THRESHOLD: f32 = 1.0;
override KNEE: f32 = 0.0;
// One hot texel cannot flicker the chain.
const HOT: f32 = 8.0;
const EPS: f32 = 0.0001;

@group(0) @binding(0) var src_t: texture_2d<f32>;
@group(0) @binding(1) var src_s: sampler;

fn bright(c0: vec3<f32>) -> vec3<f32> {
  let c = clamp(c0, vec3<f32>(0.0), vec3<f32>(HOT));
  let l = dot(c, LUMA_709);
  var rq = clamp(l - THRESHOLD + KNEE, 0.0, 2.0 * KNEE);
  rq = rq * rq / (4.0 * KNEE + EPS);
  let w = max(rq, l - THRESHOLD) / max(l, EPS);
  return c * max(w, 0.0);
}

const OFFSETS = array<vec2<f32>, 13>(
  vec2<f32>(-2.0, 2.0), vec2<f32>(0.0, 2.0), vec2<f32>(2.0, 2.0),
  vec2<f32>(-2.0, 0.0), vec2<f32>(0.0, 0.0), vec2<f32>(2.0, 0.0),
  vec2<f32>(-2.0, -2.0), vec2<f32>(0.0, -2.0), vec2<f32>(2.0, -2.0),
  vec2<f32>(-1.0, 1.0), vec2<f32>(1.0, 1.0), vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0));
const WEIGHTS = array<f32, 13>(0.03125, 0.0625, 0.03125, 0.0625, 0.125, 0.0625, 0.03125, 0.0625, 0.03125,
                               0.125, 0.125, 0.125, 0.125);

// With `first` every tap goes through the bright pass, weighted down by its
// luminance (Karis), so single bright texels do not dominate.
fn down_tap(uv: vec2<f32>, px: vec2<f32>, offset: vec2<f32>, weight: f32, first: bool) -> vec4<f32> {
  var c = textureSampleLevel(src_t, src_s, uv + offset * px, 0.0).rgb;
  var w = weight;
  if (first) {
    c = bright(c);
    w = w / (1.0 + dot(c, LUMA_709));
  }
  return vec4<f32>(c * w, w);
}

// The 13 taps written out at constant indices (bloom_wgsl fills //TAPS): on
// lavapipe a loop indexing the tables copies them at every tap, 2.4x the
// chain's cost at 1280 x 800.
fn down13(uv: vec2<f32>, first: bool) -> vec3<f32> {
  let px = 1.0 / vec2<f32>(textureDimensions(src_t, 0));
  var sum = vec3<f32>(0.0);
  var wsum = 0.0;
//TAPS
  return sum / max(wsum, 0.00001);
}

@fragment
fn fs_down_first(in: VsOut) -> @location(0) vec4<f32> {
  return vec4<f32>(down13(in.uv, true), 1.0);
}

@fragment
fn fs_down(in: VsOut) -> @location(0) vec4<f32> {
  return vec4<f32>(down13(in.uv, false), 1.0);
}

@fragment
fn fs_up(in: VsOut) -> @location(0) vec4<f32> {
  return vec4<f32>(bloom_tent(src_t, src_s, in.uv), 0.0);
}
)";

constexpr std::uint32_t kMaxMips = 6;
// Mip k exists only if both frame sides exceed kMipFloors[k - 1]. That keeps every mip after the
// first at least 2 texels a side: width 160 halves to 80, and 80 >> 5 is 2. The table needs
// kMaxMips - 1 entries.
constexpr std::array<std::uint32_t, 5> kMipFloors{9, 19, 39, 79, 159};

void make_mips(Bloom& bloom, const BloomFrame& frame) {
  namespace tu = layer::texture_usage;
  bloom.mips.clear();
  for (const auto& [w, h] : bloom_mip_sizes(frame.width, frame.height)) {
    // Each mip is sampled by one pass and drawn to by another, hence both usages. The shared
    // source layout lets its bind group feed the same pipelines as the frame image does.
    bloom.mips.push_back(gfx::create_render_target(*frame.device, "bloom mip", bloom.source_layout, *frame.sampler, w,
                                                   h, layer::TextureFormat::Rgba16Float,
                                                   tu::kTextureBinding | tu::kRenderAttachment));
  }
  // run_bloom compares these with the next frame's size; if they were not stored, the chain would
  // be rebuilt on every call.
  bloom.width = frame.width;
  bloom.height = frame.height;
}

}  // namespace

// Threshold plus knee is 1.0 at every level, so the soft start widens downwards: light begins to
// count at luminance 1.0, 0.84 and 0.64 for levels 0, 1 and 2. Levels above 2 behave as 2.
BrightConstants bright_constants(std::uint8_t level) noexcept {
  if (level == 0) return {1.0, 0.0};
  if (level == 1) return {static_cast<double>(0.92f), static_cast<double>(0.08f)};
  return {static_cast<double>(0.82f), static_cast<double>(0.18f)};
}

// The result is never empty, as the first size is held at 1 x 1 or more; run_bloom relies on this
// when it takes mips[0]. A 1280 x 800 frame gives 640 x 400, 320 x 200, 160 x 100, 80 x 50, 40 x
// 25 and 20 x 12.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bloom_mip_sizes(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w0 = std::max<std::uint32_t>(1, width / 2), h0 = std::max<std::uint32_t>(1, height / 2);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{w0, h0}};
  for (std::uint32_t k = 1; k < kMaxMips; ++k) {
    if (width <= kMipFloors[k - 1] || height <= kMipFloors[k - 1]) break;
    sizes.emplace_back(w0 >> k, h0 >> k);
  }
  return sizes;
}

// Picks the fourth mip, or the last one in a shorter chain: 6 mips give 3, 2 mips give 1. For an
// empty chain the 0 is not a usable index.
std::size_t wide_mip_index(std::size_t mips) noexcept { return mips == 0 ? 0 : std::min<std::size_t>(mips - 1, 3); }

std::string bloom_wgsl() {
  std::string text(gfx::kFullscreenVertexWgsl);
  text += gpu::classes::tent_wgsl();
  std::string taps;
  for (int k = 0; k < 13; ++k) {
    const std::string t = "t" + std::to_string(k);
    const std::string k_text = std::to_string(k);
    taps += "  let " + t + " = down_tap(uv, px, OFFSETS[" + k_text + "], WEIGHTS[" + k_text + "], first);\n";
    taps += "  sum += " + t + ".xyz;\n  wsum += " + t + ".w;\n";
  }
  std::string body(kBloomText);
  // The newline is part of the marker, because a comment earlier in the shader text also mentions
  // //TAPS but goes on with a bracket. Without it, find would stop there and the taps would land
  // inside that comment.
  const std::string_view marker = "//TAPS\n";
  body.replace(body.find(marker), marker.size(), taps);
  text += body;
  return text;
}

Bloom create_bloom(const layer::Device& device, const layer::BindGroupLayout& source_layout) {
  Bloom bloom;
  bloom.source_layout = source_layout;
  if (auto module = device.create_shader_module("bloom", bloom_wgsl())) {
    bloom.module = std::move(*module);
  } else {
    // The module stays empty after a failure and the layout below is still made, so the tone map
    // can bind its group even when no bloom is drawn.
    KVQ_ERROR("bloom shader failed to compile", field("error", module.error().text));
  }
  namespace st = layer::shader_stage;
  // Bindings 0 to 3 must match the entries run_bloom fills in: first mip, sampler, dirt, wide mip.
  const std::array<layer::BindGroupLayoutEntry, 4> entries{{
      {0, st::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, st::kFragment, layer::BindingType::Sampler},
      {2, st::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {3, st::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
  }};
  bloom.tone_map_layout = device.create_bind_group_layout("bloom (tone map)", entries);
  return bloom;
}

BloomPipelines create_bloom_pipelines(const layer::Device& device, const layer::ShaderModule& module,
                                      const layer::BindGroupLayout& source_layout, std::uint8_t level) {
  const BrightConstants k = bright_constants(level);
  // The names must match the override declarations in the shader. The level is baked in here,
  // which is why run_bloom caches pipelines by level.
  const std::vector<layer::PipelineConstant> constants{{"THRESHOLD", k.threshold}, {"KNEE", k.knee}};
  const std::span layouts(&source_layout, 1);
  constexpr auto kFormat = layer::TextureFormat::Rgba16Float;
  // The up pass adds onto the downsample already there; its alpha stays.
  const layer::BlendState add{{layer::BlendFactor::One, layer::BlendFactor::One, layer::BlendOperation::Add},
                              {layer::BlendFactor::Zero, layer::BlendFactor::One, layer::BlendOperation::Add}};
  BloomPipelines p;
  p.down_first = gfx::make_fullscreen_pipeline(device, module, "fs_down_first", "fs_down_first", layouts, kFormat,
                                               std::nullopt, 1, layer::kColourWriteAll, constants);
  p.down = gfx::make_fullscreen_pipeline(device, module, "fs_down", "fs_down", layouts, kFormat, std::nullopt, 1,
                                         layer::kColourWriteAll, constants);
  p.up = gfx::make_fullscreen_pipeline(device, module, "fs_up", "fs_up", layouts, kFormat, add, 1,
                                       layer::kColourWriteAll, constants);
  return p;
}

const layer::BindGroup& run_bloom(Bloom& bloom, const BloomFrame& frame, std::uint8_t level,
                                  const layer::BindGroup& current, const layer::TextureView* dirt) {
  if (bloom.mips.empty() || bloom.width != frame.width || bloom.height != frame.height) make_mips(bloom, frame);
  const BloomPipelines& p = gfx::pipeline_for(bloom.pipelines, gfx::BloomKey{level}, [&] {
    return create_bloom_pipelines(*frame.device, bloom.module, bloom.source_layout, level);
  });
  auto& enc = *frame.encoder;
  const layer::Colour black{0, 0, 0, 1};
  // A failed build was logged; its passes are left out (the layer stops on an empty pipeline).
  if (p.down_first.raw() != nullptr && p.down.raw() != nullptr && p.up.raw() != nullptr) {
    gfx::draw_fullscreen(enc, "bloom", "bloom", bloom.mips[0].view, black, p.down_first, std::span(&current, 1));
    // Every pass reads the mip written just before it, so the order is fixed. With three mips the
    // image goes into 0, 0 into 1, 1 into 2; then 2 is added onto 1 and 1 onto 0.
    for (std::size_t i = 1; i < bloom.mips.size(); ++i) {
      gfx::draw_fullscreen(enc, "bloom", "bloom", bloom.mips[i].view, black, p.down,
                           std::span(&bloom.mips[i - 1].bind_group, 1));
    }
    // Stopping at 1 keeps the unsigned index from wrapping below 0, and a chain of one mip skips
    // the loop. There is no clear colour, since the up pass needs the downsample already in the
    // target.
    for (std::size_t i = bloom.mips.size() - 1; i >= 1; --i) {
      gfx::draw_fullscreen(enc, "bloom", "bloom", bloom.mips[i - 1].view, std::nullopt, p.up,
                           std::span(&bloom.mips[i].bind_group, 1));
    }
  }
  const layer::TextureView& mip0 = bloom.mips[0].view;
  // The layout wants all three textures, so without dirt the first mip fills the spare slots. The
  // views form the key, so new mips or another dirt texture lead to a new group.
  BloomGroupKey key{mip0, dirt != nullptr ? *dirt : mip0,
                    dirt != nullptr ? bloom.mips[wide_mip_index(bloom.mips.size())].view : mip0};
  return bloom.group.get_or_build(key, [&] {
    const std::array<layer::BindGroupEntry, 4> entries{{
        {0, {}, 0, 0, key.mip0, {}},
        {1, {}, 0, 0, {}, *frame.sampler},
        {2, {}, 0, 0, key.dirt, {}},
        {3, {}, 0, 0, key.wide, {}},
    }};
    return frame.device->create_bind_group("bloom (tone map)", bloom.tone_map_layout, entries);
  });
}

}  // namespace kvq_renderer::bloom
