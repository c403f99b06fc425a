#pragma once

// Mip chains of RGBA8 images and the minimum-alpha scans that tell whether a
// texture can ever be cut by an alpha test. No GPU code: the uploads, the
// texture-level staging and the HD twins all use it.

#include <cstdint>
#include <span>
#include <vector>

namespace kvq_gfxdata::mip {

inline constexpr std::size_t kBc7BlockBytes = 16;

// Levels 1 to n (level 0 not included) down to 1 x 1, each from the one
// before: 2 x 2 boxes averaged with alpha weights (an odd last row or column
// is not sampled). With keep_coverage the share of pixels whose alpha is
// above alpha_ref is kept at level 0's by scaling each level's alphas up.
// A src shorter than w x h x 4 bytes is read as if padded with zeros.
std::vector<std::vector<std::uint8_t>> build_mip_chain(std::span<const std::uint8_t> src, std::uint32_t w,
                                                       std::uint32_t h, bool keep_coverage,
                                                       std::uint8_t alpha_ref);

// The smallest alpha byte over the whole pixels of every level; 255 when no
// level holds a pixel.
std::uint8_t rgba_levels_min_alpha(std::span<const std::vector<std::uint8_t>> levels);

// A lower bound of the alphas one BC7 block decodes to, from its endpoints.
std::uint8_t bc7_block_min_alpha(std::span<const std::uint8_t, kBc7BlockBytes> block);

// Leading levels shorter than a block skipped, the minimum over every whole
// block of the rest; 255 without a whole block.
std::uint8_t bc7_levels_min_alpha(std::span<const std::vector<std::uint8_t>> levels);

}  // namespace kvq_gfxdata::mip
