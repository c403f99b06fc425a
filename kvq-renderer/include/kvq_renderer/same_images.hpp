#pragma once

// Images the menus upload again on every visit (a screen's fonts, its white
// square, its pictures): one texture serves every upload of the same size and
// bytes, so a long session's menus hold each image once instead of once a
// visit. A texture leaves the book when it is freed or rewritten; a later
// upload of those bytes then makes a new one.

#include <cstdint>
#include <unordered_map>

#include "kvq_renderer/ids.hpp"

namespace kvq_renderer::front {

// What tells two images apart: the size, the level count and two hashes
// of every byte (a collision would show a wrong picture, so 128 bits).
struct ImageKey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t levels = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hash_a = 0;
  std::uint64_t hash_b = 0;
  friend bool operator==(const ImageKey&, const ImageKey&) = default;
};

struct ImageKeyHash {
  std::size_t operator()(const ImageKey& k) const noexcept { return static_cast<std::size_t>(k.hash_a); }
};

struct SameImages {
  std::unordered_map<ImageKey, scene::TextureId, ImageKeyHash> by_key;
  std::unordered_map<scene::TextureId, ImageKey> by_texture;
};

struct RendererFront;
struct ImageLevels;

ImageKey image_key(const ImageLevels& image);

// The texture of an earlier upload of the same image through here, else a
// new upload (booked). A headless front uploads each time (its ids are a
// counter and hold nothing).
scene::TextureId upload_same_image(RendererFront& front, const ImageLevels& image);

// The texture is freed or rewritten: no later upload is given it.
void forget_same_image(SameImages& book, scene::TextureId texture);

}  // namespace kvq_renderer::front
