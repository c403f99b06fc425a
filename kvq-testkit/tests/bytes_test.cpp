/*
 * Checks the builder through one 17-byte result, in which the poke overwrites the little-endian
 * u16 and the first two big-endian u32 bytes.
 */
#include "kvq_testkit/bytes.hpp"

#include <gtest/gtest.h>

using kvq_testkit::ByteBuilder;

TEST(ByteBuilder, WritesBothByteOrdersCodesAndPokes) {
  auto b = ByteBuilder().u16(0x0102).u32_be(0x03040506).u24(0x070809).fourcc("Arti").name("ab", 4);
  b.poke_u32(0, 0xAABBCCDD);
  const std::vector<std::uint8_t> want = {0xDD, 0xCC, 0xBB, 0xAA, 0x05, 0x06, 0x09, 0x08,
                                          0x07, 'i',  't',  'r',  'A',  'a',  'b',  0, 0};
  EXPECT_EQ(b.data(), want);
}
