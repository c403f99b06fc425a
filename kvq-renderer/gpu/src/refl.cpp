/*
 * Owns the rebuild of the reflection face textures: a layered, mip-mapped texture that is sampled
 * and a single-layer one of the same size and format that is rendered to and copied from.
 * ensure_refl_faces compares the wanted set with the one in Core and replaces it only on a
 * difference, then refreshes what depends on it.
 */
#include "kvq_renderer/gpu/refl.hpp"

#include <algorithm>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/materials.hpp"

namespace kvq_renderer::gpu::refl {

namespace usage = layer::texture_usage;

std::uint32_t clamp_face_size(std::uint32_t size) { return std::clamp(size, kMinFaceSize, kMaxFaceSize); }

layer::TextureFormat face_format(const Core& core, bool float_flag) {
  return float_flag ? layer::TextureFormat::Rgba16Float : core.surface_config.format;
}

bool ensure_refl_faces(Core& core, std::uint32_t size, bool float_flag, bool own_layers) {
  const layer::TextureFormat format = face_format(core, float_flag);
  // The format comes from the surface unless the float flag is set, so a changed surface format
  // also forces a new set.
  if (core.refl_faces && core.refl_faces->size == size && core.refl_faces->format == format &&
      core.refl_faces->own_layers == own_layers) {
    return false;
  }
  ReflFaces f;
  layer::TextureDesc array;
  array.label = "refl faces";
  array.width = array.height = size;
  array.layers = own_layers ? kOwnLayers : kFaceLayers;
  array.mip_levels = kFaceMips;
  array.format = format;
  array.usage = usage::kRenderAttachment | usage::kTextureBinding | usage::kCopyDst | (own_layers ? usage::kCopySrc : 0);
  f.faces = core.device.create_texture(array);
  f.array_view = f.faces.create_array_view(0, kFaceMips);
  f.level0_view = f.faces.create_array_view(0, 1);
  layer::TextureDesc face;
  face.label = "refl face";
  face.width = face.height = size;
  face.format = format;
  face.usage = usage::kRenderAttachment | usage::kCopySrc;
  f.face = core.device.create_texture(face);
  f.face_view = f.face.create_view();
  f.size = size;
  f.format = format;
  f.own_layers = own_layers;
  core.refl_faces = std::move(f);  // the old textures go with the old set
  const auto& passes = core.scene_passes;
  // Hooks may be unset. They run after the new set is in Core, and the frame bind group is rebuilt
  // last, so it is built from the state they leave.
  if (passes.ensure_coat_prefilter) passes.ensure_coat_prefilter(core);
  if (passes.renew_probe) passes.renew_probe(core);
  materials::rebuild_frame_bind_group(core);
  return true;
}

}  // namespace kvq_renderer::gpu::refl
