#pragma once

// The car's ambient probe: the environment faces projected to second-order
// spherical harmonics, convolved to irradiance, normalised to a mean upper
// hemisphere luminance of 1 and eased in time, into "probe sh".

#include <cstdint>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::probe {

namespace layer = kvq_platform::gpu;

inline constexpr float kFaceProjection = 0.9004f;
inline constexpr float kFrameBlend = 0.2256f;    // per environment update
inline constexpr float kPreparedBlend = 0.12f;   // a cube from prepared faces
inline constexpr std::uint64_t kPartialBytes = 864;
inline constexpr std::uint64_t kStateBytes = 160;
inline constexpr std::uint64_t kParamsBytes = 16;
inline constexpr std::uint64_t kShBytes = 144;

struct ProbeSh {
  layer::ShaderModule module;
  layer::BindGroupLayout layout;
  layer::PipelineLayout pipeline_layout;
  layer::ComputePipeline partial_pipeline;  // "sh_partial"
  layer::ComputePipeline final_pipeline;    // "sh_final"
  layer::Buffer partial;                    // "probe partial"
  layer::Buffer state;                      // "probe state"
  gfx::CachedUniform params;                // "probe params"
  layer::Buffer sh;                         // "probe sh", what the scene shader reads
  bool first_run = true;  // the next run takes its result unblended
  bool computed = false;  // a result was recorded
  gfx::KeyedValue<layer::TextureView, layer::BindGroup> group;
};

ProbeSh create_probe_sh(const layer::Device& device);

// One compute pass over the six faces (a 2-D array view of mip 0) and the
// copy of the eased coefficients into "probe sh".
void run_probe_sh(ProbeSh& probe, const layer::Device& device, gpu::belt::StagingBelt& belt,
                  layer::CommandEncoder& encoder, const layer::TextureView& faces, std::uint32_t face_size,
                  float blend);

}  // namespace kvq_renderer::probe
