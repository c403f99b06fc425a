/*
 * Checks the bounds, byte order and text decoding of ByteReader, and the texts and comparison of
 * FormatError. Reads take an absolute offset and a label, and a failed read returns an error that
 * carries both, so the tests look at the error's fields as well as at success. Access outside a
 * single record is treated differently: it panics instead of returning an error.
 */
#include "kvq_formats/bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/bytes.hpp"

using kvq_formats::ByteReader;
using kvq_formats::FormatError;
using kvq_testkit::ByteBuilder;

TEST(ByteReader, ReadsEndingAtTheEndSucceedAndOneFurtherFailsAtTheReadsOffset) {
  const auto data = ByteBuilder().u32(0x11223344).u32(0xAABBCCDD).take();
  ByteReader r(data);
  EXPECT_EQ(r.u32_at(4, "t").value(), 0xAABBCCDDu);
  // Three bytes are left at offset 5, but needed gives the full width of the read, 4, not the one
  // byte that is short.
  auto bad = r.u32_at(5, "BIGF count");
  ASSERT_FALSE(bad);
  const auto* t = bad.error().as<FormatError::Truncated>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->offset, 5u);
  EXPECT_EQ(t->needed, 4u);
}

TEST(ByteReader, OffsetsNearTheTopOfTheRangeDoNotWrap) {
  const std::vector<std::uint8_t> data(16, 0);
  ByteReader r(data);
  constexpr auto top = std::numeric_limits<std::uint64_t>::max();
  // Adding 4 to these offsets wraps round to 3, 2 and 0, all within 16 bytes. A check of the form
  // offset + size <= length would let them pass, so the reader has to compare without the sum
  // overflowing.
  for (std::uint64_t off : {top, top - 1, top - 3}) {
    auto v = r.u32_at(off, "x");
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().is<FormatError::Truncated>());
  }
  // The same for a huge length: 8 plus the maximum wraps to 7.
  EXPECT_FALSE(r.bytes_at(8, top, "x"));
}

TEST(ByteReader, ValuesAreLittleEndianExceptTheBigEndianRead) {
  const auto data = ByteBuilder().bytes({0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF}).take();
  ByteReader r(data);
  EXPECT_EQ(r.u16_at(0, "x").value(), 0x0201);
  EXPECT_EQ(r.u32_at(0, "x").value(), 0x04030201u);
  EXPECT_EQ(r.u32_be_at(0, "x").value(), 0x01020304u);
  EXPECT_EQ(r.i16_at(4, "x").value(), -2);
  EXPECT_EQ(r.u8_at(5, "x").value(), 0xFF);
}

TEST(ByteReader, FloatsAreTakenBitForBit) {
  const auto data = ByteBuilder().u32(0x7FC00001).f32(1.5f).take();
  ByteReader r(data);
  EXPECT_TRUE(std::isnan(r.f32_at(0, "x").value()));
  // A NaN is unequal even to itself, so its bits are compared. The low 1 shows that the payload
  // survives the read.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.f32_at(0, "x").value()), 0x7FC00001u);
  EXPECT_EQ(r.f32_at(4, "x").value(), 1.5f);
}

// A buffer shorter than the magic gives an unknown-magic error holding the bytes that are there,
// not a truncation. Bytes after a matching magic do not matter.
TEST(ByteReader, ExpectMagicReportsWhatIsThere) {
  const std::vector<std::uint8_t> empty;
  auto e = ByteReader(empty).expect_magic("BIGF", "BIGF");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "BIGF: unknown magic at offset 0x0: expected [66, 73, 71, 70], found []");
  const std::vector<std::uint8_t> two = {66, 73};
  e = ByteReader(two).expect_magic("BIGF", "BIGF");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().as<FormatError::UnknownMagic>()->found, two);
  const auto ok = kvq_testkit::bytes_of("BIGFxx");
  EXPECT_TRUE(ByteReader(ok).expect_magic("BIGF", "BIGF"));
}

// A field has a fixed width and its text ends at the first NUL within it. The whole width must lie
// in the buffer: the last read, 4 bytes from 6 in a buffer of 9, fails although a NUL comes at 8.
TEST(ByteReader, NameFields) {
  const auto data = ByteBuilder().str("abcd").u8(0).str("xy").u8(0xE9).u8(0).take();
  ByteReader r(data);
  EXPECT_EQ(r.read_name_field(0, 4, "n").value(), "abcd");     // no NUL: all bytes
  EXPECT_EQ(r.read_name_field(4, 3, "n").value(), "");         // first byte NUL
  EXPECT_EQ(r.read_name_field(5, 4, "n").value(), "xy\u00e9"); // ISO 8859-1
  auto bad = r.read_name_field(6, 4, "n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().as<FormatError::Truncated>()->needed, 4u);
}

// Bytes that do not fill a record are dropped without an error: 30 bytes in records of 8 give
// three and leave six over. A start beyond the end gives no records.
TEST(ByteReader, RecordsYieldWholeRecordsOnly) {
  const std::vector<std::uint8_t> thirty(30, 1), five(5, 1);
  EXPECT_EQ(ByteReader(thirty).records(0, 8).size(), 3u);
  EXPECT_EQ(ByteReader(five).records(0, 8).size(), 0u);
  EXPECT_EQ(ByteReader(thirty).records(40, 8).size(), 0u);
  const auto data = ByteBuilder().u32(7).u32(8).u32(9).take();
  std::vector<std::uint32_t> firsts;
  for (auto rec : ByteReader(data).records(4, 4)) firsts.push_back(rec.u32(0));
  EXPECT_EQ(firsts, (std::vector<std::uint32_t>{8, 9}));
  // Four bytes from index 1 would run past the record's end. The record's size is chosen by the
  // caller, so this counts as a programming mistake and panics.
  EXPECT_THROW((void)ByteReader(data).records(0, 4)[0].u32(1), kvq_base::Panic);
}

// Fixes the format of the texts that other tests compare whole: offsets and record types in
// hexadecimal, as 418 becomes 0x1a2, but sizes, versions and magic bytes in decimal.
TEST(FormatError, MessageTexts) {
  struct Case {
    FormatError error;
    const char* message;
  };
  const std::vector<std::uint8_t> magic = {66, 73, 71, 70}, found = {66, 73, 71, 69};
  const Case cases[] = {
      {FormatError::truncated("BIGF count", 8, 4),
       "BIGF count: file truncated at offset 0x8 (needed 4 bytes)"},
      {FormatError::refpack(0, "command stream truncated"),
       "RefPack stream at offset 0x0: command stream truncated"},
      {FormatError::unknown_magic("BIGF", 0, magic, found),
       "BIGF: unknown magic at offset 0x0: expected [66, 73, 71, 70], found [66, 73, 71, 69]"},
      {FormatError::unsupported_version("SCHl", 7, "1, 2"),
       "SCHl: unsupported version 7 (supported: 1, 2)"},
      {FormatError::invalid_offset("BIGF entry data", 418, 0),
       "BIGF entry data: invalid offset 0x1a2 (file length 0x0)"},
      {FormatError::unexpected_value("SHPI mip level", 16, "< 3", "3"),
       "SHPI mip level: unexpected value at offset 0x10: expected < 3, found 3"},
      {FormatError::unknown_record_type("SHPI pixel format", 0x20, 0x60),
       "SHPI pixel format: unknown record type 0x60 at offset 0x20"},
      {FormatError::size_mismatch("RefPack", 5, 0),
       "RefPack: declared size 5 does not match actual 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(FormatError, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(FormatError::truncated("BIGF count", 8, 4).debug(),
            "Truncated { what: \"BIGF count\", offset: 8, needed: 4 }");
}

// The last pair holds the same label and numbers in two different variants, so the variant itself
// must take part in the comparison.
TEST(FormatError, ComparesByVariantAndFields) {
  EXPECT_EQ(FormatError::truncated("a", 1, 2), FormatError::truncated("a", 1, 2));
  EXPECT_NE(FormatError::truncated("a", 1, 2), FormatError::truncated("a", 1, 3));
  EXPECT_NE(FormatError::truncated("a", 1, 2), FormatError::invalid_offset("a", 1, 2));
}
