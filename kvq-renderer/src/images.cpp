/*
 * Wraps pixels as a one-level image, and provides an uploader that only records handles, sizes and
 * level counts.
 */
#include "kvq_renderer/images.hpp"

#include <utility>

namespace kvq_renderer::images {

Image single_level_image(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.levels.push_back(std::move(pixels));
  image.width = width;
  image.height = height;
  return image;
}

scene::TextureId HeadlessImageUpload::upload_image(const Image& image) {
  // Handles count upwards from next_, and updates below do not change the recorded uploads.
  const scene::TextureId handle = next_++;
  uploads_.push_back({handle, image.width, image.height, image.levels.size()});
  return handle;
}

void HeadlessImageUpload::update_image_levels(scene::TextureId, const Image&) { ++updates_; }

}  // namespace kvq_renderer::images
