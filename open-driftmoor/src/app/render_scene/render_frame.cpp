#include "open_driftmoor/app/render_scene.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/bounce_apply.hpp"
#include "open_driftmoor/app/camfx.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/focus.hpp"
#include "open_driftmoor/app/render_scene/frame_camera.hpp"
#include "open_driftmoor/app/render_scene/hud_size.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/render_scene/world_draws.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene {
namespace {

void call(PhaseFn f, state::AppState& app) {
  if (f != nullptr) f(app);
}

// Blocks that later phases fill on demand start absent each frame.
void reset_scene(state::AppState& app) {
  auto& scene = app.scene_state.scene;
  scene.draws.clear();
  scene.order.clear();
  scene.sprites.clear();
  scene.focus.reset();
  scene.motion_blur.reset();
  scene.shafts.reset();
  scene.lens_probe.reset();
  scene.haze.reset();
  scene.lighthouse.reset();
  scene.rain.reset();
  scene.windscreen.reset();
  scene.projector.reset();
  scene.lamps.count = 0;
  scene.contacts.count = 0;
  scene.spots.count = 0;
  scene.car_sun.count = 0;
  scene.mirror_view = app.race.player_car && app.race.settings.race.mirror ? 1 : 0;
  // The race's own view takes the ambient occlusion; the face renders clear it.
  scene.ao_allowed = loop_state::race_scene(app) ? 1 : 0;
}

}  // namespace

void reset_race_frame(SceneState& s) {
  s.scene = kvq_renderer::scene::default_scene();
  s.mirror_camera.present = false;
  s.sky_draw_range = {};
  s.world_draw_range = {};
  s.effects_draw_range = {};
  s.main_car_view_stored = false;
  s.replay_focus.reset();
}

bool has_drawing_front(const state::AppState& app) { return app.front.has_value() && !app.front->headless; }

void seed_frame_random(state::AppState& app, std::uint32_t race_seed) {
  app.scene_state.frame_rng = kvq_game::race::seed_game_random(race_seed);
}

void render_frame(state::AppState& app) {
  auto& s = app.scene_state;
  if (s.in_pass) kvq_base::panic("the frame pass is already running");
  s.in_pass = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{s.in_pass};
  const bool front = has_drawing_front(app);
  const bool race = loop_state::race_scene(app);
  const auto& switches = kvq_game::enhanced::ensure_env_switches();

  // 1. Pad glyphs; the kind shows only once an atlas exists.
  call(s.phases.pad_glyph_atlas, app);
  // The switch names the family for the run; otherwise the attached pad's.
  const auto attached = hud_size::attached_pad_kind(app.pads ? &*app.pads : nullptr);
  s.pad_kind =
      s.glyph_atlas ? hud_size::pad_kind(switches.text(kvq_game::enhanced::Switch::kvq_pad_kind), attached) : 255;
  // 2.
  call(s.phases.race_panel_script, app);
  // 3. Photo mode is the photo-mode phases' (camera hand-over below).
  // 4. HUD logical screen size.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> surface;
  if (front) surface = std::pair{app.front->surface_width, app.front->surface_height};
  s.hud_screen_size = hud_size::hud_screen_size(s.forced_hud_size, surface, s.window_scale);
  // 5, 6.
  call(s.phases.hud_layout, app);
  call(s.phases.result_music, app);
  // 7. Aspect.
  s.aspect = hud_size::aspect(surface);
  // 8. The tick's queued world-id changes are the track world's (drained by it).
  // 9.
  reset_scene(app);
  // 10 to 13.
  sky_light::run(app);
  // 14. The front end's room ends the pass; it draws the menus over itself.
  if (!race) {
    if (s.phases.fe_room != nullptr) s.phases.fe_room(app);
    else draw_fe_screens(app);
    return;
  }
  // 15 to 19.
  call(s.phases.race_hud, app);
  const auto followed = frame_camera::interpolate(app);
  call(s.phases.car_lights, app);
  call(s.phases.horn_dialogs_overlay, app);
  call(s.phases.race_panel, app);
  call(s.phases.hover_sound, app);
  // 20, 21.
  frame_camera::build(app, followed);
  // The depth of field is measured from the unshaken camera.
  focus::depth_of_field_frame(app, followed);
  call(s.phases.camera_shake, app);
  camfx::motion_blur_frame(app, followed);
  // The picture is drawn from the shaken camera; the next frame builds afresh.
  if (app.shake_view.active) s.camera = app.shake_view.camera;
  // 22. "skyoff" leaves the sky out.
  const std::uint64_t sky_start = s.scene.draws.size();
  if (!s.sky_off) call(s.phases.sky_strip, app);
  s.sky_draw_range = {sky_start, s.scene.draws.size()};
  // 23 to 25.
  view::run(app);
  if (app.front && app.race.track_world) {
    kvq_game::world::enhance::apply_bounce_light(*app.race.track_world, *app.front,
                                                 kvq_game::enhanced::settings::level_of(app.enhancements, "E32"));
  }
  world::run(app);
  world_draws::run(app);
  // 26 to 30.
  call(s.phases.weather, app);
  call(s.phases.lens_flare, app);
  call(s.phases.shadows_wet_road, app);
  call(s.phases.haze, app);
  call(s.phases.beams, app);
}

}  // namespace open_driftmoor::app::render_scene
