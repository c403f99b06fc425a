#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Synthetic SHPI (.fsh) image files: a header, a directory and each entry's
// chain of blocks, written from the layout alone.
namespace kvq_testkit::fsh {

enum class PixelFormat : std::uint8_t { Indexed8, Argb32, Rgb565, Argb1555, Argb4444, Rgb24 };

// The block kind of each palette layout.
enum class PaletteKind : std::uint8_t {
  Rgb24 = 0x24,
  Argb32 = 0x2A,
  Rgb565 = 0x29,
  Argb1555 = 0x2D,
};

inline constexpr std::uint8_t kTextKind = 0x6F;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The uncompressed image kind byte of a format (0x7B, 0x7D, ...).
std::uint8_t image_kind(PixelFormat format);
std::size_t bytes_per_pixel(PixelFormat format);

// Sides of each stored level: halved, never below 1.
std::vector<std::array<std::uint32_t, 2>> level_sizes(std::uint16_t width, std::uint16_t height,
                                                      unsigned levels);

// Stored bytes of RGBA pixels (4 bytes each) in a direct-colour format. The
// narrow formats keep the top bits of each channel; the 1-bit alpha is set
// for alpha >= 128. Indexed8 has no RGBA form (panics).
std::vector<std::uint8_t> encode_pixels(PixelFormat format, std::span<const std::uint8_t> rgba);

// A palette's stored colours (alpha is dropped by the 3-byte and 565 kinds).
std::vector<std::uint8_t> encode_palette(PaletteKind kind, std::span<const Rgba> colours);

// Turns raw bytes into a RefPack stream.
using Compressor = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

// A RefPack stream of literals only: the 5-byte header, literal commands of
// up to 112 bytes and a terminator with the last 0-3 bytes.
std::vector<std::uint8_t> refpack_store(std::span<const std::uint8_t> data);

struct ShpiBlockPlan {
  std::uint8_t kind = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::array<std::uint16_t, 4> misc{};
  // The bytes after the header: after 16 bytes, or after 8 for a text block.
  std::vector<std::uint8_t> body;
  bool text = false;
  // The stored link in place of the computed one (only the low 24 bits fit).
  std::optional<std::uint32_t> next;
  // Zero bytes after the body.
  std::size_t pad = 0;
};

// An image block of stored pixel bytes (all levels, packed), the level count
// written into the top 4 bits of the fourth misc value.
ShpiBlockPlan image_block(PixelFormat format, std::uint16_t width, std::uint16_t height,
                          std::vector<std::uint8_t> stored, unsigned levels = 1);
// The same from RGBA pixels of all levels, converted to the stored format.
ShpiBlockPlan image_block_rgba(PixelFormat format, std::uint16_t width, std::uint16_t height,
                               std::span<const std::uint8_t> rgba, unsigned levels = 1);
// Marks the block compressed (kind bit 7) and replaces its body with the
// compressor's output. Not for 24-bit pixels: their packed kind byte would be
// 0xFF, which stands for unpacked 24-bit.
ShpiBlockPlan compressed(ShpiBlockPlan block, const Compressor& compressor = refpack_store);
// The colour count goes into the width, the height is 1.
ShpiBlockPlan palette_block(PaletteKind kind, std::span<const Rgba> colours);
// Text bytes at header byte 8, their count in the width; padded so the block
// is at least 16 bytes long.
ShpiBlockPlan text_block(std::string_view bytes);

struct ShpiEntryPlan {
  std::string name;  // cut or padded with NULs to 4 bytes
  std::vector<ShpiBlockPlan> blocks;
  // The directory's offset in place of the first block's real position.
  std::optional<std::uint32_t> offset;
};

struct ShpiFilePlan {
  std::vector<ShpiEntryPlan> entries;
  std::uint32_t directory_id = 0;
  std::optional<std::uint32_t> size;   // default: the file's length
  std::optional<std::uint32_t> count;  // default: the number of entries
};

struct ShpiWritten {
  std::vector<std::uint8_t> bytes;
  // Position of each block, per entry, in chain order.
  std::vector<std::vector<std::uint64_t>> positions;
};

// Header, directory, then each entry's blocks one after another.
ShpiWritten write_shpi(const ShpiFilePlan& plan);

}  // namespace kvq_testkit::fsh
