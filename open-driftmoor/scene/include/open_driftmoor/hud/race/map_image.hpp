#pragma once

// The race map's 120 x 120 texture: the track outline over the HUD grid,
// turned and zoomed for the frame, redrawn and uploaded only when its whole
// pixels change. It also stores the frame's map view for the markers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "open_driftmoor/hud/art.hpp"

namespace open_driftmoor::hud::race {

inline constexpr std::uint32_t kMapSize = 120;

struct MapView {
  bool custom = false;
  std::array<float, 2> centre{};  // x, z
  float radius = 0.0f;
};

// A world point's whole map pixel for the view, saturated to 32 bits.
std::array<std::int32_t, 2> map_pixel(float x, float z, const std::array<float, 2>& centre, float scale,
                                      const std::array<float, 2>& heading);

// The closed outline into RGBA8 pixels of a 120 x 120 image; a segment longer
// than 60 pixels on an axis is skipped.
void draw_map_outline(std::span<std::uint8_t> pixels, std::span<const std::array<std::int32_t, 2>> points);

// True when the texture was rewritten this frame.
bool update_map_image(art::HudArt& art, kvq_renderer::front::RendererFront& front,
                      const std::optional<std::array<float, 2>>& heading, bool outline_shown, const MapView& view);

}  // namespace open_driftmoor::hud::race
