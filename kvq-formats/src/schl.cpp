/*
 * Parses an audio stream made of tagged, sized blocks and decodes it to interleaved 16-bit
 * samples. parse_schl_header comes first: it reads the SCHl block, accepts a single codec and
 * notes where the data begins. decode_schl_stream takes that result with the same bytes and walks
 * the blocks up to SCEl, using read_scxl_block to split them and decode_qzxa_block to append their
 * samples. The declared totals are compared once the walk is over.
 */
#include "kvq_formats/schl.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "kvq_base/try.hpp"

namespace kvq_formats::schl {
namespace {

using bytes::fail;

// Makes no bounds check: callers first ensure that four bytes are present at `at`.
bool tag_is(std::span<const std::uint8_t> data, std::uint64_t at, const char* tag) {
  return std::memcmp(data.data() + at, tag, 4) == 0;
}

}  // namespace

Result<ScxlBlock> read_scxl_block(std::span<const std::uint8_t> data, std::uint64_t b,
                                  std::uint16_t channels) {
  const std::uint64_t len = data.size();
  // Testing b > len first keeps len - b from wrapping around.
  if (b > len || len - b < 4) return fail(FormatError::truncated("SCxl block tag", b, 4));
  if (len - b < 8) return fail(FormatError::truncated("SCxl block size", b + 4, 4));
  const std::uint64_t size = bytes::le_u32(data, b + 4);
  // The stored size includes the 8 bytes of tag and size. The minimum of 8 also puts `end` past b,
  // so a walk over the blocks always advances.
  if (size < 8 || size > len - b) return fail(FormatError::invalid_offset("SCxl block size", b + size, len));

  ScxlBlock block;
  block.end = b + size;
  if (tag_is(data, b, "SCCl")) {
    if (len - b < 12) return fail(FormatError::truncated("SCCl count", b + 8, 4));
    block.kind = ScclBlock{bytes::le_u32(data, b + 8)};
  } else if (tag_is(data, b, "SCDl")) {
    if (len - b < 12) return fail(FormatError::truncated("SCDl samples per channel", b + 8, 4));
    if (channels > kMaxChannels) {
      return fail(FormatError::unexpected_value("SCDl channels", b, "1 or 2", std::to_string(channels)));
    }
    ScdlBlock d;
    d.position = b;
    d.samples = bytes::le_u32(data, b + 8);
    d.channel_count = channels;
    // Stored offsets count from the end of the offset table, while v counts from b + 8. With two
    // channels `table` is 12, so a stored offset of 0 puts the data at b + 20.
    const std::uint64_t table = 4ull * channels + 4;
    if (size - 8 < table) return fail(FormatError::truncated("SCDl offsets", b + 12, 4ull * channels));
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::uint64_t at = b + 12 + 4ull * c;
      if (len - at < 4) return fail(FormatError::truncated("SCDl channel offset", at, 4));
      const std::uint64_t v = table + bytes::le_u32(data, at);
      if (v > size - 8) return fail(FormatError::invalid_offset("SCDl channel data", b + 8 + v, b + size));
      // The range runs to the end of the block, not to the next channel's data; the sample count
      // decides how much of it is used.
      d.channels[c] = {b + 8 + v, size - 8 - v};
    }
    block.kind = d;
  } else if (tag_is(data, b, "SCEl")) {
    block.kind = ScelBlock{};
  } else if (tag_is(data, b, "SCHl")) {
    KVQ_TRY(bnk::PtHeader h, bnk::read_pt_patch_header(data, b + 8));
    block.kind = SchlBlock{std::move(h)};
  } else {
    return fail(FormatError::unknown_record_type("SCxl block", b, bytes::le_u32(data, b)));
  }
  return block;
}

Result<SchlStream> parse_schl_header(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  KVQ_TRY_VOID(r.expect_magic("SCHl", "SCHl"));
  // The channel count is not known until this header is read, and the SCHl branch ignores the 0
  // passed for it.
  KVQ_TRY(ScxlBlock first, read_scxl_block(data, 0, 0));
  SchlStream s;
  s.header = std::move(std::get<SchlBlock>(first.kind).header);
  if (!s.header.slot(0x85)) {
    return fail(FormatError::unexpected_value("SCHl PT sample count (0x85)", 8, "present", "absent"));
  }
  KVQ_TRY(const bnk::SchlCodec codec, bnk::select_codec(s.header));
  if (codec != bnk::SchlCodec::QzXa) {
    return fail(FormatError::unexpected_value("SCHl codec", 8, "QZ-XA",
                                              std::string(bnk::codec_name(codec))));
  }
  const std::uint64_t e = first.end;
  s.data_position = e;
  // The SCCl block is optional; without one sccl_count stays unset and the block count goes
  // unchecked.
  if (data.size() - e >= 4 && tag_is(data, e, "SCCl")) {
    KVQ_TRY(ScxlBlock sccl, read_scxl_block(data, e, s.header.channels));
    s.sccl_count = std::get<ScclBlock>(sccl.kind).count;
    s.data_position = sccl.end;
  }
  return s;
}

Result<void> decode_qzxa_block(std::span<const std::uint8_t> data, const ScdlBlock& block,
                               std::vector<std::int16_t>& out) {
  const std::size_t ch = block.channel_count;
  if (ch > kMaxChannels) {
    return fail(FormatError::unexpected_value("SCDl channels", block.position, "1 or 2", std::to_string(ch)));
  }
  // Every channel is checked, in order, before the output grows: a hostile
  // sample count cannot size it, and a failed block leaves it as it was.
  for (std::size_t c = 0; c < ch; ++c) {
    const ByteRange& r = block.channels[c];
    // The block may come from other bytes than these.
    if (r.start > data.size() || r.length > data.size() - r.start) {
      return fail(FormatError::invalid_offset("SCDl channel data", r.start + r.length, data.size()));
    }
    if (r.length < 4) return fail(FormatError::truncated("SCDl channel seed", block.position, 4));
    const std::uint64_t avail = r.length - 4;
    // A frame of 15 bytes gives 28 samples. For 100 samples, (100 + 27) / 28 = 4 frames are
    // needed, or 60 bytes after the 4-byte seed. If only 50 are there, 3 frames fit, giving 84
    // samples, with 16 missing and 5 bytes left over.
    const std::uint64_t frames =
        std::min<std::uint64_t>((static_cast<std::uint64_t>(block.samples) + 27) / 28, avail / 15);
    const std::uint64_t decoded = 28 * frames;
    const std::uint64_t missing = block.samples > decoded ? block.samples - decoded : 0;
    const std::uint64_t rest = avail - 15 * frames;
    // A single missing sample already fails the block; this test only chooses which report is
    // given. The other one is left for data that ends exactly on a frame boundary, at most 27
    // samples short.
    if (missing > 27 || (missing > 0 && rest >= 1 && rest <= 14)) {
      return fail(FormatError::truncated("SCDl QZ-XA frames", 4 + 15 * frames, 15));
    }
    if (missing > 0) return fail(FormatError::truncated("SCDl QZ-XA frames", block.position, missing));
  }
  const std::size_t old = out.size();
  // Samples are interleaved: with two channels, channel 0 fills old, old + 2 and so on, and
  // channel 1 fills old + 1, old + 3.
  out.resize(old + static_cast<std::size_t>(block.samples) * ch);
  for (std::size_t c = 0; c < ch; ++c) {
    const ByteRange& r = block.channels[c];
    const auto range = data.subspan(r.start, r.length);
    // The channel's first 4 bytes are two signed 16-bit starting values, which is why decoding
    // begins at offset 4.
    bnk::QzxaHistory hist{static_cast<double>(static_cast<std::int16_t>(bytes::le_u16(range, 0))),
                          static_cast<double>(static_cast<std::int16_t>(bytes::le_u16(range, 2)))};
    // Cannot fail: the checks above are the decoder's own.
    (void)bnk::decode_qzxa_channel_into(range, 4, block.samples, hist, out.data() + old + c, ch,
                                        "SCDl QZ-XA frames");
  }
  return {};
}

Result<bnk::BankPatch> decode_schl_stream(const SchlStream& stream,
                                          std::span<const std::uint8_t> data) {
  const std::uint64_t len = data.size();
  const std::uint64_t count = stream.header.slot(0x85).value_or(0);
  const std::uint16_t channels = stream.header.channels;
  // At most what the data can yield: 28 samples for every 15 bytes.
  const std::uint64_t room = stream.data_position < len ? (len - stream.data_position) / 15 * 28 : 0;
  std::vector<std::int16_t> out;
  // Bounds the reservation by the data as well as the declared count: 1500 bytes left allow 100
  // frames, so at most 2800 samples.
  out.reserve(static_cast<std::size_t>(std::min(count * channels, room)));

  std::uint64_t p = stream.data_position;
  std::uint64_t blocks = 0;
  bool ended = false;
  // Bytes after the SCEl block are not looked at, while data that runs out before one is an error.
  while (!ended && p < len) {
    KVQ_TRY(ScxlBlock block, read_scxl_block(data, p, channels));
    p = block.end;
    if (const auto* d = std::get_if<ScdlBlock>(&block.kind)) {
      KVQ_TRY_VOID(decode_qzxa_block(data, *d, out));
      ++blocks;
    } else if (std::holds_alternative<ScelBlock>(block.kind)) {
      ended = true;
    } else {
      return fail(FormatError::unexpected_value("SCxl block order", 0, "SCDl or SCEl",
                                                "SCHl/SCCl after data"));
    }
  }
  if (!ended) return fail(FormatError::truncated("SCEl end block", len, 8));
  if (stream.sccl_count && *stream.sccl_count != blocks) {
    return fail(FormatError::size_mismatch("SCCl block count", *stream.sccl_count, blocks));
  }
  // `out` holds the samples of all channels but the declared count is per channel, so 5600 stereo
  // samples make 2800 frames.
  const std::uint64_t frames = channels == 0 ? 0 : out.size() / channels;
  if (frames != count) return fail(FormatError::size_mismatch("SCHl sample count (0x85)", count, frames));

  bnk::BankPatch patch;
  patch.samples = std::move(out);
  patch.sample_rate = stream.header.sample_rate;
  patch.channels = channels;
  for (const bnk::PtCode& c : stream.header.codes) {
    // A value above 127 is clamped here, so 200 becomes 127, while the next code keeps its low
    // byte, so 0x1FF becomes 0xFF. If a code occurs twice, the later one wins.
    if (c.code == 0x13) patch.tag_13 = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.value, 127));
    if (c.code == 0x06) patch.tag_06 = static_cast<std::uint8_t>(c.value & 0xFF);
  }
  return patch;
}

}  // namespace kvq_formats::schl
