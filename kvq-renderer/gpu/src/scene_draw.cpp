/*
 * Records the drawing of one scene into the frame encoder, from draw lists to the final sprites.
 * draw_scene sorts the items into lists, uploads globals and object records, records the shadow
 * passes and then runs scene_pass once per mode, with depth-based effects between the modes. The
 * small functions before it decide which late passes run, which images are kept or resolved and
 * which depth an effect reads. They take plain facts, so the choices made for one step agree with
 * those of the next. Scratch lists are borrowed from the core and handed back emptied.
 */
#include "kvq_renderer/gpu/scene_draw.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gpu/caster_list.hpp"
#include "kvq_renderer/gpu/contacts.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/spot.hpp"
#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/gpu/csm/cover.hpp"
#include "kvq_renderer/gpu/shadow_casters.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/near_refl.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_levels.hpp"
#include "kvq_renderer/gpu/set_choice.hpp"
#include "kvq_renderer/gpu/view_cull.hpp"

namespace kvq_renderer::gpu::scene_draw {

KVQ_LOG_TARGET("kvq_renderer::gpu::scene_draw");

namespace {

// Indexed by the pass mode, as are the marks below: 0 is the sky for the lens reference, 1 the
// main pass, 2 the blended list on its own and 3 the overlay.
constexpr std::array<std::string_view, 4> kPassLabels{"lens reference pass", "main pass",
                                                      "main pass (blended, soft particles)", "overlay pass"};
constexpr std::array<std::string_view, 4> kPassMarks{"lens reference", "main pass", "main pass blended (split)",
                                                     "overlay"};

layer::Colour colour_of(const std::array<double, 4>& c) { return layer::Colour{c[0], c[1], c[2], c[3]}; }

// What the pass last set, so that repeats are skipped.
struct RunState {
  std::optional<std::uint32_t> pipeline;
  std::optional<std::uint32_t> material_word;
  std::optional<front::TextureId> sky;
  std::optional<front::MeshId> mesh;
};

// Draws one run of instances of a single mesh. The packed pipeline word holds the slot in its top
// bits, feature bits below and the variant index lowest; each part is unpacked only when the word
// changes.
void draw_run(Core& core, layer::RenderPass& pass, const lists::Run& run, RunState& state) {
  const auto& choice = core.slot_choice;
  if (state.pipeline != run.pipeline) {
    // The clamp keeps the slot within the four that exist, whatever the upper bits hold.
    const std::uint32_t slot = std::min<std::uint32_t>(run.pipeline >> lists::kSlotShift, 3);
    // Slots whose key repeats an earlier slot's keep no list of their own.
    const auto& list = choice.lists[choice.bytes[slot]];
    const std::uint32_t index = run.pipeline & lists::kVariantMask;
    if (index >= list.size()) kvq_base::panic("pipeline index past the set");
    const auto features = (run.pipeline & ((1u << lists::kSlotShift) - 1)) >> lists::kFeatureShift;
    pass.set_pipeline(list.get(index, features));
    state.pipeline = run.pipeline;
  }
  if (state.material_word != run.material_word) {
    // The word is the material index doubled, plus a bit asking for the alternative group: 11
    // means material 5 with that bit set. A material without such a group falls back to its plain
    // one.
    const Material& m = core.materials[run.material_word >> 1];
    const bool alt = (run.material_word & 1u) != 0 && m.alt_bind_group;
    pass.set_bind_group(2, alt ? *m.alt_bind_group : m.bind_group);
    state.material_word = run.material_word;
  }
  if (state.sky != run.sky_texture) {
    // The group must exist already, because this step does not make it. draw_scene creates those
    // for the current sky and for the records with a sky of their own.
    if (run.sky_texture >= core.sky_bind_groups.size() || !core.sky_bind_groups[run.sky_texture]) {
      kvq_base::panic("sky bind group made");
    }
    pass.set_bind_group(3, *core.sky_bind_groups[run.sky_texture]);
    state.sky = run.sky_texture;
  }
  const MeshResource& mesh = core.meshes[run.mesh];
  if (state.mesh != run.mesh) {
    pass.set_vertex_buffer(0, mesh.vertex_buffer);
    pass.set_index_buffer_u32(mesh.index_buffer, 0, mesh.index_buffer.size());
    state.mesh = run.mesh;
  }
  // Offsets are stored in bytes and drawn in elements: an index offset of 1200 starts at index
  // 300, and a vertex offset of 4800 gives base vertex 100. They must therefore be multiples of 4
  // and 48. The last argument is the first instance.
  pass.draw_indexed(mesh.index_count, run.count, static_cast<std::uint32_t>(mesh.index_offset / 4),
                    static_cast<std::int32_t>(mesh.vertex_offset / 48), run.first);
}

// Queues a copy to the start of the target through the staging belt, so it takes effect at this
// point of the encoder's order. An empty write is a caller's mistake and panics.
void write_bytes(Core& core, layer::CommandEncoder& encoder, const layer::Buffer& target, const void* data,
                 std::size_t size) {
  if (size == 0) kvq_base::panic("non-empty write");
  auto bytes = core.staging_belt.write_buffer(encoder, target, 0, size);
  std::memcpy(bytes.data(), data, size);
}

// The smallest alpha of a material's texture, with E41 the smaller of it and
// its replacement's.
std::uint8_t texture_alpha(const Core& core, const Material& m) {
  // An unknown texture reports alpha 0, so its material is never taken for fully opaque on the
  // strength of its texture.
  if (m.base_texture >= core.textures.size()) return 0;
  std::uint8_t a = core.textures[m.base_texture].min_alpha;
  if (core.levels[levels::kE41] != 0) {
    if (const auto it = core.enhanced_textures.find(m.base_texture);
        it != core.enhanced_textures.end() && it->second < core.textures.size()) {
      a = std::min(a, core.textures[it->second].min_alpha);
    }
  }
  return a;
}

// The frame's casters drawn with the core's tables and shadow pipelines.
struct CoreCasterDraw final : shadowmap::CasterDraw {
  const Core& core;
  shadow_casters::ShadowPipelines pipelines;
  scene::DrawnItems items;
  std::span<const std::uint8_t> solid;
  CoreCasterDraw(const Core& c, scene::DrawnItems i, std::span<const std::uint8_t> s)
      : core(c), pipelines{c.csm.opaque, c.csm.cut_out}, items(i), solid(s) {}
  void draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) override {
    shadow_casters::draw_shadow_casters(core, pipelines, pass, items, casters, solid);
  }
};

bool car_fade_available(const scene_passes::ScenePasses& passes) {
  return passes.create_car_sun && passes.car_sun_params && passes.run_car_sun;
}

}  // namespace

// Decides what one pass clears, resolves and keeps from what follows it. Dropping something a
// later pass reads would leave that pass with undefined contents, while keeping more than needed
// only costs bandwidth.
PassTargets pass_targets(const ScenePassParams& p, std::uint8_t mode) {
  PassTargets t;
  // Modes 2 and 3 continue an image already begun. Mode 1 clears, even after the lens reference,
  // unless face_layer is 1, where it draws over what is already there.
  t.clears = mode == 0 || (mode == 1 && p.face_layer != 1);
  const bool msaa = p.msaa != nullptr;
  const bool later = p.overlay_present != 0 || p.depth_read_later != 0 || p.depth_kept != 0 || p.face_layer != 2 ||
                     p.sprites_read_depth != 0;
  switch (mode) {
    case 0:  // the sky alone, for the probe: nothing of it is kept
      t.resolve = msaa;
      break;
    case 1:
      // With a split the samples are neither resolved nor discarded here: mode 2 continues both
      // colour and depth, and makes the final choice itself.
      if (p.split != 0) {  // the blended pass continues both
        t.keep_colour = msaa;
        t.store_depth = true;
        break;
      }
      // With MSAA and an overlay but no late effects, the pass both resolves and keeps the
      // samples. When the effects draw into the samples too, keep_msaa_colour puts the resolve off
      // until the overlay pass.
      t.resolve = msaa && p.keep_msaa_colour == 0;
      t.keep_colour = msaa && (p.keep_msaa_colour != 0 || p.overlay_present != 0);
      t.store_depth = later;
      break;
    case 2:
      t.resolve = msaa && p.keep_msaa_colour == 0;
      t.keep_colour = msaa && (p.keep_msaa_colour != 0 || p.overlay_present != 0);
      t.store_depth = later;
      break;
    default:
      // The overlay is the last scene pass to write the samples, so it resolves them and keeps no
      // multisampled colour. Depth survives only for a later reader.
      t.resolve = msaa;
      t.store_depth = p.depth_kept != 0 || p.sprites_read_depth != 0;
      break;
  }
  return t;
}

// Records one render pass: attachments from pass_targets, then the lists that belong to the mode.
// Expects p.lists and p.records to be set and the object slots to be back in core.draw_scratch.
void scene_pass(Core& core, layer::CommandEncoder& encoder, const ScenePassParams& p, std::uint8_t mode,
                const layer::BindGroup& frame_bind_group) {
  const PassTargets t = pass_targets(p, mode);
  layer::ColourAttachment colour;
  layer::DepthAttachment depth;
  if (p.msaa != nullptr) {
    colour.view = p.msaa->colour.view;
    if (t.resolve) colour.resolve_target = p.colour_view;
    // Samples are thrown away only once they have been resolved and no later pass wants them. If
    // neither a resolve nor a keep was asked for, they are still stored.
    colour.discard = !t.keep_colour && t.resolve;
    depth.view = p.msaa->depth.view;
  } else {
    colour.view = p.colour_view;
    depth.view = p.depth_view;
  }
  depth.discard = !t.store_depth;
  if (t.clears) {
    colour.clear = colour_of(p.clear_colour);
    depth.clear = 1.0f;
  }
  // While temporal is active its three targets follow the colour.
  std::array<layer::ColourAttachment, 4> colours{colour};
  std::size_t attachments = 1;
  if (p.temporal != nullptr) {
    for (const auto& target : p.temporal->targets) {
      layer::ColourAttachment a;
      a.view = target;
      // Cleared together with the colour, and loaded when the pass continues an earlier one, so
      // the colour and motion data always cover the same draws.
      if (t.clears) a.clear = layer::Colour{0, 0, 0, 0};
      colours[attachments++] = a;
    }
  }
  auto pass = encoder.begin_render_pass(kPassLabels[mode], std::span(colours.data(), attachments), depth,
                                        prof::prof_mark(kPassMarks[mode]));
  pass.set_bind_group(0, frame_bind_group);
  pass.set_bind_group(1, p.temporal != nullptr ? p.temporal->object_motion : core.buffers.objects_bind_group);
  using List = std::span<const std::uint32_t>;
  const auto& l = p.lists->lists;
  // Only the first count lists are drawn. Mode 0 stops after the sky; an ordinary mode 1 draws
  // sky, opaque and blended, or just the first two when the blended list has its own pass.
  std::array<List, 4> order{l[lists::kSky], l[lists::kOpaque], l[lists::kBlended], {}};
  std::size_t count = 1;
  if (mode == 1) {
    count = p.split != 0 ? 2 : 3;
    if (p.far_opaque != nullptr) {
      // With the sky moved to the far plane, near opaque items go first so that depth testing
      // rejects hidden sky pixels. The extra list raises the count to 3 with a split and 4
      // without.
      order = {l[lists::kOpaque], l[lists::kSky], *p.far_opaque, l[lists::kBlended]};
      ++count;
    }
  }
  if (mode == 2) order[0] = l[lists::kBlended];
  if (mode == 3) order[0] = l[lists::kOverlay];
  // Shared by the lists of this pass, so a binding left by the end of one list is reused at the
  // start of the next.
  RunState state;
  const bool msaa = core.slot_choice.msaa;
  for (std::size_t k = 0; k < count; ++k) {
    lists::for_each_run(order[k], *p.records, core.draw_scratch.slots, msaa,
                        [&](const lists::Run& run) { draw_run(core, pass, run, state); });
  }
  pass.end();
}

// Both the far plane and the flags identify the view. The comparison with 700 is exact, so a
// caller that computes a slightly different value loses the late passes.
bool main_view(const ViewFacts& v) { return v.far_plane == 700.0f && v.hdr_target && !v.sprites_here; }

// Decides the shafts, haze and beam together with their strengths. A mirror pass may still have
// shafts, but returns before haze and beam. An effect whose pass function is not set stays off
// whatever the levels say.
LatePasses late_passes(const scene::Scene& scene, const front::LevelBytes& levels, const ViewFacts& view,
                       const scene_passes::ScenePasses& passes) {
  LatePasses out;
  if (!main_view(view)) return out;
  const std::uint8_t e13 = levels[levels::kE13];
  if (scene.shafts && e13 > 0 && passes.light_shafts_pass) {
    out.shafts = true;
    out.shaft_strength = scene.shafts->strength * (e13 == 1 ? 0.45f : 0.8f);
  }
  if (view.mirror_pass) return out;
  const std::uint8_t e36 = levels[levels::kE36];
  if (scene.haze && e36 > 0 && passes.haze_pass) {
    const auto& v = scene.haze->amounts;
    const float k = e36 == 1 ? 0.5f : 1.0f;
    // With amounts 0.002, 0.5, 0.5, 1 and a level of 2, k is 1 and a is 0.016. The sum 0.016 +
    // 0.01 + 0.0075 = 0.0335 is under the cap of 0.035 and is scaled by 0.575, so t is about
    // 0.0193. h becomes 0.013 + 0.005 = 0.018.
    const float a = std::min(8.0f * v[0], 0.03f);
    const float cy = std::clamp(v[1], 0.0f, 1.0f);
    const float cz = std::clamp(v[2], 0.0f, 1.0f);
    const float t = std::min((a + 0.02f * cy + 0.015f * k * cz) * std::max(v[3], cz), 0.035f) * (1.0f - 0.85f * cz);
    const float h = 0.5f * v[3] * (a + 0.02f * cy) + 0.01f * k * cz;
    const bool some = t > 1e-5f || h > 1e-5f;
    // The beam part counts only with headlights on, and the general part only when the scene
    // enables it. A haze with neither reason is skipped even if its amounts are large enough to
    // see.
    const bool wanted = (view.headlights && t > 0.0f) || (h > 0.0f && scene.haze->enable != 0);
    if (some && wanted) {
      out.haze = true;
      out.haze_beam = t;
      out.haze_amount = h;
      out.haze_gain = e36 == 1 ? 0.6f : 1.0f;
    }
  }
  out.beam = scene.lighthouse && scene.lighthouse->count != 0 && levels[levels::kE44] != 0 &&
             static_cast<bool>(passes.lighthouse_beam_pass);
  return out;
}

// The lens test reads the resolved image before the overlay, so the last late pass must resolve
// for it. The passes run as shafts, beam, haze, hence exactly one is chosen: haze if present, else
// beam, else shafts.
LateResolves late_resolves(const LatePasses& late, bool lens_test) {
  LateResolves r;
  if (!lens_test) return r;
  r.haze = late.haze;
  r.beam = late.beam && !late.haze;
  r.shafts = late.shafts && !late.beam && !late.haze;
  return r;
}

// Adds w times the jitter to the x and y rows, so that the shift survives the division by w
// unchanged. A point with x 2 and w 4 lies at 0.5; with jitter 0.01 its x becomes 2.04, which
// lands at 0.51 at any depth.
void apply_jitter(std::array<float, 16>& m, std::array<float, 2> jitter) {
  for (std::size_t c = 0; c < 4; ++c) {
    const float w = m[c * 4 + 3];
    m[c * 4 + 0] += w * jitter[0];
    m[c * 4 + 1] += w * jitter[1];
  }
}

// Tells whether depth must outlive the scene passes for effects that run afterwards. Motion blur
// and the windscreen also need their levels on, while a focus in the scene is enough by itself.
bool depth_kept(const scene::Scene& scene, const front::LevelBytes& levels, const ViewFacts& view, bool temporal) {
  if (temporal) return true;  // the temporal pass reads it in any view
  if (!main_view(view)) return false;
  return (levels[levels::kE27] != 0 && scene.motion_blur) || scene.focus.has_value() ||
         (levels[levels::kE40] != 0 && scene.windscreen);
}

namespace {

std::uint32_t samples_for_late(const SceneDrawArgs& args) {
  // Raised to at least 2, so that the presence of MSAA targets alone selects the multisampled path
  // in depth_choice.
  return args.msaa != nullptr ? std::max<std::uint32_t>(args.msaa->samples, 2) : 1;
}

}  // namespace

// Picks which depth a late effect reads. MSAA with an overlay wins over everything, as the effect
// then draws into the samples. Otherwise the converted depth is preferred if it exists and is
// allowed, and the raw depth, multisampled or not, is the fallback.
DepthChoice depth_choice(std::uint32_t msaa_samples, bool soft, bool overlay, bool raw_only) {
  DepthChoice c;
  if (msaa_samples > 1 && overlay) {
    // The overlay pass resolves later, so the pass adds into the samples.
    return DepthChoice{scene_passes::kDepthRawMsaa, msaa_samples, true};
  }
  if (soft && !raw_only) {
    c.kind = scene_passes::kDepthConverted;
  } else if (msaa_samples > 1) {
    c.kind = scene_passes::kDepthRawMsaa;
  }
  return c;
}

scene_passes::DepthSource depth_source(const SceneDrawArgs& args, const layer::TextureView& soft, bool overlay,
                                       bool raw_only, bool resolve) {
  const DepthChoice c = depth_choice(samples_for_late(args), static_cast<bool>(soft), overlay, raw_only);
  scene_passes::DepthSource d;
  d.kind = c.kind;
  d.samples = c.samples;
  d.resolve = c.resolve;
  // The colour must match the depth's sample count when both are attached or read per sample.
  // Drawing into the samples and resolving them are separate choices: the second happens only when
  // the caller asks for it as well.
  d.colour = c.resolve ? args.msaa->colour.view : args.colour_view;
  if (c.resolve && resolve) d.resolve_target = args.colour_view;
  if (args.frame_target != nullptr) {
    d.width = args.frame_target->desc().width;
    d.height = args.frame_target->desc().height;
  }
  if (c.kind == scene_passes::kDepthConverted) {
    d.depth = soft;
  } else if (c.kind == scene_passes::kDepthRawMsaa) {
    d.depth = args.msaa->depth.view;
  } else {
    d.depth = args.depth_view;
  }
  return d;
}

// Records the whole scene in a fixed order: lists, uploads, shadows, scene passes, late effects,
// sprites. Scene and camera must be set. Commands are only recorded here, not submitted.
void draw_scene(Core& core, const SceneDrawArgs& args) {
  const scene::Scene& scene = *args.scene;
  const camera::Camera& camera = *args.camera;
  // Every reader below takes the draws in draw order, through the scene's order.
  const scene::DrawnItems drawn = scene::drawn_items(scene);
  // 1. The frame encoder, continued when an earlier step left one.
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  // This reference is used until the end, so nothing called below may replace or submit away the
  // frame encoder.
  layer::CommandEncoder& encoder = *core.frame_encoder;
  // 2. Environment work, unless an environment face is being drawn.
  const auto& renders = core.renders;
  const bool env_face = renders.env_face_state.drawing;
  // The test keeps environment work from being started from within the draw of an environment
  // face.
  if (!env_face && core.scene_passes.encode_env_work) core.scene_passes.encode_env_work(core, encoder);
  // 3. Temporal is active while the enhanced frame has lent its resources.
  const std::shared_ptr<const scene_passes::TemporalFrame> temporal = core.temporal_frame;
  // 4. The scratch lists leave the core for the draw and come back emptied.
  lists::DrawScratch scratch = std::move(core.draw_scratch);
  // 5. The current sky texture's group.
  const front::TextureId sky_texture = core.default_texture_id;
  (void)materials::sky_bind_group(core, sky_texture);
  // 6. Draw lists.
  lists::ListInputs in;
  in.materials = core.materials;
  in.mesh_count = core.meshes.size();
  in.texture_count = core.textures.size();
  in.rounded_meshes = core.rounded_meshes;
  in.levels = &core.levels;
  in.sky_texture = sky_texture;
  in.mirror_pass = core.mirror_pass;
  in.mirror_view = scene.mirror_view;
  in.effects_mode = core.effects_mode;
  in.temporal = temporal != nullptr;
  // Asks late_passes early, before the headlights are known. That is sound because the headlight
  // fact affects only the haze, so the beam answer is the same as the one reached in step 24.
  in.beam_volumes =
      late_passes(scene, core.levels, {args.far_plane, renders.hdr_target, args.sprites_here != 0, core.mirror_pass != 0},
                  core.scene_passes)
          .beam;
  const auto flags = lists::build_draw_lists(drawn, in,
                                             {&scratch.records, &scratch.lists, &scratch.roles, &scratch.temporal_sky});
  static std::atomic<bool> warned{false};
  if (flags.unusable != 0 && !warned.exchange(true)) {
    KVQ_WARN("draw items with an unknown material, mesh or sky texture left out (once a run)",
             field("count", flags.unusable));
  }
  for (const auto& r : scratch.records) {
    if (r.own_sky != 0) (void)materials::sky_bind_group(core, r.sky_texture);
  }
  // 7. Motion ids and records, or none for the object records to find.
  std::span<const scene_passes::MotionRecord> motion_records;
  auto& motion_ids = core.scene_pass_state.motion_ids;
  motion_ids.clear();
  if (temporal && temporal->motion_state && core.scene_passes.temporal_motion_ids) {
    core.scene_passes.temporal_motion_ids(core, drawn.first(scene::kMaxFrameDraws), scratch.temporal_sky, camera, args.aspect,
                                          scene.mirror_view != 0, motion_records, motion_ids);
    if (core.scene_passes.end_temporal_frame) core.scene_passes.end_temporal_frame(core);
  }
  // 8. Ambient occlusion and soft particles; each needs its passes.
  const auto& passes = core.scene_passes;
  // Any missing condition gives level 0, which both skips the pass and lets the blended list stay
  // in the main pass unless soft particles need the split.
  const std::uint8_t ao_level =
      core.mirror_pass == 0 && scene.ao_allowed != 0 && !scene.draws.empty() && passes.soft_depth_pass && passes.ao_pass
          ? core.levels[levels::kE14]
          : 0;
  const bool soft_particles = flags.soft_particles && passes.soft_depth_pass;
  // 9, 11. The arenas unmapped, the staged uploads recorded.
  resources::unmap_arena(core);
  // 10. The face image of the first draw of a pair into its own layer.
  if (const auto face = std::exchange(core.renders.pending_face_copy, std::nullopt)) {
    if (!core.refl_faces) kvq_base::panic("refl faces made");
    const auto& f = *core.refl_faces;
    encoder.copy_texture_layer(f.face, 0, f.faces, *face, f.size, f.size);
  }
  resources::encode_staged_texture_writes(core, encoder);
  resources::encode_staged_mesh_writes(core, encoder);
  // 12. The frame's motion records.
  if (temporal && temporal->motion_buffer) {
    if (motion_records.empty()) kvq_base::panic("motion size");
    write_bytes(core, encoder, temporal->motion_buffer, motion_records.data(),
                motion_records.size() * sizeof(scene_passes::MotionRecord));
  }
  // 13. Sun shadow set-up: light, fade and cascades; a new image needs a new
  // frame group.
  const csm::SunFrame sun = csm::sun_frame(core.csm, scene.sun_sources, core.levels, core.mirror_pass != 0,
                                           std::chrono::steady_clock::now());
  csm::CascadePlan plan;
  if (sun.on) {
    const shadowmap::CascadeCamera cc{camera.eye, camera.target, camera.fov, camera.near, camera.far};
    plan = csm::plan_cascades(sun, core.levels, cc, args.aspect, core.adapter_facts.compute_supported,
                              car_fade_available(passes));
    // A true result means a new image was made; the frame group still refers to the old one until
    // it is rebuilt.
    if (plan.layers > 0 && csm::ensure_sun_image(core.csm, core.device, plan.map_size, plan.layers)) {
      materials::rebuild_frame_bind_group(core);
    }
  }
  // Everything later relies on this one flag, so a sun without cascades or without an image is
  // treated as no sun at all.
  const bool sun_on = sun.on && plan.cascades.count > 0 && core.csm.image.has_value();
  // 14. Headlights: the spot block and, for shadows, the image on first use.
  const bool shadows_off = core.mirror_pass != 0;
  const spot::SpotFrame spots = spot::assemble_spots(scene.spots, core.levels, shadows_off);
  if (spots.shadow && spot::ensure_spot_image(core.spot, core.device)) materials::rebuild_frame_bind_group(core);
  std::optional<lamps::Lamps> lamp_block = lamps::fill_lamps(scene.lamps, core.levels, shadows_off);
  std::optional<contacts::Contacts> contact_block = contacts::fill_contacts(scene.contacts, core.levels, shadows_off);
  // 15. Pipeline slots, without the features this frame's lights leave off.
  const std::uint32_t samples = args.msaa != nullptr ? args.msaa->samples : 1;
  set_choice::FrameNeeds needs;
  needs.configured = set_choice::configured_flags(core.levels, core.mirror_pass != 0);
  csm::LightStates light = sun_on ? csm::light_states(plan, sun, spots.on, lamp_block.has_value(), contact_block.has_value())
                                  : csm::LightStates{};
  // Set outside the sun's states because these lights also count when the sun is off; otherwise
  // their features would be dropped from the pipelines.
  light.spots = spots.on;
  light.lamps = lamp_block.has_value();
  light.contacts = contact_block.has_value();
  needs.off = csm::shadow_off_flags(light);
  needs.samples = samples;
  needs.hdr = renders.hdr_target;
  needs.lookup_switch = resources::frames_make_exact_sets(core);
  needs.temporal = temporal != nullptr;
  // A frame with no mesh to draw (a loading picture, a menu) needs no mesh
  // pipeline: no set is built or warmed for it.
  if (!scratch.records.empty()) set_choice::choose_pipeline_sets(core.scene_pipelines, core.slot_choice, needs);
  // 16, 17. View-projection and globals.
  fill::GlobalsFill g;
  g.view_proj = camera::view_projection(camera, args.aspect, scene.mirror_view != 0);
  if (temporal) {
    // The jitter goes in before the globals are filled. The object records copy their matrix from
    // the globals, so both get the same shift.
    apply_jitter(g.view_proj, temporal->jitter);
    g.temporal = 1;
    g.jitter = temporal->jitter;
    g.render_size = temporal->render_size;
  }
  g.scene = &scene;
  g.camera = &camera;
  g.levels = core.levels;
  if (core.levels[levels::kE17] != 0 && scene.water_sky) g.water_sky = scene.water_sky;
  if (core.levels[levels::kE26] != 0 && scene.rain) g.rain = &*scene.rain;
  g.hdr_target = renders.hdr_target ? 1 : 0;
  g.hdr_e18 = renders.hdr_target && core.levels[levels::kE18] != 0;
  g.hdr_e11 = renders.hdr_target && core.levels[levels::kE11] != 0;
  g.soft_bound = soft_particles;
  g.tone_curve = renders.hdr_target && renders.tone_variant == 1 ? 1 : 0;
  g.plain_mirror = core.mirror_pass != 0;
  const auto& book = renders.faces;
  // The cube counts as complete only once all six faces have been recorded since it was created,
  // so a partly drawn cube is not used as a whole one.
  g.env_cube_complete = core.refl_faces.has_value() && book.since_created == near_refl::kAllFaces;
  if (core.levels[levels::kE16] != 0 && core.levels[levels::kE8] != 0 && scene.reflection > 0.0f && core.probe_sh &&
      core.probe_sh->computed) {
    g.probe_weight = core.levels[levels::kE16] == 1 ? 0.6f : 1.5f;
  }
  const bool near_on = core.refl_faces.has_value() && core.levels[levels::kE49] != 0 && core.levels[levels::kE8] != 0 &&
                       scene.reflection > 0.0f && core.mirror_pass == 0 && !env_face;
  if (near_on) {
    near_refl::NearInputs ni;
    ni.faces_exist = true;
    ni.own_layers = core.refl_faces->own_layers;
    if (scene.covered_boxes) ni.boxes = *scene.covered_boxes;
    ni.near_sky = scene.near_sky;
    ni.debug_mode = renders.near_debug;
    g.near = near_refl::near_state(book, ni);
  }
  const Globals globals = fill::fill_globals(g);
  write_bytes(core, encoder, core.buffers.globals, &globals, sizeof globals);
  // 18. Object records, slot and solid bytes.
  fill::ObjectFill of;
  for (std::size_t i = 0; i < 16; ++i) of.view_proj[i] = globals.view_proj[i];
  of.near = camera.near;
  of.far = camera.far;
  of.reference_far = args.far_plane;
  of.lod_bias = core.renders.texture_lod_bias;
  of.rain = g.rain != nullptr;
  of.water_sky_mode = g.water_sky ? 0 : 2;
  of.near_own_faces = g.near.kind != 2 && g.near.own_faces != 0;
  const auto shadow_mode = static_cast<std::uint8_t>(sun.source.mode);
  of.sun_mode = fill::sun_mode_byte(sun_on, shadow_mode);
  of.sun_fade = sun_on && fill::sun_fade_applies(shadow_mode) ? core.csm.sun_fade : 0.0f;
  of.particles_hdr = g.hdr_e18;
  of.flare_boost = g.hdr_e11;
  of.soft_particles = soft_particles;
  // Spots and lamps light only the classes they know; the contact shadow
  // falls only on the track's surfaces.
  of.receiver_classes = spots.on || lamp_block.has_value();
  of.contact_receivers = contact_block.has_value();
  of.contact = fill::contact_receiver_fn;
  of.receiver = fill::sun_receiver_class_fn;
  std::span<const Material> material_span = core.materials;
  // Points at a local span, which is enough because the object records are filled inside this
  // function.
  of.receiver_context = &material_span;
  if (temporal) {
    of.roles = scratch.roles;
    of.reprojection_slots = motion_ids;
  }
  // The sky after the opaque draws, on the far plane (single-sampled, no
  // temporal targets: the plain frame's case).
  const bool sky_last =
      samples == 1 && !temporal &&
      lists::sky_after_opaque({scratch.records, drawn, core.materials, core.meshes, &of}, scratch.lists,
                              scratch.far_opaque);
  const auto& sky_list = scratch.lists.lists[lists::kSky];
  std::size_t next_sky = 0;
  scratch.objects.clear();
  scratch.slots.clear();
  scratch.solid.clear();
  scratch.seen.clear();
  // Each record goes straight into the staging memory: a list of them first
  // would copy every frame's 2.8 MB once more.
  const std::size_t object_count = scratch.records.size();
  std::span<std::uint8_t> object_bytes;
  // With no records the belt is not asked for an empty write; the loop below then has nothing to
  // store either.
  if (object_count > 0) {
    object_bytes = core.staging_belt.write_buffer(encoder, core.buffers.objects, 0, object_count * sizeof(Object));
  }
  for (std::size_t i = 0; i < object_count; ++i) {
    const scene::DrawItem& item = drawn[i];
    auto& r = scratch.records[i];
    const bool has_material = r.usable != 0;
    // An unusable record may name a material or mesh that does not exist, so neither table is
    // touched for it. It still gets an object record, to keep the indices in step.
    const fill::MaterialEntry entry = has_material ? fill::material_entry(core.materials, item.material) : fill::kNoMaterial;
    Object o = fill::fill_object(of, static_cast<std::uint32_t>(i), item, entry, r.own_sky);
    // Walks the sky list alongside the records, which works only if the list is in ascending
    // order. With sky entries 0, 1 and 7, next_sky moves on at exactly those records.
    if (sky_last && next_sky < sky_list.size() && sky_list[next_sky] == i) {
      lists::to_far_plane(o);
      ++next_sky;
    }
    std::memcpy(object_bytes.data() + i * sizeof(Object), &o, sizeof o);
    // Slots, solid and seen each gain one entry per record, usable or not, so a list's record
    // index can be used directly in any of them.
    scratch.slots.push_back(lists::object_slot(o));
    r.features = lists::object_features(o, globals);
    std::uint8_t solid = 0;
    std::uint8_t seen = 1;
    if (has_material) {
      const Material& m = core.materials[item.material];
      const MeshResource& mesh = core.meshes[r.mesh];
      solid = lists::solid_byte(o, true, texture_alpha(core, m), mesh.opaque);
      seen = view_cull::outside_view(o.mvp, mesh.sphere) ? 0 : 1;
    }
    scratch.solid.push_back(solid);
    scratch.seen.push_back(seen);
  }
  // Only the lists are trimmed. Shadow casters are built from the drawn items, so something
  // outside the view can still throw its shadow into it.
  view_cull::drop_unseen(scratch.lists, scratch.far_opaque, scratch.seen);
  prof::bench_mark_stage(encoder, 0);
  if (samples >= 2 && core.levels[levels::kE1] != 0) {
    lists::switch_solid_draws(scratch.records, scratch.lists.lists[lists::kOpaque], scratch.solid);
  }
  // 19. Shadow casters and the sun shadow passes.
  // No lamp shadows while an environment face is drawn.
  const bool lamp_shadows = lamp_block.has_value() && core.levels[levels::kE47] != 0 && !env_face;
  core.sun_caster_scratch.clear();
  // One caster list serves sun, headlights and lamps, so it is built if at least one of them needs
  // shadows. The clear above leaves it empty otherwise.
  if (sun_on || spots.shadow || lamp_shadows) {
    caster_list::build_caster_list(drawn, core.materials, core.meshes, core.csm.focus_room, core.sun_caster_scratch);
  }
  shadowmap::EncoderDepthPasses depth_passes(encoder);
  CoreCasterDraw caster_draw(core, drawn, scratch.solid);
  if (sun_on) {
    csm::Csm block = csm::fill_csm_uniform(sun, plan, scene.sun_sources);
    const std::span<const scene::CoverBox> boxes =
        scene.covered_boxes ? std::span<const scene::CoverBox>(*scene.covered_boxes) : std::span<const scene::CoverBox>{};
    const std::size_t n = csm::cover::upload_cover_boxes(block, boxes, camera.eye, globals.view_proj,
                                                         core.csm.cover_candidates);
    // E51: the cars the fade measures this frame, their shares 1 until it
    // has run.
    std::uint32_t fade_cars = 0;
    if (plan.carsh[2] > 0.5f && car_fade_available(passes)) {
      auto& st = core.scene_pass_state;
      // The fade's resources are made once, on the first frame that needs them, and the flag lasts
      // across frames.
      if (!st.car_sun_made) {
        passes.create_car_sun(core);
        st.car_sun_made = true;
      }
      const scene_passes::CarSunInput ci{core.sun_caster_scratch, &plan.cascades, &camera, &scene.car_sun,
                                         static_cast<std::uint32_t>(plan.carsh[0]),
                                         static_cast<std::uint32_t>(plan.carsh[1])};
      // At most 16 cars are measured. The count goes into the block before upload_sun_shadow sends
      // it; written afterwards, it would not reach the GPU this frame.
      fade_cars = std::min<std::uint32_t>(passes.car_sun_params(core, ci, block.carsh_cars), 16);
      block.carsh[3] = static_cast<float>(fade_cars);
    }
    csm::upload_sun_shadow(core.csm, core.device, block, n, plan);
    csm::build_sun_casters(core.sun_caster_scratch, sun.source, core.csm.sun_casters);
    csm::record_sun_passes(core.csm, sun, plan, depth_passes, caster_draw);
    // Runs after the sun passes are recorded because it reads the cascade image they fill.
    if (fade_cars > 0 && core.scene_pass_state.car_sun_made && core.csm.image) {
      passes.run_car_sun(core, encoder, fade_cars, core.csm.image->array_view, core.csm.compare, core.csm.csm.buffer,
                         offsetof(csm::Csm, carsh_k));
    }
  } else {
    csm::sun_shadow_off(core.csm, core.device);
  }
  prof::bench_mark_stage(encoder, 1);
  // 20. Headlights (the block, or zeros once) and their shadow pass.
  spot::write_spots(core.spot, core.device, spots);
  if (spots.shadow) spot::record_headlight_pass(core.spot, spots, core.sun_caster_scratch, depth_passes, caster_draw);
  prof::bench_mark_stage(encoder, 2);
  // 21. Street lamps: up to 4 shadow lamps, the block, their passes.
  if (lamp_block) {
    const std::size_t chosen =
        lamps::choose_lamp_shadows(core.lamp_shadows, *lamp_block, camera.eye, core.sun_caster_scratch, lamp_shadows);
    // The image is made only once a lamp has been chosen to cast, and before the passes that draw
    // into it are recorded.
    if (chosen > 0 && lamps::ensure_lamp_image(core.lamp_shadows, core.device)) materials::rebuild_frame_bind_group(core);
  }
  lamps::write_lamps(core.lamp_shadows, core.device, lamp_block);
  if (lamp_block) lamps::record_lamp_passes(core.lamp_shadows, depth_passes, caster_draw);
  prof::bench_mark_stage(encoder, 3);
  // 22. Contact shadows.
  contacts::write_contacts(core.contacts, core.device, contact_block);
  prof::bench_mark_stage(encoder, 4);
  core.draw_scratch.slots = std::move(scratch.slots);  // the passes read them from the core
  // 23. The sprite batch.
  const std::uint32_t sprite_count = frame::build_sprite_batch(core, encoder, scene.sprites, args.sprites_here != 0,
                                                               args.aspect, core.sprite_scratch);
  // 24. The scene-level passes and the pass flags.
  const std::uint32_t width = args.frame_target != nullptr ? args.frame_target->desc().width : 0;
  const std::uint32_t height = args.frame_target != nullptr ? args.frame_target->desc().height : 0;
  const ViewFacts facts{args.far_plane, renders.hdr_target, args.sprites_here != 0, core.mirror_pass != 0, spots.on};
  const LatePasses late = late_passes(scene, core.levels, facts, passes);
  ScenePassParams p;
  p.colour_view = args.colour_view;
  p.frame_target = args.frame_target;
  p.depth_view = args.depth_view;
  p.msaa = args.msaa;
  p.records = &scratch.records;
  p.lists = &scratch.lists;
  p.clear_colour = args.clear_colour;
  p.overlay_present = scratch.lists.lists[lists::kOverlay].empty() ? 0 : 1;
  p.split = ao_level > 0 || soft_particles ? 1 : 0;
  p.depth_read_later = late.shafts || late.haze || late.beam ? 1 : 0;
  // When late effects and an overlay both follow, the effects add into the samples and the overlay
  // pass resolves them. Without an overlay the main or blended pass resolves first, and the
  // effects draw on the resolved image.
  p.keep_msaa_colour = p.depth_read_later != 0 && p.overlay_present != 0 ? 1 : 0;
  p.depth_kept = depth_kept(scene, core.levels, facts, temporal != nullptr) ? 1 : 0;
  p.temporal = temporal.get();
  p.face_layer = renders.env_face_state.layer_mode;
  p.sprites_read_depth =
      args.msaa == nullptr && frame::sprites_need_depth(scene.sprites, sprite_count) ? 1 : 0;
  // Taken only now, since the shadow steps above may rebuild the group; an earlier copy would
  // still bind the images they replaced.
  const layer::BindGroup frame_group = core.frame_bind_group;
  // 25. Lens reference.
  const bool probe = scene.lens_probe.has_value() && args.lens_allowed != 0 && args.frame_target != nullptr;
  if (probe && scene.lens_probe->reference != 0) {
    // Draws the sky alone and reads it back at the probe's point, before the main pass puts
    // anything else there.
    scene_pass(core, encoder, p, 0, frame_group);
    readback::lens_readback(core.readbacks, core.device, encoder, *args.frame_target, scene.lens_probe->x,
                            scene.lens_probe->y, 1);
    prof::bench_mark_stage(encoder, 5);
  }
  // 26. Main pass.
  if (sky_last) {
    // Comes after the lens reference, which therefore draws the sky from the records as they were
    // first built.
    lists::depth_test_sky(scratch.records, sky_list);
    p.far_opaque = &scratch.far_opaque;
  }
  scene_pass(core, encoder, p, 1, frame_group);
  prof::bench_mark_stage(encoder, 6);
  // 27. The blended list in a pass of its own after the soft depth (and the
  // ambient occlusion).
  layer::TextureView soft;
  // soft stays empty without a split, and depth_source then falls back to the raw depth.
  if (p.split != 0) {
    prof::begin_profile_stage(encoder, 7);
    const scene_passes::SoftDepthInput sd{args.msaa != nullptr ? args.msaa->depth.view : args.depth_view,
                                          args.msaa != nullptr, width, height};
    soft = passes.soft_depth_pass(core, encoder, sd);
    if (ao_level > 0) {
      scene_passes::AoInput ao;
      ao.level = ao_level;
      ao.camera = &camera;
      ao.aspect = args.aspect;
      ao.colour = args.msaa != nullptr ? args.msaa->colour.view : args.colour_view;
      ao.samples = samples;
      ao.width = width;
      ao.height = height;
      ao.soft_depth = soft;
      if (args.msaa != nullptr) ao.depth_ms = args.msaa->depth.view;
      if (args.frame_target != nullptr) ao.format = args.frame_target->desc().format;
      // Ambient occlusion is applied between the opaque and blended passes, so it darkens the
      // opaque image without touching what is blended over it afterwards.
      passes.ao_pass(core, encoder, ao);
    }
    prof::bench_mark_stage(encoder, 7);
    // Soft particles read the converted depth through the frame group, so this pass needs a group
    // that binds it. With ambient occlusion alone the ordinary group will do.
    const layer::BindGroup blended_group =
        soft_particles && soft ? materials::soft_frame_bind_group(core, soft) : frame_group;
    scene_pass(core, encoder, p, 2, blended_group);
    prof::bench_mark_stage(encoder, 8);
    // Depth conversion 2: an alpha-tested blended item may have written depth.
    // With the overlay after MSAA the shafts and the haze read the samples'
    // own depth, so the conversion would go unread.
    const bool soft_read_later =
        depth_choice(samples_for_late(args), true, p.overlay_present != 0, false).kind == scene_passes::kDepthConverted;
    if ((late.shafts || late.haze) && soft && flags.blended_alpha_tested && soft_read_later) {
      prof::begin_profile_stage(encoder, 9);
      soft = passes.soft_depth_pass(core, encoder, sd);
      prof::bench_mark_stage(encoder, 9);
    }
  }
  // 28-30. Light shafts, lighthouse beam, haze.
  const bool has_overlay = p.overlay_present != 0;
  const LateResolves resolves = late_resolves(late, probe && scene.lens_probe->test != 0);
  if (late.shafts) {
    prof::begin_profile_stage(encoder, 10);
    scene_passes::ShaftsInput in;
    in.sun_screen = scene.shafts->sun_screen;
    in.strength = late.shaft_strength;
    in.tint = scene.shafts->tint;
    in.camera = &camera;
    in.view_proj = globals.view_proj;
    in.depth = depth_source(args, soft, has_overlay, false, resolves.shafts);
    passes.light_shafts_pass(core, encoder, in);
    prof::bench_mark_stage(encoder, 10);
  }
  if (late.beam) {
    prof::begin_profile_stage(encoder, 11);
    scene_passes::BeamInput in;
    in.lighthouse = &*scene.lighthouse;
    in.camera = &camera;
    in.view_proj = globals.view_proj;
    // The beam passes raw_only, so unlike shafts and haze it does not read the converted depth
    // even when there is one.
    in.depth = depth_source(args, soft, has_overlay, true, resolves.beam);
    passes.lighthouse_beam_pass(core, encoder, in);
    prof::bench_mark_stage(encoder, 11);
  }
  if (late.haze) {
    prof::begin_profile_stage(encoder, 12);
    scene_passes::HazeInput in;
    in.haze = &*scene.haze;
    in.beam = late.haze_beam;
    in.amount = late.haze_amount;
    in.gain = late.haze_gain;
    in.camera = &camera;
    in.view_proj = globals.view_proj;
    in.depth = depth_source(args, soft, has_overlay, false, resolves.haze);
    // The first layer of the headlight image is used if one exists; the placeholder otherwise
    // keeps the binding filled.
    in.headlight_shadow = core.spot.image && !core.spot.image->layer_views.empty() ? core.spot.image->layer_views[0]
                                                                                     : core.spot.placeholder.view;
    in.spot_block = &core.spot.spots.buffer;
    passes.haze_pass(core, encoder, in);
    prof::bench_mark_stage(encoder, 12);
  }
  // 31. Lens test over the whole scene.
  if (probe && scene.lens_probe->test != 0) {
    // Read before the overlay pass, so overlay items cannot hide the point being tested. The late
    // passes have already been resolved for this, as chosen in late_resolves.
    readback::lens_readback(core.readbacks, core.device, encoder, *args.frame_target, scene.lens_probe->x,
                            scene.lens_probe->y, 0);
    prof::bench_mark_stage(encoder, 13);
  }
  // 32. Overlay.
  if (p.overlay_present != 0) {
    scene_pass(core, encoder, p, 3, frame_group);
    prof::bench_mark_stage(encoder, 14);
  }
  // 33. Sprites (the pass marks its own stage).
  frame::sprite_pass(core, encoder, scene, sprite_count, args.colour_view, args.depth_view);
  // 34. Hand back.
  scratch.slots = std::move(core.draw_scratch.slots);
  scratch.records.clear();
  scratch.lists.clear();
  scratch.objects.clear();
  scratch.slots.clear();
  scratch.solid.clear();
  scratch.seen.clear();
  scratch.far_opaque.clear();
  core.draw_scratch = std::move(scratch);
}

}  // namespace kvq_renderer::gpu::scene_draw
