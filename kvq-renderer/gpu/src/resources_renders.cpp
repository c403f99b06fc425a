/*
 * Draws scenes into offscreen targets and into the faces of the reflection cube, and can also fill
 * that cube from pixels computed on the CPU. Each render sets per-command flags in the core, calls
 * draw_scene and lets a guard reset the flags. Work is recorded into the one frame encoder, so
 * draws, mask and layer copies run in the order they are recorded. The offscreen target tables
 * remember sizes and replaced targets between requests, and the face book records which cube faces
 * have been made.
 */
#include "kvq_renderer/gpu/resources_renders.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_release.hpp"
#include "kvq_renderer/gpu/scene_draw.hpp"

namespace kvq_renderer::gpu::resources {

KVQ_LOG_TARGET("kvq_renderer::gpu::resources");

namespace {

namespace tusage = layer::texture_usage;
using render_state::kLayerFirst;
using render_state::kLayerOver;
using render_state::kLayerSingle;

// One triangle covers the whole target: vertex indices 0, 1 and 2 give clip positions (-1,-1),
// (3,-1) and (-1,3). Depth is read at the pixel's own coordinates, so the depth image and the face
// must be the same size.
constexpr std::string_view kNearMaskShader = R"(
@group(0) @binding(0) var face_depth: texture_depth_2d;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let d = textureLoad(face_depth, vec2<i32>(pos.xy), 0);
  return select(vec4<f32>(0.0), vec4<f32>(0.0, 0.0, 0.0, 1.0), d < 1.0);
}
)";

// Restricts the mask pipeline to the alpha channel, so the face's drawn colour is left as it was.
constexpr std::uint32_t kWriteAlpha = 0x8;

std::array<double, 4> clear_of(const front::ClearColour& c) { return {c.r, c.g, c.b, c.a}; }

// Puts the per-command flags back, however the command ends.
struct RenderFlagsGuard {
  Core& core;
  std::uint8_t mirror_pass;
  explicit RenderFlagsGuard(Core& c) : core(c), mirror_pass(c.mirror_pass) {}
  // Only mirror_pass returns to its earlier value. The other flags go back to fixed defaults, so a
  // guard inside another one would wipe the outer command's settings.
  ~RenderFlagsGuard() {
    core.renders.env_face_state = {};
    core.renders.hdr_target = false;
    core.renders.tone_variant = 0;
    core.mirror_pass = mirror_pass;
    prof::set_mark_suffix("");
  }
  RenderFlagsGuard(const RenderFlagsGuard&) = delete;
  RenderFlagsGuard& operator=(const RenderFlagsGuard&) = delete;
};

// Made on first use and then shared: draw_scene continues the same encoder, which keeps commands
// recorded here in order with its passes.
layer::CommandEncoder& frame_encoder(Core& core) {
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  return *core.frame_encoder;
}

// The game has taken the replacement: the target it replaced goes as
// command 15 would release it, from the map as well.
void release_replaced(Core& core, front::TextureId successor) {
  auto& st = core.renders;
  const auto it = st.replaced_targets.find(successor);
  if (it == st.replaced_targets.end()) return;
  // The id is copied out before the erase, which invalidates the iterator it is read through.
  const front::TextureId old = it->second;
  st.replaced_targets.erase(it);
  st.offscreen_targets.erase(old);
  free_texture(core, old);
}

front::TextureId make_offscreen_target(Core& core, std::uint32_t width, std::uint32_t height) {
  layer::TextureDesc desc;
  desc.label = "offscreen 3d";
  desc.width = width;
  desc.height = height;
  desc.format = core.surface_config.format;
  desc.usage = tusage::kCopySrc | tusage::kTextureBinding | tusage::kRenderAttachment;
  TextureEntry entry;
  entry.texture = core.device.create_texture(desc);
  entry.view = entry.texture.create_view();
  const layer::BindGroupEntry sprite[2] = {{0, {}, 0, 0, entry.view, {}}, {1, {}, 0, 0, {}, core.samplers.sprite}};
  entry.sprite_bind_group = core.device.create_bind_group("offscreen tex", core.sprite_layout, sprite);
  entry.width = width;
  entry.height = height;
  entry.mip_mode = 0;  // no generated mips
  // At the table's end, as the front predicts; never a freed slot.
  const auto id = static_cast<front::TextureId>(core.textures.size());
  core.textures.push_back(std::move(entry));
  core.renders.offscreen_targets[id] = {width, height};
  return id;
}

// Keeps one pipeline, for the last format asked for. A different format replaces the whole slot,
// bind group included, so near_mask_pass makes its group again with the new layout.
render_state::NearMaskPipeline& near_mask_pipeline(Core& core, layer::TextureFormat format) {
  auto& slot = core.renders.near_mask;
  if (slot && slot->format == format) return *slot;
  auto module = core.device.create_shader_module("near mask", kNearMaskShader);
  if (!module) kvq_base::panic("near mask shader: " + module.error().text);
  layer::BindGroupLayoutEntry depth;
  depth.binding = 0;
  depth.visibility = layer::shader_stage::kFragment;
  depth.type = layer::BindingType::Texture;
  depth.sample = layer::SampleType::Depth;
  depth.view = layer::ViewDimension::D2;
  render_state::NearMaskPipeline p;
  p.layout = core.device.create_bind_group_layout("near mask", std::span(&depth, 1));
  layer::RenderPipelineDesc desc;
  desc.label = "near mask";
  desc.module = *module;
  desc.vertex_entry = "vs";
  desc.fragment_entry = "fs";
  desc.layout = base::make_pipeline_layout(core.device, "near mask", std::span(&p.layout, 1));
  desc.targets = {layer::ColourTargetDesc{format, std::nullopt, kWriteAlpha}};
  auto pipeline = core.device.create_render_pipeline(desc);
  if (!pipeline) kvq_base::panic("near mask pipeline: " + pipeline.error().text);
  p.pipeline = std::move(*pipeline);
  p.format = format;
  slot = std::move(p);
  return *slot;
}

// Alpha 1 where the face holds geometry (depth below 1), 0 on the sky.
void near_mask_pass(Core& core, layer::CommandEncoder& encoder, const refl::ReflFaces& faces,
                    const layer::TextureView& depth) {
  auto& p = near_mask_pipeline(core, faces.format);
  // The group is tied to one depth view, so a face of another size, with another depth image,
  // needs a new group. The raw handles are compared to notice the change.
  if (!p.group || p.depth.raw() != depth.raw()) {
    const layer::BindGroupEntry entry{0, {}, 0, 0, depth, {}};
    p.group = core.device.create_bind_group("near mask", p.layout, std::span(&entry, 1));
    p.depth = depth;
  }
  const layer::BindGroup group = p.group;
  const auto marks = prof::prof_mark("E49 face geometry mask");
  layer::ColourAttachment colour;
  // No clear value is set: the pass must load the drawn face, since it rewrites nothing but alpha.
  colour.view = faces.face_view;
  auto pass = encoder.begin_render_pass("near mask pass", std::span(&colour, 1), std::nullopt, marks);
  pass.set_pipeline(p.pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
}

scene_draw::SceneDrawArgs face_args(const front::EnvFacesRender& r, const scene::Scene& scene,
                                    const refl::ReflFaces& faces, const base::TargetTexture& depth) {
  scene_draw::SceneDrawArgs a;
  a.clear_colour = clear_of(r.request.clear);
  a.scene = &scene;
  a.camera = &r.camera;
  a.colour_view = faces.face_view;
  a.frame_target = &faces.face;
  a.depth_view = depth.view;
  a.aspect = 1.0f;
  a.far_plane = r.request.far_plane;
  return a;
}

// The flush comes first, so that last_submission is read after anything the flush may have
// submitted. Without any submission there is nothing to wait for.
void wait_for_device(Core& core) {
  flush_staged_writes(core);
  if (!core.last_submission) return;
  if (!core.device.wait_for(*core.last_submission)) kvq_base::panic("Device::poll");
}

}  // namespace

// Level 1 is not enough, nor is an empty scene: the level must be exactly 2, with a device capable
// of HDR and at least one draw item.
bool offscreen_wants_hdr(std::uint8_t e7, bool hdr_capable, std::size_t draw_items) {
  return e7 == 2 && hdr_capable && draw_items > 0;
}

void offscreen_render(Core& core, const front::OffscreenRender& r) {
  RenderFlagsGuard guard(core);
  prof::set_mark_suffix(" [mirror/offscreen]");
  // A zero width or height is raised to 1, which also keeps the aspect ratio below from dividing
  // by zero.
  const std::uint32_t w = std::max<std::uint32_t>(r.request.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(r.request.height, 1);
  auto& st = core.renders;
  std::optional<front::TextureId> target;
  if (r.request.reuse) {
    // Naming a target for reuse shows that the game holds it, so the older target it replaced can
    // go now. The named target itself is drawn into again only if its size matches exactly.
    release_replaced(core, *r.request.reuse);
    const auto it = st.offscreen_targets.find(*r.request.reuse);
    if (it != st.offscreen_targets.end() && it->second == std::pair{w, h}) target = *r.request.reuse;
  }
  if (!target) {
    target = make_offscreen_target(core, w, h);
    // The old target stays alive under its successor's id. If 7 is asked for again at a new size
    // and the new target is 9, then 9 maps to 7, and the first request that reuses 9 frees 7.
    if (r.request.reuse && st.offscreen_targets.contains(*r.request.reuse)) st.replaced_targets[*target] = *r.request.reuse;
  }
  // Handles, not references: the draw may grow the texture table.
  const layer::Texture target_texture = core.textures[*target].texture;
  const layer::TextureView target_view = core.textures[*target].view;
  const base::TargetTexture depth = frame::frame_targets_for_size(core.frame_caches, core.device, w, h);
  // The HDR path needs the offscreen tone map, which the post-processing
  // chain has not brought yet: every offscreen view takes the plain path.
  (void)offscreen_wants_hdr(core.levels[levels::kE7], core.adapter_facts.float_target, r.scene.draws.size());
  const std::uint32_t samples = levels::sample_count(core.levels[levels::kE1], core.adapter_facts.msaa_counts);
  const frame::MsaaTargets* msaa =
      frame::ensure_msaa_targets(core.frame_caches, core.device, w, h, samples, false, core.surface_config.format);
  scene_draw::SceneDrawArgs a;
  a.clear_colour = r.request.clear ? clear_of(*r.request.clear) : std::array<double, 4>{0, 0, 0, 0};
  a.msaa = msaa;
  a.scene = &r.scene;
  a.camera = &r.camera;
  a.colour_view = target_view;
  a.frame_target = &target_texture;
  a.depth_view = depth.view;
  a.aspect = static_cast<float>(w) / static_cast<float>(h);
  a.far_plane = r.request.far_plane.value_or(kDefaultFarPlane);
  scene_draw::draw_scene(core, a);
}

// Draws one cube face into the shared face image, then copies it to its layer or layers. A paired
// request keeps two versions: the first scene alone, and the same image with the second scene
// drawn over it.
void env_faces_render(Core& core, const front::EnvFacesRender& r) {
  const auto start = std::chrono::steady_clock::now();
  auto& st = core.renders;
  const std::uint32_t size = refl::clamp_face_size(r.request.face_size);
  const std::uint32_t face = near_refl::clamp_face_index(r.request.face);
  const bool paired = r.second.has_value();
  const std::uint8_t e7 = core.levels[levels::kE7];
  const bool hdr = e7 != 0 && core.adapter_facts.float_target && !r.scene.draws.empty();
  refl::ensure_refl_faces(core, size, hdr, paired);
  if (!core.refl_faces) kvq_base::panic("refl faces made");
  const refl::ReflFaces faces = *core.refl_faces;  // shared handles
  const base::TargetTexture depth = frame::frame_targets_for_size(core.frame_caches, core.device, size, size);
  bool cars_ran = false;
  {
    RenderFlagsGuard guard(core);
    // A nonzero mirror_pass would make draw_scene leave out headlights, lamps, contact shadows and
    // ambient occlusion, so it is cleared for the face and restored by the guard.
    core.mirror_pass = 0;
    prof::set_mark_suffix(" [env face]");
    st.hdr_target = hdr;
    st.tone_variant = hdr && e7 != 1 ? 1 : 0;
    st.env_face_state = {true, paired ? kLayerFirst : kLayerSingle};
    scene_draw::draw_scene(core, face_args(r, r.scene, faces, depth));
    if (paired && !r.second->draws.empty()) {
      prof::set_mark_suffix(" [env face cars]");
      st.env_face_state.layer_mode = kLayerOver;
      // The first draw's image goes to the face's own layer before the cars
      // are drawn over it.
      st.pending_face_copy = face;
      scene_draw::draw_scene(core, face_args(r, *r.second, faces, depth));
      cars_ran = true;
    }
  }
  layer::CommandEncoder& encoder = frame_encoder(core);
  if (paired) near_mask_pass(core, encoder, faces, depth.view);
  // With no car draw nothing has filled the face's own layer yet, so the same image goes to both
  // layers.
  if (paired && !cars_ran) encoder.copy_texture_layer(faces.face, 0, faces.faces, face, size, size);
  // A paired face puts its combined image six layers further on: face 2 uses layer 2 for the first
  // scene and layer 8 for the combined one.
  encoder.copy_texture_layer(faces.face, 0, faces.faces, paired ? face + 6 : face, size, size);
  near_refl::record_face(st.faces, face, paired, cars_ran, r.camera.eye);
  if (st.gpu_timing) {
    // The time runs from the start of the command until the device is done, so it includes the
    // CPU's recording as well.
    wait_for_device(core);
    st.gpu_time_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
}

// Rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. The range tests come first because
// converting an out-of-range float to an integer is undefined.
std::uint8_t unorm8_of(float v) {
  if (!(v > 0.0f)) return 0;  // NaN as well
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Writes the low byte first, so a half of 0x3C00 is stored as 00 then 3C. The shorter of the two
// spans sets the count.
void face_to_halves(std::span<const float> face, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(face.size(), out.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t h = half::float_to_half(face[i]);
    out[2 * i] = static_cast<std::uint8_t>(h & 0xFFu);
    out[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
  }
}

void face_to_unorm8(std::span<const float> face, bool bgra, std::span<std::uint8_t> out) {
  const std::size_t pixels = std::min(face.size(), out.size()) / 4;
  // Input is in red, green, blue, alpha order. For a BGRA target red goes to byte 2 and blue to
  // byte 0, while green and alpha keep their places.
  const std::size_t r = bgra ? 2 : 0;
  const std::size_t b = bgra ? 0 : 2;
  for (std::size_t p = 0; p < pixels; ++p) {
    const float* in = face.data() + 4 * p;
    std::uint8_t* o = out.data() + 4 * p;
    o[r] = unorm8_of(in[0]);
    o[1] = unorm8_of(in[1]);
    o[b] = unorm8_of(in[2]);
    o[3] = unorm8_of(in[3]);
  }
}

void env_cube_from_faces(Core& core, std::uint32_t face_size, std::span<const std::vector<float>> faces) {
  const std::uint32_t size = refl::clamp_face_size(face_size);
  const std::size_t floats = std::size_t{size} * size * 4;
  // Input is checked before the cube is touched, so a wrong face count or face length leaves the
  // present cube as it is. A size of 64 needs 64 * 64 * 4 = 16384 floats per face.
  if (faces.size() != 6) return;
  for (const auto& f : faces) {
    if (f.size() != floats) return;
  }
  const bool hdr = core.levels[levels::kE7] != 0 && core.adapter_facts.float_target;
  refl::ensure_refl_faces(core, size, hdr, false);
  if (!core.refl_faces) kvq_base::panic("refl faces made");
  const auto& target = core.refl_faces->faces;
  const std::uint32_t bytes_per_pixel = hdr ? 8 : 4;
  const bool bgra = readback::is_bgra(core.surface_config.format);
  // One buffer serves the six faces. Each conversion fills it completely, since the lengths were
  // checked above, so nothing of the previous face remains.
  std::vector<std::uint8_t> bytes(std::size_t{size} * size * bytes_per_pixel);
  for (std::uint32_t n = 0; n < 6; ++n) {
    if (hdr) {
      face_to_halves(faces[n], bytes);
    } else {
      face_to_unorm8(faces[n], bgra, bytes);
    }
    core.device.write_texture_layer(target, n, bytes, size * bytes_per_pixel, size, size);
  }
  near_refl::record_cpu_cube(core.renders.faces);
  const auto& passes = core.scene_passes;
  if (core.levels[levels::kE16] != 0 && core.levels[levels::kE8] != 0 && passes.create_probe_sh &&
      passes.run_probe_sh) {
    const bool made = passes.create_probe_sh(core);
    passes.run_probe_sh(core, frame_encoder(core), size, 0.12f);
    // The group is rebuilt only when create_probe_sh reports that it made something, as the
    // existing group cannot refer to a resource made after it.
    if (made) materials::rebuild_frame_bind_group(core);
  }
}

}  // namespace kvq_renderer::gpu::resources
