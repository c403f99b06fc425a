/*
 * Smooths jagged edges in a finished image with three fullscreen passes: find edges by luma, turn
 * them into blend weights, then mix pixels with their neighbours. create_smaa prepares the
 * pipelines and uploads a table of precomputed coverage areas. ensure_smaa_images must run before
 * run_smaa, because it creates the images and bind groups, and the picture has to be drawn into
 * the target it returns. The weights shader reads the table by the same row and column rule with
 * which area_table fills it, so the two must change together.
 */
#include "kvq_renderer/smaa.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/prof.hpp"

KVQ_LOG_TARGET("kvq_renderer::smaa");

namespace kvq_renderer::smaa {

namespace {

// The weights add up to 1, so white has luma 1 and THRESHOLD is a share of the full range.
constexpr std::string_view kLuma = R"(
const LUMA_709 = vec3<f32>(0.2126, 0.7152, 0.0722);
)";

// The edge pass compares each pixel with its left and upper neighbours. Reads past the border are
// clamped to the border pixel, so the outermost left and top sides show no edge. The contrast test
// keeps an edge if twice its delta reaches the strongest delta nearby: beside an edge of 0.4, a
// delta of 0.15 is dropped (0.3) and one of 0.25 is kept (0.5). The //AREA_RUN line is a marker
// that smaa_wgsl replaces with a constant.
constexpr std::string_view kSmaaText = R"(
const THRESHOLD: f32 = 0.1;
const LOCAL_CONTRAST: f32 = 2.0;
const MAX_STEPS: i32 = 32;
const CORNER: f32 = 0.25;
//AREA_RUN

@group(0) @binding(0) var colour_t: texture_2d<f32>;

fn luma_at(p: vec2<i32>) -> f32 {
  let last = vec2<i32>(textureDimensions(colour_t, 0)) - vec2<i32>(1);
  return dot(textureLoad(colour_t, clamp(p, vec2<i32>(0), last), 0).rgb, LUMA_709);
}

// .x: an edge with the left neighbour, .y: with the pixel above.
@fragment
fn fs_edges(in: VsOut) -> @location(0) vec4<f32> {
  let p = vec2<i32>(in.pos.xy);
  let l = luma_at(p);
  let near = vec2<f32>(luma_at(p + vec2<i32>(-1, 0)), luma_at(p + vec2<i32>(0, -1)));
  let delta = abs(vec2<f32>(l) - near);
  var e = step(vec2<f32>(THRESHOLD), delta);
  if (e.x + e.y == 0.0) {
    discard;
  }
  let d2 = abs(vec2<f32>(l) - vec2<f32>(luma_at(p + vec2<i32>(1, 0)), luma_at(p + vec2<i32>(0, 1))));
  let d3 = abs(near - vec2<f32>(luma_at(p + vec2<i32>(-2, 0)), luma_at(p + vec2<i32>(0, -2))));
  let m = max(max(delta, d2), d3);
  // An edge beside one more than twice as strong is that edge's shadow.
  e = e * step(vec2<f32>(max(m.x, m.y)), LOCAL_CONTRAST * delta);
  return vec4<f32>(e, 0.0, 0.0);
}
)";

// For each edge the shader walks both ways along the run until a crossing edge or the end of the
// run. Pattern bit 1 stands for a crossing in the neighbour's row or column, bit 2 for one in the
// pixel's own. Distances and patterns select a table texel: red is the weight for this pixel,
// green the one for the pixel across the edge. Corners lower the weights: equal distances split
// 0.75 into 0.375 per end, otherwise the nearer end takes it all. The output holds the top edge in
// xy and the left edge in zw.
constexpr std::string_view kWeightsText = R"(
@group(0) @binding(0) var edges_t: texture_2d<f32>;
@group(0) @binding(1) var area_t: texture_2d<f32>;

fn edge_at(p: vec2<i32>) -> vec2<f32> {
  let size = vec2<i32>(textureDimensions(edges_t, 0));
  if (any(p < vec2<i32>(0)) || any(p >= size)) {
    return vec2<f32>(0.0);
  }
  return textureLoad(edges_t, p, 0).xy;
}

fn area_at(pattern: vec2<i32>, dist: vec2<i32>) -> vec2<f32> {
  let d = min(dist, vec2<i32>(AREA_RUN - 1));
  let row = (pattern.x * 4 + pattern.y) * AREA_RUN + d.y;
  return textureLoad(area_t, vec2<i32>(d.x, row), 0).rg * 0.5;
}

fn corner_share(near: i32, far: i32) -> vec2<f32> {
  let lr = vec2<f32>(select(0.0, 1.0, near <= far), select(0.0, 1.0, far <= near));
  return (1.0 - CORNER) * lr / (lr.x + lr.y);
}

// The run along the top edge of p: distances to its ends and their patterns.
fn top_run(p: vec2<i32>) -> vec2<f32> {
  var l = 0;
  var pl = 0;
  for (var i = 0; i < MAX_STEPS; i = i + 1) {
    let x = p.x - l;
    pl = select(0, 1, edge_at(vec2<i32>(x, p.y - 1)).x > 0.5) | select(0, 2, edge_at(vec2<i32>(x, p.y)).x > 0.5);
    if (pl != 0 || edge_at(vec2<i32>(x - 1, p.y)).y < 0.5) {
      break;
    }
    l = l + 1;
  }
  var r = 0;
  var pr = 0;
  for (var i = 0; i < MAX_STEPS; i = i + 1) {
    let x = p.x + r + 1;
    pr = select(0, 1, edge_at(vec2<i32>(x, p.y - 1)).x > 0.5) | select(0, 2, edge_at(vec2<i32>(x, p.y)).x > 0.5);
    if (pr != 0 || edge_at(vec2<i32>(x, p.y)).y < 0.5) {
      break;
    }
    r = r + 1;
  }
  var a = area_at(vec2<i32>(pl, pr), vec2<i32>(l, r));
  let rd = corner_share(l, r);
  let x0 = p.x - l;
  let x1 = p.x + r + 1;
  a.x = a.x * clamp(1.0 - rd.x * edge_at(vec2<i32>(x0, p.y + 1)).x - rd.y * edge_at(vec2<i32>(x1, p.y + 1)).x, 0.0, 1.0);
  a.y = a.y * clamp(1.0 - rd.x * edge_at(vec2<i32>(x0, p.y - 2)).x - rd.y * edge_at(vec2<i32>(x1, p.y - 2)).x, 0.0, 1.0);
  return a;
}

// The run along the left edge of p, the same walk up and down the column.
fn left_run(p: vec2<i32>) -> vec2<f32> {
  var u = 0;
  var pu = 0;
  for (var i = 0; i < MAX_STEPS; i = i + 1) {
    let y = p.y - u;
    pu = select(0, 1, edge_at(vec2<i32>(p.x - 1, y)).y > 0.5) | select(0, 2, edge_at(vec2<i32>(p.x, y)).y > 0.5);
    if (pu != 0 || edge_at(vec2<i32>(p.x, y - 1)).x < 0.5) {
      break;
    }
    u = u + 1;
  }
  var d = 0;
  var pd = 0;
  for (var i = 0; i < MAX_STEPS; i = i + 1) {
    let y = p.y + d + 1;
    pd = select(0, 1, edge_at(vec2<i32>(p.x - 1, y)).y > 0.5) | select(0, 2, edge_at(vec2<i32>(p.x, y)).y > 0.5);
    if (pd != 0 || edge_at(vec2<i32>(p.x, y)).x < 0.5) {
      break;
    }
    d = d + 1;
  }
  var a = area_at(vec2<i32>(pu, pd), vec2<i32>(u, d));
  let rd = corner_share(u, d);
  let y0 = p.y - u;
  let y1 = p.y + d + 1;
  a.x = a.x * clamp(1.0 - rd.x * edge_at(vec2<i32>(p.x + 1, y0)).y - rd.y * edge_at(vec2<i32>(p.x + 1, y1)).y, 0.0, 1.0);
  a.y = a.y * clamp(1.0 - rd.x * edge_at(vec2<i32>(p.x - 2, y0)).y - rd.y * edge_at(vec2<i32>(p.x - 2, y1)).y, 0.0, 1.0);
  return a;
}

@fragment
fn fs_weights(in: VsOut) -> @location(0) vec4<f32> {
  let p = vec2<i32>(in.pos.xy);
  let e = edge_at(p);
  var w = vec4<f32>(0.0);
  if (e.y > 0.5) {
    let a = top_run(p);
    w = vec4<f32>(a, w.zw);
  }
  if (e.x > 0.5) {
    let a = left_run(p);
    w = vec4<f32>(w.xy, a);
  }
  if (all(w == vec4<f32>(0.0))) {
    discard;
  }
  return w;
}
)";

// A pixel's own weights cover its top and left edges, so those for its bottom and right edges come
// from the neighbours that store them. The axis with the larger weight wins, and a tie goes to the
// vertical one. The bilinear sampler does the mixing: with a bottom weight of 0.25 and a top
// weight of 0, one sample is taken a quarter pixel down, giving 75% of this pixel and 25% of the
// one below. The early return also keeps the division by w.x + w.y away from zero.
constexpr std::string_view kBlendText = R"(
@group(0) @binding(0) var blend_colour_t: texture_2d<f32>;
@group(0) @binding(1) var blend_weights_t: texture_2d<f32>;
@group(0) @binding(2) var blend_s: sampler;

@fragment
fn fs_blend(in: VsOut) -> @location(0) vec4<f32> {
  let p = vec2<i32>(in.pos.xy);
  let size = vec2<i32>(textureDimensions(blend_weights_t, 0));
  let here = textureLoad(blend_weights_t, p, 0);
  // Past the right or bottom border there is no neighbour to blend with.
  var right = 0.0;
  if (p.x + 1 < size.x) {
    right = textureLoad(blend_weights_t, p + vec2<i32>(1, 0), 0).a;
  }
  var bottom = 0.0;
  if (p.y + 1 < size.y) {
    bottom = textureLoad(blend_weights_t, p + vec2<i32>(0, 1), 0).g;
  }
  let a = vec4<f32>(right, bottom, here.b, here.r);
  if (a.x + a.y + a.z + a.w < 0.00001) {
    return textureLoad(blend_colour_t, p, 0);
  }
  var off1 = vec2<f32>(0.0, a.y);
  var off2 = vec2<f32>(0.0, a.w);
  var w = vec2<f32>(a.y, a.w);
  if (max(a.x, a.z) > max(a.y, a.w)) {
    off1 = vec2<f32>(a.x, 0.0);
    off2 = vec2<f32>(a.z, 0.0);
    w = vec2<f32>(a.x, a.z);
  }
  w = w / (w.x + w.y);
  let px = 1.0 / vec2<f32>(textureDimensions(blend_colour_t, 0));
  let uv = in.pos.xy * px;
  return w.x * textureSampleLevel(blend_colour_t, blend_s, uv + off1 * px, 0.0) +
         w.y * textureSampleLevel(blend_colour_t, blend_s, uv - off2 * px, 0.0);
}
)";

// The end pattern's height: none, below (-0.5) or above (+0.5) the edge.
double pattern_height(std::uint32_t pattern) { return pattern == 1 ? -0.5 : pattern == 2 ? 0.5 : 0.0; }

// The height of the line through the run at position t.
double line_height(std::uint32_t left, std::uint32_t right, double l, double r, double t) {
  // Four shapes follow from the end patterns. With one open end the line leaves zero at the middle
  // and reaches half a pixel at the crossing. With equal ends it falls to zero at the middle and
  // returns to the same side. With opposite ends it is straight: for left 1, right 2, l = 1 and r
  // = 2 the length is 4, and at t = 1.5 the height is -0.5 + 1.5 / 4 = -0.125.
  const double hl = pattern_height(left), hr = pattern_height(right);
  const double len = l + r + 1.0, half = len / 2.0;
  if (left == 0) return t > half && l >= r ? (t - half) / half * hr : 0.0;
  if (left == right) return t < half ? (1.0 - t / half) * hl : (t - half) / half * hr;
  if (right == 0) return t < half && r >= l ? (1.0 - t / half) * hl : 0.0;
  return hl + (hr - hl) * t / len;
}

std::uint8_t area_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(value * 255.0), 0, 255));
}

layer::BindGroupLayoutEntry texture_entry(std::uint32_t binding) {
  return {binding, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float};
}

// Returns the view and hands the texture back through the reference parameter, so the caller can
// keep both.
layer::TextureView make_image(const layer::Device& device, std::string_view label, std::uint32_t width,
                              std::uint32_t height, layer::TextureFormat format, layer::Texture& texture) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kRenderAttachment;
  auto made = gpu::base::create_target(device, desc);
  texture = std::move(made.texture);
  return std::move(made.view);
}

}  // namespace

// Computes the area between the edge and the reconstructed line for each pair of end patterns and
// each pair of distances. The column is the left distance, and the row is (left * 4 + right) *
// kAreaRun plus the right distance, as area_at in the weights shader expects. Each texel has two
// bytes, one for either side of the edge.
std::vector<std::uint8_t> area_table() {
  constexpr int kSamples = 64;
  std::vector<std::uint8_t> bytes(std::size_t{kAreaWidth} * kAreaHeight * 2, 0);
  for (std::uint32_t left = 0; left < 4; ++left) {
    for (std::uint32_t right = 0; right < 4; ++right) {
      // These texels stay zero, so a run with crossings on both sides at one end gets no weight in
      // the shader.
      if (left == 3 || right == 3) continue;  // both crossings: no line to follow
      for (std::uint32_t r = 0; r < kAreaRun; ++r) {
        for (std::uint32_t l = 0; l < kAreaRun; ++l) {
          double above = 0.0, below = 0.0;
          for (int j = 0; j < kSamples; ++j) {
            // Samples sit at the middle of 64 equal strips across the pixel that starts at l.
            const double t = l + (j + 0.5) / kSamples;
            const double h = line_height(left, right, l, r, t);
            above += std::max(h, 0.0);
            below += std::max(-h, 0.0);
          }
          const std::size_t at = ((std::size_t{(left * 4 + right) * kAreaRun + r}) * kAreaWidth + l) * 2;
          // An area is at most 0.5, so it is doubled to use the whole byte range, and area_at
          // halves it again. For left 1, right 2 and both distances 0, each side has area 0.125,
          // which is stored as round(0.25 * 255) = 64.
          bytes[at] = area_byte(2.0 * above / kSamples);
          bytes[at + 1] = area_byte(2.0 * below / kSamples);
        }
      }
    }
  }
  return bytes;
}

// Joins the three passes into one module. They reuse the same binding numbers, which WGSL permits
// as long as no single entry point uses two variables on one binding; the variable names must
// still differ between the parts.
std::string smaa_wgsl() {
  std::string text(gfx::kFullscreenVertexWgsl);
  text += kLuma;
  text += kSmaaText;
  text += kWeightsText;
  text += kBlendText;
  const std::string marker = "//AREA_RUN";
  if (const auto at = text.find(marker); at != std::string::npos) {
    // The constant comes from kAreaRun, so the shader's table lookup cannot drift from the size
    // used in area_table.
    text.replace(at, marker.size(), "const AREA_RUN: i32 = " + std::to_string(kAreaRun) + ";");
  }
  return text;
}

// Creates everything that does not depend on the image size. A shader that fails to compile is
// logged and the pipelines are requested with the empty module; run_smaa then checks the pipelines
// before drawing.
SmaaPipelines create_smaa(const layer::Device& device, layer::TextureFormat format) {
  SmaaPipelines s;
  s.format = format;
  if (auto module = device.create_shader_module("smaa", smaa_wgsl())) {
    s.module = std::move(*module);
  } else {
    KVQ_ERROR("smaa shader failed to compile", field("error", module.error().text));
  }
  const std::array<layer::BindGroupLayoutEntry, 1> edges{{texture_entry(0)}};
  const std::array<layer::BindGroupLayoutEntry, 2> weights{{texture_entry(0), texture_entry(1)}};
  const std::array<layer::BindGroupLayoutEntry, 3> blend{
      {texture_entry(0), texture_entry(1), {2, layer::shader_stage::kFragment, layer::BindingType::Sampler}}};
  s.edges_layout = device.create_bind_group_layout("smaa edges", edges);
  s.weights_layout = device.create_bind_group_layout("smaa weights", weights);
  s.blend_layout = device.create_bind_group_layout("smaa blend", blend);
  // The target formats of the edge and weight pipelines must equal those of the images made in
  // ensure_smaa_images, while the blend pipeline uses the format given by the caller.
  s.edges = gfx::make_fullscreen_pipeline(device, s.module, "smaa edges", "fs_edges", s.edges_layout,
                                          layer::TextureFormat::Rg8Unorm, std::nullopt, 1, layer::kColourWriteAll);
  s.weights = gfx::make_fullscreen_pipeline(device, s.module, "smaa weights", "fs_weights", s.weights_layout,
                                            layer::TextureFormat::Rgba8Unorm, std::nullopt, 1, layer::kColourWriteAll);
  s.blend = gfx::make_fullscreen_pipeline(device, s.module, "smaa blend", "fs_blend", s.blend_layout, format,
                                          std::nullopt, 1, layer::kColourWriteAll);

  layer::TextureDesc desc;
  desc.label = "smaa area";
  desc.width = kAreaWidth;
  desc.height = kAreaHeight;
  desc.format = layer::TextureFormat::Rg8Unorm;
  desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kCopyDst;
  s.area = device.create_texture(desc);
  // A row has two bytes per texel, hence kAreaWidth * 2 as the row length.
  device.write_texture(s.area, 0, area_table(), kAreaWidth * 2, kAreaWidth, kAreaHeight);
  s.area_view = s.area.create_view();

  layer::SamplerDesc sampler;
  sampler.label = "smaa";
  // Linear filtering is essential here: the blend shader samples between two pixels and relies on
  // the filter to mix them by the weight.
  sampler.mag = layer::FilterMode::Linear;
  sampler.min = layer::FilterMode::Linear;
  s.sampler = device.create_sampler(sampler);
  return s;
}

// Returns the image to draw the picture into, and rebuilds the whole set when the size changes.
// The result should be fetched anew for each frame, since a pair kept across a resize names the
// old image.
LdrTarget ensure_smaa_images(SmaaPipelines& smaa, const layer::Device& device, std::uint32_t width,
                             std::uint32_t height) {
  if (!smaa.images || smaa.images->width != width || smaa.images->height != height) {
    SmaaImages im;
    im.width = width;
    im.height = height;
    im.ldr_view = make_image(device, "smaa ldr", width, height, smaa.format, im.ldr);
    im.edges_view = make_image(device, "smaa edges", width, height, layer::TextureFormat::Rg8Unorm, im.edges);
    im.weights_view = make_image(device, "smaa weights", width, height, layer::TextureFormat::Rgba8Unorm, im.weights);
    // The bind groups refer to the views just created, so they belong to this set and are rebuilt
    // with it. The chain is ldr to edges, edges to weights, and then ldr and weights to the final
    // blend.
    const std::array<layer::BindGroupEntry, 1> e{{{0, {}, 0, 0, im.ldr_view, {}}}};
    im.edges_group = device.create_bind_group("smaa edges", smaa.edges_layout, e);
    const std::array<layer::BindGroupEntry, 2> w{{{0, {}, 0, 0, im.edges_view, {}}, {1, {}, 0, 0, smaa.area_view, {}}}};
    im.weights_group = device.create_bind_group("smaa weights", smaa.weights_layout, w);
    const std::array<layer::BindGroupEntry, 3> b{{{0, {}, 0, 0, im.ldr_view, {}},
                                                  {1, {}, 0, 0, im.weights_view, {}},
                                                  {2, {}, 0, 0, {}, smaa.sampler}}};
    im.blend_group = device.create_bind_group("smaa blend", smaa.blend_layout, b);
    smaa.images.reset();
    smaa.images = std::move(im);
  }
  return {smaa.images->ldr, smaa.images->ldr_view};
}

// Records the three passes in order, each reading what the one before has written. If the images
// or a pipeline are missing, nothing is recorded and output keeps its content.
void run_smaa(const SmaaPipelines& smaa, layer::CommandEncoder& encoder, const layer::TextureView& output) {
  if (!smaa.images) return;
  // A failed build was logged; the layer stops on an empty pipeline.
  if (smaa.edges.raw() == nullptr || smaa.weights.raw() == nullptr || smaa.blend.raw() == nullptr) return;
  const auto& im = *smaa.images;
  // The edge and weight shaders discard pixels that have nothing to write. Clearing to zero makes
  // those pixels read as no edge and no weight, instead of as leftovers from the last frame.
  const layer::Colour clear{0, 0, 0, 0};
  gfx::draw_fullscreen(encoder, "smaa edges", "smaa", im.edges_view, clear, smaa.edges, std::span(&im.edges_group, 1));
  gfx::draw_fullscreen(encoder, "smaa weights", "smaa", im.weights_view, clear, smaa.weights,
                       std::span(&im.weights_group, 1));
  // This pass samples the ldr image, so output has to be another image, in the format passed to
  // create_smaa.
  gfx::draw_fullscreen(encoder, "smaa blend", "smaa", output, clear, smaa.blend, std::span(&im.blend_group, 1));
}

}  // namespace kvq_renderer::smaa
