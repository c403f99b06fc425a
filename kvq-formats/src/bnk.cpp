/*
 * Reads "BNKl" sound banks and decodes their patches to 16-bit samples. parse_bnk walks the slot
 * table and has read_pt_patch_header turn each used slot's run of PT codes into a PtHeader,
 * without touching the sound data. bnk_slot_patch and decode_pt_patch do the decoding later and
 * need the same data span, because the headers hold offsets into it. Headers and patches may point
 * at the same bytes many times over, so a ShareLimit built from the data size is passed down the
 * calls to cap the total work.
 */
#include "kvq_formats/bnk.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "kvq_base/try.hpp"

namespace kvq_formats::bnk {
namespace {

using bytes::fail;

constexpr std::uint8_t kPt[2] = {'P', 'T'};

// Maps a code to its index in PtHeader::value_slots: 0x80 to 0x8C give 0 to 12, 0xA0 gives 13 and
// 0xA1 gives 14. Other codes give -1, which callers must test before indexing.
int slot_index(std::uint8_t code) {
  if (code >= 0x80 && code <= 0x8C) return code - 0x80;
  if (code == 0xA0) return 13;
  if (code == 0xA1) return 14;
  return -1;
}

// Stops at the maximum instead of wrapping, so a huge charge cannot bring a running total back
// under its limit.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// A byte of the data, 0 outside it (a negative position included).
std::uint8_t byte_or_zero(std::span<const std::uint8_t> d, std::int64_t pos) {
  if (pos < 0 || static_cast<std::uint64_t>(pos) >= d.size()) return 0;
  return d[static_cast<std::size_t>(pos)];
}

// Little-endian, built from the highest byte down. If only the bytes 34 12 are left in the data,
// the result is 0x1234.
std::uint32_t u32_or_zero(std::span<const std::uint8_t> d, std::int64_t pos) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    // Positions come from a 64-bit sum of a 64-bit offset and a 32-bit
    // distance: far from the range's ends, so pos + i cannot overflow.
    v = (v << 8) | byte_or_zero(d, pos + i);
  }
  return v;
}

// The result has exactly n bytes whatever the position; those outside the data are 0.
std::vector<std::uint8_t> bytes_or_zero(std::span<const std::uint8_t> d, std::int64_t pos,
                                        std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = byte_or_zero(d, pos + static_cast<std::int64_t>(i));
  return out;
}

// An offset code resolved to an absolute position in the data. The position may be negative or
// past the end, so it is read only through the or_zero helpers.
struct PtOffset {
  std::uint8_t code;
  std::int64_t position;
};

// When a code is repeated the last one counts; nullptr means it is absent. The pointer refers into
// the list.
template <class List, class Key>
const auto* last_of(const List& list, Key code) {
  const typename List::value_type* found = nullptr;
  for (const auto& item : list) {
    if (item.code == code) found = &item;
  }
  return found;
}

Result<PtSegment> build_segment(const std::vector<PtTag>& tags, const std::vector<PtOffset>& offsets,
                                std::span<const std::uint8_t> data, ShareLimit* limit) {
  PtSegment seg;
  std::uint64_t cost = kPtSegmentCost;
  if (const PtTag* t = last_of(tags, 0x09)) {
    // The low byte is read as signed, so 0x80 to 0xFF are negative and give a count of 1. The
    // count therefore stays within 1 to 127.
    const auto c = static_cast<std::int8_t>(t->value & 0xFF);
    seg.count = c >= 2 ? static_cast<std::uint8_t>(c) : 1;
  }
  if (const PtOffset* o = last_of(offsets, 0x19)) {
    cost += 8u * seg.count;
    seg.pairs.reserve(seg.count);
    for (std::int64_t k = 0; k < seg.count; ++k) {
      seg.pairs.emplace_back(u32_or_zero(data, o->position + 8 * k),
                             u32_or_zero(data, o->position + 8 * k + 4));
    }
  } else {
    // Without an offset at most four pairs are filled in: a count of 6 still gives four, so pairs
    // can be shorter than count.
    static constexpr std::pair<std::uint32_t, std::uint32_t> kDefault[4] = {
        {2147483647u, 127u}, {0u, 1u}, {3u, 7u}, {15u, 31u}};
    seg.pairs.assign(kDefault, kDefault + std::min<std::size_t>(seg.count, 4));
  }
  // Copies a byte string whose length comes from a second code. A missing or zero length counts as
  // 1, and a missing position leaves the output unset.
  auto string_of = [&](std::uint8_t pos_code, std::uint8_t len_code,
                       std::optional<std::vector<std::uint8_t>>& out) {
    const PtOffset* o = last_of(offsets, pos_code);
    if (o == nullptr) return;
    std::size_t n = 1;
    if (const PtTag* t = last_of(tags, len_code)) {
      n = static_cast<std::size_t>(t->value & 0xFF);
      if (n == 0) n = 1;
    }
    cost += n;
    out = bytes_or_zero(data, o->position, n);
  };
  string_of(0x1D, 0x1E, seg.bytes_a);
  string_of(0x20, 0x21, seg.bytes_b);
  if (const PtOffset* o = last_of(offsets, 0x12)) {
    cost += 256;
    // The window reaches 128 bytes back from the position, so a position of 100 begins with 28
    // zero bytes.
    seg.window = bytes_or_zero(data, o->position - 128, 256);
  }
  seg.flag = last_of(offsets, 0x17) != nullptr;
  // One charge at the end is enough, as each part above is small by construction: 127 pairs, two
  // strings of up to 255 bytes and a 256-byte window.
  if (limit != nullptr) KVQ_TRY_VOID(limit->take(cost));
  return seg;
}

// Copies the last value of each known code into its field, cut to the field's width. Fields whose
// code is absent keep their initial value.
PtRegion build_region(const std::vector<PtTag>& tags) {
  PtRegion r;
  auto u8 = [&](std::uint8_t code, std::uint8_t& field) {
    if (const PtTag* t = last_of(tags, code)) field = static_cast<std::uint8_t>(t->value & 0xFF);
  };
  auto u16 = [&](std::uint8_t code, std::uint16_t& field) {
    if (const PtTag* t = last_of(tags, code)) field = static_cast<std::uint16_t>(t->value & 0xFFFF);
  };
  u8(0x01, r.tag_01);
  u8(0x02, r.tag_02);
  u8(0x03, r.tag_03);
  u8(0x04, r.tag_04);
  u8(0x07, r.tag_07);
  u8(0x09, r.tag_09);
  u8(0x0C, r.tag_0c);
  u8(0x0D, r.tag_0d);
  u8(0x0E, r.tag_0e);
  u8(0x0F, r.tag_0f);
  u16(0x10, r.tag_10);
  u16(0x11, r.tag_11);
  u8(0x1C, r.tag_1c);
  u8(0x1E, r.tag_1e);
  u8(0x1F, r.tag_1f);
  u8(0x21, r.tag_21);
  u16(0x22, r.tag_22);
  u8(0x23, r.tag_23);
  u16(0x24, r.tag_24);
  return r;
}

// Big-endian; an empty value gives 0. Callers pass at most four bytes, as more would push the
// first ones out.
std::uint32_t be_value(std::span<const std::uint8_t> v) {
  std::uint32_t u = 0;
  for (std::uint8_t b : v) u = (u << 8) | b;
  return u;
}

// The sign depends on how many bytes the value had: 0xFF is -1 from one byte but 255 from two.
std::int32_t sign_extend(std::uint32_t u, std::size_t n) {
  switch (n) {
    case 1: return u > 127 ? static_cast<std::int32_t>(u) - 256 : static_cast<std::int32_t>(u);
    case 2: return u >= 0x8000 ? static_cast<std::int32_t>(u) - 65536 : static_cast<std::int32_t>(u);
    case 3:
      return u >= 0x800000 ? static_cast<std::int32_t>(u) - 0x1000000 : static_cast<std::int32_t>(u);
    default: return static_cast<std::int32_t>(u);
  }
}

// Samples to x rounded half away from zero and clamped; the history keeps x.
inline std::int16_t to_sample(double x) {
  const double r = std::round(x);
  // The clamp comes before the cast, because converting an out-of-range double to an integer is
  // undefined.
  if (r <= -32768.0) return -32768;
  if (r >= 32767.0) return 32767;
  return static_cast<std::int16_t>(r);
}

}  // namespace

// The total grows even when the call fails, so later charges fail as well. Reaching the limit
// exactly is still accepted.
Result<void> ShareLimit::take(std::uint64_t n) {
  used_ = add_sat(used_, n);
  if (used_ > limit_) return fail(FormatError::size_mismatch(what_, used_, limit_));
  return {};
}

// Empty for codes without a slot. The parser stores 0x82 and 0x84 in channels and sample_rate, so
// those are not to be looked up here.
std::optional<std::uint32_t> PtHeader::slot(std::uint8_t code) const {
  const int i = slot_index(code);
  if (i < 0) return std::nullopt;
  return value_slots[static_cast<std::size_t>(i)];
}

std::string_view codec_name(SchlCodec c) {
  switch (c) {
    case SchlCodec::QzXa: return "QzXa";
    case SchlCodec::Pcm16: return "Pcm16";
    case SchlCodec::Pcm8: return "Pcm8";
    case SchlCodec::Unknown4: return "Unknown4";
  }
  return "Unknown4";
}

Result<std::uint32_t> pt_value_be(std::span<const std::uint8_t> value, std::uint64_t value_pos,
                                  std::uint8_t code) {
  if (value.size() > 4) {
    return fail(FormatError::unexpected_value("PT value size", value_pos,
                                              fmt::format("<= 4 bytes for code 0x{:02x}", code),
                                              fmt::format("{} bytes", value.size())));
  }
  return be_value(value);
}

// Parses one run of codes. pos is where "PT" stands and item_start where reading of codes begins,
// which lets a later pass start in the middle of the run. With stop_at_fe the run ends at the
// first 0xFE instead of opening a new segment there. A null limit means nothing is charged.
Result<PtPass> read_pt_header(std::span<const std::uint8_t> data, std::uint64_t pos,
                              std::uint64_t item_start, bool stop_at_fe, ShareLimit* limit) {
  const std::uint64_t len = data.size();
  // The order matters: pos > len is ruled out before len - pos can wrap, and the length is checked
  // before the bytes are read.
  if (pos > len || len - pos < 2 || data[pos] != 'P' || data[pos + 1] != 'T') {
    const auto at = std::min(pos, len);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len - at, 2));
    return fail(FormatError::unknown_magic("PT header", pos, kPt, data.subspan(at, n)));
  }
  if (len - pos < 4) return fail(FormatError::truncated("PT platform", pos + 2, 2));

  PtPass pass;
  PtHeader& h = pass.header;
  h.platform = bytes::le_u16(data, pos + 2);
  h.segment_tags.emplace_back();
  // Runs parallel to segment_tags: both start with one list and gain one at each 0xFE, so index s
  // means the same segment in both.
  std::vector<std::vector<PtOffset>> offsets(1);

  std::uint64_t i = item_start;
  std::uint64_t end = 0;
  for (;;) {
    if (i >= len) return fail(FormatError::truncated("PT code", i, 1));
    const std::uint8_t c = data[i];
    // 0xFC to 0xFF are single bytes with no size or value after them, so they must be handled
    // before a size is read.
    if (c == 0xFC) { ++i; continue; }
    if (c == 0xFD) { h.fd_seen = true; ++i; continue; }
    if (c == 0xFE) {
      h.fe_seen = true;
      if (stop_at_fe) { end = i; pass.stopped_at_fe = true; break; }
      h.segment_tags.emplace_back();
      offsets.emplace_back();
      ++i;
      continue;
    }
    if (c == 0xFF) { end = i; break; }

    if (i + 1 >= len) return fail(FormatError::truncated("PT size", i + 1, 1));
    std::uint64_t size = data[i + 1];
    std::uint64_t v = i + 2;
    // A size byte of 0xFF is an escape: the real size follows as four big-endian bytes, and the
    // value starts at i + 6 instead of i + 2.
    if (size == 0xFF) {
      if (len - (i + 2) < 4) return fail(FormatError::truncated("PT extended size", i + 2, 4));
      size = bytes::be_u32(data, i + 2);
      v = i + 6;
    }
    // Compared by subtraction, after v > len is ruled out, so the test itself cannot wrap.
    if (v > len || size > len - v) return fail(FormatError::truncated("PT value", v, size));
    const auto value = data.subspan(v, size);

    const int slot = slot_index(c);
    if (slot >= 0) {
      KVQ_TRY(const std::uint32_t u, pt_value_be(value, v, c));
      if (c == 0x82) {
        if (u != 1 && u != 2) {
          return fail(FormatError::unexpected_value("PT channels (0x82)", v, "1 or 2",
                                                    std::to_string(u)));
        }
        h.channels = static_cast<std::uint16_t>(u);
      } else if (c == 0x84) {
        h.sample_rate = u;
      } else {
        h.value_slots[static_cast<std::size_t>(slot)] = u;
      }
    } else if (c >= 0x80) {
      // High codes without a slot are kept as raw bytes of any length; the others must fit in four
      // bytes.
      h.extra_codes.push_back({c, std::vector<std::uint8_t>(value.begin(), value.end())});
    } else {
      KVQ_TRY(const std::uint32_t u, pt_value_be(value, v, c));
      // Codes below 0x26 are filed twice: signed under their segment here, and unsigned in the
      // header-wide list below.
      if (c < 0x26) {
        const std::int32_t w = sign_extend(u, value.size());
        h.segment_tags.back().push_back({c, w});
        if (c == 0x12 || c == 0x17 || c == 0x19 || c == 0x1D || c == 0x20) {
          // The distance counts from the value's own first byte. A value FF F0 at position 100 is
          // -16, so the target is 84.
          offsets.back().push_back({c, static_cast<std::int64_t>(v) + w});
        }
      }
      h.codes.push_back({c, u});
    }
    i = v + size;
  }

  // Counts from "PT" up to and including the end byte: pos 40 and end 99 give 60.
  h.header_len = end - pos + 1;
  pass.next = end + 1;
  if (limit != nullptr) KVQ_TRY_VOID(limit->take(h.header_len));
  h.segments.reserve(h.segment_tags.size());
  for (std::size_t s = 0; s < h.segment_tags.size(); ++s) {
    KVQ_TRY(PtSegment seg, build_segment(h.segment_tags[s], offsets[s], data, limit));
    h.segments.push_back(std::move(seg));
  }
  return pass;
}

// The first pass reads the whole run across every 0xFE. If that finds two or more segments, the
// run is read again piece by piece, and each piece becomes a sub-header with only its own codes.
// For codes A, 0xFE, B, 0xFF the result has two segments and two sub-headers. Codes start at pos +
// 4, after "PT" and the platform.
Result<PtHeader> read_pt_patch_header(std::span<const std::uint8_t> data, std::uint64_t pos,
                                      ShareLimit& limit) {
  KVQ_TRY(PtPass whole, read_pt_header(data, pos, pos + 4, false, &limit));
  PtHeader header = std::move(whole.header);
  if (header.segments.size() >= 2) {
    std::uint64_t at = pos + 4;
    for (;;) {
      KVQ_TRY(PtPass one, read_pt_header(data, pos, at, true, &limit));
      at = one.next;
      const bool more = one.stopped_at_fe;
      header.sub_headers.push_back(std::move(one.header));
      if (!more) break;
    }
  }
  return header;
}

Result<PtHeader> read_pt_patch_header(std::span<const std::uint8_t> data, std::uint64_t pos) {
  ShareLimit limit(data.size(), "PT header bytes");
  return read_pt_patch_header(data, pos, limit);
}

// Code 0x83 decides only when 0x80 is absent; otherwise 0xA0 does. With neither rule in play the
// result is QzXa. Values outside the lists are errors rather than falling back to that default.
Result<SchlCodec> select_codec(const PtHeader& h) {
  const auto s80 = h.slot(0x80);
  const auto s83 = h.slot(0x83);
  if (!s80 && s83) {
    const std::uint32_t c = *s83;
    // Matters only for class 0, which is accepted only with 16, the value taken when 0x81 is
    // absent.
    const std::uint32_t b = h.slot(0x81).value_or(16);
    if (c == 7) return SchlCodec::QzXa;
    if (c == 8) return SchlCodec::Pcm16;
    if (c == 9) return SchlCodec::Pcm8;
    if (c == 0 && b == 16) return SchlCodec::Pcm16;
    return fail(FormatError::unexpected_value("PT codec class (0x81,0x83)", 0,
                                              "(\u00b7,7) | (\u00b7,8) | (\u00b7,9) | (0x10,0)",
                                              fmt::format("({},{})", bytes::hex(b), c)));
  }
  if (const auto a = h.slot(0xA0)) {
    switch (*a) {
      case 3:
      case 10: return SchlCodec::QzXa;
      case 0:
      case 8: return SchlCodec::Pcm16;
      case 2:
      case 9: return SchlCodec::Pcm8;
      case 4: return SchlCodec::Unknown4;
      default:
        return fail(FormatError::unexpected_value(
            "PT codec byte (0xA0)", 0, "0x0A|3 (QZ-XA), 8|0 (PCM16), 9|2 (PCM8), 4", bytes::hex(*a)));
    }
  }
  return SchlCodec::QzXa;
}

// Decodes one 15-byte frame: a header byte and 14 bytes of two samples each, high nibble first, so
// 28 samples. They are written stride apart, and the caller must provide both the bytes and the
// room. hist carries the last two values from frame to frame, so frames have to be decoded in
// order.
void decode_qzxa_frame_into(const std::uint8_t* f, QzxaHistory& hist, std::int16_t* out,
                            std::size_t stride) {
  static constexpr double kC1[4] = {0.0, 0.9375, 1.796875, 1.53125};
  static constexpr double kC2[4] = {0.0, 0.0, -0.8125, -0.859375};
  double c1 = 0.0;
  double c2 = 0.0;
  // The high nibble picks one of four filters. Above 3 both factors stay 0, which also keeps the
  // table index in range.
  if (f[0] <= 0x3F) {
    c1 = kC1[f[0] >> 4];
    c2 = kC2[f[0] >> 4];
  }
  const int shift = f[0] & 0x0F;
  double p1 = hist.p1;
  double p2 = hist.p2;
  for (int b = 1; b < 15; ++b) {
    const int nibbles[2] = {f[b] >> 4, f[b] & 0x0F};
    for (int nib : nibbles) {
      // The nibble is signed, scaled up and shifted down by the header's low nibble: 0xC is -4,
      // times 4096 is -16384, and a shift of 2 gives -4096.
      const int d = ((nib >= 8 ? nib - 16 : nib) * 4096) >> shift;
      const double x = (p2 * c2) + ((c1 * p1) + static_cast<double>(d));
      *out = to_sample(x);
      out += stride;
      p2 = p1;
      p1 = x;
    }
  }
  hist.p1 = p1;
  hist.p2 = p2;
}

void decode_qzxa_frame(std::span<const std::uint8_t, 15> frame, QzxaHistory& history,
                       std::vector<std::int16_t>& out) {
  const std::size_t old = out.size();
  out.resize(old + 28);
  decode_qzxa_frame_into(frame.data(), history, out.data() + old, 1);
}

// Writes exactly count samples on success and returns how many of them are zeros added at the end.
// The history is taken by value, so the caller's copy does not advance.
Result<std::uint32_t> decode_qzxa_channel_into(std::span<const std::uint8_t> data,
                                               std::uint64_t start, std::uint32_t count,
                                               QzxaHistory hist, std::int16_t* out,
                                               std::size_t stride, std::string_view what) {
  const std::uint64_t len = data.size();
  // Rounded up to whole frames: 57 samples need 3.
  const std::uint64_t need = (static_cast<std::uint64_t>(count) + 27) / 28;
  const std::uint64_t present = start >= len ? 0 : (len - start) / 15;
  const std::uint64_t frames = std::min(need, present);
  const std::uint64_t decoded = 28 * frames;
  const std::uint64_t missing = count > decoded ? count - decoded : 0;
  const std::uint64_t after = start + 15 * frames;
  const std::uint64_t rest = after >= len ? 0 : len - after;
  // A shortfall of less than one frame is padded, but only if the data ends on a frame boundary.
  // For 30 samples, 15 bytes give 28 and 2 zeros, while 20 bytes leave a broken frame of 5 and
  // fail.
  if (missing > 27 || (missing > 0 && rest >= 1 && rest <= 14)) {
    return fail(FormatError::truncated(what, after, 15));
  }
  // Without frames no samples are left to decode, so the null pointer is never read.
  const std::uint8_t* src = frames > 0 ? data.data() + start : nullptr;
  std::uint64_t left = count - missing;  // samples the frames supply
  // Whole frames straight into the output; the last one through a scratch
  // so that its surplus samples are dropped.
  while (left >= 28) {
    decode_qzxa_frame_into(src, hist, out, stride);
    src += 15;
    out += 28 * stride;
    left -= 28;
  }
  if (left > 0) {
    std::int16_t tail[28];
    decode_qzxa_frame_into(src, hist, tail, 1);
    for (std::uint64_t j = 0; j < left; ++j, out += stride) *out = tail[j];
  }
  for (std::uint64_t j = 0; j < missing; ++j, out += stride) *out = 0;
  return static_cast<std::uint32_t>(missing);
}

Result<std::uint32_t> decode_qzxa_channel(std::span<const std::uint8_t> data, std::uint64_t start,
                                          std::uint32_t count, QzxaHistory history,
                                          std::vector<std::int16_t>& out, std::string_view what) {
  // Validate before growing the output: a failed call leaves it as it was.
  const std::uint64_t len = data.size();
  const std::uint64_t need = (static_cast<std::uint64_t>(count) + 27) / 28;
  const std::uint64_t present = start >= len ? 0 : (len - start) / 15;
  const std::uint64_t frames = std::min(need, present);
  // Catches large shortfalls before the resize, so a huge count cannot force a huge allocation.
  // The broken-frame case is found only by the call below, after which the output is cut back.
  if (count > 28 * frames + 27) return fail(FormatError::truncated(what, start + 15 * frames, 15));
  const std::size_t old = out.size();
  out.resize(old + count);
  auto r = decode_qzxa_channel_into(data, start, count, history, out.data() + old, 1, what);
  if (!r) out.resize(old);
  return r;
}

// Takes the length from the first channel, so the others must be at least as long. {1, 2} and {3,
// 4} become 1, 3, 2, 4.
std::vector<std::int16_t> interleave_channels(std::span<const std::vector<std::int16_t>> channels) {
  if (channels.empty()) return {};
  if (channels.size() == 1) return channels[0];
  const std::size_t n = channels[0].size();
  std::vector<std::int16_t> out;
  out.reserve(n * channels.size());
  for (std::size_t j = 0; j < n; ++j) {
    for (const auto& ch : channels) out.push_back(ch[j]);
  }
  return out;
}

namespace {

// Decodes the header's own channels, then its sub-headers by recursion under the same limit. The
// sub-headers made by read_pt_patch_header have none of their own, so for them it goes one level
// deep.
Result<BankPatch> decode_patch(const PtHeader& h, std::span<const std::uint8_t> data,
                               ShareLimit& limit) {
  const std::uint64_t len = data.size();
  const auto count = h.slot(0x85);
  if (!count) {
    return fail(FormatError::unexpected_value("PT sample count (0x85)", 0, "present", "absent"));
  }
  const std::uint32_t n = *count;
  BankPatch patch;
  const auto start = h.slot(0x86);
  const auto end = h.slot(0x87);
  // Loop points are dropped silently if one is absent or the range is empty. The end may equal the
  // sample count: with 100 samples 100 is accepted and 101 is an error.
  if (start && end && *start < *end) {
    if (n < *end) {
      return fail(FormatError::unexpected_value(
          "PT loop end (0x87)", 0, fmt::format("<= sample count {} (start {})", n, *start),
          std::to_string(*end)));
    }
    patch.loop_points = std::pair{*start, *end};
  }
  KVQ_TRY(const SchlCodec codec, select_codec(h));

  std::vector<std::vector<std::int16_t>> channels(h.channels);
  for (std::uint16_t ch = 0; ch < h.channels; ++ch) {
    const auto off = h.slot(static_cast<std::uint8_t>(0x88 + ch));
    if (!off) {
      return fail(FormatError::unexpected_value("PT data offset (0x88+ch)", 0,
                                                fmt::format("offset for channel {}", ch), "absent"));
    }
    const std::uint64_t o = *off;
    if (o > len) return fail(FormatError::invalid_offset("PT sample data", o, len));
    auto& out = channels[ch];
    // Two samples per byte is more than any codec here yields (QZ-XA gives 28 from 15), so a false
    // count cannot reserve more than the data could fill.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 2 * len)));
    switch (codec) {
      case SchlCodec::Pcm16: {
        // Doubled in 64 bits, as a count of 0x80000000 would otherwise wrap to 0 and pass.
        if (2ull * n > len - o) return fail(FormatError::truncated("PCM16 sample data", o, 2ull * n));
        out.resize(n);
        for (std::uint32_t j = 0; j < n; ++j) {
          out[j] = static_cast<std::int16_t>(bytes::le_u16(data, o + 2ull * j));
        }
        break;
      }
      case SchlCodec::Pcm8: {
        if (n > len - o) return fail(FormatError::truncated("PCM8 sample data", o, n));
        out.resize(n);
        for (std::uint32_t j = 0; j < n; ++j) {
          // Signed 8-bit scaled to 16: 0x80 becomes -32768 and 0x7F becomes 32512.
          out[j] = static_cast<std::int16_t>(static_cast<std::int8_t>(data[o + j]) * 256);
        }
        break;
      }
      case SchlCodec::Unknown4:
        return fail(FormatError::unexpected_value("PT codec", o, "QZ-XA, PCM16 or PCM8",
                                                  "codec 4 (unsupported low-rate codec)"));
      case SchlCodec::QzXa: {
        // Each channel has its own data offset and starts from a fresh history.
        KVQ_TRY(const std::uint32_t pad,
                decode_qzxa_channel(data, o, n, {}, out, "QZ-XA sample data"));
        patch.padded_samples = std::max(patch.padded_samples, pad);
        break;
      }
    }
    // Charged per channel, so many sub-headers naming the same data still run into the limit.
    KVQ_TRY_VOID(limit.take(n));
  }
  patch.samples = interleave_channels(channels);
  channels.clear();

  patch.regions.reserve(h.segment_tags.size());
  for (const auto& tags : h.segment_tags) patch.regions.push_back(build_region(tags));
  // h.codes covers all segments, so from here on the last value in the whole header wins, whereas
  // the regions above are built per segment.
  if (const PtCode* c = last_of(h.codes, 0x0E)) {
    patch.volume = static_cast<float>(std::min<std::uint32_t>(c->value, 127)) / 127.0f;
  }
  if (const PtCode* c = last_of(h.codes, 0x0A)) {
    // The low byte is signed: 0xFE is -2 and gives -200.
    patch.tag_0a_x100 = static_cast<std::int8_t>(c->value & 0xFF) * 100;
  }
  if (const PtCode* c = last_of(h.codes, 0x13)) {
    patch.tag_13 = static_cast<std::uint8_t>(std::min<std::uint32_t>(c->value, 127));
  }
  if (const PtCode* c = last_of(h.codes, 0x06)) patch.tag_06 = static_cast<std::uint8_t>(c->value & 0xFF);
  if (const PtCode* c = last_of(h.codes, 0x0C)) {
    const auto v = static_cast<std::int8_t>(c->value & 0xFF);
    // Negative bytes become 0, so the result lies within 0 to 127.
    patch.tag_0c = v < 0 ? 0 : static_cast<std::uint8_t>(v);
  }
  if (const PtCode* c = last_of(h.codes, 0x25)) patch.tag_25 = static_cast<std::uint8_t>(c->value & 0xFF);
  patch.sample_rate = h.sample_rate;
  patch.channels = h.channels;

  patch.sub_patches.reserve(h.sub_headers.size());
  for (const PtHeader& sub : h.sub_headers) {
    KVQ_TRY(BankPatch p, decode_patch(sub, data, limit));
    patch.sub_patches.push_back(std::move(p));
  }
  patch.segments = h.segments;
  return patch;
}

}  // namespace

Result<BankPatch> decode_pt_patch(const PtHeader& header, std::span<const std::uint8_t> data) {
  ShareLimit limit(data.size(), "PT decoded samples");
  return decode_patch(header, data, limit);
}

Result<SoundBank> parse_bnk(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  const std::uint64_t len = r.len();
  KVQ_TRY_VOID(r.expect_magic("BNKl", "BNKl"));
  // data[4] is indexed directly below, so an input that ends right after the magic has to be
  // caught here.
  if (len == 4) return fail(FormatError::truncated("BNKl version", 4, 1));
  const std::uint8_t version = data[4];
  if (version != 4) return fail(FormatError::unsupported_version("BNKl", version, "4"));
  KVQ_TRY(const std::uint8_t plus5, r.u8_at(5, "BNKl +5"));
  KVQ_TRY(const std::uint16_t n, r.u16_at(6, "BNKl slot count"));
  KVQ_TRY(const std::uint32_t dir, r.u32_at(8, "BNKl dir size"));
  KVQ_TRY(const std::uint32_t data_size, r.u32_at(12, "BNKl data size"));
  KVQ_TRY(const std::uint32_t plus16, r.u32_at(16, "BNKl +16"));
  // The directory must lie within the file and hold the 20-byte head plus four bytes per slot: 3
  // slots need at least 32.
  if (len < dir || dir < 20ull + 4ull * n) {
    return fail(FormatError::invalid_offset("BNKl dir size", dir, len));
  }

  SoundBank bank;
  bank.directory_size = dir;
  bank.data_size = data_size;
  bank.value_plus16 = plus16;
  bank.version = version;
  bank.byte_plus5 = plus5;
  bank.slots.reserve(n);
  // One limit for the whole bank, since several slots may point at the same header.
  ShareLimit limit(len, "BNKl header bytes");
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t at = 20 + 4ull * i;
    KVQ_TRY(const std::uint32_t e, r.u32_at(at, "BNKl slot offset"));
    if (e == 0) {
      // An empty slot still takes its place, so indexes into slots match the file's table.
      bank.slots.emplace_back();
      continue;
    }
    // The offset counts from its own table entry: slot 2 sits at 28, so a value of 100 means 128.
    const std::uint64_t h = at + e;
    if (h >= dir) return fail(FormatError::invalid_offset("BNKl slot header", h, dir));
    KVQ_TRY(PtHeader header, read_pt_patch_header(data, h, limit));
    bank.slots.emplace_back(BankSlot{std::move(header), h});
  }
  return bank;
}

Result<BankPatch> bnk_slot_patch(const SoundBank& bank, std::span<const std::uint8_t> data,
                                 std::uint64_t index) {
  const std::uint64_t n = bank.slots.size();
  if (index < n && bank.slots[index]) return decode_pt_patch(bank.slots[index]->header, data);
  // Position of the slot's table entry, for the error only. Very large indexes give the maximum
  // instead of wrapping.
  const std::uint64_t at = index > (UINT64_MAX - 20) / 4 ? UINT64_MAX : 20 + 4 * index;
  return fail(FormatError::unexpected_value(
      "BNKl slot", at, "a used slot",
      index < n ? std::string("empty slot") : fmt::format("index {} >= slot count {}", index, n)));
}

}  // namespace kvq_formats::bnk
