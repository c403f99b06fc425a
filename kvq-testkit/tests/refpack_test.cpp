/*
 * Checks the RefPack compressor in two ways: its output must unpack to the input through the
 * formats library's decompressor, and walk reads the commands to show which kinds were used. The
 * writer tests then pin the exact bytes at the smallest and largest values of the commands. The
 * walk decodes lengths and distances on its own, so it does not rely on the compressor's own
 * account.
 */
#include "kvq_testkit/refpack.hpp"

#include <gtest/gtest.h>

#include <array>

#include "kvq_base/panic.hpp"
#include "kvq_formats/refpack.hpp"

using kvq_testkit::compressible_bytes;
using kvq_testkit::refpack_compress;
using kvq_testkit::RefPackWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes unpack(std::span<const std::uint8_t> stream) {
  const auto r = kvq_formats::refpack::refpack_decompress(stream).value();
  return Bytes(r.begin(), r.end());
}

// How often each command kind appears in a stream, by its first byte.
struct Kinds {
  std::size_t copy2 = 0, copy3 = 0, copy4 = 0, run = 0;
  std::array<std::size_t, 4> stop_literals{};
  std::size_t longest_copy = 0, farthest_copy = 0;
};

Kinds walk(const Bytes& s) {
  Kinds k;
  // Two signature bytes, then one size field or two, each 3 or 4 bytes wide by the top flag: 0x91
  // gives 4 * 2 + 2 = 10, and 0x10 gives 5.
  std::size_t p = (s[0] & 0x80 ? 4 : 3) * (s[0] & 0x01 ? 2 : 1) + 2;
  for (;;) {
    // at() throws if a stream ends without a stop command, so the loop cannot run past the end.
    const std::uint8_t b0 = s.at(p);
    std::size_t len = 0, dist = 0, lits = 0, cmd = 1;
    if (b0 < 0x80) {
      ++k.copy2, cmd = 2, lits = b0 & 3;
      // For 0x7F 0xFF this gives 3 literals, length 7 + 3 = 10 and distance 768 + 255 + 1 = 1024.
      len = ((b0 >> 2) & 7) + 3, dist = ((b0 & 0x60) << 3) + s.at(p + 1) + 1;
    } else if (b0 < 0xC0) {
      ++k.copy3, cmd = 3, lits = s.at(p + 1) >> 6;
      len = (b0 & 0x3F) + 4, dist = ((s.at(p + 1) & 0x3F) << 8) + s.at(p + 2) + 1;
    } else if (b0 < 0xE0) {
      ++k.copy4, cmd = 4, lits = b0 & 3;
      // Two length bits sit in the first byte and eight in the last: at most 768 + 255 + 5 = 1028.
      len = ((b0 & 0x0C) << 6) + s.at(p + 3) + 5;
      dist = ((b0 & 0x10) << 12) + (s.at(p + 1) << 8) + s.at(p + 2) + 1;
    } else if (b0 < 0xFC) {
      // Runs hold multiples of four literals: 0xE0 means 4 and 0xFB means 27 * 4 + 4 = 112.
      ++k.run, lits = ((b0 & 0x1F) << 2) + 4;
    } else {
      ++k.stop_literals[b0 & 3];
      return k;
    }
    k.longest_copy = std::max(k.longest_copy, len);
    k.farthest_copy = std::max(k.farthest_copy, dist);
    // Literals lie in the stream right after their command and must be skipped; copied bytes take
    // no room there.
    p += cmd + lits;
  }
}

}  // namespace

TEST(RefPackCompress, EmitsEveryCommandKindOnTextLikeData) {
  const Bytes in = compressible_bytes(600000, 3);
  const Bytes s = refpack_compress(in);
  const Kinds k = walk(s);
  EXPECT_GT(k.copy2, 0u);
  EXPECT_GT(k.copy3, 0u);
  EXPECT_GT(k.copy4, 0u);
  EXPECT_GT(k.run, 0u);
  EXPECT_EQ(k.longest_copy, 1028u);
  // Beyond copy3's reach, so such a match needs the four-byte command.
  EXPECT_GT(k.farthest_copy, 16384u);
  EXPECT_LT(s.size(), in.size() / 2) << "the data should compress well";
  EXPECT_EQ(unpack(s), in);
}

TEST(RefPackCompress, TheTerminatorCarriesTheLastZeroToThreeLiterals) {
  // Incompressible tails of 4 to 7 bytes: one literal run, then 0-3 more.
  for (std::size_t n = 4; n < 8; ++n) {
    Bytes in;
    // The bytes 1, 38, 75 and so on up to 223 are all different, which leaves nothing to copy.
    for (std::size_t i = 0; i < n; ++i) in.push_back(static_cast<std::uint8_t>(i * 37 + 1));
    const Bytes s = refpack_compress(in);
    const Kinds k = walk(s);
    EXPECT_EQ(k.run, 1u);
    EXPECT_EQ(k.stop_literals[n - 4], 1u) << n;
    EXPECT_EQ(unpack(s), in);
  }
}

TEST(RefPackCompress, SizesAreWrittenAsAsked) {
  const Bytes in(300, 'x');
  kvq_testkit::RefPackOptions o;
  o.size_width = 4;
  o.compressed_size = true;
  const Bytes s = refpack_compress(in, o);
  ASSERT_GE(s.size(), 10u);
  EXPECT_EQ(s[0], 0x91);
  EXPECT_EQ(s[1], 0xFB);
  // Both sizes are big-endian, the compressed one first and counting the header too. One byte of
  // s.size() is enough while the stream stays under 256 bytes; 300 is 0x012C.
  EXPECT_EQ((Bytes{s.begin() + 2, s.begin() + 10}),
            (Bytes{0, 0, 0, static_cast<std::uint8_t>(s.size()), 0, 0, 0x01, 0x2C}));
  EXPECT_EQ(refpack_compress(in)[0], 0x10);
  o = {};
  o.declared_size = 0x1000000;  // needs the wide fields
  EXPECT_EQ(refpack_compress(in, o)[0], 0x90);
}

TEST(RefPackWriter, EncodesTheLimitsOfEachCommand) {
  const Bytes l3 = {1, 2, 3};
  EXPECT_EQ(RefPackWriter().copy2(l3, 10, 1024).take(), (Bytes{0x7F, 0xFF, 1, 2, 3}));
  EXPECT_EQ(RefPackWriter().copy2({}, 3, 1).take(), (Bytes{0x00, 0x00}));
  EXPECT_EQ(RefPackWriter().copy3(l3, 67, 16384).take(), (Bytes{0xBF, 0xFF, 0xFF, 1, 2, 3}));
  EXPECT_EQ(RefPackWriter().copy4(l3, 1028, 131072).take(),
            (Bytes{0xDF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
  EXPECT_EQ(RefPackWriter().copy4({}, 5, 1).take(), (Bytes{0xC0, 0, 0, 0}));
  EXPECT_EQ(RefPackWriter().literals(Bytes(112, 9)).take().front(), 0xFB);
  EXPECT_EQ(RefPackWriter().literals(Bytes(4, 9)).take().front(), 0xE0);
  EXPECT_EQ(RefPackWriter().stop(l3).take(), (Bytes{0xFF, 1, 2, 3}));
  EXPECT_THROW(RefPackWriter().copy2({}, 11, 1), kvq_base::Panic);
  EXPECT_THROW(RefPackWriter().copy3({}, 4, 16385), kvq_base::Panic);
  // Six is not a multiple of four, so no run command can express it.
  EXPECT_THROW(RefPackWriter().literals(Bytes(6, 0)), kvq_base::Panic);
}

TEST(CompressibleBytes, IsDeterministicPerSeed) {
  EXPECT_EQ(compressible_bytes(50000, 5), compressible_bytes(50000, 5));
  EXPECT_NE(compressible_bytes(50000, 5), compressible_bytes(50000, 6));
  EXPECT_EQ(compressible_bytes(1234, 5).size(), 1234u);
  EXPECT_TRUE(compressible_bytes(0, 5).empty());
}
