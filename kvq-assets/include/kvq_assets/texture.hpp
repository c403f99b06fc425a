#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_assets/error.hpp"

// Decoded textures of FSH files, one per directory entry; files of many
// entries are decoded on worker threads.
namespace kvq_assets::texture {

struct DecodedTexture {
  std::string name;  // the entry's name as stored
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // RGBA bytes of each decoded level, the largest first.
  std::vector<std::vector<std::uint8_t>> levels;
  bool has_alpha = false;  // some pixel of the first level has alpha other than 255
  std::uint8_t kind = 0;   // the image header's record code (0x78, 0x7D, ...)
  std::int32_t center_x = 0;            // header bytes 8-9, signed
  std::int32_t center_y = 0;            // header bytes 10-11, signed
  std::uint64_t center_x_word = 0;      // header bytes 8-9, unsigned
  std::uint32_t offset_x = 0;           // header bytes 12-13, low 12 bits
  std::uint32_t offset_y = 0;           // header bytes 14-15, low 12 bits
  std::optional<std::string> text;      // the entry's text attachment
  friend bool operator==(const DecodedTexture&, const DecodedTexture&) = default;
};

// Below this many entries a file is decoded on the calling thread.
inline constexpr std::size_t kParallelEntries = 32;
inline constexpr std::size_t kMaxWorkers = 8;

// Every entry with its first level, in directory order. `processors` stands
// in for the machine's logical processor count (tests, benchmarks).
Result<std::vector<DecodedTexture>> decode_fsh_textures(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data);
Result<std::vector<DecodedTexture>> decode_fsh_textures(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data,
                                                        std::size_t processors);

// The same with each entry's stored mip levels.
Result<std::vector<DecodedTexture>> decode_fsh_mip_textures(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> data);
Result<std::vector<DecodedTexture>> decode_fsh_mip_textures(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> data,
                                                            std::size_t processors);

// The levels reduced to the precision of the title's 16-bit formats for the
// texture's kind (5-6-5 for 0x78, 4 bits per channel for 0x7D); other kinds
// are copied unchanged.
std::vector<std::vector<std::uint8_t>> quantize_texture_levels(const DecodedTexture& texture);

// How entries are split over workers: `chunk` entries each, the last chunk
// possibly shorter, `chunks` of them (at most kMaxWorkers).
struct ChunkPlan {
  std::size_t chunk = 0;
  std::size_t chunks = 0;
  friend bool operator==(const ChunkPlan&, const ChunkPlan&) = default;
};
// None when the entries are decoded on the calling thread.
std::optional<ChunkPlan> chunk_plan(std::size_t entries, std::size_t processors);

using EntryDecoder = std::function<Result<DecodedTexture>(std::size_t entry)>;

// Entries 0 to entries - 1, serially or on workers as chunk_plan says, each
// chunk stopping at its first failure. The first failure in chunk order is
// the result; a worker ended by a panic gives Worker with `path`. Returns
// only once every worker has ended.
Result<std::vector<DecodedTexture>> decode_entries(const std::filesystem::path& path,
                                                   std::size_t entries, std::size_t processors,
                                                   const EntryDecoder& decode_entry);

}  // namespace kvq_assets::texture
