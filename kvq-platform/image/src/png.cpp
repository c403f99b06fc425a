#include "kvq_platform/image/png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace kvq_platform::image {
namespace {

// libpng reports errors by longjmp. Only read_rgba calls setjmp; every object
// with a destructor lives in its caller, and the callbacks libpng runs hold
// none, so a jump never skips a destructor.

struct Source {
  std::span<const std::uint8_t> file;
  std::size_t pos = 0;
};

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->file.size() - source->pos) png_error(png, "truncated");
  std::memcpy(out, source->file.data() + source->pos, count);
  source->pos += count;
}

// Silent: nothing here logs.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

// The whole picture into `pixels` (`width` × 4 bytes a row, as the header
// gave), row by row so that no array of row pointers is needed: any colour
// type and depth converted to 8-bit RGBA, every pass of an interlaced file,
// then the chunks after the pixels. 16-bit samples are rescaled
// (v × 255 / 65535, rounded), never treated as linear light; no gamma is
// applied.
bool read_rgba(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
               png_bytep pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height ||
      png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
      png_get_rowbytes(png, info) != stride) {
    return false;
  }
  // Each pass lays its pixels over the rows the earlier passes filled.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + y * stride, nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Deflate gives at most 258 bytes for a 2-bit match code, so a compressed
// stream never inflates to more than 1032 times its size.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// The inflated size of the header's picture: a filter byte and the packed
// pixels of every row, of every non-empty Adam7 pass when interlaced. None
// when it does not fit 64 bits. A colour type or depth the format does not
// allow counts as 1 bit a pixel; libpng refuses such a file later.
std::optional<std::uint64_t> inflated_bytes(std::span<const std::uint8_t> file, std::uint64_t width,
                                            std::uint64_t height) {
  const std::uint8_t* ihdr = file.data() + 16;  // the header chunk's data
  const unsigned depth = ihdr[8];
  const unsigned colour = ihdr[9];
  const bool interlaced = ihdr[12] == 1;
  const bool wide = depth == 8 || depth == 16;
  const bool packed = depth == 1 || depth == 2 || depth == 4 || depth == 8;
  unsigned channels = 0;
  if (colour == 0 && (packed || depth == 16)) channels = 1;
  if (colour == 3 && packed) channels = 1;
  if (colour == 2 && wide) channels = 3;
  if (colour == 4 && wide) channels = 2;
  if (colour == 6 && wide) channels = 4;
  const std::uint64_t bits = channels == 0 ? 1 : std::uint64_t{channels} * depth;

  struct Pass {
    std::uint64_t x0, y0, dx, dy;
  };
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const std::span<const Pass> passes = interlaced ? std::span<const Pass>(kAdam7) : kWhole;
  std::uint64_t total = 0;
  for (const Pass& p : passes) {
    if (p.x0 >= width || p.y0 >= height) continue;
    const std::uint64_t columns = (width - p.x0 + p.dx - 1) / p.dx;
    const std::uint64_t rows = (height - p.y0 + p.dy - 1) / p.dy;
    // Below 2^31 columns of at most 64 bits: the row fits easily.
    const std::uint64_t row = 1 + (columns * bits + 7) / 8;
    std::uint64_t pass_bytes = 0;
    if (__builtin_mul_overflow(rows, row, &pass_bytes) ||
        __builtin_add_overflow(total, pass_bytes, &total)) {
      return std::nullopt;
    }
  }
  return total;
}

// The bytes of every IDAT chunk, as far as the file holds them: the whole
// compressed stream the pixels can come from.
std::uint64_t compressed_bytes(std::span<const std::uint8_t> file) {
  std::uint64_t total = 0;
  std::size_t pos = 8;
  while (file.size() - pos >= 8) {
    const std::uint64_t length = be32(file.data() + pos);
    const std::uint8_t* type = file.data() + pos + 4;
    const std::uint64_t held = std::min<std::uint64_t>(length, file.size() - pos - 8);
    if (std::memcmp(type, "IDAT", 4) == 0) total += held;
    if (held < length || std::memcmp(type, "IEND", 4) == 0) break;
    pos += 8 + static_cast<std::size_t>(length);
    if (file.size() - pos < 4) break;
    pos += 4;  // the checksum
  }
  return total;
}


void append_bytes(png_structp png, png_bytep data, std::size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
void flush_nothing(png_structp) {}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriter() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
};

// The one setjmp of the writer; the row pointers and the output live in the
// caller, so the jump skips no destructor.
bool write_rgba(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                png_bytepp rows, std::vector<std::uint8_t>& out, int colour_type) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  // Stills are written inside a race: a fast deflate level keeps a capture within its frame budget.
  png_set_compression_level(png, 2);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<PngHeader> read_png_header(std::span<const std::uint8_t> file) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 + 8 + 13) return std::nullopt;
  if (std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  const std::uint8_t* chunk = file.data() + 8;
  if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = be32(chunk + 8);
  const std::uint32_t height = be32(chunk + 12);
  // The format allows at most 2^31 - 1 and never 0.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    return std::nullopt;
  }
  return PngHeader{width, height};
}

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> file,
                                         std::uint64_t max_bytes) {
  // The size from the header alone, before libpng allocates anything.
  const auto header = read_png_header(file);
  if (!header) return std::nullopt;
  const std::uint64_t width = header->width;
  const std::uint64_t height = header->height;
  // Both below 2^31, so the product of the three cannot wrap 64 bits.
  const std::uint64_t bytes = width * height * 4;
  if (bytes > max_bytes) return std::nullopt;
  // A header may claim far more rows than the file's compressed stream can
  // fill; such a file is refused before its picture sizes anything.
  const auto inflated = inflated_bytes(file, width, height);
  if (!inflated || *inflated > compressed_bytes(file) * kDeflateMaxRatio) return std::nullopt;

  RgbaImage out;
  out.width = header->width;
  out.height = header->height;
  out.pixels.resize(static_cast<std::size_t>(bytes));

  PngReader reader;
  if (!reader.info) return std::nullopt;
  Source source{file};
  png_set_read_fn(reader.png, &source, read_bytes);
  png_set_user_limits(reader.png, header->width, header->height);
  if (!read_rgba(reader.png, reader.info, header->width, header->height, out.pixels.data())) {
    return std::nullopt;
  }
  return out;
}

namespace {

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t channels, int colour_type) {
  // libpng's own limit on a side is 2^31 - 1; the product is checked in 64 bits.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  const std::uint64_t row_bytes = std::uint64_t{width} * channels;
  if (row_bytes * height != pixels.size()) return std::nullopt;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(pixels.data() + y * row_bytes);  // libpng only reads them
  PngWriter writer;
  if (!writer.png || !writer.info) return std::nullopt;
  std::vector<std::uint8_t> out;
  if (!write_rgba(writer.png, writer.info, width, height, rows.data(), out, colour_type)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                         std::uint32_t width, std::uint32_t height) {
  return encode_png(pixels, width, height, 4, PNG_COLOR_TYPE_RGB_ALPHA);
}

std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height) {
  return encode_png(pixels, width, height, 3, PNG_COLOR_TYPE_RGB);
}

}  // namespace kvq_platform::image
