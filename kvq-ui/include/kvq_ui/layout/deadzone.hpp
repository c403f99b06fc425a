#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"

// The controller dead-zone bars of KVQ5.DEADZONE elements: for the chosen
// controller, each bar shows one axis's lower and upper bound (0..127) as
// two marker pairs around its centre, grabbed and dragged with the pointer
// or stepped with the pad. Every edit keeps the edited bound 5 away from
// the other and both at most 127.
namespace kvq_game::layout::deadzone {

using records::ControllerEntry;
using records::DeadzoneTable;
using screen::DeadzoneGrab;
using screen::Screen;
using Point = std::pair<float, float>;

// Grab codes.
inline constexpr std::uint32_t kLowerLeft = 1, kUpperLeft = 2, kLowerRight = 3, kUpperRight = 4;

// The axis a DEADZONE element shows: `hackindex`, 0..7.
std::uint32_t element_axis(const Screen& s, const kvq_formats::lc::LcElement& e);
// Half the bar's width in whole units, at least 1.
std::int32_t bar_half(float width) noexcept;
// The table the widgets show: the current controller's, else the default.
const DeadzoneTable& current_table(const Screen& s) noexcept;
bool any_controller_active(const Screen& s) noexcept;

std::optional<DeadzoneGrab> deadzone_grab_at(const Screen& s, Point p);
void deadzone_drag_to(Screen& s, std::uint64_t element, std::uint32_t grab, float px);
void deadzone_point_update(Screen& s, Point p);
// True when a marker was grabbed (and moved to the point).
bool deadzone_point_value(Screen& s, Point p);
// True when the element is a DEADZONE.
bool deadzone_step(Screen& s, std::uint64_t global, std::int32_t delta);
// 0 the lower bound, 1 the upper; on the screen and every panel.
void set_deadzone_bound(Screen& s, std::uint8_t flag);
// Ignored for an index at or past max(listed controllers, 1).
void set_controller_deadzones(Screen& s, std::uint64_t controller, const std::array<std::int32_t, 16>& values);
void set_controller_list(Screen& s, const std::vector<ControllerEntry>& list, std::uint64_t current);

// The handle bevel's alphas: highlights on the top and left, shadows on
// the right and bottom.
inline constexpr float kHandleHighlightAlpha = 0.9f;
inline constexpr float kHandleShadowAlpha = 0.6f;

// The bar of one axis of the selected controller: the two spans, the value
// marker and the four handles. True (silent) when no controller is active.
bool draw_deadzone(const Screen& s, const widgets::ElementDrawContext& c, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace kvq_game::layout::deadzone
