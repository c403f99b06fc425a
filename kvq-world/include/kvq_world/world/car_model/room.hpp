#pragma once

// The front end's room car: repainting a rectangle of one of its pages, and
// the light set it is drawn under.

#include <cstdint>
#include <span>

#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

// Writes a width x height rectangle of little-endian 4-byte pixels (rows
// top first) at (x0, y0) of page `page`, clipped to the page and to the
// bytes given, then queues the whole page again.
void upload_car_texture_page(CarModel& model, kvq_renderer::front::RendererFront& front, std::size_t page,
                             std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::int64_t x0, std::int64_t y0);

CarLighting fe_room_car_lighting(const std::array<float, 3>& fill, const std::array<float, 3>& key,
                                 const std::array<float, 3>& direction, float level, bool plain);

}  // namespace kvq_game::world::car_model
