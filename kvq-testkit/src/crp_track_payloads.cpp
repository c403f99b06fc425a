/*
 * Serialises flare, light and camera animation payloads, each with a builder of its own, as fields
 * in a fixed order.
 */
#include "kvq_testkit/crp_track_payloads.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::crp {

std::vector<std::uint8_t> flare_effect(const FlareEffectLayout& layout) {
  ByteBuilder b;
  b.u32(layout.type).u32(layout.name);
  for (float v : layout.position) b.f32(v);
  b.zeros(4);
  for (float v : layout.direction) b.f32(v);
  for (float v : layout.values) b.f32(v);
  return b.take();
}

std::vector<std::uint8_t> light_effect(const LightEffectLayout& layout) {
  ByteBuilder b;
  b.u32(layout.type).zeros(4);
  for (float v : layout.position) b.f32(v);
  // Four zero bytes bring values_24 to byte 24: 8 + 12 + 4.
  b.zeros(4);
  for (float v : layout.values_24) b.f32(v);
  for (float v : layout.values_32) b.f32(v);
  b.u32(layout.word_48);
  return b.take();
}

std::vector<std::uint8_t> camera_animation(std::span<const std::array<std::uint32_t, 13>> records,
                                           std::optional<std::uint32_t> count,
                                           const std::array<std::uint8_t, 40>& head) {
  ByteBuilder b;
  b.bytes(head);
  // The count sits at byte 40, after the head, and 52-byte records follow. A count passed in is
  // written even if it differs from the number of records.
  b.u32(count.value_or(static_cast<std::uint32_t>(records.size())));
  for (const auto& r : records) {
    for (std::uint32_t w : r) b.u32(w);
  }
  return b.take();
}

}  // namespace kvq_testkit::crp
