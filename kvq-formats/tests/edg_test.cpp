/*
 * Checks the `.edg` parser against files built in memory by the test kit. Each test turns rows
 * into bytes with `edg_file`, parses them with `parse_edg`, and looks either at the header value
 * and records or at the exact error text. Floats are compared as 32-bit patterns throughout.
 */
#include "kvq_formats/edg.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "kvq_testkit/edg.hpp"

using kvq_formats::edg::parse_edg;
using kvq_testkit::edg_file;
using kvq_testkit::edg_row;
using kvq_testkit::EdgRow;

TEST(EdgFile, RoundTripsHeaderAndRecordsInFileOrder) {
  const std::vector<EdgRow> rows = {
      edg_row(7, {1.0f, -2.5f, 3.25f, 0.0f, 1e30f, -1e-30f}),
      edg_row(0xFFFFFFFF, {6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f}),
  };
  const auto file = edg_file(0xDEADBEEF, rows);
  // A 4-byte header plus 28 bytes per record, a tag and six floats of 4 bytes each: 4 + 2 * 28 =
  // 60.
  ASSERT_EQ(file.size(), 60u);
  auto edg = parse_edg(file);
  ASSERT_TRUE(edg) << edg.error().message();
  EXPECT_EQ(edg->header_value, 0xDEADBEEFu);
  ASSERT_EQ(edg->records.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(edg->records[i].tag, rows[i].tag);
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(edg->records[i].points[k]), rows[i].point_bits[k]);
    }
  }
}

TEST(EdgFile, HeaderOnlyGivesNoRecords) {
  auto edg = parse_edg(edg_file(0x12345678, {}));
  ASSERT_TRUE(edg);
  EXPECT_EQ(edg->header_value, 0x12345678u);
  EXPECT_TRUE(edg->records.empty());
}

TEST(EdgFile, ShortHeaderAndStrayBytesFail) {
  const std::vector<EdgRow> rows(2, edg_row(1, {}));
  const auto full = edg_file(1, rows);
  struct Case {
    std::size_t len;
    std::string want;
  };
  // The "actual" figure is what remains after whole records, not the total: for 33 bytes, (33 - 4)
  // % 28 = 1. Lengths 4 and 32 are absent because they end on a record boundary and so are valid.
  const Case cases[] = {
      {0, ".edg header: file truncated at offset 0x0 (needed 4 bytes)"},
      {3, ".edg header: file truncated at offset 0x0 (needed 4 bytes)"},
      {5, ".edg records: declared size 28 does not match actual 1"},
      {31, ".edg records: declared size 28 does not match actual 27"},
      {33, ".edg records: declared size 28 does not match actual 1"},
      {59, ".edg records: declared size 28 does not match actual 27"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.len));
    auto edg = parse_edg(file);
    ASSERT_FALSE(edg) << c.len;
    EXPECT_EQ(edg.error().message(), c.want);
  }
}

TEST(EdgFile, FloatsAreTakenBitForBit) {
  EdgRow row;
  row.tag = 3;
  // NaNs with payloads, negative zero, infinity and the smallest subnormal. Comparing with ==
  // would fail on the NaNs and could not tell -0.0 from 0.0, hence the bit patterns.
  row.point_bits = {0x7FC01234, 0xFFC00001, 0x7F800001, 0x80000000, 0x7F800000, 0x00000001};
  auto edg = parse_edg(edg_file(0, {&row, 1}));
  ASSERT_TRUE(edg);
  ASSERT_EQ(edg->records.size(), 1u);
  EXPECT_TRUE(std::isnan(edg->records[0].points[0]));
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(edg->records[0].points[k]), row.point_bits[k]) << k;
  }
}
