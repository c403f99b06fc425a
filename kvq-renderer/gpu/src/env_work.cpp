/*
 * Encodes the work that follows newly drawn reflection faces: a probe run, then the filtered mips
 * of set 0 at layers 0 to 5 and of the paired set from layer 6. The face book in core.renders
 * keeps bit masks of pending faces, and each filter step clears its mask once the work is encoded,
 * so later calls don't repeat it.
 */
#include "kvq_renderer/gpu/env_work.hpp"

#include <algorithm>

#include "kvq_renderer/coat.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/near_refl.hpp"
#include "kvq_renderer/probe.hpp"

namespace kvq_renderer::gpu::env_work {

namespace {

constexpr std::uint32_t kOwnBase = 6;

// Dereferences core.coat_prefilter without a test; callers must have checked it.
void prefilter(Core& core, layer::CommandEncoder& encoder, const refl::ReflFaces& faces, std::uint32_t base,
               std::uint8_t mask) {
  coat::CubeInputs in;
  in.cube = faces.faces;
  in.format = faces.format;
  in.face_size = faces.size;
  in.projection = coat::kFaceProjection;
  in.base_layer = base;
  in.mask = mask;
  coat::coat_prefilter_pass(*core.coat_prefilter, core.device, core.staging_belt, encoder, in);
}

}  // namespace

std::uint32_t copy_extent(std::uint32_t face_size, std::uint32_t mip) { return coat::mip_size(face_size, mip); }

void encode_env_work(Core& core, layer::CommandEncoder& encoder) {
  if (!core.refl_faces) return;
  const refl::ReflFaces& faces = *core.refl_faces;
  auto& book = core.renders.faces;
  // The probe: once a frame at most, after set 0 is complete.
  if (book.cube_complete) {
    book.cube_complete = false;
    if (core.levels[levels::kE16] != 0 && core.levels[levels::kE8] != 0 && core.adapter_facts.compute_supported) {
      const bool made = !core.probe_sh;
      if (made) core.probe_sh = probe::create_probe_sh(core.device);
      probe::run_probe_sh(*core.probe_sh, core.device, core.staging_belt, encoder, faces.level0_view, faces.size,
                          probe::kFrameBlend);
      // A group built earlier can't refer to a probe that did not exist yet, so only a new probe
      // needs this.
      if (made) materials::rebuild_frame_bind_group(core);
    }
  }
  if (!core.coat_prefilter) return;
  const bool own_ready = faces.own_layers && book.paired_fresh != 0 && book.paired_since_created == near_refl::kAllFaces;
  if (book.fresh == 0 && !own_ready) return;
  // An incomplete set keeps its pending faces for a later frame.
  if (book.fresh != 0 && book.since_created == near_refl::kAllFaces) {
    prefilter(core, encoder, faces, 0, book.fresh);
    book.fresh = 0;
  }
  if (!own_ready) return;
  // The pending faces split into two disjoint masks: paired_fresh 0b1111 with paired_without_cars
  // 0b0101 copies faces 0 and 2 and filters 1 and 3.
  const auto copied = static_cast<std::uint8_t>(book.paired_fresh & book.paired_without_cars);
  prefilter(core, encoder, faces, kOwnBase, static_cast<std::uint8_t>(book.paired_fresh & ~book.paired_without_cars));
  // A face drawn without cars is set 0's own image: its mips are too.
  for (std::uint32_t f = 0; f < 6; ++f) {
    if ((copied & (1u << f)) == 0) continue;
    for (std::uint32_t m = 1; m < refl::kFaceMips; ++m) {
      const std::uint32_t e = copy_extent(faces.size, m);
      // Set 0's filtering is encoded earlier in the same encoder; placed before it, this copy
      // would take old mips.
      encoder.copy_texture_mip(faces.faces, f, faces.faces, f + kOwnBase, m, e, e);
    }
  }
  book.paired_fresh = 0;
}

}  // namespace kvq_renderer::gpu::env_work
