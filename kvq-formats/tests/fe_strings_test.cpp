/*
 * Exercises the two sources of interface strings, binary LOC files and a CSV, which both end up in
 * `FeStringTables`. `loc_file` builds the binary input, `parse_loc_header` picks the default
 * language table, and `build_fe_string_tables` joins ids to texts that the lookup functions then
 * read. Damaged input is patched or cut from valid bytes, and the expectation is fewer texts or a
 * precise error.
 */
#include "kvq_formats/fe_strings.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/loc.hpp"

using namespace kvq_formats::fe_strings;
using kvq_formats::FormatError;
using kvq_testkit::loc_file;
using kvq_testkit::LocContents;

namespace {

std::vector<std::uint8_t> fe_bytes(std::string_view s) { return {s.begin(), s.end()}; }

LocFile loc(const LocContents& contents) { return parse_loc_header(loc_file(contents)).value(); }

}  // namespace

TEST(LocHeader, MagicSizeAndDefaultTable) {
  const auto short_file = parse_loc_header(fe_bytes("LOC"));
  ASSERT_FALSE(short_file);
  // The magic is checked before the length, so three bytes report an unknown magic with nothing
  // found. Ten bytes that start correctly report a truncated 16-byte header instead.
  EXPECT_EQ(short_file.error(), FormatError::unknown_magic("loc", 0, kvq_formats::bytes::as_bytes("LOCH"), {}));
  EXPECT_EQ(parse_loc_header(fe_bytes("LOCX____________")).error().as<FormatError::UnknownMagic>()->found,
            fe_bytes("LOCX"));
  EXPECT_EQ(parse_loc_header(fe_bytes("LOCH012345")).error(), FormatError::truncated("loc", 0, 16));
  auto b = fe_bytes("LOCH");
  b.resize(16);
  b[12] = 2;
  b[14] = 1;
  // The table number comes from offset 14; the 2 at offset 12 must not be taken for it.
  EXPECT_EQ(parse_loc_header(b)->table, 1);
}

TEST(LocTables, MappedIdsNeighbourDuplicatesAndLanguages) {
  LocContents contents;
  // Each pair is an id and a string index. The repeated 5 collapses, and index 40 lies past the
  // two strings, so two entries remain.
  contents.ids = {{5, 0}, {5, 0}, {7, 1}, {9, 40}};
  contents.tables = {{"five", "seven \x80"}, {"fuenf", "sieben"}};
  LocFile f = loc(contents);
  FeStringTables t = build_fe_string_tables(f);
  EXPECT_EQ(t.fe_texts.size(), 2u);  // 9 names no string
  EXPECT_EQ(fe_text_by_id(t, 5), "five");
  // Byte 0x80 is the euro sign in Windows-1252, and the texts come out as UTF-8.
  EXPECT_EQ(fe_text_by_id(t, 7), "seven \u20AC");
  EXPECT_EQ(t.all_texts, t.fe_texts);
  f.table = 1;
  EXPECT_EQ(fe_text_by_id(build_fe_string_tables(f), 7), "sieben");
  f.table = 60000;  // no such table
  EXPECT_TRUE(build_fe_string_tables(f).fe_texts.empty());

  // Only neighbours drop out: 5, 7, 5 keeps both fives (the last insert wins).
  contents.ids = {{5, 0}, {7, 1}, {5, 1}};
  EXPECT_EQ(build_fe_string_tables(loc(contents)).fe_texts.size(), 2u);
}

TEST(LocTables, UnmappedIdIsTheStringNumberAndHudFallback) {
  LocContents fe;
  // Without the mapping the id itself is the index, so the 999s are ignored: id 3 gives string 3,
  // "three".
  fe.mapped = false;
  fe.ids = {{3, 999}, {1, 999}};
  fe.tables = {{"zero", "one", "two", "three"}};
  LocContents hud;
  hud.ids = {{2, 0}};
  hud.tables = {{"hud two"}};
  // Needs a name of its own because its address is passed on the next line.
  const LocFile hud_file = loc(hud);
  const FeStringTables with_hud = build_fe_string_tables(loc(fe), &hud_file);
  EXPECT_EQ(fe_text_by_id(with_hud, 3), "three");
  EXPECT_EQ(hud_text_by_id(with_hud, 2), "hud two");
  // Once a HUD file is given, an id it lacks is not looked up in the front-end texts. The fallback
  // applies only when there is no HUD file, as `without` shows.
  EXPECT_EQ(hud_text_by_id(with_hud, 3), std::nullopt);
  const FeStringTables without = build_fe_string_tables(loc(fe));
  EXPECT_EQ(hud_text_by_id(without, 3), "three");
  EXPECT_EQ(fe_text_owned(without, 3), "three");
  // Id 0 gives an empty text, although string 0 is "zero"; other unknown ids give "Not Found".
  EXPECT_EQ(fe_text_owned(without, 0), "");
  EXPECT_EQ(fe_text_owned(without, 42), "Not Found");
}

TEST(LocTables, DamagedFilesOnlyLoseTexts) {
  LocContents contents;
  contents.ids = {{1, 0}, {2, 1}};
  contents.tables = {{"a", "b"}};
  auto bytes = loc_file(contents);
  // Drop the NUL after the last string: it runs to the end of the file.
  bytes.pop_back();
  EXPECT_EQ(fe_text_by_id(build_fe_string_tables(parse_loc_header(bytes).value()), 2), "b");
  // Cut anywhere: never a crash, only fewer texts.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // Built directly rather than through `parse_loc_header`, which would reject the shortest cuts
    // before the table code ever saw them.
    LocFile f{cut, 0};
    EXPECT_LE(build_fe_string_tables(f).fe_texts.size(), 2u);
    (void)loc_table_strings(cut, 0);
  }
  // An id table offset far beyond the end.
  kvq_testkit::ByteBuilder b;
  b.bytes(bytes).poke_u32(4, 0xFFFFFFF0u);
  EXPECT_TRUE(build_fe_string_tables(LocFile{b.take(), 0}).fe_texts.empty());
}

TEST(LocTableStrings, ReadsOneTableAndBoundsItsCount) {
  LocContents contents;
  contents.tables = {{"a", "b"}, {"x", "y", "z"}};
  const auto bytes = loc_file(contents);
  EXPECT_EQ(loc_table_strings(bytes, 1).value(), (std::vector<std::string>{"x", "y", "z"}));
  // A table number past the end falls back to table 0 here, whereas `build_fe_string_tables` gives
  // no texts for table 60000.
  EXPECT_EQ(loc_table_strings(bytes, 2).value(), (std::vector<std::string>{"a", "b"}));

  // A stored count of 2^32 - 1: the texts end at the first offset word
  // outside the file. Table 1 is last, its words run into its own strings.
  kvq_testkit::ByteBuilder b;
  b.bytes(bytes);
  // Table offsets start at byte 16, one 32-bit word per table, so table 1's is at 20. Within a
  // table the count sits at +12 and the string offsets begin at +16, which gives the bound checked
  // below.
  const std::uint32_t s1 = kvq_formats::bytes::le_u32(bytes, 20);
  b.poke_u32(s1 + 12, 0xFFFFFFFFu);
  const auto big = loc_table_strings(b.data(), 1);
  ASSERT_TRUE(big);
  EXPECT_LE(big->size(), (bytes.size() - s1 - 16) / 4);
  EXPECT_EQ((*big)[0], "x");

  // An offset past the end leaves no bytes to compare with "LOCL", so the found part is empty.
  // Offset 4 points into the header, where the bytes exist but do not match.
  b.poke_u32(16, 0x7FFFFFFF);
  EXPECT_EQ(loc_table_strings(b.data(), 0).error(),
            FormatError::unknown_magic("loc", 0x7FFFFFFF, kvq_formats::bytes::as_bytes("LOCL"), {}));
  b.poke_u32(16, 4);
  EXPECT_TRUE(loc_table_strings(b.data(), 0).error().is<FormatError::UnknownMagic>());
  auto head = fe_bytes("LOCH");
  head.resize(10);
  // Ten bytes end before table 0's offset word, so the error names offset 16 and 4 bytes.
  EXPECT_EQ(loc_table_strings(head, 0).error(), FormatError::truncated("loc", 16, 4));
}

TEST(FeStringsCsv, DialectTargetsAndLanguages) {
  // Rows end in \r\n, \n, a lone \r or the end of the data. Quoted fields may hold commas, line
  // breaks and doubled quotes, and text after the closing quote is appended. Ids may have spaces
  // or a plus sign but must fit in 32 bits, so -2, 3x and 4294967296 drop out. The ids left are 1,
  // 7, 8, 9, 10 and 4294967295, the six counted below.
  const std::string csv =
      "ID,English,French,German,Italian,Spanish,Dutch,Swedish,Danish,Targets\r\n"
      "1,\"say \"\"hi\"\", then, go\nnow\"!x,Fr\r\n"
      " 7 ,A,,,,,,,,FE\n"
      "7,B,,,,,,,, fe |hud\r"
      "8,C,,,,,,,,hudson\n"
      "\n"
      "-2,neg\n"
      "3x,letter\n"
      "+4294967295,max\n"
      "4294967296,over\n"
      "9,\"a\"b\"c\n"
      "10,\x80";
  const FeStringTables t = parse_fe_strings_csv(fe_bytes(csv), 0);
  EXPECT_EQ(t.all_texts.at(1), "say \"hi\", then, go\nnow!x");
  // Id 7 occurs twice: the general table holds the later B, while the front-end table holds A.
  EXPECT_EQ(t.all_texts.at(7), "B");
  EXPECT_EQ(t.fe_texts.at(7), "A");
  EXPECT_EQ(fe_text_by_id(t, 7), "A");
  EXPECT_EQ(t.hud_texts.at(7), "B");
  // Targets match as whole words, so "hudson" does not count as "hud".
  EXPECT_FALSE(t.hud_texts.contains(8));
  EXPECT_FALSE(t.fe_texts.contains(8));
  EXPECT_EQ(t.all_texts.at(4294967295u), "max");
  EXPECT_EQ(t.all_texts.at(9), "ab\"c");
  EXPECT_EQ(t.all_texts.at(10), "\u20AC");
  EXPECT_EQ(t.all_texts.size(), 6u);
  EXPECT_FALSE(t.hud_from_loc);
  // Row 1 has no targets column, yet the HUD lookup still returns its general text.
  EXPECT_EQ(hud_text_by_id(t, 1), t.all_texts.at(1));

  const std::string five = "1,a,b,c,d\n";
  // Language 0 is the column after the id, so 3 selects "d" and 4 has no column. This first row is
  // data, so a row is not skipped merely for being first.
  EXPECT_EQ(parse_fe_strings_csv(fe_bytes(five), 3).all_texts.at(1), "d");
  EXPECT_TRUE(parse_fe_strings_csv(fe_bytes(five), 4).all_texts.empty());
  EXPECT_EQ(parse_fe_strings_csv(fe_bytes(csv), 1).all_texts.at(1), "Fr");
}
