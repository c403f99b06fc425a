#pragma once

// Where a HUD element designed for the 640 x 480 frame sits on the HUD
// screen (configured placements, else the default edge anchoring), and the
// tray: an element's sprites moved as a whole and slid in or out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::geometry {

// 0 hidden, 1 sliding in, 2 sliding out, any other value (3 is used) shown.
using TrayState = std::uint8_t;
inline constexpr TrayState kTrayHidden = 0;
inline constexpr TrayState kTraySlidingIn = 1;
inline constexpr TrayState kTraySlidingOut = 2;
inline constexpr TrayState kTrayShown = 3;
inline constexpr std::uint32_t kSlideSteps = 11;

struct HudTray {
  TrayState state = kTrayHidden;
  std::uint64_t since = 0;  // HUD-clock ticks when the state began
};

struct HudPlacement {
  float x = 0.0f, y = 0.0f, w = 0.0f;  // the element's key
  float fx = 0.0f, fy = 0.0f;          // fractions of the HUD screen
};

inline constexpr std::size_t kPlacedElements = 13;
// (x, y, w) of the thirteen configurable elements by screen layout.
extern const std::array<std::array<std::array<float, 3>, kPlacedElements>, 4> kPlacementKeys;

// Empties the list; with placements (13 (fx, fy) pairs of the HUD
// configuration) fills it for the layout. A non-finite pair counts as no
// placement for its element.
void set_hud_placements(std::uint32_t layout, const std::optional<std::array<std::array<float, 2>, 13>>& placements);
std::span<const HudPlacement> hud_placements();

// The frame position at which the element is drawn on this HUD screen.
FramePoint anchor_hud_element(float x, float y, float w, float h, std::uint32_t mode);

// Moves sprites [first, end) of the element written for `rect` to its
// anchored, slid position; a hidden tray removes them.
void place_hud_tray(Sprites& sprites, std::size_t first, const FrameRect& rect, std::uint32_t step, TrayState state,
                    std::uint32_t mode);

// Realigns the marked text runs found in sprites[first, end) for a
// displacement in frame units and removes their marks.
void realign_text_runs(Sprites& sprites, std::size_t first, float dx, float dy);

}  // namespace open_driftmoor::hud::geometry
