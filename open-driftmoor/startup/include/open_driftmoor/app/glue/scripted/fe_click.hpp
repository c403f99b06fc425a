#pragma once

// One scripted click of unattended runs at a point of the front end (640 x
// 480 layout units): the screen is given the point and a second of its own
// time to settle, the primary button is pressed and released there, and
// one INFO line tells whether the point took the click before and after.

#include <cstdint>
#include <optional>
#include <string>

#include "kvq_platform/window.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

inline constexpr std::uint32_t kClickSettleSteps = 60;
inline constexpr std::uint32_t kClickAfterSteps = 4;
inline constexpr std::uint32_t kClickStepMs = 16;

// Whether the point takes a click: an element is under it and either
// nothing is focused or it is the focused element.
struct ClickAcceptance {
  bool takes = false;
  std::optional<std::uint64_t> element;
  std::optional<std::uint64_t> focused;
  std::string part;  // the list part under the point, "none" without one
  friend bool operator==(const ClickAcceptance&, const ClickAcceptance&) = default;
};
ClickAcceptance click_acceptance(const kvq_game::layout::screen::Screen& screen, float x, float y);

void fe_click_at(state::AppState& app, float x, float y, kvq_platform::window::ActiveLoop* loop);

}  // namespace open_driftmoor::app::glue::scripted
