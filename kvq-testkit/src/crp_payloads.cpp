/*
 * Packs a base payload: a 100-byte header, then 12 bytes for each level.
 */
#include "kvq_testkit/crp_payloads.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::crp {

std::vector<std::uint8_t> base_with_levels(const BaseLevelsLayout& layout) {
  ByteBuilder b;
  b.u32(layout.flags).zeros(4).u32(layout.current_level);
  // A count set in the layout is written as it is, even if it differs from the records below.
  b.u32(layout.record_count.value_or(static_cast<std::uint32_t>(layout.levels.size()))).zeros(4);
  for (float v : layout.box_min) b.f32(v);
  b.f32(0);
  for (float v : layout.box_max) b.f32(v);
  b.f32(0);
  b.f32(layout.radius).zeros(4).f32(layout.draw_distance).zeros(4);
  b.u32(layout.value_68).zeros(28);
  for (const BaseLevelRecord& r : layout.levels) {
    b.u8(0).u8(r.flag).zeros(2).u16(r.word_4).u16(r.word_6).u16(r.level).u16(r.distance);
  }
  std::vector<std::uint8_t> out = b.take();
  // Cuts or zero-pads to the size asked for.
  if (layout.size) out.resize(*layout.size, 0);
  return out;
}

}  // namespace kvq_testkit::crp
