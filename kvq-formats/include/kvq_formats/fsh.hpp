#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/refpack.hpp"

// SHPI (.fsh) image files: a directory of named entries, each a chain of
// blocks whose first block holds the pixels and whose others hold a palette,
// a text or other attachments.
namespace kvq_formats::fsh {

enum class ShpiPixelFormat : std::uint8_t {
  Indexed8 = 0,
  Argb32 = 1,
  Rgb565 = 2,
  Argb1555 = 3,
  Argb4444 = 4,
  Rgb24 = 5,
};

// One 16-byte block header of an entry's chain.
struct ShpiBlock {
  std::uint64_t position = 0;  // file offset of the header
  std::uint8_t kind = 0;
  std::uint32_t next = 0;      // distance to the next block; 0 ends the chain
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::array<std::uint16_t, 4> misc{};

  friend bool operator==(const ShpiBlock&, const ShpiBlock&) = default;
};

struct ShpiEntry {
  std::string name;  // exactly the 4 stored bytes, NULs kept
  std::vector<ShpiBlock> blocks;
  std::uint32_t offset = 0;

  friend bool operator==(const ShpiEntry&, const ShpiEntry&) = default;
};

// The directory of a file. It holds none of the file's bytes: every decoding
// call takes the same bytes again.
struct ShpiFile {
  std::vector<ShpiEntry> entries;
  std::vector<std::uint32_t> sorted_offsets;  // ascending, duplicates kept
  std::uint32_t size = 0;                      // as stored, never checked
  std::uint32_t directory_id = 0;

  friend bool operator==(const ShpiFile&, const ShpiFile&) = default;
};

// One decoded level: R, G, B, A bytes per pixel in stored order.
struct ShpiImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ShpiPixelFormat pixel_format = ShpiPixelFormat::Indexed8;

  friend bool operator==(const ShpiImage&, const ShpiImage&) = default;
};

// The pixel data of one entry, loaded by the first level decoded and shared by
// the later ones. Create it empty and use it for one entry of one file only;
// the in-file state borrows the file's bytes, so it must not outlive them.
struct ShpiPixelCache {
  struct Empty {};
  // The file's bytes from the image block's position + 16 to the end.
  struct InFile {
    std::span<const std::uint8_t> bytes;
  };
  // The decompressed pixel data.
  struct Unpacked {
    refpack::RefPackBytes bytes;
  };
  std::variant<Empty, InFile, Unpacked> state;
};

Result<ShpiFile> parse_shpi_directory(std::span<const std::uint8_t> data);

// One level (0 is the full-size image) of one entry as 32-bit pixels.
Result<ShpiImage> decode_shpi_entry(const ShpiFile& file, std::span<const std::uint8_t> data,
                                    std::uint64_t index, std::uint32_t level,
                                    ShpiPixelCache& cache);

// Levels 0 to count - 1 of one entry, or the first error.
Result<std::vector<ShpiImage>> decode_shpi_levels(const ShpiFile& file,
                                                  std::span<const std::uint8_t> data,
                                                  std::uint64_t index, std::uint32_t count);

// Level 0 of one entry.
Result<ShpiImage> decode_shpi_entry_plain(const ShpiFile& file,
                                          std::span<const std::uint8_t> data,
                                          std::uint64_t index);

// The entry's text attachment, trimmed of white space; none when there is no
// text block, it runs past the file or it holds only white space.
std::optional<std::string> shpi_entry_text(const ShpiFile& file,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t index);

}  // namespace kvq_formats::fsh
