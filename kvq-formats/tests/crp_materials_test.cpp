/*
 * Checks the decoders for three kinds of CRP material data: the 100-byte base material with its
 * items, the "mt" records with their strings, and the "RMth" records with passes, ops and blocks.
 * A test fills a testkit layout, has the testkit turn it into bytes, sometimes cuts or patches
 * those bytes, then parses them and compares fields or errors. Single records are parsed with a
 * caller-given start offset, which most errors add to their position. The list readers work on
 * whole files instead: the directory comes from parse_crp_header, and the entries are passed on
 * together with the file bytes they point into.
 */
#include "kvq_formats/crp/materials.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"

namespace {

using kvq_formats::FormatError;
using namespace kvq_formats::crp;
namespace tk = kvq_testkit::crp;
using kvq_testkit::bytes_of;
using Bytes = std::vector<std::uint8_t>;

// Gives an error as debug text, so that a test compares kind and details in one string check and
// gtest prints both sides on a mismatch.
std::string show_materials_error(const FormatError& e) { return e.debug(); }

// ---- base material ----

TEST(CrpBaseMaterial, ReadsEveryFieldAndTheItems) {
  tk::BaseMaterialLayout s;
  s.flags = 0x8000A001;
  for (std::uint8_t i = 0; i < 16; ++i) {
    s.block_20[i] = i;
    s.block_36[i] = static_cast<std::uint8_t>(0xF0 | i);
  }
  s.value_52 = 1.5f;
  s.value_60 = -2.25f;
  s.value_68 = 0xDEADBEEF;
  s.byte_72 = 0x72;
  s.byte_75 = 0x75;
  s.code_76 = 0x1234;
  s.value_78 = 0x01020304;
  s.value_82 = 0xBEEF;
  // The extreme values 0xFFFF and 0x8000 would show up a signed read of the 16-bit item values.
  s.items = {{1, 2, 3, 4}, {0xFFFF, 0, 0x8000, 7}};
  const Bytes data = tk::base_material(s);
  // 100 fixed bytes plus two items of 12 bytes each. The four 16-bit values fill just 8 of an
  // item's 12 bytes, so the stride must not be taken from the decoded struct.
  ASSERT_EQ(data.size(), 124u);
  // Looks at the raw bytes because code_76 is stored high byte first. If builder and parser both
  // swapped it, the round trip below would still pass.
  EXPECT_EQ(data[76], 0x12);
  EXPECT_EQ(data[77], 0x34);

  auto m = parse_crp_material(data, 500);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->flags, 0x8000A001u);
  // The layout sets no count of its own, so the builder takes it from the two items.
  EXPECT_EQ(m->item_count, 2u);
  EXPECT_EQ(m->block_20, s.block_20);
  EXPECT_EQ(m->block_36, s.block_36);
  EXPECT_EQ(m->value_52, 1.5f);
  EXPECT_EQ(m->value_60, -2.25f);
  EXPECT_EQ(m->value_68, 0xDEADBEEFu);
  EXPECT_EQ(m->byte_72, 0x72);
  EXPECT_EQ(m->byte_75, 0x75);
  EXPECT_EQ(m->code_76, 0x1234);
  EXPECT_EQ(m->value_78, 0x01020304u);
  EXPECT_EQ(m->value_82, 0xBEEF);
  ASSERT_EQ(m->items.size(), 2u);
  EXPECT_EQ(m->items[0].values, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(m->items[1].values, (std::array<std::uint16_t, 4>{0xFFFF, 0, 0x8000, 7}));
}

TEST(CrpBaseMaterial, LengthAndItemCount) {
  struct Case {
    std::size_t len;
    std::uint32_t item_count;
    std::size_t items;
  };
  // The number of items read is the smaller of the stored count and what fits after byte 100. With
  // 135 bytes, 35 / 12 gives 2 and the 11 left over are ignored; one byte more makes a third item.
  // With 160 bytes five would fit, but the count of 1 wins.
  const Case cases[] = {{100, 5, 0}, {124, 5, 2}, {135, 5, 2}, {136, 5, 3}, {160, 1, 1},
                        {124, 0xFFFFFFFF, 2}};
  for (const Case& c : cases) {
    tk::BaseMaterialLayout s;
    s.item_count = c.item_count;
    Bytes data = tk::base_material(s);
    // Cuts or extends the record to the length under test; the 0x11 filler stands in for item
    // bytes.
    data.resize(c.len, 0x11);
    auto m = parse_crp_material(data, 0);
    ASSERT_TRUE(m) << c.len;
    EXPECT_EQ(m->items.size(), c.items) << c.len;
    // The stored count is reported unchanged even when fewer items were read, so callers must loop
    // over items and not up to item_count.
    EXPECT_EQ(m->item_count, c.item_count) << c.len;
  }
  // One byte short of the fixed part. The error carries the caller's offset 0x400 and the one
  // missing byte.
  const Bytes short_data(99, 0);
  auto m = parse_crp_material(short_data, 0x400);
  ASSERT_FALSE(m);
  EXPECT_EQ(show_materials_error(m.error()), show_materials_error(FormatError::truncated("CRP Base", 0x400, 1)));
}

// One article with the given base flags and sub-entries besides "Base".
struct ArticleFile {
  // The whole file image; the offsets in entries lead into it.
  Bytes bytes;
  // In the order written: "Name" at 0, "Base" at 1, the extra entries from 2 on. Tests below rely
  // on "Base" being entries[1].
  std::vector<CrpEntry> entries;
};

// Writes the article as a real file and then rebuilds its directory by hand, without the header
// parser. base_info replaces the info word of "Base", which lets a test declare a data size that
// differs from the bytes really stored.
ArticleFile article_file(std::uint32_t flags, std::vector<tk::EntryLayout> others,
                         std::optional<std::uint32_t> base_info = {}) {
  tk::BaseMaterialLayout base;
  base.flags = flags;
  tk::CrpLayout layout;
  tk::ArticleLayout art;
  art.entries.push_back(tk::tag_entry("Name", bytes_of("a")));
  art.entries.push_back(tk::tag_entry("Base", tk::base_material(base)));
  art.entries.back().info = base_info;
  for (auto& e : others) art.entries.push_back(std::move(e));
  layout.articles.push_back(std::move(art));
  const auto w = tk::write_crp_layout(layout);
  ArticleFile f{w.bytes, {}};
  // Directory entries as the reader would list them, built from the layout.
  for (std::size_t k = 0; k < layout.articles[0].entries.size(); ++k) {
    const auto& e = layout.articles[0].entries[k];
    const auto& p = w.sub_entries[0][k];
    CrpEntry entry;
    // Four-character codes become a tag id, shorter ones a part id with a 16-bit code. Both put
    // the first character in the lowest byte: "Base" gives 0x65736142 and "tr" gives 0x7274.
    if (e.code.size() == 4) {
      entry.id = CrpTagId{(static_cast<std::uint32_t>(e.code[3]) << 24) |
                          (static_cast<std::uint32_t>(e.code[2]) << 16) |
                          (static_cast<std::uint32_t>(e.code[1]) << 8) |
                          static_cast<std::uint32_t>(e.code[0])};
    } else {
      entry.id = CrpPartId{e.part_id, static_cast<std::uint16_t>((e.code[1] << 8) | e.code[0])};
    }
    // The data size sits in the upper 24 bits of info, so 100 bytes give 0x6400. An override is
    // taken as it is and must already be shifted.
    entry.info = e.info.value_or(static_cast<std::uint32_t>(e.data.size() << 8));
    entry.index = p.index;
    // Offsets count from the entry's own 16-byte directory record, not from the file start.
    // Records follow a 16-byte header, so for index 3 the record is at 64, and data at 200 is
    // stored as 136.
    entry.offset = static_cast<std::uint32_t>(p.data_start - (16 + 16 * p.index));
    f.entries.push_back(entry);
  }
  return f;
}

TEST(CrpBaseBit15, AskedOnlyOfArticlesWithTransformPartZero) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::vector<tk::EntryLayout> others;
    bool expected;
  };
  // The matrix content plays no part in these cases; what differs is the part id.
  const auto tr = [](std::uint16_t part_id) {
    return tk::part_entry("tr", part_id, 0, tk::transform(tk::identity_matrix()));
  };
  // The answer needs both conditions: a "tr" entry with part id 0, at any place in the list, and
  // bit 15 (0x8000) in the base flags. 0x7FFF sets every bit below it, so a mask that is too wide
  // would fail here.
  const Case cases[] = {
      {"tr 0, bit 15", 0x8000, {tr(0)}, true},
      {"tr 0 after tr 2, bit 15", 0x8000, {tr(2), tr(0)}, true},
      {"tr 0, other bits", 0x7FFF, {tr(0)}, false},
      {"tr 1 only, bit 15", 0x8000, {tr(1)}, false},
      {"no tr, bit 15", 0x8000, {}, false},
  };
  for (const Case& c : cases) {
    const auto f = article_file(c.flags, c.others);
    auto r = crp_has_base_bit15(f.bytes, f.entries);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(CrpBaseBit15, TheBaseEntryIsReadOnlyWhenAsked) {
  const auto tr0 = tk::part_entry("tr", 0, 0, tk::transform(tk::identity_matrix()));
  // A "Base" entry whose data runs past the file.
  const std::uint32_t huge = 0x100000 << 8;
  // The broken "Base" entry works as a probe. Without a "tr" 0 the answer is false before "Base"
  // is touched, so its impossible size causes no error; once "tr" 0 is present, the same entry
  // must fail.
  const auto without = article_file(0x8000, {}, huge);
  auto r = crp_has_base_bit15(without.bytes, without.entries);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  const auto with = article_file(0x8000, {tr0}, huge);
  auto bad = crp_has_base_bit15(with.bytes, with.entries);
  ASSERT_FALSE(bad);
  // The reported position is the end of the declared range, data start plus 0x100000, set against
  // the file size.
  EXPECT_EQ(show_materials_error(bad.error()), show_materials_error(FormatError::invalid_offset(
                             "CRP entry data", with.entries[1].data_start() + 0x100000,
                             with.bytes.size())));

  // A short "Base" entry fails with its data start.
  const auto shorter = article_file(0x8000, {tr0}, 99 << 8);
  // An info word of 99 << 8 declares one byte less than the fixed part needs. The range lies
  // inside the file, so the failure comes from the base parser and not from the range check.
  auto bad2 = crp_has_base_bit15(shorter.bytes, shorter.entries);
  ASSERT_FALSE(bad2);
  EXPECT_EQ(show_materials_error(bad2.error()), show_materials_error(FormatError::truncated("CRP Base", shorter.entries[1].data_start(), 1)));

  // No "Base" entry at all.
  std::vector<CrpEntry> no_base = with.entries;
  // Removes "Base" at index 1 and keeps "tr" 0, so the question is still asked. A missing "Base"
  // counts as false and not as an error.
  no_base.erase(no_base.begin() + 1);
  auto none = crp_has_base_bit15(with.bytes, no_base);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// ---- "mt" records ----

TEST(CrpMtMaterial, ReadsTheHeadFieldsAndStrings) {
  tk::MtMaterialLayout s;
  s.head_0 = {1, 2, 3, 4, 5, 6, 7, 8};
  s.head_12 = 0xC0FFEE;
  s.name = "chrome";
  s.a_count = 7;
  s.value_32 = 32;
  s.value_40 = 40;
  s.value_64 = 0.5f;
  s.value_68 = {9, 8, 7, 6, 5, 4, 3, 2};
  s.value_284 = 2.5f;
  // These 12 bytes end at offset 312, and the 24 of extra_260 end at 284, where value_284 begins,
  // so the three fields do not overlap.
  s.extra_300 = std::array<std::uint8_t, 12>{1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
  s.extra_260 = std::array<std::uint8_t, 24>{};
  for (std::uint8_t i = 0; i < 24; ++i) (*s.extra_260)[i] = static_cast<std::uint8_t>(100 + i);
  // The last two members override a string's pool offset and length; left empty, the builder works
  // them out. The middle string has no bytes and must still come back as an empty entry, not be
  // dropped.
  s.strings = {{7, bytes_of("env.tga"), {}, {}}, {9, {}, {}, {}}, {3, bytes_of("dirt"), {}, {}}};
  const Bytes data = tk::mt_material(s);

  auto m = parse_crp_mt_material(data, 0);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->name, "chrome");
  EXPECT_EQ(m->head_0, s.head_0);
  EXPECT_EQ(m->head_12, 0xC0FFEEu);
  EXPECT_EQ(m->value_32, 32u);
  EXPECT_EQ(m->value_40, 40u);
  EXPECT_EQ(m->value_64, 0.5f);
  EXPECT_EQ(m->value_68, s.value_68);
  EXPECT_EQ(m->value_284, 2.5f);
  EXPECT_EQ(m->extra_300, s.extra_300);
  EXPECT_EQ(m->extra_260, s.extra_260);
  const std::vector<CrpMaterialString> expected = {
      {7, bytes_of("env.tga")}, {9, {}}, {3, bytes_of("dirt")}};
  EXPECT_EQ(m->strings, expected);
}

TEST(CrpMtMaterial, NameTakesAllSixteenBytesWithoutNul) {
  tk::MtMaterialLayout s;
  // Exactly 16 characters fill the name field and leave no room for a terminator, so the parser
  // has to stop at the field's end.
  s.name = "abcdefghijklmnop";
  const Bytes data = tk::mt_material(s);
  auto m = parse_crp_mt_material(data, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "abcdefghijklmnop");
  Bytes latin = data;
  // The name field starts at byte 16. The single byte 0xE9 comes out as the character U+00E9, so
  // names are decoded as Latin-1 and not as UTF-8. The zero after it ends the name although old
  // letters still follow.
  latin[16] = 0xE9;
  latin[17] = 0;
  auto m2 = parse_crp_mt_material(latin, 0);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->name, "\u00e9");
}

TEST(CrpMtMaterial, ConditionalFieldsFollowTheLength) {
  struct Case {
    std::size_t len;
    bool value_284;
    bool extra_300;
    bool extra_260;
  };
  const Case cases[] = {
      {287, false, false, false},
      {288, true, false, false},
      {300, true, false, false},
      {311, true, false, false},
      {312, true, true, true},
  };
  // value_284 is read once its four bytes are there, from length 288. Both extras need the full
  // 312 bytes, even extra_260, whose own bytes would already fit in 284.
  for (const Case& c : cases) {
    // Markers for both extras and a value at 284; the length decides.
    tk::MtMaterialLayout s;
    s.a_count = 7;
    s.value_284 = 3.0f;
    s.extra_300 = std::array<std::uint8_t, 12>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    s.extra_260 = std::array<std::uint8_t, 24>{};
    Bytes data = tk::mt_material(s);
    data.resize(c.len);
    auto m = parse_crp_mt_material(data, 0);
    ASSERT_TRUE(m) << c.len;
    // A value that is not present reads as 0, so callers cannot tell it from a stored 0. The
    // extras are optionals and do show the difference.
    EXPECT_EQ(m->value_284, c.value_284 ? 3.0f : 0.0f) << c.len;
    EXPECT_EQ(m->extra_300.has_value(), c.extra_300) << c.len;
    EXPECT_EQ(m->extra_260.has_value(), c.extra_260) << c.len;
  }
  // 312 bytes with other marker words: no extras.
  tk::MtMaterialLayout s;
  s.a_count = 7;
  // Brings the record up to the length the extras need, so that their absence below must come from
  // the patched marker words.
  s.min_size = 312;
  Bytes data = tk::mt_material(s);
  data[248] = 40;
  data[252] = 11;
  data[172] = 24;
  data[168] = 1;
  auto m = parse_crp_mt_material(data, 0);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->extra_300);
  EXPECT_FALSE(m->extra_260);
}

TEST(CrpMtMaterial, ShortRecordFailsWithTheMissingBytes) {
  // The smallest record is 32 + 44 = 76 bytes, so 75 lacks one.
  const Bytes data(75, 0);
  auto m = parse_crp_mt_material(data, 0x1234);
  ASSERT_FALSE(m);
  EXPECT_EQ(show_materials_error(m.error()), show_materials_error(FormatError::truncated("CRP material", 0x1234, 1)));
}

TEST(CrpMtMaterial, StringsThatDoNotFitAreSkipped) {
  // Pool "abc" "xy" "fg"; the second record names 3 bytes from "fg", one
  // byte past the data, and is left out; the third is still read.
  tk::MtMaterialLayout s;
  s.strings = {{1, bytes_of("abc"), {}, {}}, {2, bytes_of("xy"), 5, 3}, {3, bytes_of("fg"), {}, {}}};
  const Bytes data = tk::mt_material(s);
  // 131 bytes in all: 76 before the string records, 16 for each record and 7 of pool. The pool
  // must end the data with no padding behind it, or the string reaching one byte too far would
  // fit.
  ASSERT_EQ(data.size(), 32u + 44 + 3 * 16 + 7);
  auto m = parse_crp_mt_material(data, 0);
  ASSERT_TRUE(m);
  const std::vector<CrpMaterialString> expected = {{1, bytes_of("abc")}, {3, bytes_of("fg")}};
  EXPECT_EQ(m->strings, expected);

  // Lengths near the top of the 32-bit range neither wrap nor fail.
  s.strings[1].pool_offset = 0xFFFFFFFF;
  s.strings[1].length = 0xFFFFFFFF;
  auto m2 = parse_crp_mt_material(tk::mt_material(s), 0);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->strings, expected);

  // More string records than the data holds: those past the end are skipped.
  s.strings = {{1, bytes_of("abc"), {}, {}}};
  // The pool is placed after the declared number of records, here at 32 + 44 + 3 * 16 = 124. That
  // is past the one real record and its text, so even the first string, whose record is present,
  // no longer fits and is skipped.
  s.b_count = 3;
  Bytes cut = tk::mt_material(s);
  auto m3 = parse_crp_mt_material(cut, 0);
  ASSERT_TRUE(m3);
  EXPECT_TRUE(m3->strings.empty());
}

TEST(CrpMtMaterial, SharedPoolBytesAreCopiedUpToAFewTimesTheRecord) {
  // Every record names the same 1000 pool bytes.
  const auto shared = [](std::size_t records) {
    tk::MtMaterialLayout s;
    // Only this string brings bytes into the pool. The later ones add a 16-byte record each that
    // points back to offset 0, so the copied total grows far faster than the record.
    s.strings.push_back({0, Bytes(1000, 'x'), 0, {}});
    for (std::size_t i = 1; i < records; ++i) {
      s.strings.push_back({static_cast<std::uint32_t>(i), {}, 0, 1000});
    }
    return tk::mt_material(s);
  };
  const Bytes few = shared(3);
  auto ok = parse_crp_mt_material(few, 0);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->strings.size(), 3u);
  EXPECT_EQ(ok->strings[2].bytes, Bytes(1000, 'x'));

  // Past a few times the record and the absolute allowance.
  const Bytes many = shared(1200);
  auto bad = parse_crp_mt_material(many, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(show_materials_error(bad.error()),
            show_materials_error(FormatError::size_mismatch("CRP material strings", 1200000,
                                            kCrpCopyFactor * many.size() + kCrpCopyAllowance)));
}

tk::CrpLayout table_layout() {
  tk::CrpLayout layout;
  // The tables mix in entries of other kinds ("BndP", "sf", "sn"), so the list readers have to
  // pick theirs by code. The wanted ones sit at index 0 and 2 of each table, and tests below cut
  // index 2 to break the second one.
  layout.levels.push_back(tk::tag_entry("RMth", tk::rmth_record({"first", {}, {}, {}, {}, {}, {}})));
  layout.levels.push_back(tk::tag_entry("BndP", Bytes(8, 0)));
  tk::RmthLayout second;
  second.name = "second";
  second.passes = {{0, 1, 2}};
  layout.levels.push_back(tk::tag_entry("RMth", tk::rmth_record(second)));
  tk::MtMaterialLayout a;
  a.name = "alpha";
  tk::MtMaterialLayout b;
  b.name = "beta";
  b.strings = {{4, bytes_of("tex"), {}, {}}};
  layout.materials.push_back(tk::part_entry("mt", 0, 0, tk::mt_material(a)));
  layout.materials.push_back(tk::part_entry("sf", 0, 0, Bytes(16, 0)));
  layout.materials.push_back(tk::part_entry("mt", 1, 0, tk::mt_material(b)));
  layout.materials.push_back(tk::part_entry("sn", 0, 0, Bytes(4, 0)));
  layout.articles.resize(1);
  return layout;
}

TEST(CrpMtMaterials, ReadsTheMtEntriesOfTheTableInOrder) {
  const auto bytes = tk::write_crp(table_layout());
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp) << crp.error().message();
  auto list = crp_mt_materials(crp->materials, bytes);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "alpha");
  EXPECT_EQ((*list)[1].name, "beta");
  ASSERT_EQ((*list)[1].strings.size(), 1u);
  EXPECT_EQ((*list)[1].strings[0].bytes, bytes_of("tex"));
}

TEST(CrpMtMaterials, TheFirstFaultEndsTheCall) {
  auto layout = table_layout();
  // Leaves the second "mt" record 6 bytes short of its 76-byte minimum. The first one still
  // decodes, but the call returns the error and no partial list.
  layout.materials[2].data.resize(70);
  auto w = tk::write_crp_layout(layout);
  auto crp = parse_crp_header(w.bytes);
  ASSERT_TRUE(crp);
  auto list = crp_mt_materials(crp->materials, w.bytes);
  ASSERT_FALSE(list);
  // For a list, the error position is the entry's data start in the file.
  EXPECT_EQ(show_materials_error(list.error()), show_materials_error(FormatError::truncated("CRP material", w.materials[2].data_start, 6)));

  // An entry whose data runs past the file (as a caller may hand in).
  std::vector<CrpEntry> entries = crp->materials;
  // Declares 0xFFFFFF bytes, the largest size the 24-bit field can hold. The shortened entry at
  // index 2 is still in this file, so getting the range error also shows that entries are handled
  // in order.
  entries[0].info = 0xFFFFFF00;
  auto list2 = crp_mt_materials(entries, w.bytes);
  ASSERT_FALSE(list2);
  EXPECT_EQ(list2.error().as<FormatError::InvalidOffset>()->what, "CRP entry data");
}

// `entries` "mt" entries all naming the first one's data.
Bytes shared_mt_file(std::size_t entries) {
  tk::MtMaterialLayout m;
  m.strings = {{1, Bytes(2000, 'p'), {}, {}}};
  tk::CrpLayout layout;
  layout.articles.resize(1);
  layout.materials.push_back(tk::part_entry("mt", 0, 0, tk::mt_material(m)));
  for (std::size_t i = 1; i < entries; ++i) layout.materials.push_back(tk::part_entry("mt", 0, 0));
  // The file is written twice. This first pass finds out where the first entry's data lands and
  // which index each entry gets; the loop then aims the others at that data. The result holds
  // because those entries bring no data of their own, so the second pass leaves the first one's
  // data in place.
  const auto first = tk::write_crp_layout(layout);
  for (std::size_t i = 1; i < entries; ++i) {
    const std::uint64_t own = 16 + 16 * first.materials[i].index;
    // The offset is relative to each entry's own directory record, so it differs from entry to
    // entry although all of them reach the same bytes.
    layout.materials[i].offset = static_cast<std::uint32_t>(first.materials[0].data_start - own);
    layout.materials[i].info = static_cast<std::uint32_t>(layout.materials[0].data.size() << 8);
  }
  return tk::write_crp(layout);
}

TEST(CrpMtMaterials, SharedDataIsDecodedUpToAFewTimesTheFile) {
  const Bytes two = shared_mt_file(2);
  auto crp = parse_crp_header(two);
  ASSERT_TRUE(crp) << crp.error().message();
  auto ok = crp_mt_materials(crp->materials, two);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0], (*ok)[1]);

  // Each entry stands for 2092 bytes (76 + 16 + 2000), so 300 of them ask for over 600,000 bytes
  // from a file of a few thousand. No single record breaks its own copy limit; the limit across
  // the file has to catch this.
  const Bytes many = shared_mt_file(300);
  auto crp2 = parse_crp_header(many);
  ASSERT_TRUE(crp2);
  auto bad = crp_mt_materials(crp2->materials, many);
  ASSERT_FALSE(bad);
  const auto* e = bad.error().as<FormatError::SizeMismatch>();
  // as() gives null when the error is of another kind, so this must stop the test before e is
  // used.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->what, "CRP materials");
  // Here the limit comes from the file size, not from one record. The declared amount is checked
  // just for being above it, which leaves open how far the reader counts before it gives up.
  EXPECT_EQ(e->actual, kCrpCopyFactor * many.size() + kCrpCopyAllowance);
  EXPECT_GT(e->declared, e->actual);
}

// ---- "RMth" records ----

TEST(RmthRecord, ReadsNamePassesOpsAndBlocks) {
  tk::RmthLayout s;
  s.name = "shiny";
  // The first two words of a pass select a run of ops: the first pass covers ops 0 and 1, the
  // second covers op 2.
  s.passes = {{0, 2, 7}, {2, 1, 8}};
  s.ops = {{1, 0x8001, 3, 0}, {2, 0x10, 4, 5}, {3, 0x8001, 5, 6}};
  // The empty block between two filled ones must be kept, and must not shift the bytes of the
  // block after it.
  s.blocks = {{0xAA, {1, 2, 3}, {}, {}}, {0xBB, {}, {}, {}}, {0xCC, {4, 5}, {}, {}}};
  const Bytes data = tk::rmth_record(s);
  auto r = parse_rmth_record(data, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "shiny");
  ASSERT_EQ(r->passes.size(), 2u);
  EXPECT_EQ(r->passes[1].words, (std::array<std::uint32_t, 3>{2, 1, 8}));
  EXPECT_EQ(r->passes[1].first_op(), 2u);
  EXPECT_EQ(r->passes[1].op_count(), 1u);
  ASSERT_EQ(r->ops.size(), 3u);
  EXPECT_EQ(r->ops[1].words, (std::array<std::uint32_t, 4>{2, 0x10, 4, 5}));
  // code() is the second word of an op and condition_mask() the fourth.
  EXPECT_EQ(r->ops[2].code(), 0x8001u);
  EXPECT_EQ(r->ops[1].condition_mask(), 5u);
  const std::vector<RmthBlock> blocks = {{0xAA, {1, 2, 3}}, {0xBB, {}}, {0xCC, {4, 5}}};
  EXPECT_EQ(r->blocks, blocks);
}

TEST(RmthRecord, ShortRecordsFailAtTheirField) {
  struct Case {
    std::size_t len;
    FormatError expected;
  };
  tk::RmthLayout one_pass;
  one_pass.name = "p";
  one_pass.passes = {{1, 2, 3}};
  const Bytes full = tk::rmth_record(one_pass);
  ASSERT_EQ(full.size(), 44u);
  // The three counts at 16, 20 and 24 are read first, so even an empty record fails at the first
  // count and not at the name. Those errors give the position inside the record and the full 4
  // bytes of the field, while the later size check gives the caller's offset 0x900 and the bytes
  // really missing: 28 + 16 are needed, so a length of 43 lacks 1.
  const Case cases[] = {
      {0, FormatError::truncated("RMth passes", 16, 4)},
      {19, FormatError::truncated("RMth passes", 16, 4)},
      {23, FormatError::truncated("RMth ops", 20, 4)},
      {27, FormatError::truncated("RMth blocks", 24, 4)},
      {28, FormatError::truncated("RMth record", 0x900, 16)},
      {43, FormatError::truncated("RMth record", 0x900, 1)},
  };
  for (const Case& c : cases) {
    const auto data = std::span(full).first(c.len);
    auto r = parse_rmth_record(data, 0x900);
    ASSERT_FALSE(r) << c.len;
    EXPECT_EQ(show_materials_error(r.error()), show_materials_error(c.expected)) << c.len;
  }
  auto r = parse_rmth_record(full, 0x900);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->passes.size(), 1u);
  EXPECT_EQ(r->passes[0].words, (std::array<std::uint32_t, 3>{1, 2, 3}));

  // Counts near the top of the 32-bit range do not wrap.
  tk::RmthLayout huge;
  // Passes, ops and blocks each take 16 bytes, so the size needed is 48 * 0xFFFFFFFF, about 206
  // thousand million. A 32-bit product would wrap and could look like a size that fits.
  huge.pass_count = 0xFFFFFFFF;
  huge.op_count = 0xFFFFFFFF;
  huge.block_count = 0xFFFFFFFF;
  auto h = parse_rmth_record(tk::rmth_record(huge), 0);
  ASSERT_FALSE(h);
  EXPECT_EQ(show_materials_error(h.error()), show_materials_error(FormatError::truncated("RMth record", 0, 16 * 3 * 0xFFFFFFFFull)));
}

TEST(RmthRecord, BlocksMustLieInsideTheRecord) {
  struct Case {
    const char* name;
    std::uint32_t pool_offset;
    std::uint32_t length;
    bool ok;
  };
  // The pool holds the 4 bytes of block 0; block 1 is adjusted by each case.
  const Case cases[] = {
      {"empty block at the pool's end", 4, 0, true},
      {"empty block inside the pool", 1, 0, true},
      {"last pool byte", 3, 1, true},
      {"one byte past", 3, 2, false},
      {"empty block past the end", 5, 0, false},
      {"offset and length wrap 32 bits", 0xFFFFFFFF, 2, false},
  };
  for (const Case& c : cases) {
    tk::RmthLayout s;
    s.name = "b";
    s.blocks = {{1, {9, 8, 7, 6}, {}, {}}, {2, {}, c.pool_offset, c.length}};
    const Bytes data = tk::rmth_record(s);
    // The pool follows the 28-byte head and two 16-byte block records, so it starts at 60 and the
    // record ends at 64. Offset 4 with length 0 lands exactly on that end and is allowed; offset 5
    // is refused even for an empty block. 0xFFFFFFFF + 2 would be 1 in 32 bits and seem to fit.
    const std::uint64_t pool = 28 + 32;
    ASSERT_EQ(data.size(), pool + 4);
    auto r = parse_rmth_record(data, 100);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name;
      const Bytes expected(data.begin() + static_cast<std::ptrdiff_t>(pool + c.pool_offset),
                           data.begin() + static_cast<std::ptrdiff_t>(pool + c.pool_offset + c.length));
      EXPECT_EQ(r->blocks[1].bytes, expected) << c.name;
      EXPECT_EQ(r->blocks[1].code, 2u);
    } else {
      // A block that does not fit fails the whole record, whereas an "mt" string that does not fit
      // is left out.
      ASSERT_FALSE(r) << c.name;
      // The last number is the block's full length, not the bytes missing: offset 3 with length 2
      // gives position 163 and 2, though just one byte lies outside.
      EXPECT_EQ(show_materials_error(r.error()), show_materials_error(FormatError::truncated("RMth block", 100 + pool + c.pool_offset, c.length)))
          << c.name;
    }
  }
}

TEST(RmthRecord, NameComesFromTheFirstSixteenBytesOrFewer) {
  tk::RmthLayout s;
  s.name = "0123456789abcdef";
  auto r = parse_rmth_record(tk::rmth_record(s), 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "0123456789abcdef");
  // Zero counts are valid, so a record of nothing but the head decodes to three empty lists.
  EXPECT_TRUE(r->passes.empty());
  EXPECT_TRUE(r->ops.empty());
  EXPECT_TRUE(r->blocks.empty());
}

TEST(RmthRecord, SharedPoolBytesAreCopiedUpToAFewTimesTheRecord) {
  tk::RmthLayout s;
  // The first block supplies the 1000 pool bytes; the others name the same range and add none.
  s.blocks.push_back({0, Bytes(1000, 'b'), 0, {}});
  for (int i = 1; i < 3; ++i) s.blocks.push_back({0, {}, 0, 1000});
  auto ok = parse_rmth_record(tk::rmth_record(s), 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->blocks[2].bytes, Bytes(1000, 'b'));
  // Brings the total to 1200 blocks, which ask for 1,200,000 bytes. The limit is again a multiple
  // of the record's size plus a fixed allowance.
  for (int i = 3; i < 1200; ++i) s.blocks.push_back({0, {}, 0, 1000});
  const Bytes data = tk::rmth_record(s);
  auto bad = parse_rmth_record(data, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(show_materials_error(bad.error()),
            show_materials_error(FormatError::size_mismatch("RMth block bytes", 1200000,
                                            kCrpCopyFactor * data.size() + kCrpCopyAllowance)));
}

TEST(RmthRecords, ReadsTheRmthLevelEntriesInOrder) {
  auto layout = table_layout();
  auto bytes = tk::write_crp(layout);
  auto crp = parse_crp_header(bytes);
  ASSERT_TRUE(crp);
  auto list = crp_rmth_records(crp->levels, bytes);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "first");
  EXPECT_EQ((*list)[1].name, "second");
  ASSERT_EQ((*list)[1].passes.size(), 1u);

  // The second record has one pass and so needs 28 + 16 = 44 bytes; 43 leaves it one short.
  layout.levels[2].data.resize(43);
  const auto w = tk::write_crp_layout(layout);
  auto crp2 = parse_crp_header(w.bytes);
  ASSERT_TRUE(crp2);
  auto bad = crp_rmth_records(crp2->levels, w.bytes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(show_materials_error(bad.error()), show_materials_error(FormatError::truncated("RMth record", w.levels[2].data_start, 1)));
}

// `entries` "RMth" level entries all naming the first one's data.
Bytes shared_rmth_file(std::size_t entries) {
  tk::RmthLayout r;
  r.blocks = {{1, Bytes(2000, 'q'), {}, {}}};
  tk::CrpLayout layout;
  layout.articles.resize(1);
  layout.levels.push_back(tk::tag_entry("RMth", tk::rmth_record(r)));
  for (std::size_t i = 1; i < entries; ++i) layout.levels.push_back(tk::tag_entry("RMth"));
  // Written twice for the same reason as in shared_mt_file: the first pass yields the position
  // that the other entries are then pointed at.
  const auto first = tk::write_crp_layout(layout);
  for (std::size_t i = 1; i < entries; ++i) {
    const std::uint64_t own = 16 + 16 * first.levels[i].index;
    layout.levels[i].offset = static_cast<std::uint32_t>(first.levels[0].data_start - own);
    layout.levels[i].info = static_cast<std::uint32_t>(layout.levels[0].data.size() << 8);
  }
  return tk::write_crp(layout);
}

TEST(RmthRecords, SharedDataIsDecodedUpToAFewTimesTheFile) {
  const Bytes two = shared_rmth_file(2);
  auto crp = parse_crp_header(two);
  ASSERT_TRUE(crp) << crp.error().message();
  auto ok = crp_rmth_records(crp->levels, two);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0], (*ok)[1]);

  // 300 entries of 2044 bytes each pass their own checks one by one, so the total across the file
  // is what has to stop them.
  const Bytes many = shared_rmth_file(300);
  auto crp2 = parse_crp_header(many);
  ASSERT_TRUE(crp2) << crp2.error().message();
  auto bad = crp_rmth_records(crp2->levels, many);
  ASSERT_FALSE(bad);
  const auto* e = bad.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(e, nullptr) << bad.error().debug();
  EXPECT_EQ(e->what, "RMth records");
  EXPECT_EQ(e->actual, kCrpCopyFactor * many.size() + kCrpCopyAllowance);
  EXPECT_GT(e->declared, e->actual);
}

TEST(CrpSyntheticMaterials, TrackAndCarTablesDecode) {
  // Fewer articles than the defaults: the layout is what matters here.
  auto track = tk::track_like_options();
  track.articles = 40;
  auto car = tk::car_like_options();
  car.articles = 10;
  for (const auto& f : {tk::track_like_crp(track), tk::car_like_crp(car)}) {
    auto crp = parse_crp_header(f.bytes);
    ASSERT_TRUE(crp) << crp.error().message();
    auto mts = crp_mt_materials(crp->materials, f.bytes);
    ASSERT_TRUE(mts) << mts.error().message();
    EXPECT_FALSE(mts->empty());
    // Both strings of each generated material must come through. Since strings that do not fit are
    // dropped without an error, a wrong pool position would show here as a smaller count.
    for (const auto& m : *mts) EXPECT_EQ(m.strings.size(), 2u);
    auto rms = crp_rmth_records(crp->levels, f.bytes);
    ASSERT_TRUE(rms) << rms.error().message();
  }
}

}  // namespace
