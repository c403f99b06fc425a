#include "kvq_renderer/gpu/scene_draw.hpp"

#include <atomic>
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
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/set_choice.hpp"

namespace kvq_renderer::gpu::scene_draw {

KVQ_LOG_TARGET("kvq_renderer::gpu::scene_draw");

namespace {

constexpr std::array<std::string_view, 4> kPassLabels{"lens reference pass", "main pass",
                                                      "main pass (blended, soft particles)", "overlay pass"};

layer::Colour colour_of(const std::array<double, 4>& c) { return layer::Colour{c[0], c[1], c[2], c[3]}; }

// What the pass last set, so that repeats are skipped.
struct RunState {
  std::optional<std::uint32_t> pipeline;
  std::optional<std::uint32_t> material_word;
  std::optional<front::TextureId> sky;
  std::optional<front::MeshId> mesh;
};

void draw_run(Core& core, layer::RenderPass& pass, const lists::Run& run, RunState& state) {
  const auto& choice = core.slot_choice;
  if (state.pipeline != run.pipeline) {
    const std::uint32_t slot = std::min<std::uint32_t>(run.pipeline >> lists::kSlotShift, 3);
    // Slots whose key repeats an earlier slot's keep no list of their own.
    const auto& list = choice.lists[choice.bytes[slot]];
    const std::uint32_t index = run.pipeline & ((1u << lists::kSlotShift) - 1);
    if (index >= list.size()) kvq_base::panic("pipeline index past the set");
    pass.set_pipeline(list[index]);
    state.pipeline = run.pipeline;
  }
  if (state.material_word != run.material_word) {
    const Material& m = core.materials[run.material_word >> 1];
    const bool alt = (run.material_word & 1u) != 0 && m.alt_bind_group;
    pass.set_bind_group(2, alt ? *m.alt_bind_group : m.bind_group);
    state.material_word = run.material_word;
  }
  if (state.sky != run.sky_texture) {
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
  pass.draw_indexed(mesh.index_count, run.count, static_cast<std::uint32_t>(mesh.index_offset / 4),
                    static_cast<std::int32_t>(mesh.vertex_offset / 48), run.first);
}

void write_bytes(Core& core, layer::CommandEncoder& encoder, const layer::Buffer& target, const void* data,
                 std::size_t size) {
  if (size == 0) kvq_base::panic("non-empty write");
  auto bytes = core.staging_belt.write_buffer(encoder, target, 0, size);
  std::memcpy(bytes.data(), data, size);
}

// The smallest alpha of a material's texture, with E41 the smaller of it and
// its replacement's.
std::uint8_t texture_alpha(const Core& core, const Material& m) {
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
  std::span<const scene::DrawItem> items;
  std::span<const std::uint8_t> solid;
  CoreCasterDraw(const Core& c, std::span<const scene::DrawItem> i, std::span<const std::uint8_t> s)
      : core(c), pipelines{c.csm.opaque, c.csm.cut_out}, items(i), solid(s) {}
  void draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) override {
    shadow_casters::draw_shadow_casters(core, pipelines, pass, items, casters, solid);
  }
};

}  // namespace

void scene_pass(Core& core, layer::CommandEncoder& encoder, const ScenePassParams& p, std::uint8_t mode,
                const layer::BindGroup& frame_bind_group) {
  const bool clears = mode == 0 || (mode == 1 && p.face_layer != 1);
  layer::ColourAttachment colour;
  std::optional<layer::DepthAttachment> depth;
  if (p.msaa != nullptr) {
    colour.view = p.msaa->colour.view;
    bool resolve = true;
    if (mode == 1 && p.split != 0) resolve = false;
    if ((mode == 1 || mode == 2) && p.split == 0 && p.keep_msaa_colour != 0) resolve = false;
    if (mode == 2 && p.keep_msaa_colour != 0) resolve = false;
    if (resolve) colour.resolve_target = p.colour_view;
    // The multisampled colour is kept only for a pass that continues it.
    bool keep = false;
    if (mode == 1) keep = p.split != 0 || p.keep_msaa_colour != 0 || p.overlay_present != 0;
    if (mode == 2) keep = p.keep_msaa_colour != 0 || p.overlay_present != 0;
    colour.discard = !keep && resolve;
    depth = layer::DepthAttachment{p.msaa->depth.view, std::nullopt};
  } else {
    colour.view = p.colour_view;
    depth = layer::DepthAttachment{p.depth_view, std::nullopt};
  }
  if (clears) {
    colour.clear = colour_of(p.clear_colour);
    depth->clear = 1.0f;
  }
  auto pass = encoder.begin_render_pass(kPassLabels[mode], std::span(&colour, 1), depth);
  pass.set_bind_group(0, frame_bind_group);
  pass.set_bind_group(1, core.buffers.objects_bind_group);
  std::size_t from = lists::kSky, to = lists::kSky;
  if (mode == 1) to = p.split != 0 ? lists::kOpaque : lists::kBlended;
  if (mode == 2) from = to = lists::kBlended;
  if (mode == 3) from = to = lists::kOverlay;
  RunState state;
  const bool msaa = core.slot_choice.msaa;
  for (std::size_t l = from; l <= to; ++l) {
    lists::for_each_run(p.lists->lists[l], *p.records, core.draw_scratch.slots, msaa,
                        [&](const lists::Run& run) { draw_run(core, pass, run, state); });
  }
  pass.end();
}

void draw_scene(Core& core, const SceneDrawArgs& args) {
  const scene::Scene& scene = *args.scene;
  const camera::Camera& camera = *args.camera;
  // 1. The frame encoder, continued when an earlier step left one.
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  layer::CommandEncoder& encoder = *core.frame_encoder;
  // 2. Environment work, unless an environment face is being drawn.
  const auto& renders = core.renders;
  const bool env_face = renders.env_face_state.drawing;
  if (!env_face && core.scene_passes.encode_env_work) core.scene_passes.encode_env_work(core, encoder);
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
  const auto flags = lists::build_draw_lists(scene.draws, in, {&scratch.records, &scratch.lists, nullptr, nullptr});
  static std::atomic<bool> warned{false};
  if (flags.unusable != 0 && !warned.exchange(true)) {
    KVQ_WARN("draw items with an unknown material, mesh or sky texture left out (once a run)",
             field("count", flags.unusable));
  }
  for (const auto& r : scratch.records) {
    if (r.own_sky != 0) (void)materials::sky_bind_group(core, r.sky_texture);
  }
  // 8. Ambient occlusion and soft particles; each needs its passes.
  const auto& passes = core.scene_passes;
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
  // 13. Sun shadow set-up: light, fade and cascades; a new image needs a new
  // frame group.
  const csm::SunFrame sun = csm::sun_frame(core.csm, scene.sun_sources, core.levels, core.mirror_pass != 0,
                                           std::chrono::steady_clock::now());
  csm::CascadePlan plan;
  if (sun.on) {
    const shadowmap::CascadeCamera cc{camera.eye, camera.target, camera.fov, camera.near, camera.far};
    plan = csm::plan_cascades(sun, core.levels, cc, args.aspect, core.adapter_facts.compute_supported, false);
    if (plan.layers > 0 && csm::ensure_sun_image(core.csm, core.device, plan.map_size, plan.layers)) {
      materials::rebuild_frame_bind_group(core);
    }
  }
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
  light.spots = spots.on;
  light.lamps = lamp_block.has_value();
  light.contacts = contact_block.has_value();
  needs.off = csm::shadow_off_flags(light);
  needs.samples = samples;
  needs.hdr = renders.hdr_target;
  needs.lookup_switch = core.pipeline_set_switch != 0;
  set_choice::choose_pipeline_sets(core.scene_pipelines, core.slot_choice, needs);
  // 16, 17. View-projection and globals.
  fill::GlobalsFill g;
  g.view_proj = camera::view_projection(camera, args.aspect, scene.mirror_view != 0);
  g.scene = &scene;
  g.camera = &camera;
  g.levels = core.levels;
  if (core.levels[levels::kE17] != 0 && scene.water_sky) g.water_sky = scene.water_sky;
  if (core.levels[levels::kE26] != 0 && scene.rain) g.rain = &*scene.rain;
  g.hdr_target = renders.hdr_target ? 1 : 0;
  g.tone_curve = renders.hdr_target && renders.tone_variant == 1 ? 1 : 0;
  g.plain_mirror = core.mirror_pass != 0;
  const auto& book = renders.faces;
  g.env_cube_complete = core.refl_faces.has_value() && book.since_created == near_refl::kAllFaces;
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
  of.rain = g.rain != nullptr;
  of.water_sky_mode = g.water_sky ? 0 : 2;
  of.near_own_faces = g.near.kind != 2 && g.near.own_faces != 0;
  if (sun_on) {
    of.sun_mode = static_cast<std::uint8_t>(sun.source.mode);
    of.sun_fade = core.csm.sun_fade;
  }
  of.receiver = fill::sun_receiver_class_fn;
  std::span<const Material> material_span = core.materials;
  of.receiver_context = &material_span;
  scratch.objects.clear();
  scratch.slots.clear();
  scratch.solid.clear();
  for (std::size_t i = 0; i < scratch.records.size(); ++i) {
    const scene::DrawItem& item = scene.draws[i];
    const auto& r = scratch.records[i];
    const bool has_material = r.usable != 0;
    const fill::MaterialEntry entry = has_material ? fill::material_entry(core.materials, item.material) : fill::kNoMaterial;
    scratch.objects.push_back(fill::fill_object(of, static_cast<std::uint32_t>(i), item, entry, r.own_sky));
    const Object& o = scratch.objects.back();
    scratch.slots.push_back(lists::object_slot(o));
    std::uint8_t solid = 0;
    if (has_material) {
      const Material& m = core.materials[item.material];
      solid = lists::solid_byte(o, true, texture_alpha(core, m), core.meshes[r.mesh].opaque);
    }
    scratch.solid.push_back(solid);
  }
  if (!scratch.objects.empty()) {
    write_bytes(core, encoder, core.buffers.objects, scratch.objects.data(), scratch.objects.size() * sizeof(Object));
  }
  if (samples >= 2 && core.levels[levels::kE1] != 0) {
    lists::switch_solid_draws(scratch.records, scratch.lists.lists[lists::kOpaque], scratch.solid);
  }
  // 19. Shadow casters and the sun shadow passes.
  // No lamp shadows while an environment face is drawn.
  const bool lamp_shadows = lamp_block.has_value() && core.levels[levels::kE47] != 0 && !env_face;
  core.sun_caster_scratch.clear();
  if (sun_on || spots.shadow || lamp_shadows) {
    caster_list::build_caster_list(scene.draws, core.materials, core.meshes, core.csm.focus_room, core.sun_caster_scratch);
  }
  shadowmap::EncoderDepthPasses depth_passes(encoder);
  CoreCasterDraw caster_draw(core, scene.draws, scratch.solid);
  if (sun_on) {
    csm::Csm block = csm::fill_csm_uniform(sun, plan, scene.sun_sources);
    const std::span<const scene::CoverBox> boxes =
        scene.covered_boxes ? std::span<const scene::CoverBox>(*scene.covered_boxes) : std::span<const scene::CoverBox>{};
    const std::size_t n = csm::cover::upload_cover_boxes(block, boxes, camera.eye, globals.view_proj,
                                                         core.csm.cover_candidates);
    csm::upload_sun_shadow(core.csm, core.device, block, n, plan);
    csm::build_sun_casters(core.sun_caster_scratch, sun.source, core.csm.sun_casters);
    csm::record_sun_passes(core.csm, sun, plan, depth_passes, caster_draw);
  } else {
    csm::sun_shadow_off(core.csm, core.device);
  }
  // 20. Headlights (the block, or zeros once) and their shadow pass.
  spot::write_spots(core.spot, core.device, spots);
  if (spots.shadow) spot::record_headlight_pass(core.spot, spots, core.sun_caster_scratch, depth_passes, caster_draw);
  // 21. Street lamps: up to 4 shadow lamps, the block, their passes.
  if (lamp_block) {
    const std::size_t chosen =
        lamps::choose_lamp_shadows(core.lamp_shadows, *lamp_block, camera.eye, core.sun_caster_scratch, lamp_shadows);
    if (chosen > 0 && lamps::ensure_lamp_image(core.lamp_shadows, core.device)) materials::rebuild_frame_bind_group(core);
  }
  lamps::write_lamps(core.lamp_shadows, core.device, lamp_block);
  if (lamp_block) lamps::record_lamp_passes(core.lamp_shadows, depth_passes, caster_draw);
  // 22. Contact shadows.
  contacts::write_contacts(core.contacts, core.device, contact_block);
  core.draw_scratch.slots = std::move(scratch.slots);  // the passes read them from the core
  // 23. The sprite batch.
  const std::uint32_t sprite_count = frame::build_sprite_batch(core, encoder, scene.sprites, args.sprites_here != 0,
                                                               args.aspect, core.sprite_scratch);
  // 24-26. Main pass (the blended list inside it: the split passes of soft
  // particles and ambient occlusion are not built).
  ScenePassParams p;
  p.colour_view = args.colour_view;
  p.frame_target = args.frame_target;
  p.depth_view = args.depth_view;
  p.msaa = args.msaa;
  p.records = &scratch.records;
  p.lists = &scratch.lists;
  p.clear_colour = args.clear_colour;
  p.overlay_present = scratch.lists.lists[lists::kOverlay].empty() ? 0 : 1;
  p.face_layer = renders.env_face_state.layer_mode;
  const layer::BindGroup frame_group = core.frame_bind_group;
  const bool probe = scene.lens_probe.has_value() && args.lens_allowed != 0 && args.frame_target != nullptr;
  if (probe && scene.lens_probe->reference != 0) {
    scene_pass(core, encoder, p, 0, frame_group);
    readback::lens_readback(core.readbacks, core.device, encoder, *args.frame_target, scene.lens_probe->x,
                            scene.lens_probe->y, 1);
  }
  p.split = ao_level > 0 || soft_particles ? 1 : 0;
  scene_pass(core, encoder, p, 1, frame_group);
  // 27. The blended list in a pass of its own after the soft depth (and the
  // ambient occlusion).
  if (p.split != 0) {
    const std::uint32_t w = args.frame_target != nullptr ? args.frame_target->desc().width : 0;
    const std::uint32_t h = args.frame_target != nullptr ? args.frame_target->desc().height : 0;
    scene_passes::SoftDepthInput sd{args.msaa != nullptr ? args.msaa->depth.view : args.depth_view,
                                    args.msaa != nullptr, w, h};
    const layer::TextureView soft = passes.soft_depth_pass(core, encoder, sd);
    if (ao_level > 0) {
      scene_passes::AoInput ao;
      ao.level = ao_level;
      ao.camera = &camera;
      ao.aspect = args.aspect;
      ao.colour = args.msaa != nullptr ? args.msaa->colour.view : args.colour_view;
      ao.samples = samples;
      ao.width = w;
      ao.height = h;
      ao.soft_depth = soft;
      passes.ao_pass(core, encoder, ao);
    }
    // The soft frame group (E12) comes with the soft-particle shader inputs;
    // until then the blended pass binds the frame's own group.
    scene_pass(core, encoder, p, 2, frame_group);
  }
  // 31. Lens test over the whole scene.
  if (probe && scene.lens_probe->test != 0) {
    readback::lens_readback(core.readbacks, core.device, encoder, *args.frame_target, scene.lens_probe->x,
                            scene.lens_probe->y, 0);
  }
  // 32. Overlay.
  if (p.overlay_present != 0) scene_pass(core, encoder, p, 3, frame_group);
  // 33. Sprites.
  frame::sprite_pass(core, encoder, scene, sprite_count, args.colour_view, args.depth_view);
  // 34. Hand back.
  scratch.slots = std::move(core.draw_scratch.slots);
  scratch.records.clear();
  scratch.lists.clear();
  scratch.objects.clear();
  scratch.slots.clear();
  scratch.solid.clear();
  core.draw_scratch = std::move(scratch);
}

}  // namespace kvq_renderer::gpu::scene_draw
