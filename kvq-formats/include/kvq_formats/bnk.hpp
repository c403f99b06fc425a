#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/bytes.hpp"

// PT patch headers, the sample codecs they select (PCM16, PCM8, QZ-XA) and
// BNKl sound banks. The SCHl stream reader shares the header reader and the
// QZ-XA decoder.
namespace kvq_formats::bnk {

// Headers, segments and sub-patches can all point at the same bytes: a header
// of many segments decodes the same samples once per segment, and every slot
// of a bank may name one header. One call therefore copies (header reads) or
// decodes (samples) at most this many times the data's length.
inline constexpr std::uint64_t kPtShareFactor = 32;
// An allowance on top, so that a tiny header (a few bytes, one segment) fits.
inline constexpr std::uint64_t kPtShareFloor = 4096;
// What a segment costs against that limit beyond the bytes it copies: the
// records it adds to a header and to each of its sub-headers.
inline constexpr std::uint64_t kPtSegmentCost = 256;

// A running total of what one call takes out of data that can be shared,
// failing with SizeMismatch (`what`, declared: the total so far, actual: the
// limit) once it passes kPtShareFactor times the data's length plus
// kPtShareFloor.
class ShareLimit {
 public:
  ShareLimit(std::uint64_t data_len, std::string_view what)
      : limit_(data_len > (UINT64_MAX - kPtShareFloor) / kPtShareFactor
                   ? UINT64_MAX
                   : data_len * kPtShareFactor + kPtShareFloor),
        what_(what) {}
  Result<void> take(std::uint64_t n);
  std::uint64_t used() const noexcept { return used_; }
  std::uint64_t limit() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::string_view what_;
};

struct PtCode {
  std::uint8_t code = 0;
  std::uint32_t value = 0;  // raw big-endian value
  friend bool operator==(const PtCode&, const PtCode&) = default;
};

struct PtExtraCode {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const PtExtraCode&, const PtExtraCode&) = default;
};

struct PtTag {
  std::uint8_t code = 0;
  std::int32_t value = 0;  // sign-extended from the value's width
  friend bool operator==(const PtTag&, const PtTag&) = default;
};

struct PtSegment {
  std::uint8_t count = 1;  // 1 to 127
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::optional<std::vector<std::uint8_t>> bytes_a;  // code 0x1D, length from 0x1E
  std::optional<std::vector<std::uint8_t>> bytes_b;  // code 0x20, length from 0x21
  std::optional<std::vector<std::uint8_t>> window;   // code 0x12: 256 bytes from position − 128
  bool flag = false;                                  // code 0x17 present
  friend bool operator==(const PtSegment&, const PtSegment&) = default;
};

// Per-segment playback values, each the last value of its code cut to its
// width, or the default.
struct PtRegion {
  std::uint8_t tag_01 = 0;
  std::uint8_t tag_02 = 127;
  std::uint8_t tag_03 = 0;
  std::uint8_t tag_04 = 127;
  std::uint8_t tag_07 = 60;
  std::uint8_t tag_09 = 1;
  std::uint8_t tag_0c = 64;
  std::uint8_t tag_0d = 0;
  std::uint8_t tag_0e = 127;
  std::uint8_t tag_0f = 0;
  std::uint16_t tag_10 = 0;
  std::uint16_t tag_11 = 0;
  std::uint8_t tag_1c = 127;
  std::uint8_t tag_1e = 0;
  std::uint8_t tag_1f = 0;
  std::uint8_t tag_21 = 0;
  std::uint16_t tag_22 = 0;
  std::uint8_t tag_23 = 0;
  std::uint16_t tag_24 = 0;
  friend bool operator==(const PtRegion&, const PtRegion&) = default;
};

struct PtHeader {
  std::uint16_t platform = 0;
  std::vector<PtCode> codes;                      // every code below 0x80, file order
  std::vector<PtExtraCode> extra_codes;           // 0x8D-0x9F and 0xA2-0xFB
  std::vector<std::vector<PtTag>> segment_tags;   // codes below 0x26, one list per segment
  std::vector<PtSegment> segments;
  // Codes 0x80-0x8C (0x82 and 0x84 unused: see channels, sample_rate), 0xA0, 0xA1.
  std::array<std::optional<std::uint32_t>, 15> value_slots{};
  std::uint32_t sample_rate = 22050;
  std::uint16_t channels = 1;
  std::uint64_t header_len = 0;
  bool fd_seen = false;
  bool fe_seen = false;
  std::vector<PtHeader> sub_headers;  // one per segment when there are two or more

  // The slot of a code that has one; none for other codes or when absent.
  std::optional<std::uint32_t> slot(std::uint8_t code) const;
  friend bool operator==(const PtHeader&, const PtHeader&) = default;
};

enum class SchlCodec { QzXa, Pcm16, Pcm8, Unknown4 };
std::string_view codec_name(SchlCodec c);

struct BankPatch {
  std::vector<std::int16_t> samples;  // interleaved, channel 0 first
  std::vector<PtRegion> regions;
  std::vector<BankPatch> sub_patches;
  std::vector<PtSegment> segments;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop_points;
  std::uint32_t sample_rate = 22050;
  std::uint32_t padded_samples = 0;
  float volume = 1.0f;
  std::int32_t tag_0a_x100 = 0;
  std::uint16_t channels = 1;
  std::uint8_t tag_13 = 0;
  std::uint8_t tag_06 = 0;
  std::uint8_t tag_0c = 64;
  std::uint8_t tag_25 = 1;
  friend bool operator==(const BankPatch&, const BankPatch&) = default;
};

// One pass over a header's items.
struct PtPass {
  PtHeader header;                // without sub-headers
  std::uint64_t next = 0;         // position after the terminating code
  bool stopped_at_fe = false;
};

Result<std::uint32_t> pt_value_be(std::span<const std::uint8_t> value, std::uint64_t value_pos,
                                  std::uint8_t code);

// One pass from item position `item_start` (`pos` is where "PT" stands).
// `limit`, when given, is charged with the header's length and what its
// segments copy.
Result<PtPass> read_pt_header(std::span<const std::uint8_t> data, std::uint64_t pos,
                              std::uint64_t item_start, bool stop_at_fe,
                              ShareLimit* limit = nullptr);
// The header at `pos` with its sub-headers. Fails with SizeMismatch
// ("PT header bytes") past the sharing limit.
Result<PtHeader> read_pt_patch_header(std::span<const std::uint8_t> data, std::uint64_t pos);
// The same, charging a limit the caller shares over several headers.
Result<PtHeader> read_pt_patch_header(std::span<const std::uint8_t> data, std::uint64_t pos,
                                      ShareLimit& limit);

Result<SchlCodec> select_codec(const PtHeader& header);

// Decodes every channel and every sub-patch from `data`. The samples of the
// patch and all its sub-patches together are bounded by the sharing limit
// (SizeMismatch "PT decoded samples").
Result<BankPatch> decode_pt_patch(const PtHeader& header, std::span<const std::uint8_t> data);

// QZ-XA: 15-byte frames of 28 samples. `history` is (p1, p2), p1 the most
// recent output, kept unrounded.
struct QzxaHistory {
  double p1 = 0.0;
  double p2 = 0.0;
};
void decode_qzxa_frame(std::span<const std::uint8_t, 15> frame, QzxaHistory& history,
                       std::vector<std::int16_t>& out);
// Decodes 28 samples into out[0], out[stride], ... (out holds at least
// 27 × stride + 1 entries).
void decode_qzxa_frame_into(const std::uint8_t* frame, QzxaHistory& history, std::int16_t* out,
                            std::size_t stride);
// Appends exactly `count` samples; returns how many zeros closed the channel.
Result<std::uint32_t> decode_qzxa_channel(std::span<const std::uint8_t> data, std::uint64_t start,
                                          std::uint32_t count, QzxaHistory history,
                                          std::vector<std::int16_t>& out, std::string_view what);
// The same, writing to out[0], out[stride], ... (room for `count` samples).
Result<std::uint32_t> decode_qzxa_channel_into(std::span<const std::uint8_t> data,
                                               std::uint64_t start, std::uint32_t count,
                                               QzxaHistory history, std::int16_t* out,
                                               std::size_t stride, std::string_view what);

std::vector<std::int16_t> interleave_channels(std::span<const std::vector<std::int16_t>> channels);

// BNKl sound banks.
struct BankSlot {
  PtHeader header;
  std::uint64_t position = 0;
  friend bool operator==(const BankSlot&, const BankSlot&) = default;
};

struct SoundBank {
  std::vector<std::optional<BankSlot>> slots;  // directory order; none for an empty slot
  std::uint32_t directory_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t value_plus16 = 0;
  std::uint8_t version = 4;
  std::uint8_t byte_plus5 = 0;
  friend bool operator==(const SoundBank&, const SoundBank&) = default;
};

// All slot headers together are bounded by the sharing limit
// (SizeMismatch "BNKl header bytes").
Result<SoundBank> parse_bnk(std::span<const std::uint8_t> data);
Result<BankPatch> bnk_slot_patch(const SoundBank& bank, std::span<const std::uint8_t> data,
                                 std::uint64_t index);

}  // namespace kvq_formats::bnk
