#pragma once

// One car drawn for one view from its request: shadow entries, detail
// steps, the posed model's draws, chrome, light items, and the hand-over
// into the view's sorted draws.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

// `lists.draws` is empty on entry and emptied again on exit.
void draw_car(state::AppState& app, const CarDrawContext& context, CarDrawLists& lists,
              std::vector<SortedDraw>& sorted_draws, const CarDrawRequest& request);

// The chrome probe nearest the car (horizontal distance estimate), accepted
// below 400 and below its radius + 2.5; the first of equals wins.
struct ChromeProbe {
  Vec3 position{};
  float radius = 0.0f;
  std::array<float, 4> colour_a{};
  std::array<float, 4> colour_b{};
};
std::optional<std::size_t> nearest_chrome_probe(std::span<const ChromeProbe> probes,
                                                std::span<const std::uint8_t> active, const Vec3& position);

// The key of a car's sorted draws: d² rounded, saturated to 32 bits.
std::uint32_t sorted_draw_key(float distance_sq);

}  // namespace open_driftmoor::app::car_draw
