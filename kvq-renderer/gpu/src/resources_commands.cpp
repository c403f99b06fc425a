/*
 * Applies a list of render commands, in order, to the shared core state. A run starts in
 * run_render_commands, which looks for new GPU errors, flushes staged writes ahead of the kinds
 * that need it, and passes each command with its bytes to execute_render_command for dispatch. The
 * handlers store a new value in core first and then rebuild what depends on it, such as bind
 * groups, the surface configuration or the depth target. Several of them return early on a
 * repeated value to spare that rebuild.
 */
#include "kvq_renderer/gpu/resources_commands.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_levels.hpp"
#include "kvq_renderer/gpu/resources_release.hpp"
#include "kvq_renderer/gpu/resources_renders.hpp"

namespace kvq_renderer::gpu::resources {

KVQ_LOG_TARGET("kvq_renderer::gpu::resources");

namespace {

namespace tusage = layer::texture_usage;

// A kind this build does not execute says so once per process.
std::atomic<std::uint32_t> g_dropped_kinds{0};

// fetch_or returns the mask as it was before, so even with several threads dropping the same kind
// just one of them logs it. The kind must stay below 32, the width of the mask; kind 5, for
// example, sets the bit worth 32.
void drop_render(std::uint8_t kind) {
  const std::uint32_t bit = 1u << kind;
  if ((g_dropped_kinds.fetch_or(bit) & bit) != 0) return;
  KVQ_WARN("render command not executed in this build: dropped", field("kind", kind));
}

void reconfigure_surface(Core& core) {
  if (core.surface) {
    core.surface.configure(core.device, core.surface_config);
  } else if (auto* stand_in = dynamic_cast<surface::StandInSurface*>(core.frame_surface.get())) {
    stand_in->resize(core.device, core.surface_config.width, core.surface_config.height);
  }
}

// The builders receive core and not the flag itself, so the flag is stored before they run. The
// early return matters because a change rebuilds the bind group of every material.
void set_special_fx_full(Core& core, std::uint8_t on) {
  if (on == core.special_fx_full) return;
  core.special_fx_full = on;
  for (auto& m : core.materials) {
    m.bind_group = materials::build_material_bind_group(core, m.base_texture, m.address_flags, m.env_texture);
  }
  materials::rebuild_frame_bind_group(core);
}

// Sets, changes or, with an empty replacement, removes the entry for one texture. Ids must be
// below the table size: with 100 textures, 99 is accepted and 100 is ignored.
void override_texture(Core& core, const front::TextureOverride& o, RunWarnings& warnings) {
  const auto table = core.textures.size();
  // Growing a table up to a stray id could ask for billions of entries, and
  // a replacement outside the table would stop the material rebuild.
  if (o.texture >= table || (o.replacement && *o.replacement >= table)) {
    // exchange returns the old flag while setting it, so a run full of bad ids logs one line.
    if (!std::exchange(warnings.texture_override, true)) {
      KVQ_WARN("texture override outside the texture table: ignored", field("texture", o.texture),
               field("replacement", o.replacement ? static_cast<std::int64_t>(*o.replacement) : -1),
               field("textures", table));
    }
    return;
  }
  const auto it = core.enhanced_textures.find(o.texture);
  // A missing entry reads as nullopt, so removing an override that was never set compares equal
  // below and costs no rebuild.
  const std::optional<front::TextureId> old =
      it == core.enhanced_textures.end() ? std::nullopt : std::optional<front::TextureId>(it->second);
  if (old == o.replacement) return;
  if (o.replacement) {
    core.enhanced_textures[o.texture] = *o.replacement;
  } else {
    core.enhanced_textures.erase(o.texture);
  }
  // While this level is 0 the map is only recorded. apply_enhancement_levels rebuilds the bind
  // groups when the level later turns on.
  if (core.levels[levels::kE41] != 0) materials::rebuild_material_bind_groups(core, true, o.texture);
}

void override_mesh(Core& core, const front::MeshOverride& o, RunWarnings& warnings) {
  if (o.mesh >= core.meshes.size()) {
    if (!std::exchange(warnings.mesh_override, true)) {
      KVQ_WARN("mesh override outside the mesh table: ignored", field("mesh", o.mesh),
               field("meshes", core.meshes.size()));
    }
    return;
  }
  // The table grows on demand: an override for mesh 7 with 3 entries present resizes it to 8,
  // leaving 3 to 6 at their default. The range check above bounds this growth by the mesh count.
  if (core.rounded_meshes.size() <= o.mesh) core.rounded_meshes.resize(std::size_t{o.mesh} + 1);
  core.rounded_meshes[o.mesh] = o.replacement;
}

void resize(Core& core, std::uint32_t width, std::uint32_t height) {
  // A zero edge leaves the previous size, surface and depth target in place.
  if (width == 0 || height == 0) return;
  if (width > kMaxSurfaceEdge || height > kMaxSurfaceEdge) {
    // A larger configure fails validation, and the fallback would then turn
    // every enhancement off.
    KVQ_WARN("resize beyond the largest surface: clamped", field("width", width), field("height", height),
             field("largest", kMaxSurfaceEdge));
    width = std::min(width, kMaxSurfaceEdge);
    height = std::min(height, kMaxSurfaceEdge);
  }
  core.surface_config.width = width;
  core.surface_config.height = height;
  reconfigure_surface(core);
  // Uses the clamped size, the same as the surface, because colour and depth attachments of one
  // pass must match in size.
  core.depth = base::create_depth_target(core.device, width, height);
}

void set_copy_source(Core& core, std::uint8_t on) {
  if (on == core.surface_copy_src) return;
  core.surface_copy_src = on;
  // Probes of the old surface's textures are of no use any more.
  core.readbacks.queued.clear();
  core.readbacks.pending.clear();
  // The usage is composed afresh, so switching off drops the copy bit. A later resize keeps the
  // choice, since it reuses this config.
  core.surface_config.usage = tusage::kRenderAttachment | (on != 0 ? tusage::kCopySrc : 0);
  reconfigure_surface(core);
}

void derive(Core& core, const front::DeriveMaterial& d) {
  // The front refuses such a derive; dropping it silently would shift every
  // later material id.
  if (!materials::derive_material(core, d.source, d.texture)) {
    KVQ_WARN("derive material: the source is outside the material table", field("source", d.source),
             field("materials", core.materials.size()));
  }
}

// Lists the nonzero levels by index: bytes 0, 2, 0, 1 give "1=2,3=1", and all zeros give "off".
std::string plain_summary(const front::LevelBytes& levels) {
  std::string out;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] == 0) continue;
    if (!out.empty()) out += ',';
    out += fmt::format("{}={}", i, levels[i]);
  }
  return out.empty() ? "off" : out;
}

}  // namespace

std::string levels_summary(const Core& core, const front::LevelBytes& levels) {
  return core.enhancement_summary ? core.enhancement_summary(levels) : plain_summary(levels);
}

// Decides whether run_render_commands flushes staged writes before a command. Consecutive commands
// of the four exempt kinds cause no flush between them; a newly added kind flushes unless it is
// listed here.
bool submits_first(std::uint8_t kind) { return kind != 0 && kind != 1 && kind != 23 && kind != 24; }

// Limits the value to 0 through 4: 2.2 stays, -1 becomes 0 and 9 becomes 4. NaN needs its own test
// because it fails every comparison and would otherwise end up as 0.
float clamp_gamma(float value) {
  if (std::isnan(value) || value >= 4.0f) return 4.0f;
  return value > 0.0f ? value : 0.0f;
}

// Compares the running error count with the one last seen and switches the enhancements off at the
// first increase. Must run before the command loop, as push_back can reallocate the vector and
// invalidate its iterators.
void gpu_error_fallback(Core& core, std::vector<front::RenderCommand>& commands) {
  const std::uint32_t count = gpu_error_count();
  if (count == core.gpu_error_mark) return;
  // The mark moves even when the enhancements are already off, so the same errors are not counted
  // as new in the next run.
  core.gpu_error_mark = count;
  if (core.enhancements_disabled) return;
  core.enhancements_disabled = true;
  KVQ_WARN("the GPU reported errors: every enhancement is turned off for this run (the original path)",
           field("errors", count), field("enhancements", levels_summary(core, core.levels)));
  // The levels carried here do not matter: with enhancements_disabled set, sanitized_levels
  // returns zeros. For the same reason an earlier levels command in this run cannot turn anything
  // back on.
  commands.push_back(front::EnhancementLevels{});
}

// Dispatches on the variant index, so each kKind has to equal the position of its type in the
// variant; otherwise std::get throws. The bytes argument is used by the mesh and texture uploads,
// while other payloads travel inside their command.
void execute_render_command(Core& core, const front::RenderCommand& command, std::span<const std::uint8_t> bytes,
                            RunWarnings& warnings) {
  switch (command.index()) {
    case front::MeshBytes::kKind: {
      const auto& c = std::get<front::MeshBytes>(command);
      // Unlike a stray override, which is logged and ignored, this ends in a panic.
      if (c.mesh >= core.meshes.size()) kvq_base::panic("mesh bytes for a mesh outside the table");
      stage_mesh_bytes(core, c.mesh, bytes);
      break;
    }
    case front::TextureLevel::kKind: {
      const auto& c = std::get<front::TextureLevel>(command);
      stage_texture_level(core, c.texture, c.level, c.width, c.height, bytes);
      break;
    }
    case front::NightMap::kKind: {
      const auto& c = std::get<front::NightMap>(command);
      // A payload of any other length is skipped and the buffer keeps its contents.
      if (c.bytes.size() == front::kNightMapBytes) core.device.write_buffer(core.buffers.headlight_map, 0, c.bytes);
      break;
    }
    case front::ProjectorTexture::kKind:
      core.projector_texture = std::get<front::ProjectorTexture>(command).texture;
      materials::rebuild_frame_bind_group(core);
      break;
    case front::HeadlightTexture::kKind:
      core.headlight_texture = std::get<front::HeadlightTexture>(command).texture;
      materials::rebuild_frame_bind_group(core);
      break;
    case front::MirrorFlag::kKind: core.mirror_pass = std::get<front::MirrorFlag>(command).on; break;
    case front::SpecialFxFull::kKind: set_special_fx_full(core, std::get<front::SpecialFxFull>(command).on); break;
    case front::EffectsMode::kKind: core.effects_mode = std::get<front::EffectsMode>(command).mode; break;
    case front::Gamma::kKind: core.gamma = clamp_gamma(std::get<front::Gamma>(command).value); break;
    case front::UpscalerReset::kKind:
      // The temporal state and the upscaler backend are each optional, so they are reset
      // independently.
      if (core.enhanced.temporal) temporal::drop_previous_frame(*core.enhanced.temporal);
      if (core.enhanced.upscaler.backend) core.enhanced.upscaler.backend->request_reset();
      break;
    case front::EnhancementLevels::kKind:
      apply_enhancement_levels(core, std::get<front::EnhancementLevels>(command).levels);
      break;
    case front::PipelineWarmup::kKind: warm_scene_pipelines(core); break;
    case front::PipelineSetSwitch::kKind:
      core.pipeline_set_switch = std::get<front::PipelineSetSwitch>(command).value;
      break;
    case front::TextureOverride::kKind: override_texture(core, std::get<front::TextureOverride>(command), warnings); break;
    case front::MeshOverride::kKind: override_mesh(core, std::get<front::MeshOverride>(command), warnings); break;
    case front::FreeTexture::kKind: {
      // Offscreen targets are the renders' to release.
      const auto id = std::get<front::FreeTexture>(command).texture;
      if (!core.renders.offscreen_targets.contains(id)) free_texture(core, id);
      break;
    }
    case front::FreeMesh::kKind: free_mesh(core, std::get<front::FreeMesh>(command).mesh); break;
    case front::CommitFrees::kKind:
      commit_frees(core);
      materials::commit_material_frees(core);
      break;
    case front::Resize::kKind: {
      const auto& c = std::get<front::Resize>(command);
      resize(core, c.width, c.height);
      break;
    }
    case front::LensReadback::kKind: set_copy_source(core, std::get<front::LensReadback>(command).on); break;
    case front::CreateMaterial::kKind: materials::create_material(core, std::get<front::CreateMaterial>(command).desc); break;
    case front::DeriveMaterial::kKind: derive(core, std::get<front::DeriveMaterial>(command)); break;
    case front::CreateDynamicMesh::kKind:
      create_dynamic_mesh(core, std::get<front::CreateDynamicMesh>(command).mesh);
      break;
    case front::OffscreenRenderCommand::kKind:
      // An empty render pointer is skipped; run_render_commands also leaves it empty once the
      // render has been executed.
      if (const auto& r = std::get<front::OffscreenRenderCommand>(command).render) offscreen_render(core, *r);
      break;
    case front::EnvFaces::kKind:
      if (const auto& r = std::get<front::EnvFaces>(command).render) env_faces_render(core, *r);
      break;
    case front::EnvCubeFromFaces::kKind: {
      const auto& c = std::get<front::EnvCubeFromFaces>(command);
      env_cube_from_faces(core, c.face_size, c.faces);
      break;
    }
    case front::FreeMaterial::kKind: materials::free_material(core, std::get<front::FreeMaterial>(command).material); break;
    default: drop_render(front::command_kind(command)); break;
  }
}

void run_render_commands(Core& core, std::vector<front::RenderCommand>& commands, std::vector<std::uint8_t>& arena) {
  // May append a command, which the loop below then executes last in this same run.
  gpu_error_fallback(core, commands);
  RunWarnings warnings;
  for (auto& command : commands) {
    const std::uint8_t kind = front::command_kind(command);
    if (submits_first(kind)) flush_staged_writes(core);
    // The bytes are looked up in the arena, so it must stay unchanged until the loop has finished.
    execute_render_command(core, command, front::command_bytes(command, arena), warnings);
    // A payload is consumed once, whatever the command decided.
    if (auto* c = std::get_if<front::NightMap>(&command)) std::vector<std::uint8_t>().swap(c->bytes);
    if (auto* c = std::get_if<front::CreateDynamicMesh>(&command)) c->mesh = {};
    if (auto* c = std::get_if<front::OffscreenRenderCommand>(&command)) c->render.reset();
    if (auto* c = std::get_if<front::EnvFaces>(&command)) c->render.reset();
    if (auto* c = std::get_if<front::EnvCubeFromFaces>(&command)) std::vector<std::vector<float>>().swap(c->faces);
  }
  commands.clear();
  arena.clear();
}

}  // namespace kvq_renderer::gpu::resources
