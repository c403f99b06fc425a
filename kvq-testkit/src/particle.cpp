/*
 * Appends fixed-layout particle and flare records to a ByteBuilder, and wraps spans of them into
 * whole files. The order of the calls is the layout, so moving, resizing or dropping one shifts
 * the fields after it.
 */
#include "kvq_testkit/particle.hpp"

namespace kvq_testkit {

ByteBuilder& particle_record(ByteBuilder& b, const ParticleFields& p) {
  b.bytes(p.head_0)
      .u32(p.value_8)
      .bytes(p.block_12)
      .bytes(p.pair_28)
      .f32(p.value_36)
      .fourcc(p.name)
      .u32(p.value_44)
      .u32(p.value_48)
      .bytes(p.bytes_52)
      .fill(8, p.unread)
      .f32(p.value_64)
      .f32(p.value_68);
  for (std::uint32_t v : p.values_72) b.u32(v);
  return b.f32(p.value_88)
      .f32(p.value_92)
      .fill(8, p.unread)
      .f32(p.value_104)
      .f32(p.value_108)
      .u32(p.value_112)
      .u32(p.value_116)
      .bytes(p.tail_120);
}

ByteBuilder& flare_record(ByteBuilder& b, const FlareFields& f) {
  return b.u32(f.value_0)
      .fourcc(f.name_a.value_or("null"))
      .fourcc(f.name_b.value_or("null"))
      .fill(16, f.unread)
      .u32(f.value_28)
      .u32(f.value_32)
      .fill(16, f.unread)
      .u32(f.value_52)
      .u32(f.value_56)
      .fill(16, f.unread)
      .u32(f.value_76)
      .u32(f.value_80)
      .bytes(f.tail_84)
      .fill(48, f.unread);
}

std::vector<std::uint8_t> particle_file(std::uint32_t count, std::span<const ParticleFields> records) {
  ByteBuilder b;
  // The count is the caller's and is not checked against records.size(), so the two can differ.
  b.u32(count);
  for (const auto& p : records) particle_record(b, p);
  return b.take();
}

std::vector<std::uint8_t> flare_file(std::span<const FlareFields> records) {
  ByteBuilder b;
  for (const auto& f : records) flare_record(b, f);
  return b.take();
}

}  // namespace kvq_testkit
