/*
 * Writes a flat little file of one 32-bit header value, then each row's tag and point words in
 * order; no row count is stored. Floats pass through as raw bits.
 */
#include "kvq_testkit/edg.hpp"

#include <bit>

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> edg_file(std::uint32_t header_value, std::span<const EdgRow> rows) {
  ByteBuilder b;
  b.u32(header_value);
  for (const EdgRow& row : rows) {
    b.u32(row.tag);
    for (std::uint32_t bits : row.point_bits) b.u32(bits);
  }
  return b.take();
}

EdgRow edg_row(std::uint32_t tag, const std::array<float, 6>& points) {
  EdgRow row;
  row.tag = tag;
  for (std::size_t i = 0; i < points.size(); ++i) row.point_bits[i] = std::bit_cast<std::uint32_t>(points[i]);
  return row;
}

}  // namespace kvq_testkit
