#pragma once

// The result overlay after a race: the current page's rows and texts, the
// place splash, the message box opening over four frames and closing over
// five, the page's builder, the records page's speech and the mission
// portrait. It reports when the page has finished closing.

#include <cstdint>
#include <span>
#include <string_view>

#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/hud/race/panel_frame.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::hud::race {

// One row per seat key of the order, appended to `out` (cleared first).
void result_name_rows(std::span<const std::uint64_t> order, const app::state::AppState& app,
                      std::span<const app::results::RaceEndRecord> records, std::vector<ResultRow>& out);
// A HUD text; empty without one.
std::string_view hud_text_string(const app::state::AppState& app, std::uint32_t id);

struct BoxStep {
  float height = 0.0f;
  bool closed = false;  // finished closing this frame
};
// One frame of the box animation for the overlay's page fields; `set_up`
// tells that the page was set up in this frame.
BoxStep step_result_box(OverlayPage& overlay, bool set_up);

// The summary's title by game type.
std::uint32_t summary_title(std::uint8_t game_type);

// True when the current page finished closing; fills `hover` for the mission page.
bool draw_result_overlay(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame,
                         app::hud_pass::Hover& hover);

}  // namespace open_driftmoor::hud::race
