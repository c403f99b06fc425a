#pragma once

// What the temporal scene pipelines bind as group 1: the scene's object
// records beside the frame's reprojection matrices, and the pipeline layout
// the scene builds those pipelines with.

#include <cstdint>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::temporal {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kMotionMatrixBytes = 64;

struct ObjectMotionLayout {
  layer::BindGroupLayout layout;          // "object + motion"
  layer::PipelineLayout pipeline_layout;  // "mesh pipeline layout (temporal)"
  layer::Buffer motion_matrices;          // two camera matrices, then the objects'
  layer::BindGroup bind_group;            // "objects + motion"
};

// The scene's groups 0, 2 and 3 around "object + motion"; the object buffer
// bound whole (record_size x max_objects bytes).
ObjectMotionLayout create_object_motion_layout(const layer::Device& device, const layer::BindGroupLayout& globals,
                                               const layer::BindGroupLayout& material,
                                               const layer::BindGroupLayout& sky_map, const layer::Buffer& objects,
                                               std::uint64_t record_size, std::uint64_t max_objects);

}  // namespace kvq_renderer::temporal
