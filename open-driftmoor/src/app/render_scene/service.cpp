/*
 * Draws a race frame and hands the picture to the window or to a still on disk, behind a service
 * that works on the application's shared state. Drawing a frame steps the car detail clock,
 * rebuilds the scene and camera, adds the mirror and reflections, steps sky and weather and then
 * submits the result. The still writers build no scene of their own: they use the scene and camera
 * already stored, so a frame has to be drawn before them. The camera calls pass straight through
 * to the camera code.
 */
#include "open_driftmoor/app/render_scene/service.hpp"

#include <algorithm>
#include <fstream>

#include "kvq_base/log.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/camera.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/frames.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/live_change.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene");

using Still = services::RaceScene::Still;

}  // namespace

std::uint16_t RaceSceneService::current_camera_view() const { return camera::current_camera_view(app_); }

void RaceSceneService::reset_camera_for_pause() { camera::reset_camera_for_pause(app_); }

bool RaceSceneService::has_forced_view() const { return camera::has_forced_view(); }

// The race handed in is the application's own (the tick swaps its context in).
void RaceSceneService::build_camera(race_start::race_state::RaceState& /*race*/, kvq_physics::Vec3 position,
                                    const kvq_physics::vehicle::world_hits::Quat& orientation, bool look_back,
                                    bool from_tick, float alpha) {
  camera::build_camera(app_, position, orientation, look_back, from_tick, alpha);
}

bool RaceSceneService::track_is_linear() const { return camera::track_is_linear(app_); }

void RaceSceneService::reset_frame_description() { reset_race_frame(app_.scene_state); }

bool RaceSceneService::has_window() const { return app_.window != nullptr; }

// Only records the wish; the window itself is not touched here, and a second request replaces one
// still waiting.
void RaceSceneService::request_window_size(std::uint32_t width, std::uint32_t height) {
  app_.pending_window_size = state::AppState::PendingWindowSize{width, height, 1};
}

void RaceSceneService::render_frame(bool live) {
  app_.live_render = live;
  // Race time since the last drawn frame.
  const std::uint64_t now_ms = app_.race.race_tick * 1000 / 64;
  // At 64 ticks a second, tick 96 gives 1500 ms; the multiplication comes first so that
  // whole-number division loses less than a millisecond.
  auto& last = app_.scene_state.detail_clock_ms;
  // A tick count that has gone back counts as no time passed, where a plain unsigned subtraction
  // would wrap to a huge gap.
  const std::uint64_t elapsed = now_ms >= last ? now_ms - last : 0;
  last = now_ms;
  car_draw::car_detail_level(app_, static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, 0xFFFFFFFFu)));
  // This clears and refills the draw list, so the mirror and the reflections have to come after it
  // or their work would be lost.
  render_scene::render_frame(app_);
  mirror::draw_mirror(app_);
  reflections::prepare_scene_frame(app_);
  // The scripted loop's frames step the sky and the weather as the window's do.
  app_.frame.services->update_sky_and_weather(app_);
  // With no front end, or a headless one, the steps above have still run and the state moves on;
  // only the submission is left out.
  if (!has_drawing_front(app_)) return;
  // A failed submission is logged and dropped, so the caller carries on with the next frame.
  if (auto e = kvq_renderer::submit_frame(*app_.front, app_.scene_state.scene, app_.scene_state.camera)) {
    KVQ_WARN("race frame not drawn", field("error", e->full_message()));
  }
}

void RaceSceneService::set_frame_alpha(std::optional<float> alpha) { app_.scene_state.forced_subframe = alpha; }

// The result tells two cases apart: not_drawn when there is nothing to draw with, failed when
// rendering, encoding or writing went wrong.
Still RaceSceneService::write_still(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  if (!has_drawing_front(app_)) return Still::not_drawn;
  auto pixels = loading::render_still_pixels(*app_.front, app_.scene_state.scene, app_.scene_state.camera, width,
                                             height);
  if (!pixels) {
    KVQ_WARN("race still not drawn", field("error", pixels.error().full_message()));
    return Still::failed;
  }
  const auto png = kvq_platform::image::encode_png_rgba(*pixels, width, height);
  if (!png) return Still::failed;
  // The operator's own path, opened as given.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  file.close();
  // The stream is tested once, after closing: a path that would not open, a short write and an
  // error while flushing the buffer all show up here.
  if (!file) return Still::failed;
  KVQ_INFO("race still written", field("path", path.string()), field("width", width), field("height", height));
  return Still::written;
}

// Unlike write_still, a failure goes back to the caller as the error itself as well as into the
// log.
std::expected<Still, kvq_base::Error> RaceSceneService::capture_scripted_still(const std::filesystem::path& path) {
  if (!has_drawing_front(app_)) return Still::not_drawn;
  if (auto error = glue::scripted::capture_scripted_still(app_, path.string())) {
    KVQ_ERROR("race still not written", field("error", error->full_message()));
    return std::unexpected(std::move(*error));
  }
  return Still::written;
}

Still RaceSceneService::write_frame_pixels(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height) {
  return write_still(path, width, height);
}

void RaceSceneService::race_panel_script_step() { race_panel::race_panel_script_step(app_); }

void RaceSceneService::apply_enhancement_change() { live_change::apply_enhancement_change(app_, false); }

// Puts the drawing service in place of an absent or null one. A real service already installed is
// kept, so calling this again changes nothing. A headless front end gets the service too.
void install_race_scene(state::AppState& app) {
  if (!app.front) return;
  if (app.services.scene && dynamic_cast<services::NullRaceScene*>(app.services.scene.get()) == nullptr) return;
  // The new service is built while the old one is still alive, because the old field of view is
  // copied across before the assignment below lets the old one go.
  auto scene = std::make_unique<RaceSceneService>(app);
  // The values the tick's builds saw so far carry over.
  if (app.services.scene) scene->field_of_view() = app.services.scene->field_of_view();
  app.services.scene = std::move(scene);
}

}  // namespace open_driftmoor::app::render_scene
