/*
 * Overwrites a rectangle of a car's texture page, in memory and on the GPU, and separately fills a
 * car's lighting values from two colours, a direction and a level.
 */
#include "kvq_world/world/car_model/room.hpp"

#include <cmath>
#include <vector>

#include "kvq_assets/car.hpp"

namespace kvq_game::world::car_model {

namespace front_ns = kvq_renderer::front;

void upload_car_texture_page(CarModel& model, front_ns::RendererFront& front, std::size_t page,
                             std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::int64_t x0, std::int64_t y0) {
  if (page >= model.pages.size() || page >= model.page_textures.size()) return;
  kvq_assets::car::CarPage& image = model.pages[page].image;
  // The page must hold its full four bytes per pixel, or the writes below would run past its
  // buffer; the 64-bit product keeps large sizes from wrapping.
  if (!image.pixels || image.pixels->size() < std::uint64_t{image.width} * image.height * 4) return;
  auto& dst = *image.pixels;
  const auto pw = static_cast<std::int64_t>(image.width), ph = static_cast<std::int64_t>(image.height);
  for (std::uint32_t i = 0; i < height; ++i) {
    // The rectangle may hang over any edge and is clipped pixel by pixel: with y0 = -2, source
    // rows 0 and 1 are skipped and row 2 lands on page row 0.
    const std::int64_t y = y0 + i;
    if (y < 0 || y >= ph) continue;
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::int64_t x = x0 + j;
      if (x < 0 || x >= pw) continue;
      const std::uint64_t src = (std::uint64_t{i} * width + j) * 4;
      if (src + 4 > pixels.size()) continue;
      const std::uint32_t raw = pixels[src] | (std::uint32_t{pixels[src + 1]} << 8) |
                                (std::uint32_t{pixels[src + 2]} << 16) | (std::uint32_t{pixels[src + 3]} << 24);
      const std::uint32_t v = kvq_assets::car::convert_pixel_to_argb(image.kind, raw);
      const auto at = static_cast<std::size_t>((y * pw + x) * 4);
      for (int b = 0; b < 4; ++b) dst[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
  std::vector<std::uint8_t> scratch;
  // The whole page is sent again as a single level, not just the changed rectangle.
  const auto px = kvq_assets::car::page_pixels_at_title_precision(image, scratch);
  front_ns::ImageLevels levels;
  levels.width = image.width;
  levels.height = image.height;
  levels.levels.emplace_back(px.begin(), px.end());
  front_ns::update_image_levels(front, model.page_textures[page], levels);
}

CarLighting fe_room_car_lighting(const std::array<float, 3>& fill, const std::array<float, 3>& key,
                                 const std::array<float, 3>& direction, float level, bool plain) {
  CarLighting out;
  auto& v = out.values;
  std::array<float, 3> dir{};
  for (std::size_t slot = 0; slot < 3; ++slot) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Values 0 to 8 take the fill colour three times, 12 to 20 the key colour. Colours count
      // from 0 to 255, so 51 at level 2 gives 0.4; the plain case splits the level 0.3 to 0.7
      // instead.
      v[3 * slot + c] = plain ? 0.3f * level : fill[c] * level / 255.0f;
      v[12 + 3 * slot + c] = plain ? 0.7f * level : key[c] * level / 255.0f;
    }
  }
  if (plain) {
    dir = {0.0f, -0.707f, 0.707f};
  } else {
    const float inv = 1.0f / std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
    // A zero direction makes inv infinite; the check then leaves dir at zero, where multiplying
    // would store NaN.
    if (std::isfinite(inv) && inv > 0) dir = {direction[0] * inv, direction[1] * inv, direction[2] * inv};
  }
  for (std::size_t c = 0; c < 3; ++c) {
    v[21 + c] = dir[c];
    v[24 + c] = 1.0f;
  }
  return out;
}

}  // namespace kvq_game::world::car_model
