#pragma once

// The screen passes the scene draw calls (soft depth, ambient occlusion,
// light shafts, lighthouse beams, haze): their records, made on first use
// and kept for the core's life, and the entries of the draw's pass table.

#include <optional>

#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/ao.hpp"
#include "kvq_renderer/gpu/haze.hpp"
#include "kvq_renderer/gpu/lbeam.hpp"
#include "kvq_renderer/gpu/scene_passes.hpp"
#include "kvq_renderer/gpu/shafts.hpp"
#include "kvq_renderer/gpu/soft_depth.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::screen_passes {

struct Records {
  std::optional<soft_depth::SoftDepthResources> soft_depth;
  std::optional<ao::AoResources> ao;
  std::optional<shafts::ShaftsResources> shafts;
  std::optional<lbeam::LbeamResources> beams;
  std::optional<haze::HazeResources> haze;
};

// The pass target of the draw's depth source.
gfx::PassTarget pass_target(const scene_passes::DepthSource& source);

// Fills the soft depth, AO, shafts, beam and haze entries of the core's table.
void install_screen_passes(scene_passes::ScenePasses& passes);

}  // namespace kvq_renderer::gpu::screen_passes
