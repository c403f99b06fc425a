/*
 * Turns two kinds of fixed-size record data into structs. The file readers cut the input into
 * records through ByteReader, and the collect functions fill one struct per record from fixed byte
 * offsets, in stored order. Particle files open with a header whose first four bytes hold a count
 * that limits the result; flare records start at offset 0.
 */
#include "kvq_formats/particle_dat.hpp"

#include <algorithm>

#include "kvq_formats/text.hpp"

namespace kvq_formats::particle_dat {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> copy_bytes(const bytes::Record& r, std::size_t pos) {
  std::array<std::uint8_t, N> out{};
  const auto s = r.sub(pos, N);
  std::copy(s.begin(), s.end(), out.begin());
  return out;
}

// Four stored bytes in reverse, each byte the character of the same code point.
std::string reversed_name(const bytes::Record& r, std::size_t pos) {
  const auto s = r.sub(pos, 4);
  const std::array<std::uint8_t, 4> letters{s[3], s[2], s[1], s[0]};
  std::string out;
  text::decode_latin1(letters, out);
  return out;
}

// Stored bytes l, l, u, n spell "null" once reversed and mean no name. The test is on the stored
// order and is case-sensitive.
std::optional<std::string> flare_name(const bytes::Record& r, std::size_t pos) {
  const auto s = r.sub(pos, 4);
  if (s[0] == 'l' && s[1] == 'l' && s[2] == 'u' && s[3] == 'n') return std::nullopt;
  return reversed_name(r, pos);
}

// Bytes 56 to 63 and 96 to 103 are not kept, so the struct cannot rebuild its record exactly.
ParticleRecord read_particle(const bytes::Record& r) {
  ParticleRecord p;
  p.head_0 = copy_bytes<8>(r, 0);
  p.value_8 = r.u32(8);
  p.block_12 = copy_bytes<16>(r, 12);
  p.pair_28 = copy_bytes<8>(r, 28);
  p.value_36 = r.f32(36);
  p.name = reversed_name(r, 40);
  p.value_44 = r.u32(44);
  p.value_48 = r.u32(48);
  p.bytes_52 = copy_bytes<4>(r, 52);
  p.value_64 = r.f32(64);
  p.value_68 = r.f32(68);
  for (std::size_t i = 0; i < p.values_72.size(); ++i) p.values_72[i] = r.u32(72 + 4 * i);
  p.value_88 = r.f32(88);
  p.value_92 = r.f32(92);
  p.value_104 = r.f32(104);
  p.value_108 = r.f32(108);
  p.value_112 = r.u32(112);
  p.value_116 = r.u32(116);
  p.tail_120 = copy_bytes<8>(r, 120);
  return p;
}

// Bytes 12 to 27, 36 to 51 and 60 to 75 are skipped.
FlareRecord read_flare(const bytes::Record& r) {
  FlareRecord f;
  f.value_0 = r.u32(0);
  f.name_a = flare_name(r, 4);
  f.name_b = flare_name(r, 8);
  f.value_28 = r.u32(28);
  f.value_32 = r.u32(32);
  f.value_52 = r.u32(52);
  f.value_56 = r.u32(56);
  f.value_76 = r.u32(76);
  f.value_80 = r.u32(80);
  f.tail_84 = copy_bytes<8>(r, 84);
  return f;
}

}  // namespace

std::vector<ParticleRecord> collect_particle_records(const bytes::Records& records,
                                                     std::uint32_t count) {
  // The smaller number wins: a count of 10 with 3 records present yields 3, and records past the
  // count are left out. This also keeps a huge stored count from inflating the reserve.
  const std::size_t n = std::min<std::size_t>(records.size(), count);
  std::vector<ParticleRecord> out;
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j) out.push_back(read_particle(records[j]));
  return out;
}

std::vector<FlareRecord> collect_particle_blocks(const bytes::Records& records) {
  std::vector<FlareRecord> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(read_flare(r));
  return out;
}

std::optional<std::uint32_t> particle_count(std::span<const std::uint8_t> file) {
  auto count = ByteReader(file).u32_at(0, "particle count");
  if (!count) return std::nullopt;
  return *count;
}

std::vector<ParticleRecord> read_particle_file(std::span<const std::uint8_t> file) {
  const auto count = particle_count(file);
  // A file too short for the count gives an empty list, just as a count of 0 does; particle_count
  // tells the two apart.
  if (!count) return {};
  return collect_particle_records(ByteReader(file).records(kParticleHeaderSize, kParticleRecordSize),
                                  *count);
}

std::vector<FlareRecord> read_flare_file(std::span<const std::uint8_t> file) {
  return collect_particle_blocks(ByteReader(file).records(0, kFlareRecordSize));
}

}  // namespace kvq_formats::particle_dat
