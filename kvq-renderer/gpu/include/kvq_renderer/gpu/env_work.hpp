#pragma once

// Once a frame: the environment cube's products brought up to date from the
// marks the face renders left (the car probe, the coat's mip chain, the
// own-car set's copied mips); the marks are read and cleared here.

#include <cstdint>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::env_work {

namespace layer = kvq_platform::gpu;

void encode_env_work(Core& core, layer::CommandEncoder& encoder);

// The copy extent of a mip of the face size: never 0.
std::uint32_t copy_extent(std::uint32_t face_size, std::uint32_t mip);

}  // namespace kvq_renderer::gpu::env_work
