#pragma once

// The scene draw's temporal entries (motion ids and records, the end of the
// frame), filled into a core's pass table over the frame state's temporal
// state.

#include "kvq_renderer/gpu/scene_passes.hpp"

namespace kvq_renderer::gpu::temporal_passes {

void fill_temporal_passes(scene_passes::ScenePasses& passes);

}  // namespace kvq_renderer::gpu::temporal_passes
