#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The effect tables of a race: particle records (particle.dat, carpart.dat)
// and flare records (flare.dat). Fields are passed on exactly as stored.
namespace kvq_formats::particle_dat {

inline constexpr std::size_t kParticleRecordSize = 128;
inline constexpr std::size_t kParticleHeaderSize = 4;
inline constexpr std::size_t kFlareRecordSize = 140;

struct ParticleRecord {
  std::array<std::uint8_t, 8> head_0{};
  std::uint32_t value_8 = 0;
  std::array<std::uint8_t, 16> block_12{};
  std::array<std::uint8_t, 8> pair_28{};
  float value_36 = 0.0f;
  // Four characters in letter order (stored reversed); every byte is kept as
  // the character of the same code point, NUL included.
  std::string name;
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

  friend bool operator==(const ParticleRecord&, const ParticleRecord&) = default;
};

struct FlareRecord {
  std::uint32_t value_0 = 0;
  // Absent when the stored name is "null".
  std::optional<std::string> name_a;
  std::optional<std::string> name_b;
  std::uint32_t value_28 = 0;
  std::uint32_t value_32 = 0;
  std::uint32_t value_52 = 0;
  std::uint32_t value_56 = 0;
  std::uint32_t value_76 = 0;
  std::uint32_t value_80 = 0;
  std::array<std::uint8_t, 8> tail_84{};

  friend bool operator==(const FlareRecord&, const FlareRecord&) = default;
};

// At most `count` records, taken from 128-byte records in order.
std::vector<ParticleRecord> collect_particle_records(const bytes::Records& records,
                                                     std::uint32_t count);

// One flare record per 140-byte record.
std::vector<FlareRecord> collect_particle_blocks(const bytes::Records& records);

// The stored record count of a particle file; none when the file is shorter
// than its 4-byte count.
std::optional<std::uint32_t> particle_count(std::span<const std::uint8_t> file);

// A whole particle file: min(count, whole records after the count) records;
// a file shorter than 4 bytes holds none.
std::vector<ParticleRecord> read_particle_file(std::span<const std::uint8_t> file);

// A whole flare file: one record per whole 140 bytes, no header.
std::vector<FlareRecord> read_flare_file(std::span<const std::uint8_t> file);

}  // namespace kvq_formats::particle_dat
