/*
 * Writes particle and flare files from known field values and checks that reading them back gives
 * the same values, byte order and bit patterns included. Particle files carry a 4-byte count
 * before their 128-byte records, while flare files are 140-byte records with nothing in front. The
 * helpers fill the input fields and the expected record from the same source, and a few tests then
 * poke raw bytes at fixed offsets to check what the builders would hide. Neither reader reports an
 * error: input that is short or cut off simply gives fewer records.
 */
#include "kvq_formats/particle_dat.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/particle.hpp"

namespace pd = kvq_formats::particle_dat;
using kvq_testkit::ByteBuilder;
using kvq_testkit::FlareFields;
using kvq_testkit::ParticleFields;

namespace {

// Gives each byte its own value, so a block read from a wrong offset or in reversed order differs
// from the expected one.
template <std::size_t N>
std::array<std::uint8_t, N> ramp(std::uint8_t first) {
  std::array<std::uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(first + i);
  return a;
}

// Every field distinct, the unread gaps filled with a marker byte.
ParticleFields full_particle(std::uint32_t seed) {
  ParticleFields p;
  p.head_0 = ramp<8>(0x10);
  // The seed goes into three fields, so that records in one file differ and a reader that returned
  // the same record twice would be caught.
  p.value_8 = 0x01020304u + seed;
  p.block_12 = ramp<16>(0x20);
  p.pair_28 = ramp<8>(0x40);
  p.value_36 = 1.25f;
  p.name = "fire";
  p.value_44 = 44 + seed;
  p.value_48 = 0xFFFFFFFFu;
  p.bytes_52 = {0xFF, 0x00, 0x7F, 0x80};
  p.value_64 = -64.5f;
  p.value_68 = 68.0f;
  p.values_72 = {72, 76, 0x80000000u, 84};
  p.value_88 = 0.088f;
  p.value_92 = -0.0f;
  p.value_104 = 1.0e-40f;  // a denormal
  p.value_108 = 108.75f;
  p.value_112 = 112;
  p.value_116 = 116 + seed;
  p.tail_120 = ramp<8>(0x60);
  // The gaps get 0xEE, so a field taken from a gap by mistake would not match its expected value.
  p.unread = 0xEE;
  return p;
}

// Copies field by field what the reader should return. The gap marker has no counterpart here
// because a record does not expose the gaps. A field added to the record needs a line here and one
// in full_particle.
pd::ParticleRecord expected_particle(const ParticleFields& p) {
  pd::ParticleRecord r;
  r.head_0 = p.head_0;
  r.value_8 = p.value_8;
  r.block_12 = p.block_12;
  r.pair_28 = p.pair_28;
  r.value_36 = p.value_36;
  r.name = p.name;
  r.value_44 = p.value_44;
  r.value_48 = p.value_48;
  r.bytes_52 = p.bytes_52;
  r.value_64 = p.value_64;
  r.value_68 = p.value_68;
  r.values_72 = p.values_72;
  r.value_88 = p.value_88;
  r.value_92 = p.value_92;
  r.value_104 = p.value_104;
  r.value_108 = p.value_108;
  r.value_112 = p.value_112;
  r.value_116 = p.value_116;
  r.tail_120 = p.tail_120;
  return r;
}

std::vector<ParticleFields> particles(std::size_t n) {
  std::vector<ParticleFields> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(full_particle(static_cast<std::uint32_t>(i)));
  return v;
}

}  // namespace

TEST(ParticleDat, EveryFieldOfEveryRecordRoundTrips) {
  const auto fields = particles(2);
  // The stored count is passed apart from the records, which lets the later tests make the two
  // disagree.
  const auto file = kvq_testkit::particle_file(2, fields);
  ASSERT_EQ(file.size(), 4u + 2 * 128);
  const auto got = pd::read_particle_file(file);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], expected_particle(fields[i])) << "record " << i;
  }
  // -0.0 == 0.0 is true, so the record comparison cannot see a lost sign; the sign bit has to be
  // checked by itself.
  EXPECT_TRUE(std::signbit(got[0].value_92));
}

// Besides the lesser-of rule, the cases cover a tail of 127 bytes, one short of a record, and a
// count of 0xFFFFFFFF, whose product with 128 does not fit in 32 bits.
TEST(ParticleDat, RecordCountIsTheLesserOfTheStoredCountAndTheWholeRecords) {
  struct Case {
    const char* name;
    std::uint32_t count;
    std::size_t whole_records;
    std::size_t extra_bytes;
    std::size_t expected;
  };
  const Case cases[] = {
      {"count above the records, partial tail ignored", 10, 2, 100, 2},
      {"count below the records", 1, 3, 0, 1},
      {"count zero", 0, 3, 0, 0},
      {"huge count", 0xFFFFFFFFu, 1, 127, 1},
      {"header only", 5, 0, 0, 0},
      {"less than one record", 5, 0, 127, 0},
  };
  for (const auto& c : cases) {
    ByteBuilder b;
    // The extra bytes go after the whole records and stand for a last record that was cut off.
    b.bytes(kvq_testkit::particle_file(c.count, particles(c.whole_records))).fill(c.extra_bytes, 0xAB);
    const auto got = pd::read_particle_file(b.span());
    EXPECT_EQ(got.size(), c.expected) << c.name;
  }
}

TEST(ParticleDat, AFileShorterThanItsCountHoldsNoRecords) {
  for (std::size_t len : {0u, 1u, 3u}) {
    const std::vector<std::uint8_t> file(len, 0xFF);
    // With fewer than 4 bytes there is no count at all, which is told apart from a stored count of
    // 0 by the empty result.
    EXPECT_FALSE(pd::particle_count(file)) << len;
    EXPECT_TRUE(pd::read_particle_file(file).empty()) << len;
  }
  const auto four = ByteBuilder().u32(7).take();
  // The count is given as stored, although no record follows it: limiting it to the file's size is
  // left to the record readers.
  EXPECT_EQ(pd::particle_count(four), 7u);
}

TEST(ParticleDat, CollectTakesRecordsFromTheGivenSplit) {
  const auto file = kvq_testkit::particle_file(3, particles(3));
  const kvq_formats::ByteReader reader(file);
  const auto records = reader.records(pd::kParticleHeaderSize, pd::kParticleRecordSize);
  const auto two = pd::collect_particle_records(records, 2);
  ASSERT_EQ(two.size(), 2u);
  // Record 1 was built with seed 1, so its field holds 116 + 1 = 117.
  EXPECT_EQ(two[1].value_116, 117u);
  // A limit above the number of records is no fault; the three that exist are taken.
  EXPECT_EQ(pd::collect_particle_records(records, 99).size(), 3u);
}

// Stored bytes become characters one for one, so zero bytes stay in the name, and a byte above
// 0x7F takes two bytes in UTF-8, which makes a four-byte name five bytes long.
TEST(ParticleDat, NamesAreReversedAndKeepEveryByteAsACharacter) {
  struct Case {
    std::string stored_letter_order;
    std::string expected;
  };
  const Case cases[] = {
      {"fire", "fire"},
      {std::string("a\0bc", 4), std::string("a\0bc", 4)},
      {std::string("\0\0\0\0", 4), std::string("\0\0\0\0", 4)},
      {"ab\xE9z", "ab\xC3\xA9z"},  // byte 0xE9 is U+00E9
  };
  for (const auto& c : cases) {
    ParticleFields p;
    p.name = c.stored_letter_order;
    const std::vector<ParticleFields> one{p};
    const auto got = pd::read_particle_file(kvq_testkit::particle_file(1, one));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, c.expected);
  }
  // The stored order is the reverse of the letter order.
  ByteBuilder b;
  b.u32(1);
  kvq_testkit::particle_record(b, ParticleFields{});
  // Written straight into the file, since the builder does the reversing itself and would hide a
  // mistake made on both sides. 4 skips the count and 40 is the name's offset in the record.
  b.poke_bytes(4 + 40, kvq_testkit::bytes_of("ercs"));
  EXPECT_EQ(pd::read_particle_file(b.span()).at(0).name, "scre");
}

TEST(ParticleDat, FloatsAreTakenBitForBit) {
  ByteBuilder b;
  b.u32(1);
  kvq_testkit::particle_record(b, ParticleFields{});
  b.poke_u32(4 + 36, 0x7FA00001u);  // a signalling NaN with a payload
  b.poke_u32(4 + 64, 0xFFC12345u);
  const auto got = pd::read_particle_file(b.span());
  ASSERT_EQ(got.size(), 1u);
  // A NaN never equals itself, so the bits are compared. A conversion on the way that quiets the
  // NaN would turn this into 0x7FE00001.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got[0].value_36), 0x7FA00001u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got[0].value_64), 0xFFC12345u);
}

TEST(FlareDat, EveryFieldRoundTrips) {
  FlareFields f;
  f.value_0 = 0xDEADBEEFu;
  f.name_a = "glow";
  f.name_b = "lamp";
  f.value_28 = 28;
  f.value_32 = 32;
  f.value_52 = 52;
  f.value_56 = 56;
  f.value_76 = 76;
  f.value_80 = 0x80808080u;
  f.tail_84 = ramp<8>(0x84);
  f.unread = 0xEE;
  // The second record differs from the first in only two fields, one of them a name that is
  // absent.
  FlareFields g = f;
  g.value_0 = 1;
  g.name_b.reset();
  const std::vector<FlareFields> fields{f, g};
  const auto file = kvq_testkit::flare_file(fields);
  // 2 * 140 = 280, which leaves no room for a header.
  ASSERT_EQ(file.size(), 280u);
  const auto got = pd::read_flare_file(file);
  ASSERT_EQ(got.size(), 2u);

  pd::FlareRecord want;
  want.value_0 = 0xDEADBEEFu;
  want.name_a = "glow";
  want.name_b = "lamp";
  want.value_28 = 28;
  want.value_32 = 32;
  want.value_52 = 52;
  want.value_56 = 56;
  want.value_76 = 76;
  want.value_80 = 0x80808080u;
  want.tail_84 = f.tail_84;
  EXPECT_EQ(got[0], want);
  want.value_0 = 1;
  want.name_b.reset();
  EXPECT_EQ(got[1], want);
}

TEST(FlareDat, RecordsAreWhole140ByteRecordsWithNoHeader) {
  struct Case {
    std::size_t len;
    std::size_t expected;
  };
  // The lengths stand on both sides of each record boundary: 139 gives none and 140 one, 279 still
  // one and 280 two.
  for (const auto& c : {Case{0, 0}, Case{139, 0}, Case{140, 1}, Case{279, 1}, Case{280, 2}}) {
    const std::vector<std::uint8_t> file(c.len, 0x41);
    EXPECT_EQ(pd::read_flare_file(file).size(), c.expected) << c.len;
  }
}

// Names are stored reversed, so "llun" in the file is the word null and means no name. The match
// is exact: other letter cases, and the bytes "null" themselves, are ordinary names.
TEST(FlareDat, OnlyTheLowerCaseStoredNullIsAbsent) {
  struct Case {
    const char* stored;  // as the bytes stand in the file
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"llun", std::nullopt},
      {"LLUN", "NULL"},
      {"null", "llun"},
      {"lluN", "Null"},
  };
  for (const auto& c : cases) {
    const std::string stored(c.stored, 4);
    ByteBuilder b;
    kvq_testkit::flare_record(b, FlareFields{});
    // The two names lie at offsets 4 and 8 of the record, which are also file offsets as no header
    // comes first. Both get the same bytes because the rule holds for each.
    b.poke_bytes(4, kvq_testkit::bytes_of(stored));
    b.poke_bytes(8, kvq_testkit::bytes_of(stored));
    const auto got = pd::read_flare_file(b.span());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name_a, c.expected) << stored;
    EXPECT_EQ(got[0].name_b, c.expected) << stored;
  }
}
