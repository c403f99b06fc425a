/*
 * Supplies the launch with what it needs from the running program: the clock, the network wait,
 * the seat files, the sky, bounced light and a drawn frame. It also ends the window loop when the
 * program has failed or been asked to quit.
 */
#include "open_driftmoor/app/race_start/launch_services.hpp"

#include <chrono>

#include "kvq_platform/window.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/gi/flow.hpp"
#include "kvq_world/world/bounce_apply.hpp"
#include "open_driftmoor/app/net/race_launch.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::launch_services {

void end_loop(kvq_platform::window::ActiveLoop* loop, LoopContext& context) {
  if (loop == nullptr) return;
  // A fatal error takes precedence over a plain exit request and is moved into the loop's exit.
  // Without a loop nothing happens and the error stays in the context.
  if (context.fatal) loop->exit_with_error(std::move(*context.fatal));
  else loop->exit();
}

bool end_loop_if_asked(kvq_platform::window::ActiveLoop* loop, LoopContext& context) {
  // The result says whether an end was asked for, not whether a loop was there to end.
  if (!context.fatal && !context.exit_requested) return false;
  end_loop(loop, context);
  return true;
}

std::int64_t LaunchServices::clock_seconds() const {
  // Whole seconds since the clock's epoch; the fraction is cut off.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void LaunchServices::network_barrier(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  // The callback lets the wait redraw the loading step. It captures by reference, so it must not
  // be kept beyond this call.
  net::race::launch_barrier_wait(app, launch_wait(), [&] { show_loading_step(app, front, kRedrawLoadingStep); });
}

void LaunchServices::add_seat_file(state::AppState& app, std::uint32_t file, std::vector<std::uint8_t> bytes) {
  // Without a launch session the bytes are simply dropped.
  if (app.launch_session) app.launch_session->add_seat_file(file, std::move(bytes));
}

void LaunchServices::build_sky(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  // It replaces the previous race's, which frees its own; its draws come
  // from the frame's generator.
  if (app.race.sky_model) {
    // The old sky is released and the frees are queued for commit before the new one is built, so
    // the renderer gets the commands in that order.
    kvq_game::sky::release_sky(front, *app.race.sky_model);
    kvq_renderer::front::push_command(front, kvq_renderer::front::CommitFrees{});
  }
  app.race.sky_model =
      kvq_game::sky::build_sky(front, app.prepared.track, app.race.sky_level, app.scene_state.frame_rng);
}

void LaunchServices::apply_bounce_light(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  // Both the track's bounce light data and a non-zero level are required; otherwise the world is
  // left as it was loaded. The bake is handled first, then applied to the world at the chosen
  // level.
  if (!app.race.track_world || !app.race.track_world->bounce_light) return;
  const std::uint8_t level = kvq_game::enhanced::settings::level_of(app.enhancements, "E32");
  if (level == 0) return;
  kvq_game::gi::bounce_light_at_launch(app.race.track_world->bounce_light->bake);
  kvq_game::world::enhance::apply_bounce_light(*app.race.track_world, front, level);
}

void LaunchServices::render_frame(state::AppState& app, kvq_renderer::front::RendererFront& /*front*/) {
  render_scene::render_frame(app);
}

LaunchServices& null_launch_services() {
  // One object for the whole process, made on first use, so the reference stays valid between
  // launches.
  static LaunchServices services;
  return services;
}

}  // namespace open_driftmoor::app::race_start::launch_services
