#pragma once

// The order the title drew a car's parts in: its per-level article lists
// sorted by their Base keys, every draw and wheel that no list names dropped,
// and each remaining one's position in its level's list. For the track wall,
// the vertical stretch of each horizontal strip so that neighbours meet.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_world/world/car_model/parts.hpp"

namespace kvq_game::world::car_model::part_order {

struct PartOrder {
  std::vector<std::int32_t> draw_order;  // per remaining body draw
  std::vector<float> strip_scales;       // per body draw; empty but for the track wall
  std::uint64_t unlisted = 0;
};

// Sorts the level lists in place, filters the draws and wheels of `parts`
// and sets each wheel's order. Logs nothing (the load logs the count).
PartOrder order_car_parts(parts::CarParts& parts, std::string_view car_name, bool track_object);

std::vector<float> track_wall_strip_scales(std::span<const parts::PartDraw> draws,
                                           std::span<const std::uint8_t> kinds,
                                           std::span<const float> y_extents);

}  // namespace kvq_game::world::car_model::part_order
