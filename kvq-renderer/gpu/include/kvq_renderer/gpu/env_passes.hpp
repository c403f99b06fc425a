#pragma once

// The scene draw's entries for the environment products and the car sun
// fade, filled into a core's pass table.

#include "kvq_renderer/gpu/scene_passes.hpp"

namespace kvq_renderer::gpu::env_passes {

void fill_env_passes(scene_passes::ScenePasses& passes);

}  // namespace kvq_renderer::gpu::env_passes
