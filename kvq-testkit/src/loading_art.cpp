/*
 * Builds an FSH archive of single-colour tiles, one entry with one image block per tile, with the
 * tile's position kept in the block's first two misc fields.
 */
#include "kvq_testkit/loading_art.hpp"

#include <string>

#include "kvq_testkit/fsh.hpp"

namespace kvq_testkit::loading_art {

std::vector<std::uint8_t> art_fsh(std::span<const TilePlan> tiles) {
  fsh::ShpiFilePlan plan;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const auto& t = tiles[i];
    std::vector<std::uint8_t> rgba(std::size_t{t.width} * t.height * 4, t.shade);
    auto block = fsh::image_block_rgba(fsh::PixelFormat::Argb32, t.width, t.height, rgba);
    block.misc[0] = static_cast<std::uint16_t>(t.x);
    block.misc[1] = static_cast<std::uint16_t>(t.y);
    fsh::ShpiEntryPlan entry;
    // The remainder keeps names to four characters at most; from tile 1000 on they repeat,
    // starting again at "t0".
    entry.name = "t" + std::to_string(i % 1000);
    entry.blocks.push_back(std::move(block));
    plan.entries.push_back(std::move(entry));
  }
  return fsh::write_shpi(plan).bytes;
}

std::vector<std::uint8_t> plain_tiles_fsh(std::size_t count) {
  std::vector<TilePlan> tiles(count);
  // Neighbouring tiles differ by 5. The value wraps at 256, so tile 47 has shade 251 and tile 48
  // has 0.
  for (std::size_t i = 0; i < count; ++i) tiles[i].shade = static_cast<std::uint8_t>(16 + i * 5);
  return art_fsh(tiles);
}

}  // namespace kvq_testkit::loading_art
