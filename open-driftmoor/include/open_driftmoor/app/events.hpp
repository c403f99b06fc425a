#pragma once

// The window event handler: keeps the render surface and the view aspect
// in step with the window, follows focus and occlusion, hides the cursor,
// quits, routes keys and the pointer to the movies, the in-race panel, the
// pause menu and the input state, and runs a frame on each redraw.

#include <atomic>
#include <memory>
#include <utility>

#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::events {

// Written on every resize with a non-zero size.
extern std::atomic<float> view_aspect;
extern std::atomic<float> view_fov_degrees;

inline constexpr std::int32_t kRacePanelRows = 47;
inline constexpr float kMinPhotoFov = 0.17453292f;  // 10 degrees
inline constexpr float kMaxPhotoFov = 1.9198622f;   // 110 degrees

// A movie's redraw requests, sent to the loop's window.
std::shared_ptr<intro_run::MovieWindow> loop_movie_window(std::shared_ptr<kvq_platform::window::Window> window);

// 37.5 up to 4:3, then widened with the aspect.
float fov_degrees_for_aspect(float aspect);
// A pointer in physical pixels mapped into the front end's 640 x 480,
// drawn as a centred 4:3 area of full height.
std::pair<float, float> window_to_fe_point(double x, double y, kvq_platform::window::Size inner);
// The photo camera's field of view after a wheel turn of `v` lines.
float zoomed_fov(float fov, float v);

void window_event(state::AppState& app, loop_state::ActiveLoop* loop, kvq_platform::window::WindowId window,
                  const kvq_platform::window::WindowEventKind& event,
                  idle::PacerPlatform& platform = idle::system_pacer_platform());

}  // namespace open_driftmoor::app::events
