/*
 * Feeds in-memory byte images and small directories to the SPL and key file readers, and strings
 * to the integer list parsers. A testkit builder makes a well-formed image, prefix() cuts it at a
 * chosen byte, and the expected error names the offset of the first field that no longer fits. The
 * directory reader answers damaged input with defaults, whereas the two parsers return the error.
 */
#include "kvq_formats/level_files.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/temp_dir.hpp"

using namespace kvq_formats::level_files;
using kvq_formats::FormatError;

namespace {
std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}
std::vector<std::uint32_t> iota(std::size_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 1u);
  return v;
}
}  // namespace

TEST(SplLevels, ReadsOrDefaults) {
  kvq_testkit::TempDir d;
  EXPECT_EQ(read_spl_levels(d.path(), false), default_spl_levels());
  const auto sixteen = kvq_testkit::spl_file(iota(16));
  d.write("GAME.SPL", sixteen);
  // 59 bytes is one short of fifteen 4-byte words, so the replay read falls back to the defaults
  // although a complete GAME.SPL lies beside it.
  d.write("replay.spl", prefix(sixteen, 59));
  const SplLevels game = read_spl_levels(d.path(), false);
  EXPECT_EQ(game.levels.front(), 1u);
  EXPECT_EQ(game.levels.back(), 15u);
  EXPECT_EQ(read_spl_levels(d.path(), true), default_spl_levels());
  EXPECT_EQ(default_spl_levels().levels[6], 20u);
}

TEST(EngineSpl, NeedsThirteenWords) {
  const auto full = kvq_testkit::spl_file(iota(13));
  EXPECT_EQ(parse_engine_spl(full)->values[12], 13u);
  // 51 bytes hold twelve whole words; the thirteenth would start at 12 * 4 = 48, the offset
  // reported.
  EXPECT_EQ(parse_engine_spl(prefix(full, 51)).error(), FormatError::truncated(".spl", 48, 4));
  EXPECT_EQ(parse_engine_spl(prefix(full, 3)).error(), FormatError::truncated(".spl", 0, 4));
}

TEST(KeyFile, FaultsInFileOrderAndSorting) {
  using E = std::pair<std::int32_t, float>;
  const std::vector<E> mixed = {{300, 1.0f}, {-1, 5.0f}, {100, 2.0f}, {100, 3.0f}};
  const auto sorted = parse_key_file(kvq_testkit::key_file(1, 4, mixed));
  // The entry with key -1 is dropped, and equal keys keep their file order: 2.0 stays ahead of
  // 3.0.
  EXPECT_EQ(sorted.value(), (std::vector<KeyEntry>{{100, 2.0f}, {100, 3.0f}, {300, 1.0f}}));
  const std::vector<E> negative = {{-5, 1.0f}};
  EXPECT_EQ(parse_key_file(kvq_testkit::key_file(1, 1, negative)).value(), default_key_entries());
  EXPECT_EQ(parse_key_file(kvq_testkit::key_file(1, 0, {})).value(), default_key_entries());

  EXPECT_EQ(parse_key_file(prefix(kvq_testkit::key_file(1, 0, {}), 3)).error(),
            FormatError::truncated(".key", 0, 4));
  EXPECT_EQ(parse_key_file(kvq_testkit::key_file(2, 0, {})).error(),
            FormatError::unsupported_version(".key", 2, "1"));
  EXPECT_EQ(parse_key_file(prefix(kvq_testkit::key_file(1, 0, {}), 6)).error(),
            FormatError::truncated(".key", 4, 4));
  // No entries follow the count, so the limit must be tested before entries are read, or this
  // would be a truncation.
  EXPECT_EQ(parse_key_file(kvq_testkit::key_file(1, 4097, {})).error(),
            FormatError::unexpected_value(".key", 4, "<= 4096 keys", "4097"));
  const std::vector<E> many(4096, E{1, 1.0f});
  EXPECT_EQ(parse_key_file(kvq_testkit::key_file(1, 4096, many))->size(), 4096u);
  const std::vector<E> two = {{1, 1.0f}, {-1, 1.0f}};
  // The second entry starts at 16 and its float at 20. Its key of -1 would be dropped, yet the
  // missing float is still a fault.
  EXPECT_EQ(parse_key_file(prefix(kvq_testkit::key_file(1, 2, two), 20)).error(),
            FormatError::truncated(".key", 20, 4));
  EXPECT_EQ(parse_key_file(prefix(kvq_testkit::key_file(1, 2, two), 17)).error(),
            FormatError::truncated(".key", 16, 4));
}

TEST(IntLists, SkipPiecesThatDoNotRead) {
  EXPECT_EQ(parse_uint_list("3, 1,x,,+2"), (std::vector<std::uint64_t>{3, 1, 2}));
  EXPECT_EQ(parse_uint_list("-1,2"), (std::vector<std::uint64_t>{2}));
  // The second piece is 2^64, one past the largest value; it is skipped, not wrapped to 0.
  EXPECT_EQ(parse_uint_list("18446744073709551615,18446744073709551616"),
            (std::vector<std::uint64_t>{18446744073709551615u}));
  EXPECT_EQ(parse_int_list("-1,2"), (std::vector<std::int32_t>{-1, 2}));
  EXPECT_EQ(parse_int_list("-2147483648,2147483648,2147483647, -,+"),
            (std::vector<std::int32_t>{INT32_MIN, INT32_MAX}));
  EXPECT_TRUE(parse_uint_list("").empty());
  EXPECT_TRUE(parse_int_list("").empty());
}
