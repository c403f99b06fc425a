#pragma once

// Questions the frame asks about a view's cull results: how a world instance
// is drawn in a pass, whether it is in motion, and which items outside the
// view lie near a point.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_world/world.hpp"
#include "kvq_world/world/cull.hpp"

namespace kvq_game::world::instance_queries {

using kvq_renderer::scene::DrawItem;

// 0 draw, 1 draw as in motion, 2 do not draw.
using PassClass = std::uint8_t;
inline constexpr PassClass kDraw = 0;
inline constexpr PassClass kDrawMoving = 1;
inline constexpr PassClass kHidden = 2;

// The callers' passes; any other number behaves like kSightPass.
using PassKind = std::uint32_t;
inline constexpr PassKind kWindowPass = 2;
inline constexpr PassKind kMotionPass = 3;
inline constexpr PassKind kSightPass = 4;

struct PassAnswer {
  PassClass pass_class = kHidden;
  float distance = 0;  // meaningful when a visible result was found
  friend bool operator==(const PassAnswer&, const PassAnswer&) = default;
};

PassAnswer world_instance_pass_class(const TrackWorld& world, std::span<const cull::CullResult> results,
                                     std::uint64_t instance_key, std::uint16_t window, PassKind pass);

bool instance_in_motion(const TrackWorld& world, std::uint64_t instance_key);

// Appends the off-view items within `radius` of the point, at their last
// level of detail.
void props_within_radius(const TrackWorld& world, std::span<const cull::CullResult> results,
                         std::array<float, 3> point, float radius, std::vector<DrawItem>& out);

// Appends a copy, marked off-view, of every item with flag bit 2.
void append_offview_items(std::vector<DrawItem>& out, std::span<const DrawItem> items);

}  // namespace kvq_game::world::instance_queries
