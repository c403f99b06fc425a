/*
 * Records one indexed depth draw per entry in a caster list into a shadow pass that is already
 * open. The pipeline, material group and mesh buffers last set are remembered, so neighbouring
 * casters that share them cost no extra binds. Group 0, the light, is left to the caller, while
 * groups 1 and 2 are set here. An index outside its array or a mesh range outside its buffer
 * panics before the draw is recorded.
 */
#include "kvq_renderer/gpu/shadow_casters.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/prof_counters.hpp"

namespace kvq_renderer::gpu::shadow_casters {

namespace {

// [offset, offset + max(bytes, 4)) inside the buffer.
std::uint64_t checked_range(const layer::Buffer& buffer, std::uint64_t offset, std::uint64_t bytes) {
  const std::uint64_t size = std::max<std::uint64_t>(bytes, 4);
  // Subtracting after the offset test avoids the wrap that offset + size could have. In a 100-byte
  // buffer, offset 96 with 4 bytes passes, while offset 98 with 0 bytes panics because the size
  // was raised to 4.
  if (offset > buffer.size() || size > buffer.size() - offset) kvq_base::panic("shadow caster: mesh range outside its buffer");
  return size;
}

}  // namespace

void draw_shadow_casters(const Core& core, const ShadowPipelines& pipelines, ShadowPass& pass,
                         scene::DrawnItems items, std::span<const std::uint32_t> casters,
                         std::span<const std::uint8_t> solid_draws) {
  pass.set_bind_group(1, core.buffers.objects_bind_group);
  int last_cut = -1;  // none yet
  std::size_t last_material = SIZE_MAX;
  std::size_t last_mesh = SIZE_MAX;
  for (const std::uint32_t i : casters) {
    if (i >= items.size()) kvq_base::panic("shadow caster: item index out of range");
    const auto& item = items[i];
    if (item.material >= core.materials.size()) kvq_base::panic("shadow caster: material out of range");
    const auto& material = core.materials[item.material];
    const bool candidate = material.blended != 0 || material.alpha_mode != 0 || item.alpha_test != 0;
    // A draw index past the end of solid_draws counts as not solid, so an empty span leaves every
    // candidate on the cut-out pipeline.
    const bool cut = candidate && !(i < solid_draws.size() && solid_draws[i] == 1);
    if (static_cast<int>(cut) != last_cut) {
      pass.set_pipeline(cut ? pipelines.cutout : pipelines.opaque);
      last_cut = cut;
    }
    if (cut && item.material != last_material) {
      pass.set_bind_group(2, material.bind_group);
      last_material = item.material;
    }
    if (item.mesh >= core.meshes.size()) kvq_base::panic("shadow caster: mesh out of range");
    const auto& mesh = core.meshes[item.mesh];
    if (item.mesh != last_mesh) {
      pass.set_vertex_buffer(mesh.vertex_buffer, mesh.vertex_offset,
                             checked_range(mesh.vertex_buffer, mesh.vertex_offset, mesh.vertex_bytes));
      pass.set_index_buffer(mesh.index_buffer, mesh.index_offset,
                            checked_range(mesh.index_buffer, mesh.index_offset, mesh.index_bytes));
      last_mesh = item.mesh;
    }
    pass.draw_indexed(mesh.index_count, i);
    prof::count_draw(mesh.index_count);
  }
}

}  // namespace kvq_renderer::gpu::shadow_casters
