/*
 * Rebuilds loaded models and track resources after an enhancement level changes, without
 * reloading. The state overload gathers the work as callbacks, and the LiveChangeWork overload
 * runs them under an optional time budget. The pending flag is the app's own levels_changed: it
 * stays set when the budget cuts the work short, so a later call resumes with the models still
 * due. Only a completed pass clears it, empties the twin cache and flushes the core.
 */
#include "open_driftmoor/app/render_scene/live_change.hpp"

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/bounce_apply.hpp"
#include "kvq_world/world/car_model/live_twins.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::live_change {
KVQ_LOG_TARGET("open_driftmoor::app::enhancements");

namespace {

namespace es = kvq_game::enhanced::settings;
using kvq_game::world::car_model::CarModel;

// Both rows index the front's sent_levels, so they have to follow the order of the settings.
constexpr std::size_t kHdRow = 37;     // E41
constexpr std::size_t kRoundRow = 38;  // E42
constexpr std::uint32_t kHdReached = 4;

// The queued work runs on the core at once, so the next frame is drawn from
// the rebuilt resources; then what resides is counted.
Residency finish_on_core(kvq_renderer::front::RendererFront& front) {
  // Queued before the flush so that the frees run in it too, and the count below is taken after
  // them.
  kvq_renderer::front::push_command(front, kvq_renderer::front::CommitFrees{});
  kvq_renderer::take_core_home(front);
  if (!front.core) kvq_base::panic("core home");
  kvq_renderer::front::flush_to_core(front);
  Residency r;
  // A core of another type leaves every count at zero.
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
  // A headless call leaves pending set.
  if (!pending || work.headless) return false;
  const auto start = now();
  const auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count());
  };
  // Runs again on each resumed call, and its time counts against the budget.
  if (work.track_and_sky) work.track_and_sky();
  for (auto& model : work.models) {
    // Due is asked again on every call; that is how a resumed pass skips finished models. A
    // rebuild must therefore make its model no longer due.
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
  // A model whose hd_flags equal kHdReached is not tried again, even with hd_set false. Switching
  // HD off does not make a model due.
  if (wanted.hd && !model.hd_set && model.hd_flags != kHdReached) return true;
  // A wanted rounding of 0 triggers nothing; wanting 2 on a model at 1 does.
  return wanted.rounding != 0 && wanted.rounding != model.round_level;
}

// The pointers lead into the app's own containers, so they hold only while none of those is
// resized or reassigned. They are used within a single call.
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
  // Has to return before the levels are read, as front may be null here.
  work.headless = !app.front || app.front->headless;
  if (work.headless) return;
  // Copied into the callbacks, so all models in a pass are judged by the same levels.
  const WantedLevels wanted{app.front->sent_levels[kHdRow] != 0, app.front->sent_levels[kRoundRow]};
  // Each does nothing once its twins are at the HD level.
  work.track_and_sky = [&app] {
    if (app.race.track_world) {
      kvq_game::world::enhance::reapply_track_enhancements(*app.race.track_world, *app.front, app.prepared.track);
    }
    if (app.race.sky_model && app.services.effects) {
      app.services.effects->reapply_sky_hd_twins(*app.race.sky_model, *app.front, app.prepared.track);
    }
  };
  const kvq_assets::GameDataRoot root{app.game_data_root};
  for (CarModel* model : held_car_models(app)) {
    work.models.push_back({[model, wanted] { return model_rebuild_due(*model, wanted); },
                           [model, &app, root] {
                             kvq_game::world::car_model::live_twins::build_car_twins_live(*model, *app.front, root,
                                                                                          app.car_twin_cache);
                           }});
  }
  // The front stays in the state: nothing here draws a frame meanwhile. A
  // change cut by its budget keeps the cache for the models still to come.
  work.finish = [&app] {
    // Cleared only once no model is left to rebuild, and before the flush in finish_on_core.
    kvq_game::world::car_model::live_twins::clear_twin_cache(*app.front, app.car_twin_cache);
    return finish_on_core(*app.front);
  };
  apply_enhancement_change(pending, work, budgeted, now);
}

void apply_enhancement_change(state::AppState& app, bool budgeted) {
  // A steady clock, so a change of the system time cannot upset the budget. The overload above
  // takes any clock.
  apply_enhancement_change(app, budgeted, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace open_driftmoor::app::render_scene::live_change
