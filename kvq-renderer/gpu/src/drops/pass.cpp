/*
 * Simulates drops on the windscreen, keeps their instance and grid tables in two textures, and
 * draws them over the scene. update_drops runs first and says whether there is anything to draw.
 * Then draw_drops_in_place reworks the glass area of a target through a scratch copy, or
 * draw_drops_into reads a separate source and fills a whole target. Both pass through
 * write_drops_uniforms, which also sends the tables that update_drops left pending, and
 * drops_pipeline.
 */
#include "kvq_renderer/drops/pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/prof.hpp"

KVQ_LOG_TARGET("kvq_renderer::drops::pass");

namespace kvq_renderer::drops::pass {

namespace {

namespace tu = layer::texture_usage;
namespace bu = layer::buffer_usage;
using gfx::create_texture;

constexpr float kWetFloor = 0.02f;
constexpr std::uint32_t kRectMargin = 3;

template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// The matrix is stored by columns, so column 1 is elements 3 to 5; the fourth lane is padding.
std::array<float, 4> column(const std::array<float, 9>& m, std::size_t c) { return {m[c * 3], m[c * 3 + 1], m[c * 3 + 2], 0}; }

}  // namespace

sim::DropStepInput drop_step_input(const WindscreenInput& input, const GlassState& glass) {
  sim::DropStepInput in;
  in.gravity = glass.gravity;
  in.glass_size = {glass.width, glass.height};
  in.rain = input.rain;
  in.cover = input.cover;
  in.speed = input.speed;
  return in;
}

// Makes everything whose size is fixed. Pipelines and the scratch texture depend on the frame and
// are made on first use.
DropsResources create_drops_resources(const layer::Device& device, const layer::BindGroupLayout& source_layout) {
  DropsResources r;
  // Reserving the full record count up front lets write_drops_uniforms pad the list without
  // allocating.
  r.instances.reserve(sim::kInstanceRecords);
  r.grid.assign(sim::kGridEntries, sim::kNoInstance);
  // These two textures and the uniform buffer are rewritten in place and not replaced, so the bind
  // group made below stays valid. Remaking one of them would mean remaking the group as well.
  r.instances_texture = create_texture(device, "drops instances", kInstanceTexWidth, kInstanceTexHeight,
                                       layer::TextureFormat::Rgba32Float, tu::kTextureBinding | tu::kCopyDst);
  r.instances_view = r.instances_texture.create_view();
  r.grid_texture = create_texture(device, "drops grid", kGridTexWidth, kGridTexHeight, layer::TextureFormat::R32Uint,
                                  tu::kTextureBinding | tu::kCopyDst);
  r.grid_view = r.grid_texture.create_view();
  r.uniform = device.create_buffer({"drops", sizeof(DropsUniforms), bu::kUniform | bu::kCopyDst, false});
  r.depth = gfx::depth_view_group(device, "drops depth");
  r.source_layout = source_layout;
  const std::array<layer::BindGroupLayoutEntry, 3> entries{{
      {0, layer::shader_stage::kFragment, layer::BindingType::UniformBuffer},
      {1, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::UnfilterableFloat},
      {2, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Uint},
  }};
  r.layout = device.create_bind_group_layout("drops", entries);
  const std::array<layer::BindGroupEntry, 3> group{{
      {0, r.uniform, 0, 0, {}, {}},
      {1, {}, 0, 0, r.instances_view, {}},
      {2, {}, 0, 0, r.grid_view, {}},
  }};
  r.bind_group = device.create_bind_group("drops", r.layout, group);
  return r;
}

// Advances the simulation and rebuilds the tables when they are out of date. Cache state 0 means
// stale and 1 means usable. False means that there is nothing to draw this frame.
bool update_drops(DropsResources& r, const WindscreenInput& input, const GlassState& glass) {
  const sim::DropStepInput step = drop_step_input(input, glass);
  const float wet = sim::effective_wet(step);
  if (!r.sim) {
    r.sim = sim::new_drop_sim(input.clock, step);
    // A fresh simulation could arrive at the same step count as the cached one, so the cache is
    // dropped outright instead of trusting the comparison of steps below.
    r.cache.state = 0;
  } else if (sim::advance_drop_sim(*r.sim, input.clock, step)) {
    r.cache.state = 0;
  }
  // Dry glass with nothing left on it ends here, before any table is built. Drops or trails that
  // remain keep it going after the rain stops; a NaN wetness counts as dry.
  if (r.sim->drops.empty() && r.sim->trails.empty() && !(wet > kWetFloor)) return false;
  const std::array<float, 2> size{glass.width, glass.height};
  // Frames that fall between two simulation steps, with the glass unchanged in size, reuse the
  // tables.
  if (r.cache.state == 1 && r.cache.steps == r.sim->steps && r.cache.glass_size == size) return r.cache.count > 0;
  r.cache.count = sim::build_drop_instances(*r.sim, size, r.instances, r.grid);
  r.cache.steps = r.sim->steps;
  r.cache.glass_size = size;
  r.cache.state = 1;
  // The upload waits for the next draw, which has the device. If that draw is skipped because the
  // glass is off screen, the flag stays set and the latest tables go up later.
  r.cache.upload_pending = true;
  return r.cache.count > 0;
}

// Packs scalars into spare lanes, the glass width in inv and its height in a. bx and bz come from
// the caller, since they describe the source image, which differs between the two ways of drawing.
DropsUniforms drops_uniforms(const camera::Camera& camera, const GlassState& glass, const DropsFrameParams& params,
                             const std::array<float, 4>& bx, const std::array<float, 4>& bz) {
  DropsUniforms u;
  u.h0 = column(glass.to_glass, 0);
  u.h1 = column(glass.to_glass, 1);
  u.h2 = column(glass.to_glass, 2);
  u.inv = {glass.inv_depth[0], glass.inv_depth[1], glass.inv_depth[2], glass.width};
  const auto w = static_cast<float>(params.target_width);
  const auto h = static_cast<float>(params.target_height);
  u.a = {w, h, glass.height, params.strength};
  // The first two entries are the depth terms of a projection with a 0 to 1 range. The third is
  // the focal length in pixels: a height of 1080 with a field of view of 90 degrees gives 540.
  u.b = {camera.far / (camera.near - camera.far), camera.near, h * 0.5f / std::tan(0.5f * camera.fov), kLensOffset};
  u.sky = {params.sky[0], params.sky[1], params.sky[2], 0.0f};
  u.bx = bx;
  u.bz = bz;
  return u;
}

void write_drops_uniforms(DropsResources& r, const DropsFrame& frame, const GlassState& glass,
                          const DropsFrameParams& params, const std::array<float, 4>& bx,
                          const std::array<float, 4>& bz) {
  if (r.cache.upload_pending) {
    r.cache.upload_pending = false;
    // Within the reserved capacity: no allocation.
    r.instances.resize(sim::kInstanceRecords, sim::InstanceRecord{});
    // The write below covers the whole texture, which is why the list was padded to its full
    // length, past the records in use.
    const std::span<const std::uint8_t> inst(reinterpret_cast<const std::uint8_t*>(r.instances.data()),
                                             r.instances.size() * sizeof(sim::InstanceRecord));
    // One texel here is four 32-bit floats, hence 16 bytes per texel in the row pitch; the grid
    // below has one 32-bit integer, hence 4.
    frame.device->write_texture(r.instances_texture, 0, inst, kInstanceTexWidth * 16, kInstanceTexWidth,
                                kInstanceTexHeight);
    const std::span<const std::uint8_t> grid(reinterpret_cast<const std::uint8_t*>(r.grid.data()),
                                             r.grid.size() * sizeof(std::uint32_t));
    frame.device->write_texture(r.grid_texture, 0, grid, kGridTexWidth * 4, kGridTexWidth, kGridTexHeight);
  }
  const DropsUniforms u = drops_uniforms(*frame.camera, glass, params, bx, bz);
  // A still camera and glass give equal uniforms, and then no write is recorded.
  if (r.last_uniforms && *r.last_uniforms == u) return;
  gfx::write_uniform_buffer(*frame.belt, *frame.encoder, r.uniform, bytes_of(u));
  r.last_uniforms = u;
}

// Finds or builds the pipeline for this keep mode and depth sampling. The result holds pointers
// into r, so it must not outlive r or the entries it refers to.
DropsBinding drops_pipeline(DropsResources& r, const layer::Device& device, const layer::TextureView& depth,
                            KeepMode mode, bool multisampled_depth) {
  const std::pair<bool, bool> key{mode == KeepMode::Discard, multisampled_depth};
  auto it = r.pipelines.find(key);
  if (it == r.pipelines.end()) {
    auto module = device.create_shader_module("drops", drops_wgsl(mode, multisampled_depth));
    // On failure an empty module takes the place of the shader, and the pipeline made from it is
    // cached like any other, so the error is logged once per key and not on every frame.
    if (!module) KVQ_ERROR("drops shader failed to compile", field("error", module.error().text));
    const layer::ShaderModule m = module ? std::move(*module) : layer::ShaderModule{};
    // The order fixes the group numbers: source 0, depth 1, drops 2. The arrays of groups in both
    // draw functions must follow it.
    const std::array<layer::BindGroupLayout, 3> layouts{r.source_layout, r.depth.layouts[multisampled_depth ? 1 : 0],
                                                        r.layout};
    it = r.pipelines
             .emplace(key, gfx::make_fullscreen_pipeline(device, m, "drops", "fs", layouts,
                                                         layer::TextureFormat::Rgba16Float, std::nullopt, 1,
                                                         layer::kColourWriteAll, {}))
             .first;
  }
  const layer::BindGroup& depth_group =
      gfx::view_bind_group(r.depth, device, depth, static_cast<std::uint8_t>(multisampled_depth ? 1 : 0));
  return {&it->second, &depth_group, &r.bind_group};
}

// Gives x, y, width and height in pixels of the glass bounds, widened by the margin and rounded
// outwards. Bounds of -0.5 to 0.5 on a width of 1920 give x from 477 to 1443, so a width of 966.
std::array<std::uint32_t, 4> glass_rectangle(const GlassState& glass, std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  const auto m = static_cast<float>(kRectMargin);
  // Screen y runs down: the top of the glass is its largest device y.
  const float x0 = std::clamp((glass.bounds_min[0] * 0.5f + 0.5f) * w - m, 0.0f, w);
  const float x1 = std::clamp((glass.bounds_max[0] * 0.5f + 0.5f) * w + m, 0.0f, w);
  const float y0 = std::clamp((0.5f - glass.bounds_max[1] * 0.5f) * h - m, 0.0f, h);
  const float y1 = std::clamp((0.5f - glass.bounds_min[1] * 0.5f) * h + m, 0.0f, h);
  const auto lo_x = kvq_base::saturating_cast<std::uint32_t>(std::floor(x0));
  const auto lo_y = kvq_base::saturating_cast<std::uint32_t>(std::floor(y0));
  const auto hi_x = kvq_base::saturating_cast<std::uint32_t>(std::ceil(x1));
  const auto hi_y = kvq_base::saturating_cast<std::uint32_t>(std::ceil(y1));
  // Glass wholly off one side has both edges clamped to the same border, which yields an empty
  // rectangle that draw_drops_in_place skips.
  if (hi_x <= lo_x || hi_y <= lo_y) return {lo_x, lo_y, 0, 0};
  return {lo_x, lo_y, hi_x - lo_x, hi_y - lo_y};
}

// A pass cannot sample the texture it renders to, so the glass area is copied out first and the
// drops read the copy.
void draw_drops_in_place(DropsResources& r, const DropsFrame& frame, const layer::Texture& target,
                         const layer::TextureView& target_view, const GlassState& glass,
                         const DropsFrameParams& params) {
  const auto rect = glass_rectangle(glass, params.target_width, params.target_height);
  if (rect[2] == 0 || rect[3] == 0) return;
  const layer::Device& device = *frame.device;
  // Replaced when either side is too small. The new size follows the present rectangle alone, so
  // one side may shrink as the other grows.
  if (!r.scratch || rect[2] > r.scratch->width || rect[3] > r.scratch->height) {
    // Grown with slack so that a wobbling rectangle does not remake it.
    DropsScratch s;
    s.width = rect[2] + kScratchSlack;
    s.height = rect[3] + kScratchSlack;
    s.texture = create_texture(device, "drops scratch", s.width, s.height, layer::TextureFormat::Rgba16Float,
                               tu::kTextureBinding | tu::kCopyDst);
    s.view = s.texture.create_view();
    const std::array<layer::BindGroupEntry, 2> entries{{{0, {}, 0, 0, s.view, {}}, {1, {}, 0, 0, {}, *frame.sampler}}};
    // Built on source_layout, so that the shader sees the scratch just as it sees the source given
    // to draw_drops_into.
    s.bind_group = device.create_bind_group("drops scratch", r.source_layout, entries);
    r.scratch.reset();
    r.scratch = std::move(s);
  }
  // Must come before the render pass begins, as copies are not allowed inside one. The area lands
  // at the scratch's origin, so the uniforms carry its offset and the scratch size: target pixel
  // 500 with an offset of 477 is scratch texel 23.
  frame.encoder->copy_texture_region(target, rect[0], rect[1], r.scratch->texture, rect[2], rect[3]);
  write_drops_uniforms(r, frame, glass, params,
                       {static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                        static_cast<float>(r.scratch->width), static_cast<float>(r.scratch->height)},
                       {static_cast<float>(rect[2]), static_cast<float>(rect[3]), 0.0f, 0.0f});
  const DropsBinding b = drops_pipeline(r, device, frame.depth, KeepMode::Discard, frame.multisampled_depth);
  const auto marks = gpu::prof::prof_mark("windscreen drops");
  // No clear colour is given, so the target's pixels survive where the shader discards.
  const layer::ColourAttachment colour{target_view, std::nullopt};
  auto pass = frame.encoder->begin_render_pass("drops", std::span(&colour, 1), std::nullopt, marks);
  // The draw covers the full screen, but the scratch holds just this rectangle, so pixels outside
  // it have nothing to read.
  pass.set_scissor_rect(rect[0], rect[1], rect[2], rect[3]);
  const std::array<layer::BindGroup, 3> groups{r.scratch->bind_group, *b.depth_group, *b.drops_group};
  gfx::draw_fullscreen_in_pass(pass, *b.pipeline, groups);
  pass.end();
}

// Needs a source bound with source_layout that is not the target itself. The offset is zero and
// the size is the whole target, so no scratch or scissor is needed.
void draw_drops_into(DropsResources& r, const DropsFrame& frame, const layer::BindGroup& source,
                     const layer::TextureView& target_view, const GlassState& glass, const DropsFrameParams& params) {
  const auto w = static_cast<float>(params.target_width);
  const auto h = static_cast<float>(params.target_height);
  write_drops_uniforms(r, frame, glass, params, {0.0f, 0.0f, w, h}, {w, h, 0.0f, 0.0f});
  // The target is cleared first, so Copy is used in place of Discard: a discarded pixel would stay
  // black.
  const DropsBinding b = drops_pipeline(r, *frame.device, frame.depth, KeepMode::Copy, frame.multisampled_depth);
  const std::array<layer::BindGroup, 3> groups{source, *b.depth_group, *b.drops_group};
  gfx::draw_fullscreen(*frame.encoder, "drops", "windscreen drops", target_view, layer::Colour{0, 0, 0, 1},
                       *b.pipeline, groups);
}

}  // namespace kvq_renderer::drops::pass
