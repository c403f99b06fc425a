#pragma once

// What the HUD pass hands its panels each frame (trays, layout, clock) and
// the storage the panels keep across frames so that a warm frame allocates
// nothing. Display state only: no simulation step reads it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "open_driftmoor/app/results/types.hpp"
#include "open_driftmoor/hud/placement.hpp"
#include "open_driftmoor/hud/race/info.hpp"
#include "open_driftmoor/hud/race/tables.hpp"

namespace open_driftmoor::hud::race {

struct PanelFrame {
  float aspect = 1.3333334f;
  std::uint64_t now = 0;  // the HUD clock
  std::uint64_t race_tick = 0;
  bool replay = false;
  bool race_over = false;
  bool live = true;  // livemap
  std::array<geometry::FramePoint, 11> layout{};
  geometry::TrayState box_state = geometry::kTrayHidden;
  std::uint32_t box_steps = 0;
  geometry::TrayState dash_state = geometry::kTrayHidden;
  std::uint32_t dash_steps = 0;
};

struct PoliceFlash {
  std::uint32_t colour = 0xC00000FFu;  // packed ARGB: blue
  std::uint64_t tick = 0;
};

// The result overlay's display fields of the current page.
struct OverlayPage {
  std::uint32_t open_frames = 0;
  std::uint32_t closing = 0;  // 1 once the race flow closed the page
  std::uint32_t close_frames = 0;
  std::uint8_t record_cheered = 0;
  std::uint32_t overlay_open = 0;
  std::uint32_t overlay_page = 0;
};

struct PanelState {
  // Opponent list.
  std::vector<OpponentRow> opponent_rows;
  std::vector<std::optional<OpponentNetInfo>> opponent_nets;
  std::uint64_t own_row = 0;
  bool opponents_gathered = false;
  // Map.
  std::vector<MapMarker> markers;
  std::vector<PoliceFlash> police_flash;
  std::array<char, 12> lap_value{};
  std::array<char, 12> lap_count{};
  // Result overlay.
  std::vector<ResultRow> result_rows;
  TableScratch table_scratch;
  std::vector<std::array<TableCell, 4>> record_cells;
  std::vector<TableRow> record_rows;
  std::vector<std::array<std::string, 2>> record_texts;
  std::vector<std::array<TableCell, 4>> standings_cells;
  std::vector<TableRow> standings_rows;
  std::vector<std::array<std::string, 2>> standings_texts;  // the points (or time) and the money
  std::vector<DetailEntry> standings_details;
  std::vector<app::results::ResultPage> pages;
  OverlayPage overlay;
  // Split-time box.
  std::string split_text;
};

// The mirror's and the map's tray step with their own switch.
void step_switched_tray(geometry::HudTray& tray, std::uint64_t race_tick, std::uint64_t now, bool race_over,
                        bool on, bool replay);
std::uint32_t tray_step_count(const geometry::HudTray& tray, std::uint64_t now);

}  // namespace open_driftmoor::hud::race
