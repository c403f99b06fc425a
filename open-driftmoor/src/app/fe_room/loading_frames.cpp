/*
 * Puts loading pictures in the menus' place within a frame's sprite list.
 * hand_off_loading_pictures checks the front-end still, the open loading screen and the race
 * loading screen in turn, and resets the count of menu frames whenever one of them is shown. For
 * the race screen, the steps are drawn through the renderer front and the picture is laid out in
 * window units, not physical pixels.
 */
#include "open_driftmoor/app/fe_room/loading_frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_platform/window.hpp"
#include "kvq_ui/loading.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

// Whole number, halves away from zero, saturated to u32, at least 1.
std::uint32_t loading_side(double v) {
  const double r = std::round(v);
  // Written as a negated comparison so that a NaN, which fails every comparison, also gives 1.
  if (!(r > 1.0)) return 1;
  // Converting a double beyond the 32-bit range would be undefined, so the limit is tested before
  // the cast.
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// The race loading screen: its steps drawn through the front, then its
// sprites in the menus' place.
void race_loading_frames(state::AppState& app, std::int32_t n, std::vector<kvq_renderer::sprite::Sprite>& out) {
  auto& screens = app.loading_screens;
  if (app.front) {
    // Draws all steps from 0 up to the requested one, so a request for 3 draws four steps.
    for (std::int64_t step = 0; step <= loading_last_step(n); ++step)
      race_start::launch_services::render_loading_step(app, *app.front, static_cast<std::int32_t>(step));
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> surface;
  if (app.front) surface = std::pair{app.front->surface_width, app.front->surface_height};
  // Without a window the last factor read stays in use.
  if (const auto* window = loop_state::window_of(app))
    screens.remembered_scale = static_cast<float>(window->scale_factor());
  const auto [w, h] = race_loading_screen_size(app.still_size, surface, screens.remembered_scale);
  // Without the art the list is emptied, so the menus do not show through in place of the loading
  // screen.
  if (screens.race_art)
    kvq_game::loading::loading_screen_sprites(*screens.race_art, static_cast<float>(w), static_cast<float>(h), out);
  else
    out.clear();
}

}  // namespace

// Limits the step to 0..9: -1 gives 0 and 12 gives 9. The loop that uses it includes the last
// step, so step 0 is always drawn.
std::int64_t loading_last_step(std::int64_t n) { return std::min<std::int64_t>(std::max<std::int64_t>(n, 0), 9); }

// A screenshot size takes precedence over the surface, and 640 by 480 serves when neither is
// known. The result is divided by the window's scale factor: 1920 by 1080 at 1.5 gives 1280 by
// 720. Factors below 1 count as 1.
std::pair<std::uint32_t, std::uint32_t> race_loading_screen_size(
    const std::optional<glue::scripted::ShotSize>& shot,
    const std::optional<std::pair<std::uint32_t, std::uint32_t>>& surface, float scale) {
  double w = 640.0, h = 480.0;
  if (shot) {
    w = shot->width;
    h = shot->height;
  } else if (surface) {
    w = surface->first;
    h = surface->second;
  }
  // Also catches a NaN factor.
  const double s = scale >= 1.0f ? scale : 1.0;
  return {loading_side(w / s), loading_side(h / s)};
}

// The front may be absent; the host then gets a null pointer for it.
std::vector<kvq_renderer::sprite::Sprite> loading_still_sprites(state::AppState& app, std::uint32_t n) {
  loading::FeLoadingHost host;
  host.root = kvq_assets::GameDataRoot{app.game_data_root};
  host.screens = &app.loading_screens;
  return loading::fe_loading_sprites(host, app.front ? &*app.front : nullptr, n);
}

// The checks are not exclusive. They run in order on the same list, so the tiles of an open
// loading screen overwrite the still, and the race screen is handled last.
void hand_off_loading_pictures(state::AppState& app, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out) {
  // A reference into the shared load state: draw_fe_room has already counted this frame, and
  // zeroing it here makes the count start again after a loading picture.
  auto& frames = room_loads(app).sprite_frames;
  if (app.switches.fe_loading) {
    out = loading_still_sprites(app, *app.switches.fe_loading);
    frames = 0;
  }
  if (app.fe.loading_screen) {
    out = kvq_game::loading::tiled_screen_sprites(app.fe.loading_screen->tiles, aspect);
    frames = 0;
  }
  if (app.switches.race_loading) {
    race_loading_frames(app, *app.switches.race_loading, out);
    frames = 0;
  }
}

}  // namespace open_driftmoor::app::fe_room
