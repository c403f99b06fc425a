#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Payloads of track CRP entries beside the writer's (crp.hpp): effect ("ef")
// entries and camera animation ("CmAn") record tables.
namespace kvq_testkit::crp {

// "ef" type 2, 44 bytes: u32 type, the flare's name (four bytes in storage
// order), position at 8, 4 zero bytes, direction at 24, two floats at 36.
struct FlareEffectLayout {
  std::uint32_t type = 2;
  std::array<float, 3> position{};
  std::array<float, 3> direction{};
  std::array<float, 2> values{};
  std::uint32_t name = 0;  // written after the type
};
std::vector<std::uint8_t> flare_effect(const FlareEffectLayout& layout);

// "ef" type 3, 52 bytes: u32 type, 4 zero bytes, position at 8, 4 zero bytes, two floats
// at 24, four at 32, u32 at 48.
struct LightEffectLayout {
  std::uint32_t type = 3;
  std::array<float, 3> position{};
  std::array<float, 2> values_24{};
  std::array<float, 4> values_32{};
  std::uint32_t word_48 = 0;
};
std::vector<std::uint8_t> light_effect(const LightEffectLayout& layout);

// "CmAn": a 40-byte head, the u32 record count (default: records.size()),
// then 13 words per record.
std::vector<std::uint8_t> camera_animation(std::span<const std::array<std::uint32_t, 13>> records,
                                           std::optional<std::uint32_t> count = std::nullopt,
                                           const std::array<std::uint8_t, 40>& head = {});

}  // namespace kvq_testkit::crp
