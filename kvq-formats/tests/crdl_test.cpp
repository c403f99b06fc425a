/*
 * Checks parse_crdl against files made by the testkit and one laid out by hand. The format has a
 * magic and version, up to eight ids at 32, two arrays of eight 32-bit offsets at 296 and 328, and
 * two 512-byte tables per entry. The id list sets how many entries are read, and the offsets then
 * lead to their tables. Failures are compared by message text, so changing the wording of an error
 * breaks these tests.
 */
#include "kvq_formats/crdl.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/sound.hpp"

using kvq_formats::crdl::parse_crdl;
using kvq_testkit::ByteBuilder;
using kvq_testkit::CrdlEntryPlan;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Folds both outcomes into one string, so success and failure can be compared in the same way.
std::string crdl_message(const Bytes& d) {
  auto r = parse_crdl(d);
  return r ? "entries " + std::to_string(r->entries.size()) : r.error().message();
}

}  // namespace

TEST(Crdl, ReadsEntriesUpToTheEndMark) {
  std::vector<CrdlEntryPlan> entries(3);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    entries[k].id = static_cast<std::uint8_t>(10 + k);
    entries[k].a = kvq_testkit::crdl_name_field("layer" + std::to_string(k), 2);
    entries[k].b.fill(static_cast<std::uint8_t>(k));
  }
  const Bytes file = kvq_testkit::crdl_file(entries);
  auto r = parse_crdl(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, 2);
  ASSERT_EQ(r->entries.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r->entries[k].id, 10 + k);
    EXPECT_EQ(r->entries[k].table_a, entries[k].a);
    EXPECT_EQ(r->entries[k].table_b, entries[k].b);
  }

  // Eight entries; the last field ends exactly at the file's end.
  std::vector<CrdlEntryPlan> eight(8);
  // The ids fill the whole list, leaving no room for a 0xFF mark, so reading must also stop after
  // eight.
  for (std::size_t k = 0; k < 8; ++k) eight[k].id = static_cast<std::uint8_t>(k);
  EXPECT_EQ(crdl_message(kvq_testkit::crdl_file(eight)), "entries 8");

  // An id list that begins with 0xFF has no entries, whatever follows.
  Bytes none = kvq_testkit::crdl_file(entries);
  none[32] = 0xFF;
  EXPECT_EQ(crdl_message(none), "entries 0");
}

// An offset is relative to the position of the offset field itself, not to the file or the array.
// For entry 1, table A is at 300 + 100 = 400 and table B at 332 + 1500 = 1832. The tables may lie
// in any order, as entry 1's table A comes before entry 0's.
TEST(Crdl, FieldsCountFromTheirOffsetField) {
  ByteBuilder b;
  b.str("CRDl").u8(2).zeros(27).u8(0).u8(1).fill(6, 0xFF);
  b.zeros(296 - b.size());
  b.u32(1000).u32(100);  // entry 0 at 1296, entry 1 at 400
  b.zeros(328 - b.size());
  b.u32(700).u32(1500);  // entry 0 at 1028, entry 1 at 1832
  b.zeros(2344 - b.size());
  // Marks the first byte of one table and the last of the other, at 1832 + 511 = 2343, which is
  // also the last byte of the file.
  b.poke_u8(400, 0xAB).poke_u8(1832 + 511, 0xCD);
  auto r = parse_crdl(b.span());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[1].table_a[0], 0xAB);
  EXPECT_EQ(r->entries[1].table_b[511], 0xCD);
  // With the final byte gone, the error names the table's start, 0x728 = 1832, and its full
  // length.
  Bytes shorter(b.data().begin(), b.data().end() - 1);
  EXPECT_EQ(crdl_message(shorter), "CRDl table B: file truncated at offset 0x728 (needed 512 bytes)");
}

TEST(Crdl, Faults) {
  const Bytes one = kvq_testkit::crdl_file(std::vector<CrdlEntryPlan>(1));
  auto cut = [](const Bytes& d, std::size_t n) { return Bytes(d.begin(), d.begin() + static_cast<long>(n)); };
  Bytes v3 = one;
  v3[4] = 3;
  struct Case {
    Bytes data;
    std::string message;
  };
  // The cuts follow the reading order: ids, offset A, offset B, table A, table B. With one entry
  // the tables sit at 360 (0x168) and 872 (0x368), and each cut leaves the named part one byte
  // short. A file shorter than the magic counts as an unknown magic, not as truncated.
  const Case cases[] = {
      {{'C', 'R'}, "CRDl: unknown magic at offset 0x0: expected [67, 82, 68, 108], found [67, 82]"},
      {{'C', 'R', 'D', 'l'}, "CRDl version: file truncated at offset 0x4 (needed 1 bytes)"},
      {v3, "CRDl: unsupported version 3 (supported: 2)"},
      {cut(one, 39), "CRDl ids: file truncated at offset 0x20 (needed 8 bytes)"},
      {cut(one, 299), "CRDl offA: file truncated at offset 0x128 (needed 4 bytes)"},
      {cut(one, 331), "CRDl offB: file truncated at offset 0x148 (needed 4 bytes)"},
      {cut(one, 360 + 511), "CRDl table A: file truncated at offset 0x168 (needed 512 bytes)"},
      {cut(one, 360 + 1023), "CRDl table B: file truncated at offset 0x368 (needed 512 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(crdl_message(c.data), c.message);
}
