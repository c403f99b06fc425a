#include "open_driftmoor/app/render_scene/live_change.hpp"

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/bounce_apply.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::live_change {
KVQ_LOG_TARGET("open_driftmoor::app::enhancements");

namespace {

namespace es = kvq_game::enhanced::settings;
using kvq_game::world::car_model::CarModel;

constexpr std::size_t kHdRow = 37;     // E41
constexpr std::size_t kRoundRow = 38;  // E42
constexpr std::uint32_t kHdReached = 4;

// Until the live twin builds exist, a due model takes the wanted levels as
// its own: its textures and meshes stay those of its load, and it no longer
// holds the change back.
void rebuild_car_twins(CarModel& model, const WantedLevels& wanted) {
  if (wanted.hd) model.hd_flags = kHdReached;
  if (wanted.rounding != 0) model.round_level = wanted.rounding;
  KVQ_DEBUG("car twins marked for the new levels", field("hd", wanted.hd), field("rounding", wanted.rounding));
}

// The queued work runs on the core at once, so the next frame is drawn from
// the rebuilt resources; then what resides is counted.
Residency finish_on_core(kvq_renderer::front::RendererFront& front) {
  kvq_renderer::front::push_command(front, kvq_renderer::front::CommitFrees{});
  kvq_renderer::take_core_home(front);
  if (!front.core) kvq_base::panic("core home");
  kvq_renderer::front::flush_to_core(front);
  Residency r;
  if (const auto* core = dynamic_cast<const kvq_renderer::gpu::Core*>(front.core.get())) {
    const auto s = kvq_renderer::gpu::resources::texture_residency_stats(*core);
    r.textures = s.texture_slots;
    r.textures_live = s.resident_textures;
    r.texture_bytes = s.texture_bytes;
    r.meshes = s.mesh_slots;
    r.meshes_live = s.live_meshes;
    r.mesh_bytes = s.mesh_bytes;
    r.arena_bytes = s.mesh_buffer_bytes;
    r.materials = s.materials;
  }
  return r;
}

}  // namespace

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

bool model_rebuild_due(const CarModel& model, const WantedLevels& wanted) {
  if (!model.twin_source) return false;
  if (wanted.hd && !model.hd_set && model.hd_flags != kHdReached) return true;
  return wanted.rounding != 0 && wanted.rounding != model.round_level;
}

std::vector<CarModel*> held_car_models(state::AppState& app) {
  std::vector<CarModel*> out;
  auto& race = app.race;
  if (race.player_model) out.push_back(&*race.player_model);
  for (auto& m : race.opponent_models) out.push_back(&m);
  for (auto& m : race.traffic_models) out.push_back(&m);
  for (auto& m : race.cop_models) out.push_back(&m);
  for (auto& v : app.room.car_views) out.push_back(&v.model);
  for (auto& m : app.room.room_models) out.push_back(&m.model);
  return out;
}

void apply_enhancement_change(state::AppState& app, bool budgeted, const Clock& now) {
  bool& pending = app.enhancement_view.levels_changed;
  if (!pending) return;
  LiveChangeWork work;
  work.headless = !app.front || app.front->headless;
  if (work.headless) return;
  const WantedLevels wanted{app.front->sent_levels[kHdRow] != 0, app.front->sent_levels[kRoundRow]};
  // The sky keeps the twins of its load.
  if (app.race.track_world) {
    work.track_and_sky = [&app] {
      kvq_game::world::enhance::reapply_track_enhancements(*app.race.track_world, *app.front, app.prepared.track);
    };
  }
  for (CarModel* model : held_car_models(app)) {
    work.models.push_back({[model, wanted] { return model_rebuild_due(*model, wanted); },
                           [model, wanted] { rebuild_car_twins(*model, wanted); }});
  }
  // The front stays in the state: nothing here draws a frame meanwhile.
  work.finish = [&app] { return finish_on_core(*app.front); };
  apply_enhancement_change(pending, work, budgeted, now);
}

void apply_enhancement_change(state::AppState& app, bool budgeted) {
  apply_enhancement_change(app, budgeted, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace open_driftmoor::app::render_scene::live_change
