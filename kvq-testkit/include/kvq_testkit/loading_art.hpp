#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Loading-screen art: FSH files of small flat tiles with placement offsets.
namespace kvq_testkit::loading_art {

struct TilePlan {
  std::uint16_t width = 4;
  std::uint16_t height = 4;
  std::int16_t x = 0;  // the entry's placement offsets (header bytes 8-11)
  std::int16_t y = 0;
  std::uint8_t shade = 0x80;
};

std::vector<std::uint8_t> art_fsh(std::span<const TilePlan> tiles);
// `count` tiles of 4 x 4 at offset 0, shades counting up.
std::vector<std::uint8_t> plain_tiles_fsh(std::size_t count);

}  // namespace kvq_testkit::loading_art
