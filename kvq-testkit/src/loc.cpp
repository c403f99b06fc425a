/*
 * Builds a string table file: a header, a list of id pairs, then one block of strings per table.
 * Offsets are written as zeros first and patched once the position they refer to is known.
 */
#include "kvq_testkit/loc.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> loc_file(const LocContents& contents) {
  ByteBuilder b;
  const auto tables = static_cast<std::uint32_t>(contents.tables.size());
  b.str("LOCH").u32(0).u8(contents.mapped ? 1 : 0).zeros(3);
  // The default table shares its bytes with the upper half of the count.
  b.u16(static_cast<std::uint16_t>(tables)).u16(contents.default_table);
  const std::size_t offsets_at = b.size();
  b.zeros(4 * tables);

  b.poke_u32(4, static_cast<std::uint32_t>(b.size()));
  b.zeros(8).u32(static_cast<std::uint32_t>(contents.ids.size())).zeros(4);
  for (const auto& [id, number] : contents.ids) b.u16(id).u16(number);

  for (std::uint32_t k = 0; k < tables; ++k) {
    const std::size_t s = b.size();
    b.poke_u32(offsets_at + 4 * k, static_cast<std::uint32_t>(s));
    const auto& strings = contents.tables[k];
    b.str("LOCL").zeros(8).u32(static_cast<std::uint32_t>(strings.size()));
    const std::size_t words_at = b.size();
    b.zeros(4 * strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
      // String offsets count from the start of their own table, while table offsets count from the
      // start of the file. With two strings the first offset is 16 + 8 = 24.
      b.poke_u32(words_at + 4 * i, static_cast<std::uint32_t>(b.size() - s));
      b.cstr(strings[i]);
    }
  }
  return b.take();
}

}  // namespace kvq_testkit
