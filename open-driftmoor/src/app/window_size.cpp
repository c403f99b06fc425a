/*
 * Reports the size and scale to render at, and swaps the window to a chosen size for a race and
 * back afterwards. The race calls share window_loop.race_window_size: choose stores the request,
 * apply remembers the current size and asks for the new one, restore asks for the remembered one.
 */
#include "open_driftmoor/app/window_size.hpp"

#include <algorithm>

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::window_size {

RenderSize render_size_and_scale(state::AppState& app) {
  auto& wl = app.window_loop;
  if (wl.fixed_render_size) return {wl.fixed_render_size->width, wl.fixed_render_size->height, wl.fixed_render_size->scale};
  RenderSize out{640, 480, 1.0f};
  if (app.front) {
    out.width = std::max<std::uint32_t>(app.front->surface_width, 1);
    out.height = std::max<std::uint32_t>(app.front->surface_height, 1);
  }
  // The raw scale is remembered so that it still serves when there is no window; a remembered 0.75
  // is reported as 1.
  if (const auto* window = loop_state::window_of(app)) wl.remembered_scale = static_cast<float>(window->scale_factor());
  out.scale = std::max(wl.remembered_scale, 1.0f);
  return out;
}

void request_window_size(kvq_platform::window::Window& window, std::uint32_t width, std::uint32_t height) {
  window.request_inner_size({width, height});
}

void choose_race_window_size(state::AppState& app, std::uint32_t width, std::uint32_t height) {
  auto& size = app.window_loop.race_window_size;
  if (!size) size.emplace();
  size->requested = {width, height};
}

void apply_race_window_size(state::AppState& app) {
  auto& size = app.window_loop.race_window_size;
  auto* window = loop_state::window_of(app);
  if (!size || !window) return;
  // Saved once only, so a second apply does not record the race size as the one to return to.
  if (!size->saved) size->saved = window->inner_size();
  request_window_size(*window, size->requested.width, size->requested.height);
}

void restore_window_size_after_race(state::AppState& app) {
  auto& size = app.window_loop.race_window_size;
  if (!size) return;
  // Taking the saved size empties it, so the next apply saves afresh; the request itself stays.
  const auto saved = std::exchange(size->saved, std::nullopt);
  auto* window = loop_state::window_of(app);
  if (saved && window) request_window_size(*window, saved->width, saved->height);
}

}  // namespace open_driftmoor::app::window_size
