#pragma once

// Bringing the front end up: called on the loop's first resume and once
// more when the start-up movies have ended.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kvq_base/error.hpp"
#include "kvq_platform/window.hpp"
#include "kvq_renderer/front.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::session {

using kvq_platform::window::ActiveLoop;

// The window loop's share of the start: its window with the renderer front
// on it, and the race launch of a run without a front end.
class FeStartHost {
 public:
  using Opened = std::pair<std::shared_ptr<kvq_platform::window::Window>, kvq_renderer::front::RendererFront>;
  virtual ~FeStartHost() = default;
  // The error names its cause ("window: ...", "renderer: ...").
  virtual std::expected<Opened, kvq_base::Error> open_window(state::AppState& app, ActiveLoop& loop) = 0;
  virtual void launch_race(state::AppState& app, ActiveLoop& loop, kvq_renderer::front::RendererFront front) = 0;
  // Before the start-up movies: an audio output when none is open, then
  // the front end's sound reopened at the configured quality. The error
  // when no output could be started (the front end goes on silent).
  virtual std::optional<kvq_base::Error> start_fe_sound(state::AppState& /*app*/) { return std::nullopt; }
};

// The start's rule for "nointromovies": absent or exactly "0" shows the
// movies and the loading screen.
bool intro_allowed(std::optional<std::string_view> nointromovies);
// KVQ_FE_PLAYGAME: an optional "+" and an unsigned 8-bit decimal; none for
// anything else (empty, a lone sign, a non-digit, above 255).
std::optional<std::uint8_t> playgame_type(std::string_view text);
// The 3-D view for a window's inner size: (aspect, field of view in degrees).
std::pair<float, float> fe_view(std::uint32_t width, std::uint32_t height);

// An immediate PLAYGAME of game type `type` (KVQ_FE_PLAYGAME).
void run_fe_playgame(state::AppState& app, ActiveLoop& loop, std::uint8_t type);

// Without a host the first call cannot open its window and ends the loop
// with that error.
void run_fe_sequence(state::AppState& app, ActiveLoop& loop, FeStartHost* host);

}  // namespace open_driftmoor::app::session
