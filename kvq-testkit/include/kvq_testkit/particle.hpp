#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Synthetic particle and flare tables. Names are given in letter order and
// written reversed, as the title stores them; the bytes no reader takes are
// filled with `unread` so that a test can see they stay unread.
namespace kvq_testkit {

struct ParticleFields {
  std::array<std::uint8_t, 8> head_0{};
  std::uint32_t value_8 = 0;
  std::array<std::uint8_t, 16> block_12{};
  std::array<std::uint8_t, 8> pair_28{};
  float value_36 = 0.0f;
  std::string name = "smok";  // its first four bytes, padded with NULs
  std::uint32_t value_44 = 0;
  std::uint32_t value_48 = 0;
  std::array<std::uint8_t, 4> bytes_52{};
  float value_64 = 0.0f;
  float value_68 = 0.0f;
  std::array<std::uint32_t, 4> values_72{};
  float value_88 = 0.0f;
  float value_92 = 0.0f;
  float value_104 = 0.0f;
  float value_108 = 0.0f;
  std::uint32_t value_112 = 0;
  std::uint32_t value_116 = 0;
  std::array<std::uint8_t, 8> tail_120{};
  std::uint8_t unread = 0;
};

struct FlareFields {
  std::uint32_t value_0 = 0;
  // None writes the name "null".
  std::optional<std::string> name_a;
  std::optional<std::string> name_b;
  std::uint32_t value_28 = 0;
  std::uint32_t value_32 = 0;
  std::uint32_t value_52 = 0;
  std::uint32_t value_56 = 0;
  std::uint32_t value_76 = 0;
  std::uint32_t value_80 = 0;
  std::array<std::uint8_t, 8> tail_84{};
  std::uint8_t unread = 0;
};

// One 128-byte particle record.
ByteBuilder& particle_record(ByteBuilder& b, const ParticleFields& p);
// One 140-byte flare record.
ByteBuilder& flare_record(ByteBuilder& b, const FlareFields& f);

// A particle file: the stored count, then the records (the count may differ
// from the number of records).
std::vector<std::uint8_t> particle_file(std::uint32_t count, std::span<const ParticleFields> records);
// A flare file: the records back to back.
std::vector<std::uint8_t> flare_file(std::span<const FlareFields> records);

}  // namespace kvq_testkit
