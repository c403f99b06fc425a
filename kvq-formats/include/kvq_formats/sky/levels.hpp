#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/bytes.hpp"

// The sky settings of a track's `default.bin` and their samplers. The file
// never fails once it has its first word: fields it does not hold take
// defaults. Times are cyclic; every sampler takes a time and the cycle's
// period, and all time differences wrap in 32 bits. The samplers run every
// frame and must give the same bits everywhere, so their arithmetic follows
// a fixed order and precision.
namespace kvq_formats::sky {

inline constexpr std::size_t kSkyLevelCount = 4;
inline constexpr std::size_t kSkyKeyframeChannels = 11;
// Most records each list holds.
inline constexpr std::size_t kSkyListCapacity = 400;

struct SkyCurvePoint {
  std::int32_t time = 0;
  float value = 0;
  friend bool operator==(const SkyCurvePoint&, const SkyCurvePoint&) = default;
};

// One key frame row: a key time and eleven 4-byte channels kept as their raw
// words. Channels 3 and 4 are packed colours (red in bits 16-23, green 8-15,
// blue 0-7); channels 0 and 1 are the strengths of the colours of channels 4
// and 3; the others are plain numbers.
struct SkyKeyframe {
  std::int32_t time = 0;
  std::array<std::uint32_t, kSkyKeyframeChannels> channels{};

  // The channel read as a single-precision number; `channel` below 11.
  float f32(std::size_t channel) const;
  // The channel read as an unsigned word; `channel` below 11.
  std::uint32_t u32(std::size_t channel) const;
  friend bool operator==(const SkyKeyframe&, const SkyKeyframe&) = default;
};

struct SkyKeyframes {
  std::vector<SkyKeyframe> rows;
  friend bool operator==(const SkyKeyframes&, const SkyKeyframes&) = default;
};

struct SkyMark {
  std::int32_t number = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const SkyMark&, const SkyMark&) = default;
};

struct SkyBinLevel {
  // An absent level has nothing else.
  bool present = false;
  bool keys_a = false;
  bool keys_b = false;
  // As read, in record order: A1, A2, B1, B2, each red, green, blue, on a
  // 0 to 254 scale.
  std::array<float, 12> colors{};
  // The same divided by 254.
  std::array<float, 12> scaled{};
  friend bool operator==(const SkyBinLevel&, const SkyBinLevel&) = default;
};

struct SkyBin {
  std::uint32_t lead_value = 0;
  float lead_scale = 0;
  std::array<std::int32_t, 3> lead_indices{-1, -1, -1};
  std::array<float, 2> lead_range{};
  // Per panorama segment: a cell number and a horizontal flip when non-zero.
  std::array<std::array<std::uint8_t, 2>, 16> segments{};
  std::array<float, 4> params_a{};
  std::array<float, 4> params_b{};
  std::array<std::uint32_t, 2> tail_words{};
  float tail_scale = 0;
  std::array<SkyBinLevel, kSkyLevelCount> levels{};
  bool tail_flag = true;
  std::vector<SkyCurvePoint> curve;
  SkyKeyframes keyframes;
  std::vector<SkyMark> marks;
  friend bool operator==(const SkyBin&, const SkyBin&) = default;
};

// Red, green, blue from 0 to 1.
using SkyColor = kvq_base::geometry::Vec3;
// Red, green, blue from 0 to 1, and the strength.
using SkyColorStrength = kvq_base::geometry::Vec4;

// Fails only for a file of fewer than 4 bytes.
Result<SkyBin> parse_sky_bin(std::span<const std::uint8_t> data);

// The colours of the first present level at or below `level` (level 0 when
// none of 1 to `level` is), pair B when `pair_b`; nothing when that level is
// absent.
std::optional<SkyColor> sky_level_colors(const SkyBin& bin, std::size_t level, bool pair_b,
                                         std::int32_t time, std::int32_t period);

// A key frame channel (0 to 10) at the time; 0 for a channel above 10 or a
// table of fewer than 2 rows.
float sky_keyframe_sample(const SkyBin& bin, std::size_t channel, std::int32_t time,
                          std::int32_t period);

// The key frames' colour and strength: selector 0 gives colour channel 4 with
// strength channel 1, selector 1 colour channel 3 with strength channel 0.
// Nothing for fewer than 2 rows, a faint strength or a selector above 1.
std::optional<SkyColorStrength> sky_keyframe_colors(const SkyBin& bin, std::uint32_t selector,
                                                    std::int32_t time, std::int32_t period);

// The cyclic piecewise-linear curve through the points; nothing without points.
std::optional<float> cyclic_curve_at(std::span<const SkyCurvePoint> points, std::int32_t time,
                                     std::int32_t period);
std::optional<float> sky_curve_at(const SkyBin& bin, std::int32_t time, std::int32_t period);

// Mixes two packed colours, `a` with weight `weight` and `b` with the rest, in
// 16-bit fixed point; the result has 0xFF in bits 24-31.
std::uint32_t blend_packed_rgb(std::uint32_t a, std::uint32_t b, float weight);

}  // namespace kvq_formats::sky
