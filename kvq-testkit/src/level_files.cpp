/*
 * Serialises number lists and position/value pairs into small binary files.
 */
#include "kvq_testkit/level_files.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> spl_file(std::span<const std::uint32_t> values) {
  ByteBuilder b;
  for (auto v : values) b.u32(v);
  return b.take();
}

// The count is written as given and not checked against the entries, so the header can claim a
// different number.
std::vector<std::uint8_t> key_file(std::uint32_t version, std::uint32_t count,
                                   std::span<const std::pair<std::int32_t, float>> entries) {
  ByteBuilder b;
  b.u32(version).u32(count);
  for (const auto& [position, value] : entries) b.i32(position).f32(value);
  return b.take();
}

}  // namespace kvq_testkit
