#pragma once

// The in-race panel, "race panel (D63)": an overlay the player opens during
// a race to read frame statistics and switch enhancements live. Here are its
// state, the per-frame pass (statistics at most every 250 ms, the font on
// first use, the notice box, the hand-off to the drawing), showing and
// hiding it, stepping the selected row, the row texts and the scripted steps
// of KVQ_RACE_PANEL. The shown flag and the selected row are the window
// loop's (its keys move them); the frame ring and the row watch are the
// application frame's. Main thread only; the panel never steps the race.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/frame/frame_state.hpp"
#include "open_driftmoor/app/race_panel/draw.hpp"
#include "open_driftmoor/app/race_panel/script.hpp"

namespace kvq_renderer::gpu::prof {
struct PanelProfile;
}

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_panel {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kPanelRows = 47;
inline constexpr std::string_view kPanelFontFile = "UniversC12b.ffn";

struct RacePanel {
  bool visible = false;  // the window loop's shown flag follows it
  std::optional<kvq_game::text::FeFont> font;
  bool font_tried = false;
  std::optional<kvq_renderer::scene::TextureId> white;
  std::optional<Instant> stats_mark;
  std::optional<std::pair<Instant, std::uint64_t>> tick_mark;  // (when, race ticks)
  RacePanelStats numbers;
  PanelScript script;
  std::size_t scroll = 0;  // first shown row
  float scale_factor = 1.0f;
  // The row texts, rebuilt when the levels, the language or the pack change.
  struct RowsKey {
    kvq_game::enhanced::settings::EnhancementLevels levels;
    bool russian = false;
    bool hd_pack = false;
    friend bool operator==(const RowsKey&, const RowsKey&) = default;
  };
  std::vector<PanelRow> rows;
  std::optional<RowsKey> rows_key;
};

// Refreshes the figures when the last refresh is 250 ms old (or there was
// none); true when it did. `ring` holds the frame records, oldest first.
bool refresh_panel_stats(RacePanel& panel, const std::deque<frame::PanelFrame>& ring, Instant now,
                         std::uint64_t race_ticks, const kvq_renderer::gpu::prof::PanelProfile& profile);

// The text size for an output `height` pixels high: round(height / 48), 11..40.
float panel_font_size(float height);

void race_panel_pass(state::AppState& app, Instant now);
void race_panel_pass(state::AppState& app);  // now

void set_race_panel_visible(state::AppState& app, bool visible);
void apply_race_panel_row(state::AppState& app, std::int32_t step, Instant now);
void apply_race_panel_row(state::AppState& app, std::int32_t step);
void log_race_panel_row_change(state::AppState& app);
void race_panel_script_step(state::AppState& app);

// Three texts per row (name, option, blocking note), encoded for the
// title's fonts, for the rows from `first` on. Row 37 (E41) reads 0 unless
// an HD pack was found.
std::vector<PanelRow> race_panel_row_texts(std::span<const kvq_game::enhanced::settings::EnhancementEntry> rows,
                                           std::size_t first,
                                           const kvq_game::enhanced::settings::EnhancementLevels& levels,
                                           bool russian, bool hd_pack);
// Every table row, into `out`.
void build_panel_rows(const state::AppState& app, std::vector<PanelRow>& out);
// The panel's rows, built again only when what they show changed.
const std::vector<PanelRow>& current_panel_rows(state::AppState& app);

// Whether the front end's texts are Russian.
bool panel_russian(const state::AppState& app);

// The frame phases (the script at the frame's start, the pass after the HUD).
void race_panel_script_phase(state::AppState& app);
void race_panel_phase(state::AppState& app);

}  // namespace open_driftmoor::app::race_panel
