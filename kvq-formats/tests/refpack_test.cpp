/*
 * Checks the RefPack decoder and header reader with hand-written byte streams, streams built
 * command by command with RefPackWriter, and streams from the test kit's compressor. Fault tests
 * mostly go through refpack_error, which turns an outcome into text, so one string comparison
 * covers the kind of error, its offset and its reason. Tests of good streams compare the output
 * with known bytes, with the compressor's input, or with reference_decode, a slow decoder that
 * serves as the standard. Random data comes from generators with fixed seeds, so a failing round
 * repeats on the next run.
 */
#include "kvq_formats/refpack.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/refpack.hpp"

using kvq_formats::FormatError;
using kvq_formats::refpack::read_refpack_header;
using kvq_testkit::ByteBuilder;
using kvq_testkit::bytes_of;
using kvq_testkit::RefPackOptions;
using kvq_testkit::RefPackWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The decoder's output as a plain byte vector, for comparisons.
kvq_formats::Result<Bytes> refpack_decompress(std::span<const std::uint8_t> stream) {
  // The full qualification matters: inside this wrapper the bare name finds the wrapper itself,
  // which would then call itself without end.
  auto r = kvq_formats::refpack::refpack_decompress(stream);
  if (!r) return std::unexpected(r.error());
  return Bytes(r->begin(), r->end());
}

// Turns any outcome into one string. A stream that decodes when a fault was expected yields
// "decoded N bytes", so the comparison fails with a readable text instead of asking a successful
// result for its error.
std::string refpack_error(const Bytes& stream) {
  auto r = refpack_decompress(stream);
  if (r) return "decoded " + std::to_string(r->size()) + " bytes";
  return r.error().message();
}

Bytes lits(std::string_view s) { return bytes_of(s); }

}  // namespace

TEST(RefPackDecompress, DecodesTheSmallExamples) {
  struct Case {
    Bytes stream;
    std::string expected;
  };
  // The first five bytes are the header, with the size in the last three. A command byte from 0xFC
  // to 0xFF ends the stream and carries 0 to 3 literals in its low two bits, so 0xFF is followed
  // by "abc" and 0xFD by one byte. In "aaaa" the command 0x01 0x00 has length ((0x01 >> 2) & 7) +
  // 3 = 3 and distance 0 + 1 = 1.
  const Case cases[] = {
      {{0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}, ""},
      {{0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}, "abc"},
      // One literal "a", then 3 bytes from distance 1.
      {{0x10, 0xFB, 0x00, 0x00, 0x04, 0x01, 0x00, 0x61, 0xFC}, "aaaa"},
      // Bytes after the terminator are ignored.
      {{0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x7A, 0x00, 0xC3, 0x12}, "z"},
      // The flags byte may hold anything beside bits 0 and 7.
      {{0x6E, 0xFB, 0x00, 0x00, 0x02, 0xFE, 0x6F, 0x6B}, "ok"},
  };
  for (const Case& c : cases) {
    auto r = refpack_decompress(c.stream);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(std::string(r->begin(), r->end()), c.expected);
  }
}

TEST(RefPackDecompress, OverlappingCopiesRepeatTheLastDistanceBytes) {
  // Distances 1 to 20, each pattern period through a different copy path;
  // with bytes after the terminator the first copies are also decoded far
  // from both buffer ends.
  for (const bool tail : {false, true}) {
    for (std::size_t distance = 1; distance <= 20; ++distance) {
      std::string pattern;
      for (std::size_t k = 0; k < distance; ++k) pattern.push_back(static_cast<char>('a' + k));
      const Bytes p = lits(pattern);
      // A plain literal run holds a multiple of 4 bytes, so the pattern's length is rounded down
      // and the remaining 0 to 3 bytes ride on the first copy. Distance 7 gives a run of 4 and 3
      // carried literals.
      const std::size_t run = distance & ~std::size_t{3};
      RefPackWriter w;
      w.header(0x10, static_cast<std::uint32_t>(distance + 3000));
      // The shortest run is 4 bytes, so distances 1 to 3 have no run and send their whole pattern
      // with the first copy.
      if (run != 0) w.literals(std::span(p).first(run));
      w.copy4(std::span(p).subspan(run), 1000, distance);
      w.copy4({}, 1000, distance);
      w.copy4({}, 1000, distance);
      w.stop();
      Bytes stream = w.take();
      if (tail) stream.insert(stream.end(), 200, 0xFF);
      auto r = refpack_decompress(stream);
      ASSERT_TRUE(r) << r.error().message();
      ASSERT_EQ(r->size(), distance + 3000);
      for (std::size_t k = 0; k < r->size(); ++k) {
        // The distance equals the pattern's period, so a copy goes on where the one before
        // stopped, also when 1000 is no multiple of the distance. Byte k is therefore p[k %
        // distance] across the joins too.
        ASSERT_EQ((*r)[k], p[k % distance]) << "distance " << distance << " byte " << k;
      }
    }
  }
}

TEST(RefPackDecompress, EveryCommandKindAtItsLimits) {
  // 112 literals (0xFB), then each copy kind at its longest distance and
  // length, each carrying 3 literals, and a terminator with 3 literals.
  Bytes text;
  // The k / 251 term shifts the values as the text goes on. With k * 7 alone the bytes would
  // repeat after 256, and a distance wrong by 256 would go unseen.
  for (int k = 0; k < 131072 + 200; ++k) text.push_back(static_cast<std::uint8_t>((k * 7 + k / 251) & 0xFF));
  RefPackWriter w;
  Bytes expected;
  // put_lits and put_copy build by hand what the written commands should produce. For a command
  // with literals, put_lits has to run before put_copy, because the distance counts back from the
  // end of those literals.
  auto put_lits = [&](std::span<const std::uint8_t> l) { expected.insert(expected.end(), l.begin(), l.end()); };
  auto put_copy = [&](std::size_t length, std::size_t distance) {
    // The size is read again on each pass, so a length above the distance repeats bytes this same
    // copy has just added.
    for (std::size_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - distance]);
  };
  w.header(0x10, 0);  // size patched below
  std::size_t at = 0;
  // Stops after 1171 runs, at 131152 bytes, the first multiple of 112 that is not below 131072.
  // The longest distance then has enough output to reach back into.
  while (expected.size() < 131072) {
    const auto chunk = std::span<const std::uint8_t>(text).subspan(at, 112);
    w.literals(chunk);
    put_lits(chunk);
    at += 112;
  }
  const Bytes three = lits("xyz");
  // The length field tops out at 768 + 255 + 5 = 1028 and the distance field at 65536 + 65535 + 1
  // = 131072.
  w.copy4(three, 1028, 131072);
  put_lits(three);
  put_copy(1028, 131072);
  // Here the limits are 63 + 4 = 67 for the length and 0x3F00 + 255 + 1 = 16384 for the distance.
  w.copy3(three, 67, 16384);
  put_lits(three);
  put_copy(67, 16384);
  // The limits are 7 + 3 = 10 for the length and 768 + 255 + 1 = 1024 for the distance.
  w.copy2(three, 10, 1024);
  put_lits(three);
  put_copy(10, 1024);
  // The other end of the ranges: with all length and distance bits zero, the three kinds copy 3, 4
  // and 5 bytes from distance 1.
  w.copy2({}, 3, 1);
  put_copy(3, 1);
  w.copy3({}, 4, 1);
  put_copy(4, 1);
  w.copy4({}, 5, 1);
  put_copy(5, 1);
  w.stop(three);
  put_lits(three);
  Bytes stream = w.take();
  // The total is known only now, so it goes into the three big-endian size bytes after the flags
  // and magic. Here it is 132281 = 0x0204B9, stored as 02 04 B9.
  stream[2] = static_cast<std::uint8_t>(expected.size() >> 16);
  stream[3] = static_cast<std::uint8_t>(expected.size() >> 8);
  stream[4] = static_cast<std::uint8_t>(expected.size());
  auto r = refpack_decompress(stream);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, expected);
}

TEST(RefPackDecompress, ADistanceEqualToTheOutputCopiesFromItsFirstByte) {
  // The three literals are output before the copy looks back, so distance 3 reaches exactly byte
  // 0. The copy yields "abc" and then the "a" it has just written, 7 bytes in all.
  const Bytes stream = RefPackWriter().header(0x10, 7).copy2(lits("abc"), 4, 3).stop().take();
  auto r = refpack_decompress(stream);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(std::string(r->begin(), r->end()), "abcabca");
}

TEST(RefPackDecompress, MalformedStreamsGiveTheFaultAndItsOffset) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string message;
  };
  // With this reason the offset equals the stream's length, the place of the first missing command
  // byte: a 3-byte command at 5 that stops after 2 bytes is reported at 7.
  const std::string cut = "command stream truncated";
  // What the offset points to depends on the fault. A cut header names the start of the field and
  // its full width. Missing literals are reported where the first literal would be, but for a
  // terminator at the terminator byte itself. A copy that reaches too far is reported after its
  // command bytes and literals: 5 + 2 + 1 = 8 for the 2-byte case. The declared size is compared
  // after the terminator, so even a huge one gives a plain mismatch.
  const Case cases[] = {
      {"empty", {}, "RefPack: unknown magic at offset 0x0: expected [16, 251], found []"},
      {"one byte", {0x10}, "RefPack: unknown magic at offset 0x0: expected [16, 251], found [16]"},
      {"second byte 0xFA", {0x10, 0xFA, 0, 0, 0, 0xFC},
       "RefPack: unknown magic at offset 0x0: expected [16, 251], found [16, 250]"},
      {"3-byte size cut", {0x10, 0xFB, 0, 0},
       "RefPack header: file truncated at offset 0x2 (needed 3 bytes)"},
      {"4-byte size cut", {0x90, 0xFB, 0, 0, 0},
       "RefPack header: file truncated at offset 0x2 (needed 4 bytes)"},
      {"3-byte compressed size cut", {0x11, 0xFB, 0, 0},
       "RefPack header: file truncated at offset 0x2 (needed 3 bytes)"},
      {"3-byte size after compressed size cut", {0x11, 0xFB, 0, 0, 9, 0, 0},
       "RefPack header: file truncated at offset 0x5 (needed 3 bytes)"},
      {"4-byte compressed size cut", {0x91, 0xFB, 0, 0, 0},
       "RefPack header: file truncated at offset 0x2 (needed 4 bytes)"},
      {"4-byte size after compressed size cut", {0x91, 0xFB, 0, 0, 0, 9, 0, 0, 0},
       "RefPack header: file truncated at offset 0x6 (needed 4 bytes)"},
      {"nothing after the header", {0x10, 0xFB, 0, 0, 0},
       "RefPack stream at offset 0x5: " + cut},
      {"nothing after a 10-byte header", {0x91, 0xFB, 0, 0, 0, 10, 0, 0, 0, 0},
       "RefPack stream at offset 0xa: " + cut},
      {"no terminator", {0x10, 0xFB, 0, 0, 4, 0xE0, 1, 2, 3, 4},
       "RefPack stream at offset 0xa: " + cut},
      {"2-byte command cut after 1", {0x10, 0xFB, 0, 0, 4, 0x01},
       "RefPack stream at offset 0x6: " + cut},
      {"3-byte command cut after 1", {0x10, 0xFB, 0, 0, 4, 0x80},
       "RefPack stream at offset 0x6: " + cut},
      {"3-byte command cut after 2", {0x10, 0xFB, 0, 0, 4, 0x80, 0x40},
       "RefPack stream at offset 0x7: " + cut},
      {"4-byte command cut after 1", {0x10, 0xFB, 0, 0, 4, 0xC0},
       "RefPack stream at offset 0x6: " + cut},
      {"4-byte command cut after 2", {0x10, 0xFB, 0, 0, 4, 0xC0, 0},
       "RefPack stream at offset 0x7: " + cut},
      {"4-byte command cut after 3", {0x10, 0xFB, 0, 0, 4, 0xC0, 0, 0},
       "RefPack stream at offset 0x8: " + cut},
      {"2-byte command literals cut", {0x10, 0xFB, 0, 0, 4, 0x03, 0x00, 0x61},
       "RefPack stream at offset 0x7: literal run truncated"},
      {"3-byte command literals cut", {0x10, 0xFB, 0, 0, 4, 0x80, 0xC0, 0x00, 0x61, 0x62},
       "RefPack stream at offset 0x8: literal run truncated"},
      {"4-byte command literals cut", {0x10, 0xFB, 0, 0, 4, 0xC3, 0, 0, 0, 0x61},
       "RefPack stream at offset 0x9: literal run truncated"},
      {"literal run cut", {0x10, 0xFB, 0, 0, 4, 0xE0, 0x61, 0x62, 0x63},
       "RefPack stream at offset 0x6: literal run truncated"},
      {"second literal run cut", {0x10, 0xFB, 0, 0, 8, 0xE0, 1, 2, 3, 4, 0xE1, 1, 2, 3, 4, 5, 6, 7},
       "RefPack stream at offset 0xb: literal run truncated"},
      {"terminator literals cut", {0x10, 0xFB, 0, 0, 3, 0xFF, 0x61, 0x62},
       "RefPack stream at offset 0x5: terminator literals truncated"},
      {"terminator literal missing", {0x10, 0xFB, 0, 0, 1, 0xE0, 1, 2, 3, 4, 0xFD},
       "RefPack stream at offset 0xa: terminator literals truncated"},
      {"copy before any output", {0x10, 0xFB, 0, 0, 3, 0x00, 0x00},
       "RefPack stream at offset 0x7: back-reference before start of output"},
      {"2-byte copy one byte too far", {0x10, 0xFB, 0, 0, 4, 0x01, 0x01, 0x61, 0xFC},
       "RefPack stream at offset 0x8: back-reference before start of output"},
      {"3-byte copy one byte too far", {0x10, 0xFB, 0, 0, 5, 0x80, 0x40, 0x01, 0x61, 0xFC},
       "RefPack stream at offset 0x9: back-reference before start of output"},
      {"4-byte copy one byte too far", {0x10, 0xFB, 0, 0, 6, 0xC1, 0x00, 0x01, 0x00, 0x61, 0xFC},
       "RefPack stream at offset 0xa: back-reference before start of output"},
      {"declared more than decoded", {0x10, 0xFB, 0, 0, 5, 0xFC},
       "RefPack: declared size 5 does not match actual 0"},
      {"declared less than decoded", {0x10, 0xFB, 0, 0, 2, 0xFF, 0x61, 0x62, 0x63},
       "RefPack: declared size 2 does not match actual 3"},
      {"huge declared size, tiny stream", {0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC},
       "RefPack: declared size 4294967295 does not match actual 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refpack_error(c.stream), c.message) << c.name;
  }
}

TEST(RefPackDecompress, ErrorsCarryTheirVariant) {
  const Bytes cut = {0x10, 0xFB, 0, 0, 0};
  // The error is copied into a variable because the result it comes from is a temporary that ends
  // with this statement, while the pointer taken next is used further down.
  const FormatError cut_error = refpack_decompress(cut).error();
  const auto* e = cut_error.as<FormatError::RefPack>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->offset, 5u);
  EXPECT_EQ(e->reason, "command stream truncated");

  const Bytes mismatch = {0x10, 0xFB, 0, 0, 5, 0xFC};
  const FormatError mismatch_error = refpack_decompress(mismatch).error();
  const auto* m = mismatch_error.as<FormatError::SizeMismatch>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->what, "RefPack");
  EXPECT_EQ(m->declared, 5u);
  EXPECT_EQ(m->actual, 0u);
}

TEST(RefPackHeader, FlagsChooseTheFieldsAndTheStreamStart) {
  struct Case {
    std::uint8_t flags;
    std::uint64_t header_len;
  };
  // The length is 2 bytes for flags and magic plus one or two size fields of 3 or 4 bytes: 0x11
  // gives 2 + 3 + 3 = 8, and 0x91 gives 2 + 4 + 4 = 10.
  for (const Case c : {Case{0x10, 5}, Case{0x11, 8}, Case{0x90, 6}, Case{0x91, 10}}) {
    const bool wide = (c.flags & 0x80) != 0;
    const bool with_cs = (c.flags & 0x01) != 0;
    ByteBuilder b;
    b.u8(c.flags).u8(0xFB);
    auto size = [&](std::uint32_t v) { wide ? b.u32_be(v) : b.u24_be(v); };
    // The compressed size, when present, comes before the decompressed one. The two values differ,
    // so a reader that swaps the fields is caught.
    if (with_cs) size(0x123456);
    size(0x00ABCDEF & (wide ? 0xFFFFFFFF : 0xFFFFFF));
    b.u8(0xFC);
    const Bytes stream = b.take();
    auto h = read_refpack_header(stream);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->flags, c.flags);
    EXPECT_EQ(h->has_compressed_size, with_cs);
    EXPECT_EQ(h->header_len, c.header_len);
    EXPECT_EQ(h->decompressed_size, 0x00ABCDEFu);
    // Without a stored field the reader reports the length of the whole stream it was given,
    // header included.
    EXPECT_EQ(h->compressed_size, with_cs ? 0x123456u : stream.size());
    // The stream starts right after the header: an empty output is one
    // terminator there, and its size mismatch shows the header was read.
    EXPECT_EQ(refpack_error(stream), "RefPack: declared size 11259375 does not match actual 0");
  }
  // Bit 4 is clear here, unlike in the flags above, and the header is still accepted. Four
  // different bytes prove the big-endian order.
  const Bytes wide = {0x80, 0xFB, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(read_refpack_header(wide).value().decompressed_size, 0x01020304u);
}

TEST(RefPackDecompress, RoundTripsCompressorStreamsWithEveryHeaderOption) {
  std::vector<Bytes> inputs = {
      {},
      bytes_of("a"),
      bytes_of("ab"),
      bytes_of("abc"),
      bytes_of("abcabcabcabcabcabcabcabcabcabcabcabcabcabc"),
      Bytes(100000, 0x00),
      kvq_testkit::compressible_bytes(200000, 1),
      kvq_testkit::compressible_bytes(5000, 2),
  };
  {
    Bytes noise;
    std::uint32_t x = 12345;
    for (int k = 0; k < 20000; ++k) {
      // Unsigned arithmetic wraps at 32 bits, which keeps the sequence the same on each platform.
      // The high byte is used because the low bits of such a generator repeat after short periods.
      x = x * 1103515245u + 12345u;
      noise.push_back(static_cast<std::uint8_t>(x >> 24));
    }
    inputs.push_back(noise);
  }
  // Periods 2 to 17 lie on both sides of 16, where the decoder changes its way of copying.
  for (std::size_t period = 2; period <= 17; ++period) {
    Bytes p;
    for (std::size_t k = 0; k < 3000; ++k) p.push_back(static_cast<std::uint8_t>('A' + k % period));
    inputs.push_back(p);
  }
  struct Option {
    unsigned width;
    bool compressed_size;
    std::uint8_t extra_flags;
  };
  // The last option sets flag bits other than 0 and 7, since 0x4E is 01001110 in binary. The
  // header layout must stay that of the first option.
  const Option options[] = {{3, false, 0}, {3, true, 0}, {4, false, 0}, {4, true, 0},
                            {3, false, 0x4E}};
  for (const Bytes& in : inputs) {
    for (const Option& o : options) {
      RefPackOptions opt;
      opt.size_width = o.width;
      opt.compressed_size = o.compressed_size;
      opt.extra_flags = o.extra_flags;
      const Bytes stream = kvq_testkit::refpack_compress(in, opt);
      auto h = read_refpack_header(stream);
      ASSERT_TRUE(h);
      // Holds for both header forms: a stored compressed size counts the whole stream with its
      // header, and a missing one is replaced by the stream's length.
      EXPECT_EQ(h->compressed_size, stream.size());
      auto r = refpack_decompress(stream);
      ASSERT_TRUE(r) << r.error().message() << " (input of " << in.size() << " bytes)";
      EXPECT_EQ(*r, in) << "input of " << in.size() << " bytes, width " << o.width;
    }
  }
}

TEST(RefPackDecompress, ADeclaredSizeBelowTheOutputStillDecodesToTheEnd) {
  // The output outgrows its reservation many times before the final check.
  const Bytes in = kvq_testkit::compressible_bytes(100000, 7);
  RefPackOptions opt;
  opt.declared_size = 1;
  EXPECT_EQ(refpack_error(kvq_testkit::refpack_compress(in, opt)),
            "RefPack: declared size 1 does not match actual 100000");
}

TEST(RefPackDecompress, LongStreamsGiveTheSameFaultsAsShortOnes) {
  // With a large declared size and bytes after the terminator, the commands
  // are far from both ends of their buffers, where they skip bound tests.
  const Bytes eight = lits("abcdefgh");
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t offset;  // of the fault
  };
  // The offset is the 5-byte header, 9 bytes for the literal run, then the command and its own
  // literals: 5 + 9 + 2 + 1 = 17 for the first case and 5 + 9 + 4 + 2 = 20 for the last. Each
  // distance is one more than the output at that point; the first has 8 + 1 = 9 bytes and asks for
  // 10.
  const Case cases[] = {
      {"2-byte", RefPackWriter().header(0x10, 5000).literals(eight).copy2(lits("x"), 3, 10).stop().take(), 17},
      {"3-byte", RefPackWriter().header(0x10, 5000).literals(eight).copy3({}, 4, 9).stop().take(), 17},
      {"4-byte", RefPackWriter().header(0x10, 5000).literals(eight).copy4(lits("yz"), 5, 11).stop().take(), 20},
  };
  for (const Case& c : cases) {
    Bytes stream = c.stream;
    stream.insert(stream.end(), 300, 0xE5);
    EXPECT_EQ(refpack_error(stream), "RefPack stream at offset " + kvq_formats::bytes::hex(c.offset) +
                                    ": back-reference before start of output")
        << c.name;
  }
}

TEST(RefPackDecompress, EveryCutOfAStreamFails) {
  const Bytes stream = kvq_testkit::refpack_compress(kvq_testkit::compressible_bytes(3000, 11));
  // Runs from the empty prefix to one byte short of the full stream. A proper prefix lacks the
  // terminator or some of its literals, so none of them may decode.
  for (std::size_t len = 0; len < stream.size(); ++len) {
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_FALSE(refpack_decompress(cut)) << "cut at " << len;
  }
}

TEST(RefPackDecompress, CorruptStreamsFailOrDecodeToTheDeclaredSize) {
  const Bytes in = kvq_testkit::compressible_bytes(20000, 12);
  const Bytes stream = kvq_testkit::refpack_compress(in);
  std::uint64_t x = 99;
  auto next = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(x >> 33);
  };
  std::size_t failed = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = stream;
    // Positions start at 5, so the header and its declared size stay intact and only commands and
    // literals change. A stream that still decodes must therefore give 20000 bytes, or the final
    // size check would have refused it.
    for (int k = 0; k < 3; ++k) bad[5 + next() % (bad.size() - 5)] = static_cast<std::uint8_t>(next());
    auto r = refpack_decompress(bad);
    if (r) {
      EXPECT_EQ(r->size(), in.size());
    } else {
      ++failed;
    }
  }
  // Guards the test itself: if no round failed, the changes would not be reaching the decoder's
  // fault handling.
  EXPECT_GT(failed, 0u);
}

TEST(RefPackDecompress, CommandsWhereTheUncheckedLoopStopsStayInBounds) {
  // A 1031-byte command at each output position around where the unchecked
  // loop hands over, in an output that outgrows its 2000 declared bytes.
  // A margin too small for a command shows as an overrun in the sanitizer build.
  const Bytes abcd = lits("abcd");
  // The first copy brings the output to exactly the wanted position: 4 literals plus before - 4
  // bytes. The next command adds 3 + 1028 = 1031 and the last 1028, which gives before + 2059, or
  // 2989 for the first round. The last copy starts between 1961 and 2031, around the declared
  // 2000.
  for (std::size_t before = 930; before <= 1000; ++before) {
    Bytes stream = RefPackWriter()
                       .header(0x10, 2000)
                       .literals(abcd)
                       .copy4({}, before - 4, 4)
                       .copy4(lits("xyz"), 1028, 4)
                       .copy4({}, 1028, 4)
                       .stop()
                       .take();
    stream.insert(stream.end(), 200, 0xE5);
    EXPECT_EQ(refpack_error(stream), "RefPack: declared size 2000 does not match actual " +
                                    std::to_string(before + 2059));
  }
  // Every cut of a stream of longest literal runs, so that a run lacking
  // bytes sits at each distance from the end of the input.
  Bytes run;
  for (int k = 0; k < 112; ++k) run.push_back(static_cast<std::uint8_t>(k));
  // The large declared size leaves the output room for the unchecked loop.
  RefPackWriter w;
  w.header(0x10, 5000);
  for (int k = 0; k < 4; ++k) w.literals(run);
  const Bytes full = w.stop().take();
  EXPECT_EQ(refpack_error(full), "RefPack: declared size 5000 does not match actual 448");
  // The full stream is 5 + 4 * 113 + 1 = 458 bytes, so the cuts run from 228 to 457. They start in
  // the last bytes of the second run and pass through the whole of the third and fourth.
  for (std::size_t len = full.size() - 230; len < full.size(); ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    const auto r = refpack_decompress(cut);
    ASSERT_FALSE(r);
    // The missing bytes must be noticed as a stream fault. A size mismatch would mean that the
    // decoder had gone on to the final check with its input cut short.
    EXPECT_TRUE(r.error().is<FormatError::RefPack>()) << "cut at " << len;
  }
}

namespace {

// The decoder written the plain way: one command at a time, one byte at a
// time, every bound tested.
Bytes reference_decode(const Bytes& s, std::size_t start) {
  // Decodes from the first command at start, which is 0 for a body without a header. Reads go
  // through at(), which throws on a cut stream, so it suits complete streams only and reports no
  // faults of its own.
  Bytes out;
  std::size_t p = start;
  for (;;) {
    const std::uint8_t b0 = s.at(p);
    std::size_t cmd = 1, literals = 0, length = 0, distance = 0;
    // For 0x65 0x0A the literals are 1, the length is 1 + 3 = 4 and the distance is 768 + 10 + 1 =
    // 779.
    if (b0 < 0x80) {
      cmd = 2;
      literals = b0 & 3;
      length = ((b0 >> 2) & 7) + 3;
      distance = ((b0 & 0x60) << 3) + s.at(p + 1) + 1;
    } else if (b0 < 0xC0) {
      // The literal count sits in the top two bits of the second byte, not in the first. 0x85 0x41
      // 0x02 means 1 literal, length 5 + 4 = 9 and distance 256 + 2 + 1 = 259.
      cmd = 3;
      literals = s.at(p + 1) >> 6;
      length = (b0 & 0x3F) + 4;
      distance = ((s.at(p + 1) & 0x3F) << 8) + s.at(p + 2) + 1;
    } else if (b0 < 0xE0) {
      // 0xD6 0x01 0x02 0x03 means 2 literals, length 256 + 3 + 5 = 264 and distance 65536 + 256 +
      // 2 + 1 = 65795.
      cmd = 4;
      literals = b0 & 3;
      length = ((b0 & 0x0C) << 6) + s.at(p + 3) + 5;
      distance = ((b0 & 0x10) << 12) + (s.at(p + 1) << 8) + s.at(p + 2) + 1;
    } else {
      // Length stays 0, so nothing is copied below. A run byte gives 4 to 112 literals in steps of
      // 4 (0xE0 is 4, 0xFB is 108 + 4), a terminator 0 to 3.
      literals = b0 < 0xFC ? ((b0 & 0x1F) << 2) + 4 : b0 & 3;
    }
    // Literals follow the command bytes and go out before the copy, since the distance is counted
    // from the end of the output that includes them.
    for (std::size_t i = 0; i < literals; ++i) out.push_back(s.at(p + cmd + i));
    p += cmd + literals;
    for (std::size_t i = 0; i < length; ++i) out.push_back(out.at(out.size() - distance));
    if (b0 >= 0xFC) return out;
  }
}

}  // namespace

TEST(RefPackDecompress, FastPathsMatchTheByteByByteDecoder) {
  // Random streams of copies at distances 1-40 (the pattern path below 16,
  // the 32-byte steps from 16, overlapping their own output up to 31) and
  // literal runs of every length, ending at random sizes so that commands
  // straddle where the unchecked loop hands over. The declared size is
  // exact, so the output has no room beyond the decoder's own slack; one
  // reused buffer keeps the previous stream's bytes, which must not leak.
  std::uint32_t seed = 99;
  // Gives a number from 0 to n - 1, so n must not be 0. The low 8 bits are dropped because they
  // vary least in this kind of generator.
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  kvq_formats::refpack::RefPackBytes buffer;
  for (int round = 0; round < 300; ++round) {
    RefPackWriter body;
    std::size_t out = 0;
    // One round in three stays at 300 bytes or less, so that short outputs are tested as well as
    // those of up to 4000.
    const std::size_t target = 1 + next(round % 3 == 0 ? 300 : 4000);
    // Four bytes is the shortest run, and it gives the first copy something to refer to.
    Bytes first(4);
    for (auto& b : first) b = static_cast<std::uint8_t>(next(256));
    body.literals(first);
    out += 4;
    while (out < target) {
      Bytes lit(next(4));
      for (auto& b : lit) b = static_cast<std::uint8_t>(next(256));
      // The copy's own literals count towards what it can reach, because they are output first.
      // With 4 bytes out and 2 literals the distance is 1 to 6.
      const std::size_t distance = 1 + next(static_cast<std::uint32_t>(std::min<std::size_t>(40, out + lit.size())));
      switch (next(4)) {
        case 0:
          body.copy2(lit, 3 + next(8), distance);
          break;
        case 1:
          body.copy3(lit, 4 + next(64), distance);
          break;
        case 2:
          // Half of these copies stay at 64 bytes or less; the others range up to the format's
          // limit of 1028.
          body.copy4(lit, 5 + next(next(2) == 0 ? 60 : 1024), distance);
          break;
        default: {
          Bytes run(4 * (1 + next(28)));
          for (auto& b : run) b = static_cast<std::uint8_t>(next(256));
          body.literals(run);
          lit.clear();
        }
      }
      Bytes tail(next(4));
      for (auto& b : tail) b = static_cast<std::uint8_t>(next(256));
      if (out + 1 >= target) {
        body.stop(tail);
        break;
      }
      // Count what the command made from the reference decode of the body so far.
      const Bytes so_far = [&] {
        // The terminator goes on a copy, because the body itself must stay open for further
        // commands.
        RefPackWriter w = body;
        w.stop();
        return reference_decode(w.take(), 0);
      }();
      out = so_far.size();
      if (out >= target) {
        body.stop(tail);
        break;
      }
    }
    Bytes b = body.take();
    if (b.empty() || b.back() < 0xFC) {
      // The loop may have ended without a terminator.
      RefPackWriter w;
      // A body already closed by stop(tail) also comes here when its last literal is below 0xFC.
      // The added terminator then lies behind the first one, where decoding has already ended.
      w.raw(b).stop();
      b = w.take();
    }
    const Bytes expected = reference_decode(b, 0);
    RefPackWriter full;
    full.header(0x10, static_cast<std::uint32_t>(expected.size())).raw(b);
    const Bytes stream = full.take();
    auto r = kvq_formats::refpack::refpack_decompress_into(stream, buffer);
    ASSERT_TRUE(r) << "round " << round << ": " << r.error().message();
    // Comparing the whole buffer also checks its size, so bytes left over from a longer stream
    // before it would show as a difference.
    ASSERT_EQ(Bytes(buffer.begin(), buffer.end()), expected) << "round " << round;
  }
}
