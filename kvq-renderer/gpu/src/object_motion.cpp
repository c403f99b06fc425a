/*
 * Creates the GPU objects that let the mesh shaders read motion matrices beside the object
 * records: a bind group layout, a pipeline layout, the matrix buffer and the group that binds both
 * buffers.
 */
#include "kvq_renderer/object_motion.hpp"

#include <array>

#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/temporal.hpp"

namespace kvq_renderer::temporal {

ObjectMotionLayout create_object_motion_layout(const layer::Device& device, const layer::BindGroupLayout& globals,
                                               const layer::BindGroupLayout& material,
                                               const layer::BindGroupLayout& sky_map, const layer::Buffer& objects,
                                               std::uint64_t record_size, std::uint64_t max_objects) {
  namespace st = layer::shader_stage;
  ObjectMotionLayout out;
  std::array<layer::BindGroupLayoutEntry, 2> entries{};
  // Object records are visible to both stages, the matrices to the fragment stage alone.
  entries[0] = {0, st::kVertex | st::kFragment, layer::BindingType::ReadOnlyStorageBuffer, record_size};
  entries[1] = {1, st::kFragment, layer::BindingType::ReadOnlyStorageBuffer, kMotionMatrixBytes};
  out.layout = device.create_bind_group_layout("object + motion", entries);
  // The position in this array is the group number the shaders use: globals 0, objects with motion
  // 1, material 2, sky map 3.
  const std::array<layer::BindGroupLayout, 4> groups{globals, out.layout, material, sky_map};
  out.pipeline_layout = gpu::base::make_pipeline_layout(device, "mesh pipeline layout (temporal)", groups);
  namespace bu = layer::buffer_usage;
  // Object and camera matrices share one buffer, sized for the maximum of both, so it need not
  // grow with the scene.
  const std::uint64_t matrix_bytes = (kMaxObjectMatrices + kCameraMatrices) * kMotionMatrixBytes;
  out.motion_matrices = device.create_buffer({"motion matrices", matrix_bytes, bu::kStorage | bu::kCopyDst});
  // The binding spans max_objects records, so the objects buffer must be at least that large.
  const std::array<layer::BindGroupEntry, 2> bound{{{0, objects, 0, record_size * max_objects, {}, {}},
                                                    {1, out.motion_matrices, 0, 0, {}, {}}}};
  out.bind_group = device.create_bind_group("objects + motion", out.layout, bound);
  return out;
}

}  // namespace kvq_renderer::temporal
