/*
 * Checks the parsers of four career databases (parts, factory, tournament and personality), which
 * are plain arrays of fixed-size records without a file header. A test takes a default record from
 * kvq_testkit, pokes values at known offsets, joins records with db_file when it needs more than
 * one, and compares the parsed fields. Faults are mostly placed in a second record, after one that
 * parses, so the expected offset proves that the record's start is added. An empty file is valid
 * for these parsers and yields no records.
 */
#include "kvq_formats/career/parts_db.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvq_testkit/career.hpp"

using kvq_formats::FormatError;
using kvq_formats::career::GeometrySwap;
using kvq_formats::career::parse_prt_db;
using kvq_testkit::db_file;
using kvq_testkit::poke_text;
using kvq_testkit::prt_db_record;

// Many fields are checked at their first and last byte, which pins both their start and their
// length: raw_72 covers 72 to 81, raw_84 covers 84 to 91 and raw_240 covers 240 to 351.
TEST(PartsDb, PartFields) {
  auto a = prt_db_record();
  a.poke_u16(0, 77).poke_u32(4, 0xCAFE);
  poke_text(a, 8, "Spoiler");
  a.poke_u16(36, 5).poke_u16(38, 10);
  poke_text(a, 40, "Body");
  a.poke_u16(70, 1965).poke_u8(72, 1).poke_u8(81, 2).poke_u8(84, 3).poke_u8(91, 4);
  a.poke_u32(92, 123).poke_u8(96, 0xEE);
  // The count of swaps is at 140 and triples of 16-bit values follow from 142. Only the first
  // value of the second triple is poked, hence {4, 0, 0}.
  a.poke_u16(140, 2).poke_u16(142, 1).poke_u16(144, 2).poke_u16(146, 3).poke_u16(148, 4);
  a.poke_u8(192, 0x5A).poke_u32(200, 200).poke_u32(234, 234).poke_u8(240, 0x7B).poke_u8(351, 0x7C);
  a.poke_u8(352, 0x99).poke_f32(0x164, 0.75f);
  auto b = prt_db_record();
  b.poke_u16(0, 78);

  auto parts = parse_prt_db(db_file({&a, &b}));
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 2u);
  const auto& p = (*parts)[0];
  EXPECT_EQ(p.part_id, 77);
  EXPECT_EQ((*parts)[1].part_id, 78);
  EXPECT_EQ(p.word_4, 0xCAFEu);
  EXPECT_EQ(p.name, "Spoiler");
  EXPECT_EQ(p.word_36, 5);
  EXPECT_EQ(p.part_type, 10);
  EXPECT_EQ(p.type_name, "Body");
  EXPECT_EQ(p.first_year, 1965);
  EXPECT_EQ(p.raw_72.front(), 1);
  EXPECT_EQ(p.raw_72.back(), 2);
  EXPECT_EQ(p.raw_84.front(), 3);
  EXPECT_EQ(p.raw_84.back(), 4);
  EXPECT_EQ(p.word_92, 123u);
  EXPECT_EQ(p.word_96[0], 0xEE);
  EXPECT_EQ(p.geometry_swaps, (std::vector<GeometrySwap>{{1, 2, 3}, {4, 0, 0}}));
  EXPECT_EQ(p.raw_192[0], 0x5A);
  EXPECT_EQ(p.word_200, 200u);
  EXPECT_EQ(p.word_234, 234u);
  EXPECT_EQ(p.raw_240.front(), 0x7B);
  EXPECT_EQ(p.raw_240.back(), 0x7C);
  EXPECT_EQ(p.word_352[0], 0x99);
  EXPECT_EQ(p.default_state, 0.75f);
}

// Swap 15 starts at 142 + 15 * 6 = 232 and ends at 238, so it shares bytes with the 32-bit field
// at 234. Both readings must come from the same bytes: 0x2222 is the low half of word_234 and
// 0x3333 the high half. Clamping the list to end before 234 would break this.
TEST(PartsDb, SixteenSwapsReachOverTheLaterFields) {
  auto rec = prt_db_record();
  rec.poke_u16(140, 16).poke_u16(232, 0x1111).poke_u16(234, 0x2222).poke_u16(236, 0x3333);
  auto parts = parse_prt_db(rec.span());
  ASSERT_TRUE(parts);
  const auto& p = (*parts)[0];
  ASSERT_EQ(p.geometry_swaps.size(), 16u);
  EXPECT_EQ(p.geometry_swaps[15], (GeometrySwap{0x1111, 0x2222, 0x3333}));
  EXPECT_EQ(p.word_234, 0x33332222u);
}

TEST(PartsDb, Faults) {
  struct Case {
    std::vector<std::uint8_t> data;
    FormatError want;
  };
  // Puts the bad count in the second record, so the error must carry the file offset 360 + 140 and
  // not the offset within the record.
  auto bad_count = [](std::uint16_t stored) {
    auto ok = prt_db_record();
    auto bad = prt_db_record();
    bad.poke_u16(140, stored);
    return db_file({&ok, &bad});
  };
  const Case cases[] = {
      {std::vector<std::uint8_t>(361, 0), FormatError::size_mismatch("kvq5.prt", 360, 361)},
      {bad_count(17), FormatError::unexpected_value("kvq5.prt", 360 + 140, "0..=16 geometry swaps", "17")},
      {bad_count(0xFFFF), FormatError::unexpected_value("kvq5.prt", 360 + 140, "0..=16 geometry swaps", "-1")},
  };
  for (const auto& c : cases) {
    auto r = parse_prt_db(c.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
  }
  auto empty = parse_prt_db({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

using kvq_formats::career::FactoryChoiceFirst;
using kvq_formats::career::FactoryChoiceSecond;
using kvq_formats::career::parse_fac_db;
using kvq_formats::career::parse_per_db;
using kvq_formats::career::parse_trn_db;
using kvq_testkit::fac_db_record;
using kvq_testkit::per_db_record;
using kvq_testkit::trn_db_record;

TEST(FactoryDb, PairsOptionsAndDefaults) {
  auto rec = fac_db_record();
  // flag_40 is true for a stored 2 here and false for a stored 3 in the loop below, so it is not a
  // plain test for non-zero.
  rec.poke_u32(0, 9).poke_u16(40, 2).poke_u8(42, 1);
  // The field holds eight characters and no terminator is needed when it is full, so "IJ" falls
  // outside it.
  poke_text(rec, 63, "ABCDEFGHIJ");
  rec.poke_u16(114, 2).poke_u16(116, 31).poke_u16(118, 32);
  // Setting the byte at 193 alone is enough to make the option at 194 present.
  rec.poke_u8(193, 1).poke_u16(194, 194);
  rec.poke_u16(198, 198);  // flag at 196 clear: absent
  // The word at 202 picks which value the choice carries: 0 takes the one at 204 (4), 1 takes the
  // one at 206 (6), and 2 gives no choice even though the flag at 200 is set.
  rec.poke_u8(200, 1).poke_u16(202, 1).poke_u16(204, 4).poke_u16(206, 6);
  rec.poke_u8(208, 1);     // value 0: absent
  // Pairs are four bytes wide. The one at 216 is kept as {3, 0} because one half is non-zero,
  // while the all-zero pairs at 220 and 224 are dropped, so an index in the result is not a slot
  // number.
  rec.poke_u16(216, 3).poke_u16(228, 5).poke_u16(230, 6);
  auto facs = parse_fac_db(rec.span());
  ASSERT_TRUE(facs) << facs.error().message();
  const auto& f = (*facs)[0];
  EXPECT_EQ(f.word_0, 9u);
  EXPECT_EQ(f.word_34, 1);  // stored 0
  EXPECT_TRUE(f.flag_40);
  EXPECT_TRUE(f.flag_42);
  EXPECT_EQ(f.code, "ABCDEFGH");
  EXPECT_EQ(f.part_ids, (std::vector<std::uint16_t>{31, 32}));
  EXPECT_EQ(f.option_194, std::optional<std::uint16_t>(194));
  EXPECT_FALSE(f.option_198);
  ASSERT_TRUE(f.choice_200);
  EXPECT_EQ(*f.choice_200, kvq_formats::career::FactoryChoice(FactoryChoiceSecond{6}));
  EXPECT_FALSE(f.option_210);
  using Pair = std::pair<std::uint16_t, std::uint16_t>;
  EXPECT_EQ(f.pairs, (std::vector<Pair>{{3, 0}, {5, 6}}));

  struct Case {
    std::uint16_t kind;
    std::optional<kvq_formats::career::FactoryChoice> want;
  };
  const Case kinds[] = {{0, FactoryChoiceFirst{4}}, {2, std::nullopt}};
  for (const auto& c : kinds) {
    // The same record is poked again, so the flag at 200 and the values at 204 and 206 still hold
    // from above.
    rec.poke_u16(202, c.kind).poke_u16(40, 3).poke_u16(34, 7);
    auto again = parse_fac_db(rec.span());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0].choice_200, c.want) << c.kind;
    EXPECT_FALSE((*again)[0].flag_40);
    EXPECT_EQ((*again)[0].word_34, 7);
  }
}

TEST(TournamentDb, TypeListsOpponentsAndEvents) {
  auto rec = trn_db_record();
  rec.poke_u32(4, 525);
  // list_12 has room for 18 values, from 12 up to 48, where the eligible cars begin. An oversized
  // count is clamped rather than refused, unlike the counts at 218, 276 and 0x39C.
  rec.poke_u16(10, 40);  // clamped to 18
  rec.poke_u16(218, 2).poke_u16(48, 100).poke_u16(50, 101);
  rec.poke_u16(226, 1);
  rec.poke_u32(276, 1);
  // This list ends at its first zero, so the 4 behind it is not returned.
  const std::uint16_t list_4[] = {7, 9, 0, 4};
  for (std::size_t i = 0; i < 4; ++i) rec.poke_u16(284 + 2 * i, list_4[i]);
  rec.poke_u32(280 + 48, 48).poke_u16(280 + 80, 80).poke_u16(280 + 82, 82);
  // A count of 15 is accepted, yet ten events come back, so the accepted range and the length of
  // the result differ.
  rec.poke_u16(0x39C, 15);
  rec.poke_u16(0x3A0, 1).poke_u8(0x3A0 + 4, 1).poke_u8(0x3A0 + 5, 5).poke_u32(0x3A0 + 40, 40);
  // Events are 164 bytes apart, so this is the word at 2 in the second event.
  rec.poke_u16(0x3A0 + 164 + 2, 3);
  rec.poke_u16(896, 1);
  // Zeros are skipped here and do not end the list: all seven slots are looked at and 5, 8 and 2
  // remain. The word at 896 decides whether the list exists at all.
  const std::uint16_t list[] = {0, 5, 0, 0, 8, 0, 2};
  for (std::size_t i = 0; i < 7; ++i) rec.poke_u16(898 + 2 * i, list[i]);

  auto trns = parse_trn_db(rec.span());
  ASSERT_TRUE(trns) << trns.error().message();
  const auto& t = (*trns)[0];
  EXPECT_TRUE(t.type_row);
  EXPECT_EQ(t.type_column, 1);
  EXPECT_EQ(t.list_12.size(), 18u);
  EXPECT_EQ(t.eligible_cars, (std::vector<std::uint16_t>{100, 101}));
  EXPECT_TRUE(t.flag_226);
  ASSERT_EQ(t.opponents.size(), 1u);
  EXPECT_EQ(t.opponents[0].list_4, (std::vector<std::uint16_t>{7, 9}));
  EXPECT_EQ(t.opponents[0].word_48, 48u);
  EXPECT_EQ(t.opponents[0].word_80, 80);
  EXPECT_EQ(t.opponents[0].word_82, 82);
  ASSERT_EQ(t.events.size(), 10u);
  EXPECT_EQ(t.events[0].word_0, 1);
  EXPECT_EQ(t.events[0].word_2, 1);  // stored 0
  EXPECT_TRUE(t.events[0].flag_4);
  EXPECT_EQ(t.events[0].byte_5, 5);
  EXPECT_EQ(t.events[0].word_40, 40u);
  EXPECT_EQ(t.events[1].word_2, 3);
  EXPECT_EQ(t.list_898, (std::vector<std::uint16_t>{5, 8, 2}));

  // A negative count at 10 is clamped to an empty list. With 896 cleared, list_898 is absent
  // rather than empty, although its values are still stored.
  rec.poke_u16(896, 0).poke_u16(10, static_cast<std::uint16_t>(-3)).poke_u32(4, 521);
  auto plain = parse_trn_db(rec.span());
  ASSERT_TRUE(plain);
  EXPECT_FALSE((*plain)[0].list_898);
  EXPECT_TRUE((*plain)[0].list_12.empty());
  EXPECT_FALSE((*plain)[0].type_row);
  EXPECT_EQ((*plain)[0].type_column, 0);
}

TEST(CareerDbs, CountLimitsAndErrorTexts) {
  // Returns a file of two records: the given one untouched, then a copy with one value changed.
  // The wide flag selects a 32-bit or 16-bit write and must match the width of the field, or
  // neighbouring bytes would change too.
  const auto second = [](kvq_testkit::ByteBuilder ok, std::size_t at, std::uint32_t v, bool wide) {
    auto bad = ok;
    if (wide) bad.poke_u32(at, v); else bad.poke_u16(at, static_cast<std::uint16_t>(v));
    return db_file({&ok, &bad});
  };
  using Parse = std::function<std::optional<FormatError>(const std::vector<std::uint8_t>&)>;
  // Wraps a parser so that it returns just its error, or nullopt on success. The three parsers
  // return different record types, and this lets them share one table.
  const auto err = [](auto fn) -> Parse {
    return [fn](const std::vector<std::uint8_t>& d) -> std::optional<FormatError> {
      auto r = fn(d);
      if (r) return std::nullopt;
      return r.error();
    };
  };
  // The cases below keep pointers to these three objects, so they must stay alive and in place
  // until the loops are done.
  const Parse fac = err(parse_fac_db), trn = err(parse_trn_db), per = err(parse_per_db);
  struct Case {
    const Parse* parse;
    std::vector<std::uint8_t> data;
    std::optional<FormatError> want;
  };
  const std::uint64_t t1 = 3392;
  // Limits are tested on both sides, such as 22 and 23 parts or 84 and 85 cars. The opponent count
  // is unsigned, so 0xFFFFFFFF is reported as 4294967295, whereas the 16-bit counts appear as
  // negative numbers.
  const Case cases[] = {
      {&fac, std::vector<std::uint8_t>(250, 0), FormatError::size_mismatch("kvq5.fac", 240, 250)},
      {&trn, std::vector<std::uint8_t>(3393, 0), FormatError::size_mismatch("kvq5.trn", 3392, 3393)},
      {&per, std::vector<std::uint8_t>(45, 0), FormatError::size_mismatch("kvq5.per", 44, 45)},
      {&per, std::vector<std::uint8_t>(88, 0), std::nullopt},
      {&fac, second(fac_db_record(), 114, 22, false), std::nullopt},
      {&fac, second(fac_db_record(), 114, 23, false),
       FormatError::unexpected_value("kvq5.fac", 240 + 114, "0..=22 parts", "23")},
      {&fac, second(fac_db_record(), 114, 0xFFFF, false),
       FormatError::unexpected_value("kvq5.fac", 240 + 114, "0..=22 parts", "-1")},
      {&trn, second(trn_db_record(), 4, 520, true), FormatError::unknown_record_type("kvq5.trn", t1 + 4, 520)},
      {&trn, second(trn_db_record(), 4, 527, true), FormatError::unknown_record_type("kvq5.trn", t1 + 4, 527)},
      {&trn, second(trn_db_record(), 218, 84, false), std::nullopt},
      {&trn, second(trn_db_record(), 218, 85, false),
       FormatError::unexpected_value("kvq5.trn", t1 + 218, "0..=84 eligible cars", "85")},
      {&trn, second(trn_db_record(), 218, 0xFFFE, false),
       FormatError::unexpected_value("kvq5.trn", t1 + 218, "0..=84 eligible cars", "-2")},
      {&trn, second(trn_db_record(), 276, 7, true), std::nullopt},
      {&trn, second(trn_db_record(), 276, 0xFFFFFFFF, true),
       FormatError::unexpected_value("kvq5.trn", t1 + 276, "<= 7 opponents", "4294967295")},
      {&trn, second(trn_db_record(), 0x39C, 16, false),
       FormatError::unexpected_value("kvq5.trn", t1 + 0x39C, "0..=15 events", "16")},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto got = (*cases[i].parse)(cases[i].data);
    EXPECT_EQ(got, cases[i].want) << "case " << i << ": " << (got ? got->debug() : "ok");
  }
  for (const Parse* p : {&fac, &trn, &per}) EXPECT_EQ((*p)({}), std::nullopt);
}

TEST(PersonalityDb, Fields) {
  auto a = per_db_record();
  // raw_4 covers bytes 4 to 11 and raw_12 covers 12 to 43, the end of the 44-byte record.
  a.poke_u16(0, 3).poke_u8(4, 4).poke_u8(11, 11).poke_u8(12, 12).poke_u8(43, 43);
  auto b = per_db_record();
  b.poke_u16(0, 4);
  auto pers = parse_per_db(db_file({&a, &b}));
  ASSERT_TRUE(pers);
  ASSERT_EQ(pers->size(), 2u);
  EXPECT_EQ((*pers)[0].word_0, 3);
  EXPECT_EQ((*pers)[0].raw_4.front(), 4);
  EXPECT_EQ((*pers)[0].raw_4.back(), 11);
  EXPECT_EQ((*pers)[0].raw_12.front(), 12);
  EXPECT_EQ((*pers)[0].raw_12.back(), 43);
  EXPECT_EQ((*pers)[1].word_0, 4);
}
