#pragma once

// The HUD's logical screen size, the frame's aspect and the pad family whose
// button glyphs the HUD draws.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "kvq_input/gamepad.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::render_scene::hud_size {

// The forced size over its scale, else the surface (each side at least 1;
// 640 x 480 without one) over max(scale, 1); rounded half away from zero,
// saturated, at least 1.
std::array<std::uint32_t, 2> hud_screen_size(const std::optional<ForcedHudSize>& forced,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> surface,
                                             float window_scale);

// Width over height (a height of 0 counts as 1), 1.3333334 without a surface.
float aspect(std::optional<std::pair<std::uint32_t, std::uint32_t>> surface);

// KVQ_PAD_KIND's family (0 Xbox, 1 PlayStation, 2 Nintendo) when it names
// one in any letter case, else the pads' (`from_pads`), else 255.
std::uint8_t pad_kind(std::optional<std::string_view> env, std::optional<std::uint8_t> from_pads);
// The attached pads' family (`attached_pad_family`); none without a mapped pad.
std::optional<std::uint8_t> attached_pad_kind(const kvq_input::gamepad::InputState* pads);

}  // namespace open_driftmoor::app::render_scene::hud_size
