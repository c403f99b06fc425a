#pragma once

// The in-race panel's drawing: a translucent box in the top-left corner with
// the frame statistics, a frame-time graph and the enhancement rows, laid out
// from scratch each frame into the caller's sprite list, and the small text
// routines it uses. Texts arrive encoded for the title's 8-bit fonts (each
// character one byte of Windows-1252). Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/frame/frame_state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_panel {

using Sprites = std::vector<kvq_renderer::sprite::Sprite>;
using kvq_renderer::sprite::Rgba;

// The figures the panel shows (absent values print "-").
struct RacePanelStats {
  std::optional<double> gpu_ms;
  std::vector<std::pair<std::string, double>> top_stages;  // at most 3, most expensive first
  std::optional<float> fps;
  std::optional<float> avg_ms;
  std::optional<float> worst_ms;
  std::optional<float> low1;
  std::optional<float> tps;
  std::uint64_t tris = 0;
  std::uint32_t draws = 0;
  friend bool operator==(const RacePanelStats&, const RacePanelStats&) = default;
};

// One enhancement row as shown: name, current option, and why it is
// inactive (none: it acts).
struct PanelRow {
  std::string name;
  std::string value;
  std::optional<std::string> blocked;
  friend bool operator==(const PanelRow&, const PanelRow&) = default;
};

struct PanelDrawContext {
  const kvq_game::text::FeFont& font;
  kvq_renderer::scene::TextureId white = 0;
  float width = 640.0f;  // window pixels
  float height = 480.0f;
};

// Everything of the application the drawing reads.
struct PanelView {
  const RacePanelStats* stats = nullptr;
  std::span<const PanelRow> rows;
  const std::deque<frame::PanelFrame>* frames = nullptr;  // oldest first
  std::size_t selected = 0;
  std::size_t scroll = 0;
  bool title_look = false;
  bool russian = false;
  kvq_game::enhanced::settings::EnhancementLevels levels{};
  std::string_view gpu_line;  // "-" when empty
  bool profile_store = false;  // the GPU profiler exists in this run
  std::uint64_t race_tick = 0;
  std::string_view track;
  std::optional<std::uint16_t> car_id;
  std::optional<std::array<float, 3>> velocity;  // m/s
  std::optional<std::uint32_t> lap;  // 0-based
  std::uint32_t lap_count = 0;
};

// Graph bar colours by frame time.
Rgba graph_bar_colour(float ms);

float text_width(const PanelDrawContext& ctx, std::string_view text, float size);
std::string fit_text_to_width(const PanelDrawContext& ctx, std::string_view text, float size, float max_width);
float emit_panel_text(const PanelDrawContext& ctx, Sprites& sprites, std::string_view text, float x, float y,
                      float size, const Rgba& colour);
// One solid rectangle of the white image, in window pixels.
void emit_panel_rect(const PanelDrawContext& ctx, Sprites& sprites, float x, float y, float w, float h,
                     const Rgba& colour);
std::string opt_f32_text(std::optional<float> value);
std::string count_text(std::uint64_t n);
std::string number_or_dash(std::optional<std::int32_t> value);

// The statistics rows in drawing order with their colours.
std::vector<std::pair<std::string, Rgba>> statistics_rows(const PanelView& view, float width, float height);
std::string panel_key_hint(bool russian);
float panel_widest_line(const PanelDrawContext& ctx, std::span<const std::pair<std::string, Rgba>> stats,
                        std::string_view hint, std::span<const PanelRow> rows, float size);

void draw_panel(const PanelView& view, const PanelDrawContext& ctx, Sprites& sprites, float font_size);
// The panel over the application's state (its rows built here).
void draw_race_panel(state::AppState& app, const PanelDrawContext& ctx, Sprites& sprites, float font_size);

}  // namespace open_driftmoor::app::race_panel
