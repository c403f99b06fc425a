#include "open_driftmoor/app/render_scene/live_change.hpp"

#include "kvq_base/log.hpp"

namespace open_driftmoor::app::render_scene::live_change {
KVQ_LOG_TARGET("open_driftmoor::app::enhancements");

bool apply_enhancement_change(bool& pending, LiveChangeWork& work, bool budgeted, const Clock& now) {
  if (!pending || work.headless) return false;
  const auto start = now();
  const auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count());
  };
  if (work.track_and_sky) work.track_and_sky();
  for (auto& model : work.models) {
    if (!model.due || !model.due()) continue;
    // The check comes before each rebuild, so one rebuild may run past it.
    if (budgeted && elapsed_ms() >= static_cast<std::uint64_t>(kFrameBudget.count())) return false;
    if (model.rebuild) model.rebuild();
  }
  pending = false;
  const Residency r = work.finish ? work.finish() : Residency{};
  KVQ_INFO("live twins resident (ENHANCEMENT ENH-LIVELEAK)", field("ms", elapsed_ms()), field("textures", r.textures),
           field("textures_live", r.textures_live), field("texture_kib", r.texture_bytes / 1024),
           field("meshes", r.meshes), field("meshes_live", r.meshes_live), field("mesh_kib", r.mesh_bytes / 1024),
           field("arena_kib", r.arena_bytes / 1024), field("materials", r.materials));
  return true;
}

}  // namespace open_driftmoor::app::render_scene::live_change
