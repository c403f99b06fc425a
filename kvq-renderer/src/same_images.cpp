#include "kvq_renderer/same_images.hpp"

#include "kvq_renderer/front.hpp"

namespace kvq_renderer::front {
namespace {

// FNV-1a over 64 bits from two offsets; each level's length goes in first,
// so bytes moved between levels give another key.
struct TwoHashes {
  std::uint64_t a = 0xcbf29ce484222325ull;
  std::uint64_t b = 0x84222325cbf29ce4ull;
  void add(std::uint8_t byte) {
    a = (a ^ byte) * 0x100000001b3ull;
    b = (b ^ static_cast<std::uint8_t>(byte ^ 0x5Au)) * 0x100000001b3ull;
  }
  void add_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) add(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

}  // namespace

ImageKey image_key(const ImageLevels& image) {
  ImageKey key;
  key.width = image.width;
  key.height = image.height;
  key.levels = image.levels.size();
  TwoHashes h;
  for (const auto& level : image.levels) {
    h.add_u64(level.size());
    for (const std::uint8_t byte : level) h.add(byte);
    key.bytes += level.size();
  }
  key.hash_a = h.a;
  key.hash_b = h.b;
  return key;
}

TextureId upload_same_image(RendererFront& front, const ImageLevels& image) {
  if (front.headless) return upload_image(front, image);
  const ImageKey key = image_key(image);
  auto& book = front.same_images;
  if (const auto it = book.by_key.find(key); it != book.by_key.end()) return it->second;
  const TextureId id = upload_image(front, image);
  // An id taken again after a free may still be booked under old bytes.
  forget_same_image(book, id);
  book.by_key.emplace(key, id);
  book.by_texture.emplace(id, key);
  return id;
}

void forget_same_image(SameImages& book, TextureId texture) {
  const auto it = book.by_texture.find(texture);
  if (it == book.by_texture.end()) return;
  book.by_key.erase(it->second);
  book.by_texture.erase(it);
}

}  // namespace kvq_renderer::front
