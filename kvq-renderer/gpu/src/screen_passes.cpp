/*
 * Connects the renderer's table of screen passes to the modules that do the work.
 * install_screen_passes stores one entry function per pass. An entry turns its input into the
 * module's own frame struct and records the pass into the caller's encoder. The module's GPU
 * objects are created on the first call that gets past the entry's early exits, then kept in
 * core.screen_records and reused, so a pass that is never needed costs nothing.
 */
#include "kvq_renderer/gpu/screen_passes.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/geometry.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::screen_passes {

namespace {

namespace sp = scene_passes;
// Passed only when the shafts, beam and haze records are first created, so those pipelines keep
// this format for as long as the record lives. The ao pass gets its format with each frame
// instead.
constexpr auto kSceneFormat = layer::TextureFormat::Rgba16Float;

// A matrix that cannot be inverted yields the identity, so the beam and haze passes always receive
// a usable value and need no failure path.
std::array<float, 16> inverse_or_identity(const std::array<float, 16>& m) {
  const auto inv = kvq_base::geometry::inverse(m);
  return inv ? *inv : kvq_base::geometry::kIdentity4;
}

layer::TextureView soft_depth_entry(Core& core, layer::CommandEncoder& encoder, const sp::SoftDepthInput& in) {
  auto& r = core.screen_records.soft_depth;
  if (!r) r = soft_depth::create_soft_depth(core.device);
  return soft_depth::soft_depth_pass(*r, core.device, encoder, in.depth, in.multisampled, in.width, in.height).view;
}

void ao_entry(Core& core, layer::CommandEncoder& encoder, const sp::AoInput& in) {
  // Level 0 means off. Returning before the record is touched also avoids building pipelines for a
  // disabled effect.
  if (in.level == 0) return;
  auto& r = core.screen_records.ao;
  if (!r) r = ao::create_ao_pipelines(core.device);
  ao::AoFrame f;
  // The multisampled depth is handed on only when there is more than one sample and a view exists;
  // otherwise the field keeps its default, while samples is still passed as given.
  if (in.samples > 1 && in.depth_ms) f.depth_ms = in.depth_ms;
  f.width = in.width;
  f.height = in.height;
  f.camera = in.camera;
  f.colour = in.colour;
  f.soft_depth = in.soft_depth;
  f.aspect = in.aspect;
  f.samples = in.samples;
  f.format = in.format;
  ao::ao_pass(*r, core.staging_belt, encoder, in.level, f);
}

void shafts_entry(Core& core, layer::CommandEncoder& encoder, const sp::ShaftsInput& in) {
  if (in.camera == nullptr) return;
  auto& r = core.screen_records.shafts;
  if (!r) r = shafts::shafts_pipelines(core.device, kSceneFormat);
  shafts::ShaftsFrame f;
  f.sun = in.sun_screen;
  f.strength = in.strength;
  f.tint = in.tint;
  f.near = in.camera->near;
  f.far = in.camera->far;
  shafts::light_shafts_pass(*r, core.staging_belt, encoder, f, pass_target(in.depth), in.depth.width,
                            in.depth.height);
}

void beam_entry(Core& core, layer::CommandEncoder& encoder, const sp::BeamInput& in) {
  if (in.camera == nullptr || in.lighthouse == nullptr) return;
  auto& r = core.screen_records.beams;
  if (!r) r = lbeam::create_lbeam_resources(core.device, kSceneFormat);
  lbeam::BeamFrame f;
  f.inv_vp = inverse_or_identity(in.view_proj);
  // The frame's array size sets the loop, so the source must hold at least that many beams. Every
  // slot is copied, whatever count says.
  for (std::size_t i = 0; i < f.beams.size(); ++i) {
    const auto& b = in.lighthouse->beams[i];
    f.beams[i] = lbeam::BeamRecord{b.apex, b.axis, b.length, b.radius, b.spread};
  }
  f.dusk = in.lighthouse->extra_strength;
  f.count = in.lighthouse->count;
  f.near = in.camera->near;
  f.far = in.camera->far;
  f.eye = in.camera->eye;
  f.forward = camera::forward(*in.camera);
  lbeam::lighthouse_beam_pass(*r, core.staging_belt, encoder, f, pass_target(in.depth), in.depth.width,
                              in.depth.height);
}

void haze_entry(Core& core, layer::CommandEncoder& encoder, const sp::HazeInput& in) {
  // All four inputs are dereferenced or passed on below, so the haze is skipped as a whole if one
  // is absent.
  if (in.camera == nullptr || in.haze == nullptr || in.spot_block == nullptr || !in.headlight_shadow) return;
  auto& r = core.screen_records.haze;
  if (!r) r = haze::create_haze_targets(core.device, kSceneFormat);
  haze::HazeFrame f;
  f.inv_vp = inverse_or_identity(in.view_proj);
  f.near = in.camera->near;
  f.far = in.camera->far;
  f.eye = in.camera->eye;
  f.forward = camera::forward(*in.camera);
  f.beam = in.beam;
  f.lamp = in.amount;
  f.strength = in.gain;
  for (std::size_t i = 0; i < f.lamps.size(); ++i) {
    const auto& l = in.haze->lamps[i];
    f.lamps[i] = haze::HazeLamp{l.position, l.colour, l.reach};
  }
  f.lamp_count = in.haze->enable;
  haze::haze_pass(*r, core.staging_belt, encoder, f, pass_target(in.depth), in.depth.width, in.depth.height,
                  *in.spot_block, in.headlight_shadow);
}

}  // namespace

// Builds the attachment description shared by the shafts, beam and haze entries. The resolve view
// is set only if resolving is requested and a target exists, but keep_samples follows the request
// alone. Out-of-range numbers are clamped: 0 samples becomes 1, and a kind of 5 becomes 2 before
// the cast to the enum.
gfx::PassTarget pass_target(const sp::DepthSource& source) {
  gfx::PassTarget t;
  if (source.resolve && source.resolve_target) t.resolve = source.resolve_target;
  t.depth = source.depth;
  t.colour = source.colour;
  t.samples = std::max<std::uint32_t>(source.samples, 1);
  t.depth_kind = static_cast<gfx::DepthKind>(std::min<std::uint8_t>(source.kind, 2));
  t.keep_samples = source.resolve ? 1 : 0;
  return t;
}

void install_screen_passes(sp::ScenePasses& passes) {
  passes.soft_depth_pass = soft_depth_entry;
  passes.ao_pass = ao_entry;
  passes.light_shafts_pass = shafts_entry;
  passes.lighthouse_beam_pass = beam_entry;
  passes.haze_pass = haze_entry;
}

}  // namespace kvq_renderer::gpu::screen_passes
