#include "kvq_formats/bigf.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/bytes.hpp"

using kvq_formats::FormatError;
using kvq_formats::bigf::BigfArchive;
using kvq_formats::bigf::entry_data;
using kvq_formats::bigf::parse_bigf;
using kvq_testkit::bigf_archive;
using kvq_testkit::BigfFile;
using kvq_testkit::BigfLayout;
using kvq_testkit::BigfOptions;
using kvq_testkit::ByteBuilder;
using kvq_testkit::bytes_of;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string bigf_error(const Bytes& file) {
  auto r = parse_bigf(file);
  if (r) return "parsed " + std::to_string(r->entries.size()) + " entries";
  return r.error().message();
}

}  // namespace

TEST(ParseBigf, ReadsTheDirectoryTheWriterBuilt) {
  const std::vector<BigfFile> files = {
      {.name = "speech/one.bnk", .data = bytes_of("first")},
      {.name = "", .data = bytes_of("unnamed")},
      {.name = "caf\xE9.txt", .data = {}},
      {.name = "dup", .data = bytes_of("A")},
      {.name = "dup", .data = bytes_of("BB")},
  };
  BigfLayout layout;
  const Bytes file = bigf_archive(files, {.gap = 3}, &layout);
  auto r = parse_bigf(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->total_size, file.size());
  EXPECT_EQ(r->header_size, layout.directory_end);
  ASSERT_EQ(r->entries.size(), files.size());
  const char* names[] = {"speech/one.bnk", "", "caf\u00E9.txt", "dup", "dup"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& e = r->entries[i];
    EXPECT_EQ(e.name, names[i]);
    EXPECT_EQ(e.offset, layout.data_offsets[i]);
    EXPECT_EQ(e.size, files[i].data.size());
    auto data = entry_data(file, e);
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data->begin(), data->end()), files[i].data);
  }
}

TEST(ParseBigf, AnEmptyDirectoryIsValid) {
  const Bytes file = ByteBuilder().str("BIGF").u32_be(16).u32_be(0).u32_be(16).take();
  auto r = parse_bigf(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->entries.empty());
  EXPECT_EQ(r->total_size, 16u);
  EXPECT_EQ(r->header_size, 16u);
}

TEST(ParseBigf, SizesInTheHeaderAreKeptButNotChecked) {
  const std::vector<BigfFile> files = {{.name = "a", .data = bytes_of("x")}};
  const Bytes file =
      bigf_archive(files, {.total_size = 0xFFFFFFFF, .header_size = 3});
  auto r = parse_bigf(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->total_size, 0xFFFFFFFFu);
  EXPECT_EQ(r->header_size, 3u);
  EXPECT_EQ(r->entries.size(), 1u);
}

TEST(ParseBigf, AWrongOrShortMagicIsUnknown) {
  EXPECT_EQ(bigf_error(bigf_archive({}, {.magic = "BIGE"})),
            "BIGF: unknown magic at offset 0x0: expected [66, 73, 71, 70], found [66, 73, 71, 69]");
  EXPECT_EQ(bigf_error(bytes_of("BIG")),
            "BIGF: unknown magic at offset 0x0: expected [66, 73, 71, 70], found [66, 73, 71]");
  EXPECT_EQ(bigf_error({}), "BIGF: unknown magic at offset 0x0: expected [66, 73, 71, 70], found []");
}

TEST(ParseBigf, EachCutOfTheFileFailsAtTheFieldItCuts) {
  // One entry "ab" with 2 data bytes: directory entry at 16, name at 24,
  // its NUL at 26, data at 27-28.
  const std::vector<BigfFile> files = {{.name = "ab", .data = bytes_of("xy")}};
  const Bytes full = bigf_archive(files);
  ASSERT_EQ(full.size(), 29u);
  auto expected = [](std::size_t len) -> std::string {
    if (len < 8) return "BIGF size: file truncated at offset 0x4 (needed 4 bytes)";
    if (len < 12) return "BIGF count: file truncated at offset 0x8 (needed 4 bytes)";
    if (len < 16) return "BIGF header size: file truncated at offset 0xc (needed 4 bytes)";
    if (len < 20) return "BIGF entry offset: file truncated at offset 0x10 (needed 4 bytes)";
    if (len < 24) return "BIGF entry size: file truncated at offset 0x14 (needed 4 bytes)";
    if (len == 24) return "BIGF entry name: file truncated at offset 0x18 (needed 1 bytes)";
    if (len < 27) {
      return fmt::format("BIGF entry name: file truncated at offset {:#x} (needed 1 bytes)", len);
    }
    return fmt::format("BIGF entry data: invalid offset 0x1d (file length {:#x})", len);
  };
  for (std::size_t len = 4; len < full.size(); ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(bigf_error(cut), expected(len)) << "cut at " << len;
  }
  EXPECT_EQ(bigf_error(full), "parsed 1 entries");
}

TEST(ParseBigf, DataMayEndAtTheEndOfTheFileButNotPastIt) {
  // Directory: 16 + 8 + 2 bytes; then one gap byte.
  const std::vector<BigfFile> at_end = {{.name = "e", .data = {}, .offset = 27}};
  const Bytes ok = bigf_archive(at_end, {.gap = 1});
  ASSERT_EQ(ok.size(), 27u);
  auto r = parse_bigf(ok);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->entries[0].offset, 27u);
  EXPECT_TRUE(entry_data(ok, r->entries[0]).value().empty());

  const std::vector<BigfFile> past = {{.name = "e", .data = {}, .offset = 28}};
  EXPECT_EQ(bigf_error(bigf_archive(past, {.gap = 1})),
            "BIGF entry data: invalid offset 0x1c (file length 0x1b)");
  const auto err = parse_bigf(bigf_archive(past, {.gap = 1})).error();
  const auto* e = err.as<FormatError::InvalidOffset>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->what, "BIGF entry data");
  EXPECT_EQ(e->offset, 28u);
  EXPECT_EQ(e->len, 27u);
}

TEST(ParseBigf, OffsetPlusSizeDoesNotWrap) {
  const std::vector<BigfFile> files = {
      {.name = "w", .data = {}, .offset = 0xFFFFFFFF, .size = 0xFFFFFFFF}};
  EXPECT_EQ(bigf_error(bigf_archive(files)),
            "BIGF entry data: invalid offset 0x1fffffffe (file length 0x1a)");
}

TEST(ParseBigf, ACountBeyondTheFileFailsAtTheFirstEntryThatDoesNotFit) {
  const std::vector<BigfFile> files = {{.name = "a", .data = {}}, {.name = "b", .data = {}}};
  BigfLayout layout;
  const Bytes file = bigf_archive(files, {.count = 0xFFFFFFFF}, &layout);
  ASSERT_EQ(layout.directory_end, file.size());
  EXPECT_EQ(bigf_error(file), "BIGF entry offset: file truncated at offset 0x24 (needed 4 bytes)");
}

TEST(BigfArchive, FindsTheFirstEntryWithoutRegardToAsciiCase) {
  const std::vector<BigfFile> files = {
      {.name = "Engine.BNK", .data = bytes_of("1")},
      {.name = "engine.bnk", .data = bytes_of("2")},
      {.name = "\xC9t\xE9.bnk", .data = bytes_of("3")},
  };
  const Bytes file = bigf_archive(files);
  const BigfArchive a = parse_bigf(file).value();
  ASSERT_NE(a.find("ENGINE.bnk"), nullptr);
  EXPECT_EQ(a.find("ENGINE.bnk"), &a.entries[0]);
  EXPECT_EQ(a.find("\u00C9T\u00E9.BNK"), &a.entries[2]);
  // Only ASCII letters fold.
  EXPECT_EQ(a.find("\u00E9t\u00E9.bnk"), nullptr);
  EXPECT_EQ(a.find("engine.bn"), nullptr);
  EXPECT_EQ(a.find(""), nullptr);
}

TEST(BigfArchive, EntryDataIsCheckedAgainstTheBytesGiven) {
  const std::vector<BigfFile> files = {{.name = "a", .data = bytes_of("data")}};
  const Bytes file = bigf_archive(files);
  const BigfArchive a = parse_bigf(file).value();
  const Bytes shorter(file.begin(), file.end() - 1);
  EXPECT_EQ(entry_data(shorter, a.entries[0]).error().message(),
            "BIGF entry data: invalid offset 0x1e (file length 0x1d)");
}
