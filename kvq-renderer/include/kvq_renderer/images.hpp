#pragma once

#include <cstdint>
#include <vector>

#include "kvq_renderer/scene.hpp"

// Images handed to the renderer by the front end and the HUD: RGBA8 levels
// behind a small upload interface, so that screens load without a GPU.
namespace kvq_renderer::images {

// RGBA8 levels, the largest first; `width` and `height` are the first level's.
struct Image {
  std::vector<std::vector<std::uint8_t>> levels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One level of the given size holding `pixels` (4 bytes a pixel).
Image single_level_image(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

class ImageUpload {
 public:
  virtual ~ImageUpload() = default;
  // Uploads the image and answers its handle, valid for the run.
  virtual scene::TextureId upload_image(const Image& image) = 0;
  // Uploads an image its owner will rewrite (a movie's frames): never a
  // texture another upload shares.
  virtual scene::TextureId upload_own_image(const Image& image) { return upload_image(image); }
  // Replaces the levels of an uploaded image (same size).
  virtual void update_image_levels(scene::TextureId handle, const Image& image) = 0;
};

// The front without a GPU: answers the next free handle from 1 and uploads
// nothing; it keeps each upload's size, so tests can see what went up.
class HeadlessImageUpload final : public ImageUpload {
 public:
  struct Upload {
    scene::TextureId handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t levels = 0;
  };

  scene::TextureId upload_image(const Image& image) override;
  void update_image_levels(scene::TextureId handle, const Image& image) override;

  const std::vector<Upload>& uploads() const { return uploads_; }
  std::size_t updates() const { return updates_; }

 private:
  scene::TextureId next_ = 1;
  std::vector<Upload> uploads_;
  std::size_t updates_ = 0;
};

}  // namespace kvq_renderer::images
