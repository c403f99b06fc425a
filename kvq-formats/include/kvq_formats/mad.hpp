#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"

// MAD movies: a chunked file of intra/inter-coded video frames with an SCHl
// sound track beside them, the decoder's constant tables (from madtables.bin
// or read as data out of the title's program file) and frame decoding to RGBA.
namespace kvq_formats::mad {

// Far above any of the title's movies; a larger picture in a frame header is
// refused before anything is sized from it.
inline constexpr std::uint32_t kMaxPictureSide = 4096;
// A picture's RGBA bytes (width × height × 4) may be at most this many times
// the movie file's size. A key frame codes each macroblock (1024 RGBA bytes)
// in at least 60 bits, six 8-bit DC values and end codes, so a movie holding
// one key frame stays below 137; the two picture stores, as large together as
// one RGBA picture, then stay within a fixed multiple of the file.
inline constexpr std::uint64_t kMaxPictureBytesPerFileByte = 256;

struct MadChunk {
  std::array<std::uint8_t, 4> tag{};
  std::uint64_t offset = 0;
  std::uint32_t length = 0;  // header included
  friend bool operator==(const MadChunk&, const MadChunk&) = default;
};

// The chunks from offset 0 until fewer than 8 bytes remain, a length below 8
// or a chunk that would end past the data.
std::vector<MadChunk> walk_mad_chunks(std::span<const std::uint8_t> data);
// "MADk", "MADm" or "MADe".
bool is_video_frame(const MadChunk& chunk);
// The bytes a frame decode is handed: the chunk and up to 64 bytes after it.
std::span<const std::uint8_t> frame_bytes(std::span<const std::uint8_t> data, const MadChunk& chunk);
// Every chunk whose tag begins "SC", whole and in file order: the movie's
// SCHl stream.
std::vector<std::uint8_t> collect_movie_audio(std::span<const std::uint8_t> data);

struct MadHeader {
  std::array<std::uint8_t, 4> tag{};
  std::uint32_t chunk_len = 0;
  std::uint32_t frame_duration = 0;  // 16.16 fixed point
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int8_t quant_scale = 0;
  friend bool operator==(const MadHeader&, const MadHeader&) = default;
};

Result<MadHeader> parse_mad_header(std::span<const std::uint8_t> bytes);

struct MadTables {
  std::array<std::uint32_t, 1088> codes{};
  std::array<std::int32_t, 64> quant{};
  std::array<std::int32_t, 64> scales{};
  std::array<std::uint32_t, 64> scan{};
  friend bool operator==(const MadTables&, const MadTables&) = default;
};

struct ExeSection {
  std::uint32_t start = 0;  // virtual address plus image base (wrapping)
  std::uint32_t size = 0;
  std::uint32_t file_offset = 0;
  friend bool operator==(const ExeSection&, const ExeSection&) = default;
};

struct ExeCode {
  std::uint32_t length = 0;
  std::uint32_t value = 0;  // bits 0-9 level, 10-15 run
  std::uint32_t code = 0;   // left-aligned in 16 bits
  friend bool operator==(const ExeCode&, const ExeCode&) = default;
};

// Where the tables lie in the program file's image.
inline constexpr std::uint32_t kExeQuant = 0x5BED70;
inline constexpr std::uint32_t kExeScales = 0x5E283C;
inline constexpr std::uint32_t kExeScan = 0x5E2940;
inline constexpr std::uint32_t kExeCodesA = 0x5BDF90;
inline constexpr std::uint32_t kExeCodesB = 0x5BE570;

// madtables.bin first, else kvq5.exe, each found without regard to case.
Result<MadTables> load_mad_tables(const std::filesystem::path& folder);
Result<MadTables> parse_madtables_bin(std::span<const std::uint8_t> data);
Result<MadTables> read_mad_tables_from_exe(std::span<const std::uint8_t> data);
Result<std::vector<ExeSection>> parse_exe_sections(std::span<const std::uint8_t> data);
Result<std::vector<ExeCode>> read_exe_code_table(std::span<const ExeSection> sections,
                                                 std::span<const std::uint8_t> data,
                                                 std::uint32_t start, std::uint32_t end);
// The combined lookup table from the two code lists; only entries below 1088
// are ever visited, whatever range a record claims.
std::array<std::uint32_t, 1088> build_mad_codes(std::span<const ExeCode> list_a,
                                                std::span<const ExeCode> list_b);

struct MadDecoder {
  MadTables tables;
  // stride × height words each once a frame decode first writes it; empty
  // before, where it reads as zero words.
  std::array<std::vector<std::uint32_t>, 2> frames;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // width ÷ 2
  int current = 0;           // the store the next frame goes to
  std::array<std::int32_t, 384> work{};
};

// `file_size` is the byte count of the whole movie file. Fails only with
// UnexpectedValue ("MAD picture size") for a picture wider or taller than
// kMaxPictureSide, or larger than a file of that size can hold
// (kMaxPictureBytesPerFileByte). Allocates no picture store: each is sized
// when a frame is first decoded into it.
Result<MadDecoder> new_mad_decoder(MadTables tables, const MadHeader& header, std::uint64_t file_size);

// Returns the bit reader's final byte position in the window. A header fault
// (or a picture past kMaxPictureSide) leaves the decoder unchanged.
Result<std::uint64_t> mad_decode_frame(MadDecoder& decoder, std::span<const std::uint8_t> frame);
// The last decoded picture, rows top to bottom, R G B A per pixel.
std::vector<std::uint8_t> mad_frame_to_rgba(const MadDecoder& decoder);
// The same into a caller's buffer (resized to width × height × 4).
void mad_frame_to_rgba(const MadDecoder& decoder, std::vector<std::uint8_t>& out);

struct MadPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Decodes the frame (a fault shows the previous picture again) and converts.
MadPicture mad_next_frame(MadDecoder& decoder, std::span<const std::uint8_t> frame);

// The steps of a frame decode, for tests.
namespace detail {

// Frame bit reader: 16-bit little-endian words taken most significant bit
// first; missing bytes read as 0.
struct BitReader {
  const std::uint8_t* window = nullptr;
  std::uint64_t len = 0;
  std::uint64_t pos = 4;
  std::uint32_t cache = 0;
  std::int64_t count = 32;

  BitReader(const std::uint8_t* w, std::uint64_t n);
  std::uint32_t word(std::uint64_t at) const {
    return at < len && len - at >= 2 ? static_cast<std::uint32_t>(window[at] | (window[at + 1] << 8)) : 0;
  }
  std::uint32_t peek(unsigned k) const { return cache >> (32 - k); }
  void consume(std::uint32_t n);
};

std::array<std::int32_t, 64> mad_dequantiser(const MadTables& tables, std::int8_t quant_scale);
// Returns the coefficient count (1: DC only).
std::uint64_t mad_read_block(BitReader& bits, const MadTables& tables,
                             const std::array<std::int32_t, 64>& deq,
                             std::array<std::int32_t, 64>& coeffs);
void mad_idct_column(const std::int32_t* x, std::int32_t* y, std::size_t y_stride);
void mad_idct_block(const std::array<std::int32_t, 64>& coeffs, std::array<std::int32_t, 64>& out);

}  // namespace detail

}  // namespace kvq_formats::mad
