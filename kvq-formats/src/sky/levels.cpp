/*
 * Decodes a binary sky file with fixed offsets and evaluates its colours and curves at a given
 * time. parse_sky_bin fills a SkyBin, leaving fields beyond the end of a short file untouched; the
 * sampling functions only read it. Key frame lookups go through bracket, which picks two
 * neighbouring rows and the weight of the earlier one, while the curve has its own segment search.
 * Times are cyclic, so both join the last entry to the first.
 */
#include "kvq_formats/sky/levels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_formats::sky {
namespace {

constexpr std::string_view kFileLabel = "sky .bin";

// Offsets are bytes from the start of the file. The blocks adjoin: (6748 - 3548) / 8 and (25948 -
// 6748) / 48 both leave room for 400 records, and 3304 + 4 * 60 reaches the tail flag at 3544. A
// changed stride therefore moves what follows.
constexpr std::size_t kLeadScaleOffset = 4;
constexpr std::size_t kLeadIndicesOffset = 8;
constexpr std::size_t kLeadRangeOffset = 20;
constexpr std::size_t kSegmentsOffset = 28;
constexpr std::size_t kParamsAOffset = 60;
constexpr std::size_t kParamsBOffset = 2876;
constexpr std::size_t kTailWordsOffset = 3292;
constexpr std::size_t kTailScaleOffset = 3300;
constexpr std::size_t kLevelsOffset = 3304;
constexpr std::size_t kLevelStride = 60;
constexpr std::size_t kTailFlagOffset = 3544;
constexpr std::size_t kCurveOffset = 3548;
constexpr std::size_t kCurveStride = 8;
constexpr std::size_t kKeyframesOffset = 6748;
constexpr std::size_t kKeyframeStride = 48;
constexpr std::size_t kMarksOffset = 25948;
constexpr std::size_t kMarkStride = 8;

// Each single field is read only when the file holds all of its bytes.
void read_u32(const ByteReader& r, std::size_t offset, std::uint32_t& out) {
  // When the bytes are not there, `out` keeps the value the caller gave it.
  if (r.fits(offset, 4)) out = bytes::le_u32(r.data(), offset);
}
void read_i32(const ByteReader& r, std::size_t offset, std::int32_t& out) {
  if (r.fits(offset, 4)) out = static_cast<std::int32_t>(bytes::le_u32(r.data(), offset));
}
void read_f32(const ByteReader& r, std::size_t offset, float& out) {
  if (r.fits(offset, 4)) out = bytes::le_f32(r.data(), offset);
}

SkyBinLevel read_level(const ByteReader& r, std::size_t offset) {
  SkyBinLevel level;
  // A record cut off by the end of the file counts as absent as a whole, just like one whose first
  // word is zero.
  if (!r.fits(offset, kLevelStride)) return level;
  const auto rec = r.data().subspan(offset, kLevelStride);
  if (bytes::le_u32(rec, 0) == 0) return level;
  level.present = true;
  level.keys_a = bytes::le_u32(rec, 4) != 0;
  level.keys_b = bytes::le_u32(rec, 32) != 0;
  // Byte offsets of four colours of three floats each. The gap at 32 is the keys_b word, so a
  // single running offset would not do. Colours 0 and 1 belong to the first pair, 2 and 3 to the
  // second.
  constexpr std::size_t kColorOffsets[4] = {8, 20, 36, 48};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t i = c * 3 + k;
      level.colors[i] = bytes::le_f32(rec, kColorOffsets[c] + k * 4);
      level.scaled[i] = level.colors[i] / 254.0f;
    }
  }
  return level;
}

// The records of a list from `start`, up to the first negative leading
// number, the end of the file or the list's capacity.
template <class Read>
void read_list(const ByteReader& r, std::size_t start, std::size_t stride, Read read) {
  // Only whole records are handed on, so the callbacks may index freely within `stride` bytes. A
  // negative lead ends the list even if further records follow.
  for (std::size_t k = 0; k < kSkyListCapacity; ++k) {
    const std::size_t offset = start + k * stride;
    if (!r.fits(offset, stride)) return;
    const auto rec = r.data().subspan(offset, stride);
    const auto lead = static_cast<std::int32_t>(bytes::le_u32(rec, 0));
    if (lead < 0) return;
    read(lead, rec);
  }
}

// Records the list can hold in the file, for reserving.
std::size_t list_room(const ByteReader& r, std::size_t start, std::size_t stride) {
  // The test keeps the unsigned subtraction from wrapping in files shorter than `start`. The
  // result is an upper bound, as a negative lead may end the list sooner.
  if (r.len() <= start) return 0;
  return std::min<std::uint64_t>(kSkyListCapacity, (r.len() - start) / stride);
}

// Signed overflow is undefined in C++, so the arithmetic is done unsigned: the lowest value minus
// 1 becomes the highest.
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// IEEE rounding of a double to single precision, spelled out where C++
// leaves an out-of-range conversion undefined.
float to_f32(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from here on IEEE rounds to infinity.
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // NaN has to be caught first, since it fails every comparison below and would reach the cast.
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  // Values above the largest float but short of kOverflow round back down to it.
  if (v > kMax) return std::numeric_limits<float>::max();
  if (v < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

// Indices into the key frame rows. Across the end of the cycle `prev` is the last row and `next`
// is 0, so prev < next does not hold in general.
struct Bracket {
  std::size_t prev;
  std::size_t next;
  float weight;  // of the previous key
};

// The weight of the previous key at `time`, the gaps wrapped into the period.
float key_weight(std::int32_t t_prev, std::int32_t t_next, std::int32_t time, std::int32_t period) {
  // Worked example: keys at 22 and 2, time 23, period 24. The span is 2 - 22 = -20, wrapped to 4;
  // the distance is 1; the weight is 1 - 1/4 = 0.75. Keys at the same time give 1, which avoids a
  // division by zero.
  if (t_next == t_prev) return 1.0f;
  const std::int32_t p = period >= 2 ? period : 1;
  const std::int32_t h = p / 2;
  const auto wrap = [p, h](std::int32_t x) {
    std::int32_t y = x;
    if (x > h) {
      y = wrapping_sub(x, p);
    } else if (x < -h) {
      y = wrapping_add(x, p);
    }
    // Gaps run forward from the previous key, so a negative result gets one more period: with
    // period 24, 20 first becomes -4 and then 20 again.
    if (y < 0) y = wrapping_add(y, p);
    return y;
  };
  const std::int32_t span = wrap(wrapping_sub(t_next, t_prev));
  // Keys exactly one period apart wrap to a span of zero, which must not become a divisor.
  if (span == 0) return 1.0f;
  const float d = static_cast<float>(wrap(wrapping_sub(time, t_prev)));
  return 1.0f - d / static_cast<float>(span);
}

// Needs at least two rows. Past the last key (or before the first) the pair
// is the last key and the first.
Bracket bracket(const std::vector<SkyKeyframe>& rows, std::int32_t time, std::int32_t period) {
  const std::size_t n = rows.size();
  if (n < 2) kvq_base::panic("sky key bracket needs two rows");
  // The pair across the end of the cycle is the default; the loop replaces it when `time` lies
  // between two rows. Intervals are half open, so a time equal to a row's makes that row `prev`,
  // and two rows with equal times form an empty interval that is passed over.
  std::size_t prev = n - 1;
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (rows[k].time <= time && time < rows[k + 1].time) {
      prev = k;
      next = k + 1;
      break;
    }
  }
  return {prev, next, key_weight(rows[prev].time, rows[next].time, time, period)};
}

// Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is ignored.
SkyColor packed_to_color(std::uint32_t c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
          static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f};
}

}  // namespace

// Channels are stored as raw words because some hold floats and others packed colours. This
// reinterprets the bits and does not convert the number.
float SkyKeyframe::f32(std::size_t channel) const {
  return std::bit_cast<float>(u32(channel));
}

std::uint32_t SkyKeyframe::u32(std::size_t channel) const {
  if (channel >= kSkyKeyframeChannels) kvq_base::panic("sky key frame channel out of range");
  return channels[channel];
}

Result<SkyBin> parse_sky_bin(std::span<const std::uint8_t> data) {
  // The only failure: four bytes are enough for a result, and whatever else is missing keeps its
  // initial value.
  if (data.size() < 4) return fail(FormatError::truncated(kFileLabel, 0, 4));
  const ByteReader r(data);
  SkyBin bin;
  bin.lead_value = bytes::le_u32(data, 0);

  for (std::size_t i = 0; i < kSkyLevelCount; ++i)
    bin.levels[i] = read_level(r, kLevelsOffset + i * kLevelStride);

  // Checked byte by byte, so a file that ends inside this block still fills the start of it. Byte
  // 5 goes to segments[2][1].
  for (std::size_t b = 0; b < 32; ++b) {
    const std::size_t offset = kSegmentsOffset + b;
    if (offset < data.size()) bin.segments[b / 2][b % 2] = data[offset];
  }

  bin.curve.reserve(list_room(r, kCurveOffset, kCurveStride));
  read_list(r, kCurveOffset, kCurveStride,
            [&](std::int32_t time, std::span<const std::uint8_t> rec) {
              bin.curve.push_back({time, bytes::le_f32(rec, 4)});
            });
  bin.keyframes.rows.reserve(list_room(r, kKeyframesOffset, kKeyframeStride));
  read_list(r, kKeyframesOffset, kKeyframeStride,
            [&](std::int32_t time, std::span<const std::uint8_t> rec) {
              SkyKeyframe row;
              row.time = time;
              for (std::size_t c = 0; c < kSkyKeyframeChannels; ++c)
                row.channels[c] = bytes::le_u32(rec, 4 + c * 4);
              bin.keyframes.rows.push_back(row);
            });
  // Of each eight-byte record only the number and the byte after it are kept.
  bin.marks.reserve(list_room(r, kMarksOffset, kMarkStride));
  read_list(r, kMarksOffset, kMarkStride,
            [&](std::int32_t number, std::span<const std::uint8_t> rec) {
              bin.marks.push_back({number, rec[4]});
            });

  read_f32(r, kLeadScaleOffset, bin.lead_scale);
  for (std::size_t i = 0; i < 3; ++i) read_i32(r, kLeadIndicesOffset + i * 4, bin.lead_indices[i]);
  for (std::size_t i = 0; i < 2; ++i) read_f32(r, kLeadRangeOffset + i * 4, bin.lead_range[i]);
  for (std::size_t i = 0; i < 4; ++i) read_f32(r, kParamsAOffset + i * 4, bin.params_a[i]);
  for (std::size_t i = 0; i < 4; ++i) read_f32(r, kParamsBOffset + i * 4, bin.params_b[i]);
  for (std::size_t i = 0; i < 2; ++i) read_u32(r, kTailWordsOffset + i * 4, bin.tail_words[i]);
  read_f32(r, kTailScaleOffset, bin.tail_scale);
  if (r.fits(kTailFlagOffset, 4)) bin.tail_flag = bytes::le_u32(data, kTailFlagOffset) != 0;
  return bin;
}

// `weight` is the share of `a` in 16.16 fixed point. At 0.25, q is 16384 and the other share
// 49152, so channels 200 and 100 give 50 + 75 = 125. Both products are floored separately, which
// can lose one: 255 with 255 at 0.5 gives 127 + 127 = 254.
std::uint32_t blend_packed_rgb(std::uint32_t a, std::uint32_t b, float weight) {
  const float scaled = weight * 65536.0f;
  // Low 32 bits of the saturated 64-bit value; the products wrap in 32 bits
  // and each is floored (an arithmetic shift) as a signed value.
  const auto q = static_cast<std::uint32_t>(kvq_base::saturating_cast<std::int64_t>(kvq_base::round_ties_even(scaled)));
  const std::uint32_t r = 65536u - q;
  const auto mix = [q, r](std::uint32_t ca, std::uint32_t cb) {
    const auto pa = static_cast<std::int32_t>(ca * q) >> 16;
    const auto pb = static_cast<std::int32_t>(cb * r) >> 16;
    return static_cast<std::uint32_t>(pa) + static_cast<std::uint32_t>(pb);
  };
  const std::uint32_t red = mix((a >> 16) & 0xFF, (b >> 16) & 0xFF);
  const std::uint32_t green = mix((a >> 8) & 0xFF, (b >> 8) & 0xFF);
  const std::uint32_t blue = mix(a & 0xFF, b & 0xFF);
  // A weight outside 0 to 1 can push a channel beyond 8 bits. The masks keep green and blue out of
  // their neighbours, and what spills from red vanishes in the top byte, which is set to 0xFF
  // anyway.
  return (red << 16) | ((green << 8) & 0xFFFF) | (blue & 0xFF) | 0xFF000000u;
}

float sky_keyframe_sample(const SkyBin& bin, std::size_t channel, std::int32_t time,
                          std::int32_t period) {
  const auto& rows = bin.keyframes.rows;
  // These checks must come first, because bracket panics on fewer than two rows and f32 on a
  // channel out of range.
  if (channel >= kSkyKeyframeChannels || rows.size() < 2) return 0.0f;
  const Bracket k = bracket(rows, time, period);
  const float w = k.weight;
  return w * rows[k.prev].f32(channel) + (1.0f - w) * rows[k.next].f32(channel);
}

std::optional<SkyColorStrength> sky_keyframe_colors(const SkyBin& bin, std::uint32_t selector,
                                                    std::int32_t time, std::int32_t period) {
  const auto& rows = bin.keyframes.rows;
  if (rows.size() < 2 || selector > 1) return std::nullopt;
  const Bracket k = bracket(rows, time, period);
  // Selector 0 uses channel 1 for strength and 4 for colour; selector 1 uses channels 0 and 3.
  const std::size_t strength = 1 - selector;
  const std::size_t colour = strength + 3;
  const SkyKeyframe& prev = rows[k.prev];
  const SkyKeyframe& next = rows[k.next];

  const double w = k.weight;
  const double level = w * static_cast<double>(prev.f32(strength)) +
                       (1.0 - w) * static_cast<double>(next.f32(strength));
  // The strength is interpolated first and cubed afterwards: halfway between 0 and 1 it is 0.125,
  // not 0.5. The limit applies to the cube, so strengths up to about 0.0144 give no colour.
  const double cubed = level * level * level;
  constexpr float kFaint = 3e-6f;
  // Written so that a NaN strength counts as faint: no NaN leaves as a colour.
  if (!(cubed > static_cast<double>(kFaint))) return std::nullopt;

  // When the next key is faint, the previous colour is kept unblended, so a fade-out does not
  // drift towards the colour of a key that hardly shows.
  const std::uint32_t packed = next.f32(strength) <= kFaint
                                   ? prev.u32(colour)
                                   : blend_packed_rgb(prev.u32(colour), next.u32(colour), k.weight);
  const SkyColor rgb = packed_to_color(packed);
  return SkyColorStrength{rgb[0], rgb[1], rgb[2], to_f32(cubed)};
}

std::optional<float> cyclic_curve_at(std::span<const SkyCurvePoint> points, std::int32_t time,
                                     std::int32_t period) {
  const std::size_t n = points.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return points[0].value;
  // Unlike the wrap in key_weight, this one leaves negative results: a distance below zero means
  // that `time` lies before the segment. A period under 1 turns wrapping off.
  const auto wrap = [period](std::int32_t x) {
    if (period < 1) return x;
    const std::int32_t h = period / 2;
    if (x > h) return wrapping_sub(x, period);
    if (x < -h) return wrapping_add(x, period);
    return x;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const SkyCurvePoint& from = points[i];
    // The last point is joined to the first, which closes the cycle.
    const SkyCurvePoint& to = points[i + 1 == n ? 0 : i + 1];
    const std::int32_t span = wrap(wrapping_sub(to.time, from.time));
    const std::int32_t d = wrap(wrapping_sub(time, from.time));
    // A span of zero or less is skipped, which also rules out a division by zero. With points at
    // 22 and 2, period 24 and time 23, the span is 4 and the distance 1, so the value is a quarter
    // of the way along. Both ends count, and the first segment that fits wins.
    if (span <= 0 || d < 0 || d > span) continue;
    const float along = static_cast<float>(d) / static_cast<float>(span);
    return from.value + (to.value - from.value) * along;
  }
  // Reached when no segment covers the time. With points at 0 and 20 in a period of 24, the gap of
  // 20 wraps to -4 and is skipped, so time 10 gets the first point's value.
  return points[0].value;
}

std::optional<float> sky_curve_at(const SkyBin& bin, std::int32_t time, std::int32_t period) {
  return cyclic_curve_at(bin.curve, time, period);
}

std::optional<SkyColor> sky_level_colors(const SkyBin& bin, std::size_t level, bool pair_b,
                                         std::int32_t time, std::int32_t period) {
  std::size_t chosen = 0;
  // Looks for the nearest present level at or below the one asked for; too high a number starts at
  // the last. The loop stops at 1 because j is unsigned, and level 0 is left as the default that
  // is checked afterwards.
  for (std::size_t j = std::min(level, kSkyLevelCount - 1); j >= 1; --j) {
    if (bin.levels[j].present) {
      chosen = j;
      break;
    }
  }
  const SkyBinLevel& lv = bin.levels[chosen];
  if (!lv.present) return std::nullopt;

  const auto& rows = bin.keyframes.rows;
  // Both pairs take their key colour from channel 3. Too few rows give black here, not an absent
  // result, and keep bracket from panicking.
  if (pair_b ? lv.keys_b : lv.keys_a) {
    if (rows.size() < 2) return SkyColor{0.0f, 0.0f, 0.0f};
    const Bracket k = bracket(rows, time, period);
    return packed_to_color(blend_packed_rgb(rows[k.prev].u32(3), rows[k.next].u32(3), k.weight));
  }

  // Without curve points u is 0, which gives the first colour of the pair.
  const double u = sky_curve_at(bin, time, period).value_or(0.0f);
  const std::size_t first = pair_b ? 6 : 0;
  SkyColor out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double c1 = lv.colors[first + k];
    const double c2 = lv.colors[first + 3 + k];
    const double v = c1 * (1.0 - u) + c2 * u;
    // Rounded to an integer, of which the low 8 bits are kept: values beyond 255 wrap and do not
    // clamp, so 300 becomes 44.
    const std::int32_t i = kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(to_f32(v)));
    out[k] = static_cast<float>(static_cast<std::uint32_t>(i) & 0xFF) / 255.0f;
  }
  return out;
}

}  // namespace kvq_formats::sky
