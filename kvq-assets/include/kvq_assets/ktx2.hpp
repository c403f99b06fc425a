#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The narrow subset of KTX 2.0 containers that HD packs use: one 2D image of
// BC7 (unsigned normalised) levels, no supercompression. Anything else is
// refused, which is not an error: the caller keeps the title's texture.
namespace kvq_assets::ktx2 {

inline constexpr std::uint32_t kVkFormatBc7Unorm = 145;
inline constexpr std::uint32_t kMaxLevels = 16;

struct Ktx2Texture {
  std::vector<std::vector<std::uint8_t>> levels;  // BC7 blocks as stored, level 0 first
  std::uint32_t width = 0;                         // of level 0
  std::uint32_t height = 0;
  friend bool operator==(const Ktx2Texture&, const Ktx2Texture&) = default;
};

// The texture with its level data copied out, or none when the file breaks
// any rule of the subset.
std::optional<Ktx2Texture> read_ktx2(std::span<const std::uint8_t> file);

// width × height RGBA pixels, rows from the top, from ceil(width / 4) ×
// ceil(height / 4) blocks in row order; blocks missing from `data` leave
// their pixels zero.
std::vector<std::uint8_t> decode_bc7_level(std::span<const std::uint8_t> data,
                                           std::uint32_t width, std::uint32_t height);

// Every level decoded, level 0 first.
std::vector<std::vector<std::uint8_t>> decode_ktx2_levels(const Ktx2Texture& texture);

}  // namespace kvq_assets::ktx2
