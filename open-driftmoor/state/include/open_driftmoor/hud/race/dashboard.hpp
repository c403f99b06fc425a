#pragma once

// The dashboard: speedometer and tachometer (round dials or digital boxes),
// the gear box, the race clock, the centred notice and the start countdown.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/hud/placement.hpp"

namespace open_driftmoor::hud::race {

using geometry::FramePoint;
using geometry::Sprites;

// The texts and settings the HUD pass hands the dashboard.
struct DashTexts {
  std::string_view speed;
  std::string_view units;
  std::string_view gear;
  std::string_view gear_label;    // HUD text 10
  std::string_view clock_label;   // HUD text 18
  std::string_view notice;        // HUD text 18159
  std::string_view tach_label;    // HUD text 18144
  std::uint32_t speedometer = 2;  // 2 dial, 1 digital box, else none
  std::uint32_t tach = 2;
  float rev_scale = 1.0f;
  bool show_gear = false;
};

struct DashInputs {
  bool clock_running = false;
  std::uint64_t clock_ticks = 0;
  // Frame positions of elements 0 to 10 of the screen layout.
  std::array<FramePoint, 11> layout{};
  DashTexts texts;
  std::uint64_t race_ticks = 0;
  bool progress = false;  // the player's race progress exists
  std::int64_t penalty_ticks = 0;
  std::uint32_t box_steps = 0;
  geometry::TrayState box_state = geometry::kTrayHidden;
  std::uint32_t dash_steps = 0;
  geometry::TrayState dash_state = geometry::kTrayHidden;
  float speed_value = 0.0f;   // in the units shown
  float engine_speed = 0.0f;  // rpm
  bool live = false;
  bool event_alert = false;
  std::uint8_t blink = 0;
};

struct DialArt {
  art::TextureId dial = 0;
  art::Needle needle;
  float pivot = 0.0f;
};

// The first 448 ticks are the start sequence.
inline constexpr std::uint64_t kStartTicks = 448;

void draw_dial(art::HudArt& art, Sprites& sprites, FramePoint centre, const DialArt& dial, const art::DialSpec& scale,
               std::int32_t value);
void draw_info_box(art::HudArt& art, Sprites& sprites, float aspect, const geometry::FrameRect& rect,
                   std::string_view value, std::string_view label, const geometry::Rgba& value_colour);
// Clears `out` and fills it with the dashboard's sprites in drawing order
// (the list is the caller's, so its capacity is kept between frames).
void build_dashboard(art::HudArt& art, float aspect, const DashInputs& frame, Sprites& out);

// The clock's text: minutes, seconds and hundredths of |t|, "59:59.99" past an hour and a minute.
std::string clock_text(std::uint64_t v);

}  // namespace open_driftmoor::hud::race
