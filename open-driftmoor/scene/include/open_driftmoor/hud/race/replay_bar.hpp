#pragma once

// The replay bar while a replay plays back: the panel, seven small amber
// buttons with their icons (lit under the mouse), and the tooltips whose
// hover counters passed 39. The replay controls keep the counters.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::race {

struct ReplayBarRecord {
  std::array<std::int32_t, 7> hover{};
  std::uint8_t speed_step = 0;
};

struct ReplayBarInput {
  ReplayBarRecord record;
  std::array<std::string_view, 7> tooltips;
  std::optional<std::array<float, 2>> mouse;  // frame units
  std::int32_t fade_percent = 100;
  bool paused = false;
  bool viewer = false;
};

// The hovered button for a mouse position, none off the buttons.
std::optional<std::size_t> replay_bar_hovered(float mx, float my, bool viewer);
// The icon entry a button shows.
std::size_t replay_bar_icon(std::size_t button, bool paused, bool viewer, std::uint8_t speed_step);
// The opening share in percent for the slide state, its start and now.
std::int32_t replay_bar_share(std::uint8_t state, std::uint64_t since, std::uint64_t now);

void draw_replay_bar(art::HudArt& art, geometry::Sprites& sprites, float aspect, const ReplayBarInput& input);

}  // namespace open_driftmoor::hud::race
