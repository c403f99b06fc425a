/*
 * Builds the binary sky settings file for tests and describes its fixed fields. sky_default_bin
 * pokes an image's values into a zeroed buffer, so bytes that no field covers stay 0, and then
 * adds three lists of limited length. sky_bin_fields gives name, offset and size of the fixed
 * fields, which lets a test visit them one by one; its offsets must agree with those used for
 * writing. SkyKeyRow fills the channels of one keyframe, and truncated_copy shortens a finished
 * file.
 */
#include "kvq_testkit/sky.hpp"

#include <algorithm>
#include <bit>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {
namespace {

std::vector<SkyBinField> build_fields() {
  static const std::array<std::string_view, 32> kSegmentNames = {
      "segments[0]",  "segments[1]",  "segments[2]",  "segments[3]",  "segments[4]",
      "segments[5]",  "segments[6]",  "segments[7]",  "segments[8]",  "segments[9]",
      "segments[10]", "segments[11]", "segments[12]", "segments[13]", "segments[14]",
      "segments[15]", "segments[16]", "segments[17]", "segments[18]", "segments[19]",
      "segments[20]", "segments[21]", "segments[22]", "segments[23]", "segments[24]",
      "segments[25]", "segments[26]", "segments[27]", "segments[28]", "segments[29]",
      "segments[30]", "segments[31]"};
  std::vector<SkyBinField> f = {
      {"lead_value", 0, 4},       {"lead_scale", 4, 4},       {"lead_indices[0]", 8, 4},
      {"lead_indices[1]", 12, 4}, {"lead_indices[2]", 16, 4}, {"lead_range[0]", 20, 4},
      {"lead_range[1]", 24, 4},
  };
  // The 32 segment bytes stand one after the other from 28 to 59, directly before params_a at 60.
  for (std::size_t b = 0; b < 32; ++b) f.push_back({kSegmentNames[b], 28 + b, 1});
  // The offsets jump from 76 to 2876 and from 2892 to 3292. The three lists are not part of this
  // table. A level takes 60 bytes, so four of them from 3304 end at 3544, where tail_flag stands.
  const SkyBinField rest[] = {
      {"params_a[0]", 60, 4},    {"params_a[1]", 64, 4},    {"params_a[2]", 68, 4},
      {"params_a[3]", 72, 4},    {"params_b[0]", 2876, 4},  {"params_b[1]", 2880, 4},
      {"params_b[2]", 2884, 4},  {"params_b[3]", 2888, 4},  {"tail_words[0]", 3292, 4},
      {"tail_words[1]", 3296, 4}, {"tail_scale", 3300, 4},  {"levels[0]", 3304, 60},
      {"levels[1]", 3364, 60},   {"levels[2]", 3424, 60},   {"levels[3]", 3484, 60},
      {"tail_flag", 3544, 4},
  };
  f.insert(f.end(), std::begin(rest), std::end(rest));
  return f;
}

void check_list(std::size_t count) {
  // Stops before a list can grow past its room and overwrite what follows it in the file.
  if (count > kSkyListCapacity) kvq_base::panic("sky .bin list longer than 400 records");
}

}  // namespace

SkyKeyRow& SkyKeyRow::value(std::size_t channel, float v) {
  // Channels hold raw words, so a float is stored by its bits: 1.0f becomes 0x3F800000. This lets
  // float and integer channels share one row.
  return word(channel, std::bit_cast<std::uint32_t>(v));
}

SkyKeyRow& SkyKeyRow::word(std::size_t channel, std::uint32_t v) {
  // An index past the last channel panics instead of writing outside the array.
  if (channel >= channels.size()) kvq_base::panic("sky key row channel out of range");
  channels[channel] = v;
  return *this;
}

std::vector<std::uint8_t> sky_default_bin(const SkyBinImage& image) {
  ByteBuilder b;
  // The buffer has its full length from the start; all later writes overwrite bytes in place and
  // their order does not matter, apart from the list ends.
  b.zeros(kSkyBinLength);
  b.poke_u32(0, image.lead_value);
  b.poke_f32(4, image.lead_scale);
  for (std::size_t i = 0; i < 3; ++i)
    b.poke_u32(8 + 4 * i, static_cast<std::uint32_t>(image.lead_indices[i]));
  for (std::size_t i = 0; i < 2; ++i) b.poke_f32(20 + 4 * i, image.lead_range[i]);
  b.poke_bytes(28, image.segments);
  for (std::size_t i = 0; i < 4; ++i) b.poke_f32(60 + 4 * i, image.params_a[i]);
  for (std::size_t i = 0; i < 4; ++i) b.poke_f32(2876 + 4 * i, image.params_b[i]);
  for (std::size_t i = 0; i < 2; ++i) b.poke_u32(3292 + 4 * i, image.tail_words[i]);
  b.poke_f32(3300, image.tail_scale);

  for (std::size_t i = 0; i < 4; ++i) {
    const SkyLevelRecord& lv = image.levels[i];
    // A level is a presence word, then twice a key word followed by six floats: 4 + 2 * (4 + 24) =
    // 60 bytes.
    const std::size_t at = kSkyLevelsOffset + kSkyLevelStride * i;
    b.poke_u32(at, lv.present);
    b.poke_u32(at + 4, lv.keys_a);
    for (std::size_t k = 0; k < 6; ++k) b.poke_f32(at + 8 + 4 * k, lv.pair_a[k]);
    b.poke_u32(at + 32, lv.keys_b);
    for (std::size_t k = 0; k < 6; ++k) b.poke_f32(at + 36 + 4 * k, lv.pair_b[k]);
  }
  b.poke_u32(3544, image.tail_flag);

  check_list(image.curve.size());
  for (std::size_t k = 0; k < image.curve.size(); ++k) {
    const std::size_t at = kSkyCurveOffset + kSkyCurveStride * k;
    b.poke_u32(at, static_cast<std::uint32_t>(image.curve[k].time));
    b.poke_f32(at + 4, image.curve[k].value);
  }
  check_list(image.keyframes.size());
  for (std::size_t k = 0; k < image.keyframes.size(); ++k) {
    const std::size_t at = kSkyKeyframesOffset + kSkyKeyframeStride * k;
    b.poke_u32(at, static_cast<std::uint32_t>(image.keyframes[k].time));
    // The channels are copied as words without conversion, whether a row set them as floats or
    // integers. With the time, a keyframe fills 48 bytes.
    for (std::size_t c = 0; c < 11; ++c) b.poke_u32(at + 4 + 4 * c, image.keyframes[k].channels[c]);
  }
  check_list(image.marks.size());
  for (std::size_t k = 0; k < image.marks.size(); ++k) {
    const std::size_t at = kSkyMarksOffset + kSkyMarkStride * k;
    b.poke_u32(at, static_cast<std::uint32_t>(image.marks[k].number));
    // The single byte follows the 4-byte number and the rest starts right after it at 5, with no
    // padding between them.
    b.poke_u8(at + 4, image.marks[k].byte);
    b.poke_bytes(at + 5, image.marks[k].rest);
  }

  if (image.close_lists) {
    const auto close = [&b](std::size_t count, std::size_t start, std::size_t stride) {
      // The end mark goes into the first word of the record after the last used one: three records
      // put it at start + 3 * stride, an empty list puts it in record 0. A full list has no record
      // left for it and gets none.
      if (count < kSkyListCapacity) b.poke_u32(start + stride * count, 0xFFFFFFFFu);
    };
    close(image.curve.size(), kSkyCurveOffset, kSkyCurveStride);
    close(image.keyframes.size(), kSkyKeyframesOffset, kSkyKeyframeStride);
    close(image.marks.size(), kSkyMarksOffset, kSkyMarkStride);
  }
  return b.take();
}

std::span<const SkyBinField> sky_bin_fields() {
  // The table is built on the first call and lives until the program ends, so the returned span
  // stays valid.
  static const std::vector<SkyBinField> kFields = build_fields();
  return kFields;
}

std::vector<std::uint8_t> truncated_copy(std::span<const std::uint8_t> bytes, std::size_t len) {
  // A length beyond the input gives a full copy.
  const auto n = std::min(len, bytes.size());
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace kvq_testkit
