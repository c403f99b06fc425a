#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Synthetic `default.bin` sky settings, written from the file's layout.
namespace kvq_testkit {

inline constexpr std::size_t kSkyBinLength = 29148;
inline constexpr std::size_t kSkyLevelsOffset = 3304;
inline constexpr std::size_t kSkyLevelStride = 60;
inline constexpr std::size_t kSkyCurveOffset = 3548;
inline constexpr std::size_t kSkyCurveStride = 8;
inline constexpr std::size_t kSkyKeyframesOffset = 6748;
inline constexpr std::size_t kSkyKeyframeStride = 48;
inline constexpr std::size_t kSkyMarksOffset = 25948;
inline constexpr std::size_t kSkyMarkStride = 8;
inline constexpr std::size_t kSkyListCapacity = 400;

// One 60-byte sky level record; every word is written as given, so a record
// can say "absent" and still carry colours.
struct SkyLevelRecord {
  std::uint32_t present = 0;
  std::uint32_t keys_a = 0;
  std::array<float, 6> pair_a{};  // first colour r, g, b, then second colour
  std::uint32_t keys_b = 0;
  std::array<float, 6> pair_b{};
};

// One 48-byte key frame record: a time and eleven raw channel words.
struct SkyKeyRow {
  std::int32_t time = 0;
  std::array<std::uint32_t, 11> channels{};
  SkyKeyRow& value(std::size_t channel, float v);
  SkyKeyRow& word(std::size_t channel, std::uint32_t v);
};

struct SkyCurveRecord {
  std::int32_t time = 0;
  float value = 0;
};

struct SkyMarkRecord {
  std::int32_t number = 0;
  std::uint8_t byte = 0;
  std::array<std::uint8_t, 3> rest{};  // record bytes 5-7
};

struct SkyBinImage {
  std::uint32_t lead_value = 0;
  float lead_scale = 0;
  std::array<std::int32_t, 3> lead_indices{};
  std::array<float, 2> lead_range{};
  std::array<std::uint8_t, 32> segments{};  // pairs of bytes, segment order
  std::array<float, 4> params_a{};
  std::array<float, 4> params_b{};
  std::array<std::uint32_t, 2> tail_words{};
  float tail_scale = 0;
  std::array<SkyLevelRecord, 4> levels{};
  std::uint32_t tail_flag = 0;
  // At most 400 records each.
  std::vector<SkyCurveRecord> curve;
  std::vector<SkyKeyRow> keyframes;
  std::vector<SkyMarkRecord> marks;
  // Writes a record with leading number -1 after a list shorter than 400, so
  // the zero bytes behind it are not read as records.
  bool close_lists = true;
};

// The whole file, kSkyBinLength bytes.
std::vector<std::uint8_t> sky_default_bin(const SkyBinImage& image);

// A fixed field of the layout (lists excepted), one entry per value.
struct SkyBinField {
  std::string_view name;  // "lead_indices[1]", "segments[5]", "levels[2]", ...
  std::size_t offset;
  std::size_t width;
};
// Every fixed field in file order.
std::span<const SkyBinField> sky_bin_fields();

// The first `len` bytes (all of them when shorter).
std::vector<std::uint8_t> truncated_copy(std::span<const std::uint8_t> bytes, std::size_t len);

}  // namespace kvq_testkit
