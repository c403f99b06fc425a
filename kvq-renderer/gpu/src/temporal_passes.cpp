/*
 * Fills the scene-pass hooks that gather motion records and close the temporal frame, both working
 * on the state in core.enhanced.temporal, which the first gathering creates.
 */
#include "kvq_renderer/gpu/temporal_passes.hpp"

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/temporal.hpp"

namespace kvq_renderer::gpu::temporal_passes {

void fill_temporal_passes(scene_passes::ScenePasses& passes) {
  passes.temporal_motion_ids = [](Core& core, scene::DrawnItems items,
                                  std::span<const std::uint8_t> sky, const camera::Camera& camera, float aspect,
                                  bool mirror, std::span<const scene_passes::MotionRecord>& records,
                                  std::vector<std::uint32_t>& ids) {
    auto& state = core.enhanced.temporal;
    if (!state) state.emplace();
    temporal::temporal_motion_ids(*state, items, sky, camera, aspect, mirror, state->matrices, ids);
    // Set after the call, since filling matrices may reallocate it; the span holds only until that
    // vector next changes.
    records = state->matrices;
  };
  passes.end_temporal_frame = [](Core& core) {
    if (core.enhanced.temporal) temporal::commit_temporal_frame(*core.enhanced.temporal);
  };
}

}  // namespace kvq_renderer::gpu::temporal_passes
