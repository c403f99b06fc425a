#pragma once

// The race map in the bottom-left corner: its mode and zoom, the markers of
// the race cars and the active police cars (the police flashing red and
// blue), the lap texts, the map image and the map's tray.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "open_driftmoor/hud/race/panel_frame.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::hud::race {

inline constexpr std::uint32_t kPoliceBlue = 0xC00000FFu;
inline constexpr std::uint32_t kPoliceRed = 0xC0FF0000u;

struct MapZoom {
  float radius = 600.0f;
  bool whole_track = true;  // radius 600: no zoom
};
// The zoom radius of a map mode and `mapscale` (above 4 counts as 4).
MapZoom map_zoom(std::uint64_t mode, std::uint64_t mapscale);
float marker_size(std::uint64_t mode, bool whole_track);
// A marker colour: near black (0, 0, < 20) shows as (32, 32, 32).
Rgba marker_colour(std::array<std::uint8_t, 3> rgb);
// One police car's flash at the race tick; the list grows to n + 1.
const PoliceFlash& step_police_flash(std::vector<PoliceFlash>& flashes, std::size_t n, std::uint64_t race_tick);

// The markers of this frame, police first and the player last.
void build_map_markers(const app::state::AppState& app, PanelState& panels);
void draw_race_map(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame);

}  // namespace open_driftmoor::hud::race
