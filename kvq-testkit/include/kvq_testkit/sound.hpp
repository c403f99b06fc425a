#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Writers of synthetic sound files: PT patch header items, PCM data, QZ-XA
// frames, BNKl banks, SCHl streams and CRDl tables.
namespace kvq_testkit {

// "PT" and the platform word.
void pt_start(ByteBuilder& b, std::uint16_t platform = 0);
// A code, a size byte and the value's low `width` bytes, big-endian.
void pt_value(ByteBuilder& b, std::uint8_t code, std::uint32_t value, std::size_t width = 4);
// A code with raw value bytes; `extended` writes the size as 0xFF and a
// big-endian 32-bit size.
void pt_raw(ByteBuilder& b, std::uint8_t code, std::span<const std::uint8_t> value,
            bool extended = false);
// A code without size or value (0xFC, 0xFD, 0xFE, 0xFF).
void pt_mark(ByteBuilder& b, std::uint8_t code);

// A one-segment header with the common slots, ended by 0xFF.
struct PtPatch {
  std::optional<std::uint32_t> codec_83{};  // 0x83 (codec class)
  std::optional<std::uint32_t> codec_a0{};  // 0xA0 (codec byte)
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 22050;
  std::optional<std::uint32_t> sample_count{};
  std::vector<std::uint32_t> data_offsets;  // 0x88, 0x89
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop{};
};
std::vector<std::uint8_t> pt_patch(const PtPatch& patch);

// A layered header: one segment per layer, separated by 0xFE, ended by 0xFF,
// with each segment's pair table, byte strings and window placed after the
// terminator (the segment's offset values point at them).
struct PtLayer {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> tags;  // codes below 0x26, 2-byte values
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // 0x19 (the count is tag 0x09)
  std::optional<std::vector<std::uint8_t>> bytes_a;  // 0x1D, length as 0x1E
  std::optional<std::vector<std::uint8_t>> bytes_b;  // 0x20, length as 0x21
  std::optional<std::vector<std::uint8_t>> window;   // 0x12, 256 bytes
  bool flag = false;                                 // 0x17
  // The layer's sample slots.
  std::uint32_t codec_83 = 8;  // PCM16
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 22050;
  std::uint32_t sample_count = 0;
  std::vector<std::uint32_t> data_offsets;  // 0x88, 0x89: absolute positions
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop{};
};
std::vector<std::uint8_t> pt_layered_patch(std::span<const PtLayer> layers);

std::vector<std::uint8_t> pcm16_bytes(std::span<const std::int16_t> samples);
std::vector<std::uint8_t> pcm8_bytes(std::span<const std::int8_t> samples);

// One QZ-XA frame: the head byte (filter in the high nibble, shift in the low)
// and 28 signed nibbles (-8 to 7).
std::array<std::uint8_t, 15> qzxa_frame(std::uint8_t head, std::span<const std::int8_t, 28> nibbles);
// `frames` frames of pseudo-random nibbles with varying filters and shifts.
std::vector<std::uint8_t> qzxa_noise(std::size_t frames, std::uint32_t seed);

// BNKl: the 20-byte header, the slot directory, every slot's sample data,
// then the slot headers; the directory size is the file's length.
struct BnkSlot {
  bool empty = false;
  std::vector<std::uint8_t> data;
  // The slot's PT header given where its data landed; it must have the same
  // length whatever the position.
  std::function<std::vector<std::uint8_t>(std::uint32_t data_at)> header;
};
struct BnkOptions {
  std::uint8_t version = 4;
  std::uint8_t byte_plus5 = 0;
  std::uint32_t value_plus16 = 0;
  std::optional<std::uint32_t> directory_size{};
  std::optional<std::uint16_t> slot_count{};
};
struct BnkLayout {
  std::vector<std::size_t> header_positions;
  std::vector<std::size_t> data_positions;
};
std::vector<std::uint8_t> bnk_bank(std::span<const BnkSlot> slots, const BnkOptions& options = {},
                                   BnkLayout* layout = nullptr);

// SCHl blocks: tag, 32-bit size (header included), payload.
std::vector<std::uint8_t> scxl_block(std::string_view tag, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> schl_block(std::span<const std::uint8_t> pt_header);
std::vector<std::uint8_t> sccl_block(std::uint32_t count);
// Each channel's bytes are its seed (two 16-bit values, most recent first)
// and its QZ-XA frames.
std::vector<std::uint8_t> scdl_block(std::uint32_t samples,
                                     std::span<const std::vector<std::uint8_t>> channels);
std::vector<std::uint8_t> scdl_channel(std::int16_t p1, std::int16_t p2,
                                       std::span<const std::uint8_t> frames);
std::vector<std::uint8_t> scel_block();
std::vector<std::uint8_t> concat(std::initializer_list<std::span<const std::uint8_t>> parts);

// CRDl: ids at 32, offset tables at 296 and 328, the fields from 360.
struct CrdlEntryPlan {
  std::uint8_t id = 0;
  std::array<std::uint8_t, 512> a{};
  std::array<std::uint8_t, 512> b{};
};
std::vector<std::uint8_t> crdl_file(std::span<const CrdlEntryPlan> entries, std::uint8_t version = 2);
// A 512-byte field holding `zeros` zero bytes, then the name and a NUL.
std::array<std::uint8_t, 512> crdl_name_field(std::string_view name, std::size_t zeros = 0);

}  // namespace kvq_testkit
