#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Payloads of CRP entries as the track world reads them, beside the CRP
// writer's own (kvq_testkit/crp.hpp).
namespace kvq_testkit::crp {

// One 12-byte level record of a "Base" entry (from byte 100).
struct BaseLevelRecord {
  std::uint8_t flag = 0;      // byte 1
  std::uint16_t word_4 = 0;   // bytes 4-5
  std::uint16_t word_6 = 0;   // bytes 6-7
  std::uint16_t level = 0;    // bytes 8-9 (the level number is byte 8)
  std::uint16_t distance = 0; // bytes 10-11
};

// A "Base" entry with its level records and the fields the track world reads:
// flags at 0, the current level record at 8, the record count at 12, the box
// corners at 20 and 36 (x, y, z; the fourth float 0), the sphere radius at 52,
// the draw distance at 60 and the word at 68 (on tracks the animation
// number; on cars byte 68 is the switch index and byte 69 its value).
struct BaseLevelsLayout {
  std::uint32_t flags = 0;
  std::uint32_t current_level = 0;
  std::optional<std::uint32_t> record_count;  // default: levels.size()
  std::array<float, 3> box_min{};
  std::array<float, 3> box_max{};
  float radius = 0;
  float draw_distance = 0;
  std::uint32_t value_68 = 0;
  std::vector<BaseLevelRecord> levels;
  std::optional<std::size_t> size;  // cut or zero-pad the payload to this length
};
std::vector<std::uint8_t> base_with_levels(const BaseLevelsLayout& layout);

// The word at 68 of a car part's "Base": switch index and value.
constexpr std::uint32_t car_switch(std::uint8_t index, std::uint8_t value) {
  return static_cast<std::uint32_t>(index) | (static_cast<std::uint32_t>(value) << 8);
}

}  // namespace kvq_testkit::crp
