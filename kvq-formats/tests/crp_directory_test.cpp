/*
 * Checks how the directory of a CRP file is read: a 16-byte header followed by 16-byte entries,
 * whose data is addressed relative to the entry itself. Many inputs start as a layout that the
 * test kit turns into bytes, and the positions the writer reports serve as expected values.
 * parse_crp_header comes first and yields the levels and the material table; crp_article_entries
 * then takes that result with the same bytes and lists the sub-entries of the articles.
 * read_crp_entry and crp_entry_data are also called alone, among other things with indices whose
 * offsets would overflow. Errors are compared in full, so their offsets and sizes count as
 * behaviour to keep.
 */
#include "kvq_formats/crp/directory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"

namespace {

using kvq_formats::FormatError;
using namespace kvq_formats::crp;
namespace tk = kvq_testkit::crp;
using kvq_testkit::ByteBuilder;
using Bytes = std::vector<std::uint8_t>;

// The debug form carries the fields of an error, so a right kind of error with a wrong offset
// still fails the comparison.
std::string show(const FormatError& e) { return e.debug(); }

// Offset arithmetic that would pass 64 bits stops at this value instead of wrapping round to a
// small one.
constexpr auto kTop = std::numeric_limits<std::uint64_t>::max();

// A track with one leading level, two articles, a "BndP" level and a
// three-entry material table.
tk::CrpLayout sample_layout() {
  tk::CrpLayout s;
  // The flags sit in the low five bits of the article word, below the article count: two articles
  // with flags 3 give 2 × 32 + 3 = 67.
  s.article_flags = 3;
  s.word_8 = 0x11223344;
  s.word_12 = 0xA0B0C0D0;
  // Leading levels are written before the articles and the others after them, so the level run
  // reads RMth, Arti, Arti, BndP at indices 0 to 3.
  s.leading_levels.push_back(tk::tag_entry("RMth", Bytes(28, 0)));
  s.levels.push_back(tk::tag_entry("BndP", Bytes(40, 7), 9));
  // Part id 0 puts zero bytes into the entry id, so it cannot read as a printable tag. That ends
  // the level run, and the material table starts here at index 4.
  s.materials.push_back(tk::part_entry("mt", 0, 0, Bytes(80, 1)));
  s.materials.push_back(tk::part_entry("sn", 1, 0, Bytes(8, 2)));
  s.materials.push_back(tk::part_entry("sf", 2, 0, Bytes(12, 3)));
  tk::ArticleLayout a;
  a.entries.push_back(tk::tag_entry("Name", kvq_testkit::bytes_of("road")));
  // The numbers after the code are the part id and the lod, which the article test reads back as
  // 0x8001 and 5.
  a.entries.push_back(tk::part_entry("vt", 0x8001, 5, Bytes(48, 4)));
  a.entries.push_back(tk::part_entry("pr", 3, 15, Bytes(50, 5)));
  s.articles.push_back(a);
  tk::ArticleLayout b;
  b.entries.push_back(tk::tag_entry("Anqt", Bytes(52, 6), 1));
  s.articles.push_back(b);
  return s;
}

TEST(CrpHeader, ReadsKindWordsLevelsAndMaterialTable) {
  const auto w = tk::write_crp_layout(sample_layout());
  auto crp = parse_crp_header(w.bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  EXPECT_EQ(crp->kind, CrpKind(CrpKindTrack{}));
  EXPECT_EQ(crp->article_word, (2u << 5) | 3u);
  EXPECT_EQ(crp->word_8, 0x11223344u);
  EXPECT_EQ(crp->word_12, 0xA0B0C0D0u);
  EXPECT_EQ(crp->file_len, w.bytes.size());

  ASSERT_EQ(crp->levels.size(), 4u);
  EXPECT_TRUE(crp->levels[0].is_tag(tag_code("RMth")));
  EXPECT_TRUE(crp->levels[1].is_article());
  EXPECT_TRUE(crp->levels[2].is_article());
  EXPECT_TRUE(crp->levels[3].is_tag(tag_code("BndP")));
  EXPECT_EQ(crp->levels[3].count, 9u);
  // The writer lists only the layout's own levels here, without leading levels and articles, so
  // its element 0 is level 3 of the parsed run.
  EXPECT_EQ(crp->levels[3].data_start(), w.levels[0].data_start);
  EXPECT_EQ(crp->levels[3].data_len(), 40u);
  EXPECT_EQ(crp->levels[1].count, 3u);
  // For an article the offset field counts entries from the article's own index, not bytes, and
  // the result is again a directory index.
  EXPECT_EQ(crp->levels[1].first_sub_entry(), w.sub_entries[0][0].index);
  EXPECT_EQ(crp->levels[2].first_sub_entry(), w.sub_entries[1][0].index);

  ASSERT_EQ(crp->materials.size(), 3u);
  EXPECT_TRUE(crp->materials[0].is_part(part_code("mt"), 0));
  EXPECT_TRUE(crp->materials[1].is_part(part_code("sn"), 1));
  EXPECT_TRUE(crp->materials[2].is_part(part_code("sf"), 2));
  EXPECT_EQ(crp->materials[2].index, w.materials[2].index);
  // Fetching the data proves that the entry was read from the right slot, since the three material
  // entries are filled with different byte values.
  auto sf = crp_entry_data(crp->materials[2], w.bytes);
  ASSERT_TRUE(sf);
  EXPECT_EQ(Bytes(sf->begin(), sf->end()), Bytes(12, 3));
}

TEST(CrpHeader, CodesReadAsStoredAndAnArticleAgainstWordZeroFails) {
  // Ids are stored back to front: the file holds the bytes i, t, r, A, and reading them with the
  // first byte highest gives 0x69747241.
  EXPECT_EQ(tag_code("Arti"), 0x69747241u);
  EXPECT_EQ(part_code("mt"), ('t' << 8) | 'm');
  // The kind Trak is accepted as it stands, so the parse gets past the magic and fails on the
  // article count instead.
  const auto bytes = ByteBuilder().str("Trak").zeros(12).str("itrA").zeros(12).take();
  // "Arti" with count and offset 0: its sub-entries start at itself, so the
  // material table is empty; one article against an article word of 0 fails.
  auto crp = parse_crp_header(bytes);
  ASSERT_FALSE(crp);
  EXPECT_EQ(show(crp.error()), show(FormatError::unexpected_value("CRP header article count", 4,
                                                       "1 << 5 | flags", "0x0")));
}

TEST(CrpHeader, MagicGivesTheKind) {
  struct Case {
    const char* magic;
    CrpKind kind;
  };
  // The known magics are stored reversed. Other printable magics are kept as a number with the
  // first stored byte highest. The last case uses the space and the tilde, the two ends of the
  // printable range, so a range check that is off by one would refuse it.
  const Case cases[] = {
      {"karT", CrpKindTrack{}},
      {" raC", CrpKindCar{}},
      {"Trak", CrpKindOther{('T' << 24) | ('r' << 16) | ('a' << 8) | 'k'}},
      {"~ !}", CrpKindOther{('~' << 24) | (' ' << 16) | ('!' << 8) | '}'}},
  };
  for (const Case& c : cases) {
    auto layout = sample_layout();
    layout.magic = c.magic;
    auto crp = parse_crp_header(tk::write_crp(layout));
    ASSERT_TRUE(crp) << c.magic;
    EXPECT_EQ(crp->kind, c.kind) << c.magic;
  }
}

TEST(CrpHeader, ArticleDataOutsideTheFileIsNotChecked) {
  auto layout = sample_layout();
  // The length is the upper 24 bits of info, so this claims 0xFFFFFF bytes, far more than the file
  // has. For an article the header parse uses count and offset and must not refuse the length,
  // unlike for other levels.
  layout.articles[0].info = 0xFFFFFF00;
  const auto bytes = tk::write_crp(layout);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  EXPECT_GT(crp->levels[1].data_end(), bytes.size());
}

TEST(CrpHeader, MaterialTableEndsAtTheLowestFirstSubEntryOfAnyArticle) {
  // The second article's sub-entries start at the second material entry.
  auto layout = sample_layout();
  // The layout is written once only to learn the indices, then changed and written again. Changing
  // an offset moves no entry, so the indices still hold in the second file.
  const auto placed = tk::write_crp_layout(layout);
  // The second article is at index 2 and the second material entry at index 5, so the offset is 3.
  // The table then runs from index 4 up to, but not including, 5, although the first article's
  // sub-entries start later.
  layout.articles[1].offset =
      static_cast<std::uint32_t>(placed.materials[1].index - placed.articles[1].index);
  auto crp = parse_crp_header(tk::write_crp(layout));
  ASSERT_TRUE(crp) << crp.error().message();
  ASSERT_EQ(crp->materials.size(), 1u);
  EXPECT_TRUE(crp->materials[0].is_part(part_code("mt"), 0));
}

TEST(CrpHeader, NoArticleAndArticleWordZeroGiveAnEmptyMaterialTable) {
  tk::CrpLayout layout;
  layout.levels.push_back(tk::tag_entry("Wndo", Bytes(8, 0)));
  // This entry is in the file but must not be listed: the table's end comes from the articles, and
  // without one there is no end to read up to.
  layout.materials.push_back(tk::part_entry("mt", 0, 0, Bytes(76, 0)));
  auto crp = parse_crp_header(tk::write_crp(layout));
  ASSERT_TRUE(crp) << crp.error().message();
  EXPECT_EQ(crp->levels.size(), 1u);
  EXPECT_TRUE(crp->materials.empty());
}

TEST(CrpHeader, ArticleCountIsTheWordShiftedRightByFive) {
  for (std::size_t articles : {11u, 12u}) {
    tk::CrpLayout layout;
    // 0x181 is 12 × 32 + 1, so the count is 12 and the low bits hold 1. The word is set by hand so
    // that it stays the same while the number of article levels changes.
    layout.article_word = 0x181;
    layout.articles.resize(articles);
    auto crp = parse_crp_header(tk::write_crp(layout));
    if (articles == 12) {
      ASSERT_TRUE(crp) << crp.error().message();
      EXPECT_EQ(crp->article_word, 0x181u);
    } else {
      ASSERT_FALSE(crp);
      EXPECT_EQ(show(crp.error()), show(FormatError::unexpected_value("CRP header article count", 4,
                                                           "11 << 5 | flags", "0x181")));
      // The message is checked as well as the debug form, because this wording is what a user gets
      // to see.
      EXPECT_EQ(crp.error().message(),
                "CRP header article count: unexpected value at offset 0x4: expected 11 << 5 | "
                "flags, found 0x181");
    }
  }
}

// A header of 16 bytes with the given magic, then `rest`.
Bytes with_header(std::string_view magic, const Bytes& rest) {
  ByteBuilder b;
  // The three words after the magic are zero, so the article count is 0 and an article in the rest
  // contradicts it unless the caller patches byte 4.
  b.str(magic).u32(0).u32(0).u32(0).bytes(rest);
  return b.take();
}

TEST(CrpHeader, Faults) {
  // Each case builds its file and its expected error together, since many expected offsets depend
  // on where the writer placed an entry.
  struct Case {
    const char* name;
    std::function<std::pair<Bytes, FormatError>()> make;
  };
  const auto magic = kvq_formats::bytes::as_bytes("karT / raC ");
  const Case cases[] = {
      {"3-byte file",
       [] { return std::pair{Bytes{'k', 'a', 'r'}, FormatError::truncated("CRP header", 0, 16)}; }},
      {"6-byte track",
       [] {
         return std::pair{kvq_testkit::bytes_of("karT\x01\x02"),
                          FormatError::truncated("CRP +4", 4, 4)};
       }},
      {"10-byte track",
       [] { return std::pair{Bytes(10, 'a'), FormatError::truncated("CRP +8", 8, 4)}; }},
      {"15-byte track",
       [] { return std::pair{Bytes(15, 'a'), FormatError::truncated("CRP +12", 12, 4)}; }},
      {"zero byte in magic",
       [&] {
         // Seven bytes are also too few for the word at offset 4, so this fixes the order: the
         // magic is judged before the words behind it are read.
         const Bytes b{'k', 'a', 0, 'T', 1, 2, 3};
         return std::pair{b, FormatError::unknown_magic("CRP", 0, magic,
                                                        std::span(b).first(4))};
       }},
      {"byte 16 not printable",
       [] {
         // The rest is 24 bytes long, but the error shows only the first 16 of them, ending at
         // 0xab.
         Bytes rest{0x01, 0x00, 0x74, 0x6d};
         for (std::uint8_t i = 0; i < 20; ++i) rest.push_back(static_cast<std::uint8_t>(0xA0 + i));
         return std::pair{with_header("karT", rest),
                          FormatError::unexpected_value(
                              "CRP", 16, "at least one 4-char-tag level entry",
                              "[01, 00, 74, 6d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, aa, ab]")};
       }},
      {"exactly 16 bytes",
       [] {
         return std::pair{with_header("karT", {}),
                          FormatError::unexpected_value(
                              "CRP", 16, "at least one 4-char-tag level entry", "[]")};
       }},
      {"first level id cut short",
       [] {
         // All three bytes are printable, yet an id needs four. This is reported as a missing
         // level entry, with the leftover bytes shown, and not as a truncation.
         return std::pair{with_header("karT", {'h', 't', 'M'}),
                          FormatError::unexpected_value(
                              "CRP", 16, "at least one 4-char-tag level entry", "[68, 74, 4d]")};
       }},
      {"level entry 1 in a file of 16 × 1 + 24 bytes",
       [] {
         // The second id is whole and printable, so the entry belongs to the level run and must be
         // complete; only 8 of its 16 bytes are there, from offset 32.
         Bytes rest = ByteBuilder().fourcc("Wndo").zeros(12).fourcc("BndP").zeros(4).take();
         return std::pair{with_header("karT", rest), FormatError::truncated("CRP entry", 32, 16)};
       }},
      {"level data outside the file",
       [] {
         tk::CrpLayout s = sample_layout();
         s.levels[0].info = 0x7FFF00;  // 0x7FFF bytes of data
         auto w = tk::write_crp_layout(s);
         // The error gives the end of the data as a file offset, not its length, so it is the data
         // start plus 0x7FFF.
         const std::uint64_t end = w.levels[0].data_start + 0x7FFF;
         return std::pair{w.bytes,
                          FormatError::invalid_offset("CRP entry data", end, w.bytes.size())};
       }},
      {"material entry with code xy",
       [] {
         tk::CrpLayout s = sample_layout();
         s.materials[1] = tk::part_entry("xy", 1, 0, Bytes(4, 0));
         // Positions in these errors are file offsets: the 16-byte header plus 16 for each entry
         // before the faulty one.
         auto w = tk::write_crp_layout(s);
         return std::pair{w.bytes, FormatError::unexpected_value(
                                       "CRP material table", 16 + 16 * w.materials[1].index,
                                       "mt/sn/sf entry", "xy")};
       }},
      {"tag entry in the material table",
       [] {
         tk::CrpLayout s = sample_layout();
         // A printable tag does not reopen the level run once a part entry has ended it; inside
         // the material table it is a fault.
         s.materials[2] = tk::tag_entry("Wndo", Bytes(8, 0));
         auto w = tk::write_crp_layout(s);
         return std::pair{w.bytes, FormatError::unexpected_value(
                                       "CRP material table", 16 + 16 * w.materials[2].index,
                                       "mt/sn/sf entry", "Wndo")};
       }},
      {"material entry with data outside the file",
       [] {
         tk::CrpLayout s = sample_layout();
         s.materials[0].offset = 0xFFFFFFF0;
         auto w = tk::write_crp_layout(s);
         // The sum needs 64 bits. In 32 bits the offset 0xFFFFFFF0 would act as minus 16 and the
         // end would come out as 16 × 4 + 80 = 144, which lies inside the file.
         const std::uint64_t end = 16 + 16 * w.materials[0].index + 0xFFFFFFF0ull + 80;
         return std::pair{w.bytes,
                          FormatError::invalid_offset("CRP entry data", end, w.bytes.size())};
       }},
      {"material table running past the directory",
       [] {
         // The article's sub-entries would start far beyond the file.
         Bytes rest = ByteBuilder()
                          .fourcc("Wndo").u32(0).u32(0).u32(0)
                          .fourcc("Arti").u32(0).u32(1).u32(100)
                          .u16(0).u8('t').u8('m').u32(0).u32(0).u32(0)
                          .take();
         Bytes bytes = with_header("karT", rest);
         // The article word now announces one article. Otherwise the count check would see one
         // article against zero, and the run past the directory would not be what is tested.
         bytes[4] = 1 << 5;
         // The article at index 1 with offset 100 puts the table's end at index 101. Entries 0 to
         // 2 fill the file up to byte 64, so reading stops at entry 3.
         return std::pair{bytes, FormatError::truncated("CRP entry", 64, 16)};
       }},
  };
  for (const Case& c : cases) {
    auto [bytes, expected] = c.make();
    auto crp = parse_crp_header(bytes);
    ASSERT_FALSE(crp) << c.name;
    EXPECT_EQ(show(crp.error()), show(expected)) << c.name << ": " << crp.error().debug();
  }
}

TEST(CrpEntry, IdsAreTagsWhenAllFourBytesArePrintable) {
  // A single byte outside the printable range turns the id into a part id plus a code. The tilde,
  // 0x7E, still counts as printable and 0x7F does not. The part id is stored low byte first, the
  // code high byte first.
  const auto bytes = ByteBuilder()
                         .str("karT").zeros(12)
                         .str("~~~~").u32(0).u32(0).u32(0)
                         .u16(0x7E7E).u8(0x7F).u8('t').u32(0).u32(0).u32(0)
                         .take();
  auto tag = read_crp_entry(bytes, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->id, CrpEntryId(CrpTagId{0x7E7E7E7E}));
  auto part = read_crp_entry(bytes, 1);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->id, CrpEntryId(CrpPartId{0x7E7E, 0x7F74}));
  EXPECT_EQ(part->index, 1u);
}

TEST(CrpEntry, FieldsAndDerivedValues) {
  const auto bytes = ByteBuilder()
                         .str("karT").zeros(12)
                         .u16(0x8002).u8('t').u8('v').u32((20u << 8) | (9u << 3) | 5u)
                         .u32(77).u32(16)
                         .zeros(20)
                         .take();
  auto e = read_crp_entry(bytes, 0);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_TRUE(e->is_part(part_code("vt"), 0x8002));
  EXPECT_EQ(e->lod(), 9);
  EXPECT_EQ(e->count, 77u);
  // Data starts at 16 + 16 × index + offset, here 16 + 0 + 16 = 32, and 20 bytes later it ends at
  // 52, exactly the file's length.
  EXPECT_EQ(e->data_start(), 32u);
  EXPECT_EQ(e->data_end(), 52u);
  // One byte more of data runs past the file.
  auto shorter = Bytes(bytes.begin(), bytes.end() - 1);
  auto bad = read_crp_entry(shorter, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(show(bad.error()), show(FormatError::invalid_offset("CRP entry data", 52, 51)));
}

TEST(CrpEntry, IndicesPastTheFileAreTruncatedWithoutWrapping) {
  const auto bytes = with_header("karT", Bytes(16, 'a'));
  struct Case {
    std::uint64_t index;
    std::uint64_t offset;
  };
  // The file holds one entry. Index 2^33 would reach offset 16 if computed in 32 bits. The third
  // index is the first whose entry end, 2^64, no longer fits, though its start still does. For the
  // largest index the start itself overflows and is reported as the top value.
  const Case cases[] = {
      {1, 32},
      {std::uint64_t{1} << 33, 16 + (std::uint64_t{1} << 37)},
      {(kTop - 32) / 16 + 1, 16 + 16 * ((kTop - 32) / 16 + 1)},
      {kTop, kTop},
  };
  for (const Case& c : cases) {
    auto e = read_crp_entry(bytes, c.index);
    ASSERT_FALSE(e) << c.index;
    EXPECT_EQ(show(e.error()), show(FormatError::truncated("CRP entry", c.offset, 16))) << c.index;
  }
}

TEST(CrpEntry, DataCheckSaturatesForEntriesNoFileHolds) {
  const Bytes file(64, 0);
  CrpEntry e{CrpTagId{tag_code("BndP")}, 16 << 8, 0, 16, 0};
  auto ok = crp_entry_data(e, file);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data(), file.data() + 32);
  EXPECT_EQ(ok->size(), 16u);
  // With wrapping arithmetic this index would give a data start of 16 and an end of 32, inside the
  // 64-byte file, and the entry would pass. The saturated end is refused instead.
  e.index = kTop / 8;
  auto bad = crp_entry_data(e, file);
  ASSERT_FALSE(bad);
  EXPECT_EQ(show(bad.error()), show(FormatError::invalid_offset("CRP entry data", kTop, 64)));
}

TEST(CrpArticles, ListsSubEntriesInLevelOrder) {
  const auto w = tk::write_crp_layout(sample_layout());
  auto crp = parse_crp_header(w.bytes);
  ASSERT_TRUE(crp);
  auto arts = crp_article_entries(*crp, w.bytes);
  ASSERT_TRUE(arts) << arts.error().message();
  ASSERT_EQ(arts->size(), 2u);
  // The level is the article's position in the whole level run, so the first article has 1 because
  // RMth comes before it.
  EXPECT_EQ((*arts)[0].level, 1u);
  EXPECT_EQ((*arts)[1].level, 2u);
  const auto& a = (*arts)[0].entries;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].is_tag(tag_code("Name")));
  EXPECT_TRUE(a[1].is_part(part_code("vt"), 0x8001));
  EXPECT_EQ(a[1].lod(), 5);
  EXPECT_TRUE(a[2].is_part(part_code("pr"), 3));
  EXPECT_EQ(a[2].lod(), 15);
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].index, w.sub_entries[0][k].index);
    EXPECT_EQ(a[k].data_start(), w.sub_entries[0][k].data_start);
  }
  auto name = crp_entry_data(a[0], w.bytes);
  ASSERT_TRUE(name);
  EXPECT_EQ(Bytes(name->begin(), name->end()), kvq_testkit::bytes_of("road"));
  ASSERT_EQ((*arts)[1].entries.size(), 1u);
  EXPECT_EQ((*arts)[1].entries[0].count, 1u);
}

TEST(CrpArticles, RefuseBytesOfAnotherLength) {
  auto bytes = tk::write_crp(sample_layout());
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp);
  // The header parse keeps the file length, and entries already checked against it are valid only
  // for a file that long. Even one extra byte at the end is refused.
  bytes.push_back(0);
  auto arts = crp_article_entries(*crp, bytes);
  ASSERT_FALSE(arts);
  EXPECT_EQ(show(arts.error()), show(FormatError::size_mismatch("CRP data buffer", bytes.size() - 1, bytes.size())));
}

TEST(CrpArticles, SubEntryFaultsEndTheCall) {
  // The second article claims one entry more than the directory holds; no
  // entry has data, so the directory is the end of the file.
  tk::CrpLayout layout;
  layout.articles.resize(2);
  layout.articles[0].entries = {tk::part_entry("pr", 0, 0), tk::part_entry("vt", 0, 0)};
  layout.articles[1].entries = {tk::tag_entry("Name")};
  layout.articles[1].count = 0xFFFFFFFF;  // far more than the file can list
  auto bytes = tk::write_crp(layout);
  ASSERT_EQ(bytes.size(), 16u + 16 * 5);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  auto arts = crp_article_entries(*crp, bytes);
  ASSERT_FALSE(arts);
  // The second article's run starts at entry 4, the last one, so its next entry would begin at
  // byte 96, the end of the file. The claimed count itself does not appear in the error.
  EXPECT_EQ(show(arts.error()), show(FormatError::truncated("CRP entry", bytes.size(), 16)));

  // A sub-entry whose data lies outside the file.
  layout = sample_layout();
  layout.articles[0].entries[1].info = 0xFFFF0000;
  auto w = tk::write_crp_layout(layout);
  auto crp2 = parse_crp_header(w.bytes);
  // The header parse does not look into sub-entries, so it succeeds and the bad length of 0xFFFF00
  // only shows up in the article listing.
  ASSERT_TRUE(crp2);
  auto arts2 = crp_article_entries(*crp2, w.bytes);
  ASSERT_FALSE(arts2);
  EXPECT_EQ(show(arts2.error()), show(FormatError::invalid_offset("CRP entry data",
                                                       w.sub_entries[0][1].data_start + 0xFFFF00,
                                                       w.bytes.size())));
}

// `sharing` articles all naming the same run of `run` sub-entries.
Bytes shared_run_file(std::size_t sharing, std::size_t run) {
  tk::CrpLayout layout;
  layout.articles.resize(sharing);
  for (std::size_t k = 0; k < run; ++k) layout.articles[0].entries.push_back(tk::part_entry("pr", 1, 0));
  for (std::size_t a = 1; a < sharing; ++a) {
    layout.articles[a].count = static_cast<std::uint32_t>(run);
    // Article a sits at index a, and a + (sharing - a) is always the entry right after the last
    // article. With 3 articles the offsets 2 and 1 both lead to entry 3, where the first article's
    // own run begins.
    layout.articles[a].offset = static_cast<std::uint32_t>(sharing - a);
  }
  return tk::write_crp(layout);
}

TEST(CrpArticles, SharedRunsAreListedForEachArticle) {
  const auto bytes = shared_run_file(3, 10);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  auto arts = crp_article_entries(*crp, bytes);
  ASSERT_TRUE(arts) << arts.error().message();
  ASSERT_EQ(arts->size(), 3u);
  for (const auto& a : *arts) {
    ASSERT_EQ(a.entries.size(), 10u);
    EXPECT_EQ(a.entries[0].index, 3u);
  }
}

TEST(CrpArticles, ArticlesTogetherListAtMostAFewTimesTheDirectory) {
  // 9 articles × 40 shared entries against a file of 49 entries.
  const auto bytes = shared_run_file(9, 40);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  // Dividing the file size by 16 counts the header as one more entry, giving 50 here, while the
  // articles ask for 360. The cap keeps small files from expanding into very large lists.
  const std::uint64_t limit = kCrpCopyFactor * (bytes.size() / 16);
  auto arts = crp_article_entries(*crp, bytes);
  ASSERT_FALSE(arts);
  // The reported count is one above the limit, since the listing stops at the first entry too many
  // and does not add up the full demand.
  EXPECT_EQ(show(arts.error()), show(FormatError::size_mismatch("CRP article entries", limit + 1, limit)));
}

TEST(CrpArticles, ArticlesWithoutSubEntriesGiveEmptyLists) {
  tk::CrpLayout layout;
  layout.articles.resize(2);
  const auto bytes = tk::write_crp(layout);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp);
  auto arts = crp_article_entries(*crp, bytes);
  ASSERT_TRUE(arts);
  ASSERT_EQ(arts->size(), 2u);
  // An article without sub-entries still gets its element, so the results stay in step with the
  // article levels.
  EXPECT_TRUE((*arts)[0].entries.empty());
  EXPECT_TRUE((*arts)[1].entries.empty());
}

TEST(CrpSynthetic, TrackAndCarFilesParse) {
  // Fewer articles than the defaults: the layout is what matters here.
  auto track = tk::track_like_options();
  track.articles = 40;
  auto car = tk::car_like_options();
  car.articles = 10;
  // Both kinds go through the complete path, and the totals are checked against the generator's
  // own counts, so an article listed short would show up as missing primitives.
  for (const auto& f : {tk::track_like_crp(track), tk::car_like_crp(car)}) {
    auto crp = parse_crp_header(f.bytes);
    ASSERT_TRUE(crp) << crp.error().message();
    auto arts = crp_article_entries(*crp, f.bytes);
    ASSERT_TRUE(arts) << arts.error().message();
    EXPECT_EQ(arts->size(), f.articles);
    std::size_t prs = 0;
    for (const auto& a : *arts) {
      for (const auto& e : a.entries) prs += e.is_part(part_code("pr")) ? 1 : 0;
    }
    EXPECT_EQ(prs, f.primitives);
  }
}

}  // namespace
