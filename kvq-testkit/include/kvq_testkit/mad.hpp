#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_formats/mad.hpp"

// Writers of synthetic MAD data: an invented code book and the decoder tables
// built from it, madtables.bin, a small PE image holding the tables at the
// addresses the decoder reads, a frame bit writer and movie chunks.
namespace kvq_testkit {

// One coefficient code: `length` bits of `bits`, most significant first.
struct MadCode {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
  std::uint32_t run = 0;
  std::int32_t level = 0;
};

// Invented prefix-free codes: short first-level ones, one long code behind
// each of the three second-level groups. "10" ends a block, "000001" escapes.
std::vector<MadCode> invented_mad_codebook();

// Tables whose codes come from the book, placed as a decoder looks them up;
// quant starts with the required first row, the other values are invented so
// that a DC value v stores the sample v and an escape level 16·k at coding
// position 1 (coefficient 32) adds k.
kvq_formats::mad::MadTables invented_mad_tables();

std::vector<std::uint8_t> madtables_bin(const kvq_formats::mad::MadTables& tables);

struct MadExeOptions {
  // Leave out the section holding the scan table (unmapped address).
  bool drop_scan_section = false;
};
// A PE image with two sections: one holding the code lists and the quantiser
// matrix, one the scale factors and the scan offsets. The code lists are
// written from the book.
std::vector<std::uint8_t> mad_exe_image(const kvq_formats::mad::MadTables& tables,
                                        std::span<const MadCode> book,
                                        const MadExeOptions& options = {});

// Frame bits, packed into 16-bit little-endian words most significant first.
class MadBitWriter {
 public:
  explicit MadBitWriter(std::vector<MadCode> book = invented_mad_codebook()) : book_(std::move(book)) {}
  MadBitWriter& bits(std::uint32_t value, std::uint32_t n);
  MadBitWriter& dc(std::int8_t v) { return bits(static_cast<std::uint8_t>(v), 8); }
  // The book's code for (run, level), or an escape when it has none.
  MadBitWriter& coef(std::uint32_t run, std::int32_t level);
  MadBitWriter& escape(std::uint32_t run, std::int32_t level);
  MadBitWriter& end_of_block() { return bits(0b10, 2); }
  // Inter-frame macroblock modes.
  MadBitWriter& mode_coded() { return bits(0b00, 2); }
  MadBitWriter& mode_all_copied() { return bits(1, 1); }
  MadBitWriter& mode_copy_mask(std::uint32_t mask) { return bits(0x40 | (mask & 0x3F), 8); }
  // A small signed value (-16 to 16): motion components and corrections.
  MadBitWriter& small(std::int32_t v);
  std::vector<std::uint8_t> finish(std::size_t zero_words = 4) const;

 private:
  std::vector<MadCode> book_;
  std::vector<bool> bits_;
};

std::vector<std::uint8_t> mad_chunk(std::string_view tag, std::span<const std::uint8_t> body);
// A video frame chunk: the 24-byte header and the coded picture.
std::vector<std::uint8_t> mad_frame_chunk(char kind, std::int16_t width, std::int16_t height,
                                          std::int8_t quant_scale, std::uint32_t duration,
                                          std::span<const std::uint8_t> picture);

// A key frame chunk ('k') whose every block holds only the DC value `dc`: six
// blocks a 16 x 16 macroblock. The side is rounded up to whole macroblocks.
std::vector<std::uint8_t> mad_flat_key_frame(std::int16_t width, std::int16_t height, std::uint32_t duration,
                                             std::int8_t dc = 0);

// One macroblock's colour: the DC value of its four luma blocks, of Cb and
// of Cr, each -64 to 63 (the decoder stores v + 64; 0, 0, 0 is mid grey).
struct MadBlockColour {
  std::int8_t y = 0, cb = 0, cr = 0;
};
// A key frame whose macroblocks, row by row, each hold one flat colour;
// `colours` short of the macroblock count leaves the rest mid grey.
std::vector<std::uint8_t> mad_colour_key_frame(std::int16_t width, std::int16_t height, std::uint32_t duration,
                                               std::span<const MadBlockColour> colours);

// A 62-byte movie, two sound chunks and the key frame of one macroblock,
// whose frame header claims `width` × `height`: a picture the file cannot
// hold.
std::vector<std::uint8_t> mad_claiming_movie(std::int16_t width, std::int16_t height);

}  // namespace kvq_testkit
