#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Synthetic KTX2 containers of BC7 levels, and BC7 blocks packed field by
// field.
namespace kvq_testkit::ktx2 {

// One BC7 block before packing. Endpoint values are the stored (quantised)
// ones, channel 3 alpha; endpoint e of subset s is endpoints[2s + e]. A mode
// with a shared p-bit per subset takes it from pbits[2s]. An index of a pixel
// listed in `anchors` loses its top bit (it must be 0).
struct Bc7BlockLayout {
  unsigned mode = 6;
  unsigned partition = 0;
  unsigned rotation = 0;
  unsigned selection = 0;
  std::array<std::array<unsigned, 4>, 6> endpoints{};
  std::array<unsigned, 6> pbits{};
  std::array<unsigned, 16> indices{};
  std::array<unsigned, 16> indices2{};
  std::vector<unsigned> anchors{0};
};
std::array<std::uint8_t, 16> bc7_block(const Bc7BlockLayout& layout);

struct Ktx2Level {
  std::vector<std::uint8_t> data;
  std::optional<std::uint64_t> offset;  // default: where the data were put
  std::optional<std::uint64_t> length;  // default: data.size()
};

// Header (80 bytes), the level index (24 bytes per level), then each level's
// data in order, each aligned to 16 bytes.
struct Ktx2Layout {
  std::uint32_t vk_format = 145;
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  std::uint32_t depth = 0;
  std::uint32_t layers = 0;
  std::uint32_t faces = 1;
  std::optional<std::uint32_t> level_count;  // default: levels.size()
  std::uint32_t supercompression = 0;
  std::vector<Ktx2Level> levels;
};
std::vector<std::uint8_t> write_ktx2(const Ktx2Layout& layout);

// Sides of level i: halved from the top level, never below 1.
std::array<std::uint32_t, 2> level_size(std::uint32_t width, std::uint32_t height, unsigned level);
// A level of `width` × `height` pixels: ceil(w / 4) × ceil(h / 4) copies of `block`.
std::vector<std::uint8_t> bc7_level(std::uint32_t width, std::uint32_t height,
                                    const std::array<std::uint8_t, 16>& block);

}  // namespace kvq_testkit::ktx2
