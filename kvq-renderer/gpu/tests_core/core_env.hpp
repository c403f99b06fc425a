#pragma once

// The program's one core: full features on lavapipe, headless, 64 x 48.

#include <memory>
#include <stdexcept>
#include <string>

#include "kvq_renderer/gpu/core.hpp"

namespace core_env {

kvq_renderer::gpu::Core& core();

}  // namespace core_env
