#pragma once

// How large the program draws: each frame's render size and interface
// scale, the window's client-area requests, and a race's own window size
// (saved before the race, given back after it).

#include <cstdint>
#include <tuple>

#include "kvq_platform/window.hpp"
#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::window_size {

struct RenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
  friend bool operator==(const RenderSize&, const RenderSize&) = default;
};

// The fixed size when set; else the front's surface (a zero side as 1),
// 640 x 480 without a front; the window's scale (remembered), at least 1.
RenderSize render_size_and_scale(state::AppState& app);

void request_window_size(kvq_platform::window::Window& window, std::uint32_t width, std::uint32_t height);

// A front-end resolution choice: the race's size; an existing saved size stays.
void choose_race_window_size(state::AppState& app, std::uint32_t width, std::uint32_t height);
// At a race launch: the client size saved once, then the race's size asked for.
void apply_race_window_size(state::AppState& app);
// At a race's end: the saved size forgotten and given back.
void restore_window_size_after_race(state::AppState& app);

}  // namespace open_driftmoor::app::window_size
