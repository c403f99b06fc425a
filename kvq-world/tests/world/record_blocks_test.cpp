/*
 * Writes a small track file with one "CmAn" entry, parses its header and reads the entry back as
 * keys with read_record_block. The reader needs both the file's bytes and the parsed entry, so the
 * helpers keep the two together. Reading is all or nothing: a wrong size, a bad count or a spent
 * budget gives no keys at all, not a shorter list.
 */
#include "kvq_world/world/record_blocks.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_track_payloads.hpp"

namespace world_record_blocks_test {

namespace {

using namespace kvq_game::world::record_blocks;
namespace tk = kvq_testkit::crp;
namespace kc = kvq_formats::crp;
using Record = std::array<std::uint32_t, 13>;

// Each word tells where it came from: 208 is word 8 of the record with seed 2. A key built from
// the wrong record or offset shows up in the value.
Record record(std::uint32_t seed) {
  Record r{};
  for (std::uint32_t w = 0; w < 13; ++w) r[w] = seed * 100 + w;
  return r;
}

// `crp` is parsed from `bytes` and does not follow later changes to them, which DataPastTheFile
// makes use of.
struct Written {
  std::vector<std::uint8_t> bytes;
  kc::CrpFile crp;
};

// A track CRP whose one level entry "CmAn" holds `data`.
Written with_block(std::vector<std::uint8_t> data) {
  tk::CrpLayout l;
  l.levels.push_back(tk::tag_entry("CmAn", std::move(data)));
  Written w{tk::write_crp(l), {}};
  w.crp = kc::parse_crp_header(w.bytes).value();
  return w;
}

// The reference points into `w`, so `w` must outlive it.
const kc::CrpEntry& block_entry(const Written& w) {
  for (const auto& e : w.crp.levels) {
    if (e.is_tag(kc::tag_code("CmAn"))) return e;
  }
  throw std::runtime_error("no CmAn entry");
}

TEST(RecordBlock, KeysFromRecords) {
  const Record records[] = {record(1), record(2), record(3)};
  const Written w = with_block(tk::camera_animation(records));
  const auto keys = read_record_block(w.bytes, block_entry(w));
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 3u);
  // Words 0-6 and 8; bytes 36-43 as one value; words 7, 11 and 12 are not read.
  EXPECT_EQ((*keys)[1], (RecordKey{{200, 201, 202, 203, 204, 205, 206, 208},
                                   (std::uint64_t{210} << 32) | 209}));
  // A record is 13 words or 52 bytes long; 300 here shows that the reader steps by the whole
  // record, including the words it skips.
  EXPECT_EQ((*keys)[2].words[0], 300u);
}

TEST(RecordBlock, SizeAndCountChecks) {
  struct Case {
    const char* what;
    std::size_t records;
    std::optional<std::uint32_t> count;
    long trim;  // bytes taken off the end (negative: added)
    std::optional<std::size_t> keys;
  };
  // At least two records are needed, and the stored count must fit the data. Spare bytes at the
  // end do no harm, while a single missing byte rejects the whole block.
  const Case cases[] = {
      {"two records, exact size", 2, {}, 0, 2},
      {"one byte short of the records", 2, {}, 1, {}},
      {"one byte to spare", 2, {}, -1, 2},
      {"a single record", 1, {}, 0, {}},
      {"no records", 0, {}, 0, {}},
      {"count beyond the data", 2, 3, 0, {}},
      {"huge count", 2, 0xFFFFFFFFu, 0, {}},
      {"shorter than the head", 0, {}, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < c.records; ++i) records.push_back(record(static_cast<std::uint32_t>(i)));
    auto data = tk::camera_animation(records, c.count);
    // The sign is tested first because the sizes are unsigned and a negative trim must not be cast
    // directly. Growing the data appends zero bytes.
    if (c.trim >= 0) {
      data.resize(data.size() - static_cast<std::size_t>(c.trim));
    } else {
      data.resize(data.size() + static_cast<std::size_t>(-c.trim));
    }
    const Written w = with_block(data);
    const auto keys = read_record_block(w.bytes, block_entry(w));
    if (c.keys) {
      ASSERT_TRUE(keys) << c.what;
      EXPECT_EQ(keys->size(), *c.keys) << c.what;
    } else {
      EXPECT_FALSE(keys) << c.what;
    }
  }
}

TEST(RecordBlock, DataPastTheFile) {
  const Record records[] = {record(1), record(2)};
  Written w = with_block(tk::camera_animation(records));
  const kc::CrpEntry entry = block_entry(w);
  // The entry was taken while the file was whole, so it still claims its full size. Cutting one
  // byte leaves its end just outside the bytes, and the reader has to compare against the real
  // size.
  w.bytes.resize(entry.data_end() - 1);
  EXPECT_FALSE(read_record_block(w.bytes, entry));
}

TEST(RecordBlock, SharedBudget) {
  const Record records[] = {record(1), record(2)};
  const Written w = with_block(tk::camera_animation(records));
  kc::CrpFileBudget budget(w.bytes.size());
  const std::uint64_t before = budget.left();
  ASSERT_TRUE(read_record_block(w.bytes, block_entry(w), &budget));
  EXPECT_LT(budget.left(), before);
  // Takes exactly what is left, which still succeeds. The next read gets the same bytes and entry
  // as the first, so only the empty budget can make it fail.
  ASSERT_TRUE(budget.take(budget.left(), "test"));
  EXPECT_FALSE(read_record_block(w.bytes, block_entry(w), &budget));
}

}  // namespace

}  // namespace world_record_blocks_test
