/*
 * Checks the two ways an opponent is built. The first picks an id from a list by position and
 * looks it up in the car catalogue, optionally drawing a random colour. The second reads
 * "car[N].key" texts from a table, matches the slot's filename to a catalogue model code, and
 * fills the rest from the other keys or from defaults. Both run against the small catalogue built
 * below, whose duplicate id, non-ASCII name and single painted car each serve a particular case.
 */
#include "open_driftmoor/app/glue/pa_trace/opponent_spec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace opponent_spec_test {

namespace pa = open_driftmoor::app::glue::pa_trace;
using kvq_formats::career::CarDbEntry;
using kvq_formats::fetxt::FeTextTable;

// The variant key, text_277 and part ids are filled with recognisable values so that the table
// tests can show them being replaced or emptied, not carried over from the catalogue.
CarDbEntry catalogue_car(std::uint16_t id, std::string model_code, std::string name) {
  CarDbEntry e;
  e.car_id = id;
  e.model_code = std::move(model_code);
  e.name = std::move(name);
  e.variant_key = "stock";
  e.text_277 = "stockai";
  e.part_ids = {5, 6};
  return e;
}

// Id 7 appears twice to test that the first wins. Only "cd2" has paint sets, so the other cars
// reach the default colour.
std::vector<CarDbEntry> catalogue() {
  std::vector<CarDbEntry> c = {catalogue_car(7, "ab1", "Alpha"), catalogue_car(8, "cd2", "Caf\xC3\xA9 \xE2\x82\xAC"),
                               catalogue_car(9, "ef3", "Echo"), catalogue_car(7, "dup", "Second seven")};
  kvq_formats::career::PaintSet paint;
  paint.rgb = {{{11, 22, 33}, {1, 1, 1}, {2, 2, 2}}};
  c[1].paint_sets = {paint, kvq_formats::career::PaintSet{}};
  return c;
}

// Member pointers choose which catalogue texts become text A and text B; swapping them swaps the
// source fields.
const pa::OpponentTextFields kFields{&CarDbEntry::model_code, &CarDbEntry::name};

TEST(OpponentEntry, PositionsWrapAndMissingIdsGiveNone) {
  const auto cat = catalogue();
  const std::vector<std::uint16_t> ids = {9, 8, 7};
  struct Case {
    std::uint64_t position;
    std::optional<std::string> text_a;
  };
  // The position is taken modulo the three ids: 4 gives index 1, id 8, "cd2". The largest 64-bit
  // value is divisible by 3, so it gives index 0, id 9, "ef3".
  for (const Case& c : {Case{0, "ef3"}, Case{1, "cd2"}, Case{2, "ab1"}, Case{4, "cd2"}, Case{~0ull, "ef3"}}) {
    const auto e = pa::opponent_entry(ids, cat, c.position, kFields);
    ASSERT_TRUE(e) << c.position;
    EXPECT_EQ(e->text_a, *c.text_a) << c.position;
    EXPECT_EQ(e->colour, 0u);
  }
  // The first catalogue entry of an id wins.
  EXPECT_EQ(pa::opponent_entry(ids, cat, 2, kFields)->text_b, "Alpha");
  // Position 1 selects id 100, which no catalogue car has. The result is none; the search does not
  // move on to another id.
  const std::vector<std::uint16_t> missing = {9, 100};
  EXPECT_FALSE(pa::opponent_entry(missing, cat, 1, kFields));
  // An empty id list has no length to wrap by, so it must give none before any modulo.
  EXPECT_FALSE(pa::opponent_entry({}, cat, 0, kFields));
  EXPECT_FALSE(pa::opponent_entry(ids, {}, 0, kFields));
}

// The name is stored as UTF-8 in nine bytes and comes out as text B in six, one byte per
// character.
TEST(OpponentEntry, TextBKeepsLatinOneAndMarksTheRest) {
  const auto cat = catalogue();
  const std::vector<std::uint16_t> ids = {8};
  const auto e = pa::opponent_entry(ids, cat, 0, kFields);
  ASSERT_TRUE(e);
  // U+00E9 stays one byte 0xE9; U+20AC has no single byte: "?".
  EXPECT_EQ(e->text_b, std::string("Caf\xE9 ?"));
  // Text A is copied as it stands.
  EXPECT_EQ(pa::opponent_entry(ids, cat, 0, {&CarDbEntry::name, &CarDbEntry::model_code})->text_a,
            cat[1].name);
}

TEST(OpponentEntry, ColouredEntryDrawsFourTimesFirst) {
  const auto cat = catalogue();
  const std::vector<std::uint16_t> ids = {100, 7};
  auto random = kvq_game::race::seed_game_random(42);
  // A copy of the generator runs ahead to predict both the colour and the state after the call.
  auto expected = random;
  std::uint32_t colour = 0;
  // The low byte of each draw is shifted in, so the first draw ends up highest: low bytes 1, 2, 3,
  // 4 would give 0x01020304.
  for (int i = 0; i < 4; ++i) colour = colour << 8 | (kvq_game::race::game_random(expected) & 0xFF);

  // Another copy takes the failing call, leaving the original at its seed for the successful one.
  auto missing = random;
  EXPECT_FALSE(pa::opponent_entry_coloured(ids, cat, missing, 0, kFields));
  EXPECT_EQ(missing, expected) << "the draws happen without an entry too";

  const auto e = pa::opponent_entry_coloured(ids, cat, random, 1, kFields);
  ASSERT_TRUE(e);
  // Equal states mean exactly four draws were used; one more or fewer would shift every later
  // random result.
  EXPECT_EQ(random, expected);
  EXPECT_EQ(e->colour, colour);
  EXPECT_EQ(e->text_a, "ab1");
}

TEST(OpponentSpec, SlotsWithoutACatalogueCarAreLeftOut) {
  const auto cat = catalogue();
  // Filenames are trimmed and compared without case, but the whole code must match: "  CD2 " finds
  // "cd2", while "ab" and "ab1x" do not find "ab1". That leaves slots 2 and 5.
  const FeTextTable table{{"car[1].filename", "zz9"},   {"car[2].filename", "  CD2 "},
                          {"car[3].filename", "ab"},    {"car[4].filename", "ab1x"},
                          {"car[5].filename", "Ef3"},   {"car[2].specname", " fast "},
                          {"car[2].aispecname", ""},    {"car[2].drivername", "  Dee "}};
  const auto entries = pa::fe_txt_opponents(table, cat, 6);
  ASSERT_EQ(entries.size(), 2u);
  const pa::RaceCarEntry& e = entries[0];
  EXPECT_EQ(e.car.model_code, "cd2");
  EXPECT_EQ(e.car.variant_key, "fast");
  EXPECT_EQ(e.car.text_277, "") << "a present but empty key gives an empty text";
  EXPECT_TRUE(e.car.part_ids.empty());
  EXPECT_EQ(e.car.paint_sets, cat[1].paint_sets);
  EXPECT_EQ(e.driver_name, "Dee");
  EXPECT_EQ(entries[1].car.model_code, "ef3");
  // An absent key gives "default", not the catalogue's "stock", and the driver's name falls back
  // to the car's name.
  EXPECT_EQ(entries[1].car.variant_key, "default");
  EXPECT_EQ(entries[1].car.text_277, "default");
  EXPECT_EQ(entries[1].driver_name, "Echo");
  // Creation values.
  EXPECT_TRUE(e.parts.empty());
  EXPECT_EQ(e.driving_values_present, 1u);
  EXPECT_EQ(e.package, 0u);
  EXPECT_EQ(e.scale, 1.0f);
  EXPECT_EQ(e.extra, 0xFFFFFFFFu);
  // Slot 6 has no filename: without a default car it matches nothing here...
  EXPECT_FALSE(pa::parse_opponent_spec(table, cat, 6));
  // ...and with one it takes that car.
  const auto fallback = pa::parse_opponent_spec(table, cat, 6, "AB1");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->car.name, "Alpha");
  // A catalogue car with an empty file name matches a slot without a key.
  auto with_blank = cat;
  with_blank.push_back(catalogue_car(50, "", "Blank"));
  EXPECT_EQ(pa::parse_opponent_spec(table, with_blank, 6)->car.car_id, 50);
}

TEST(OpponentSpec, ColourFromTheFirstItemOfColorconfig) {
  const auto cat = catalogue();
  struct Case {
    const char* filename;
    std::optional<const char*> config;
    kvq_formats::career::Rgb rgb;
  };
  // The text before the first comma is trimmed and read as a signed 32-bit number, whose low 24
  // bits are red, green and blue: 258 is 0x000102, giving {0, 1, 2}, and -1 has all bits set,
  // giving white. If it does not parse, the car's first paint set is used, then the default
  // colour.
  const Case cases[] = {
      {"ab1", "255", {0, 0, 255}},
      {"ab1", "16711680,0,0", {255, 0, 0}},
      {"ab1", " 65280 ,junk", {0, 255, 0}},
      {"ab1", "-1", {255, 255, 255}},
      {"ab1", "4294967295", {32, 64, 192}},  // past the signed range
      {"ab1", "junk", {32, 64, 192}},        // no paint sets: the default colour
      {"ab1", ",255", {32, 64, 192}},
      {"ab1", std::nullopt, {32, 64, 192}},
      {"cd2", "junk", {11, 22, 33}},  // the first paint set's first colour
      {"cd2", std::nullopt, {11, 22, 33}},
      {"cd2", "+258", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    FeTextTable table{{"car[1].filename", c.filename}};
    // The key is added only when the case has a value, which keeps an absent key distinct from an
    // unreadable one.
    if (c.config) table.emplace("car[1].colorconfig", *c.config);
    const auto e = pa::parse_opponent_spec(table, cat, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->colour, c.rgb) << c.filename << " " << c.config.value_or("(absent)");
  }
}

TEST(OpponentSpec, NumbersOfTheSlot) {
  const auto cat = catalogue();
  struct Case {
    FeTextTable extra;
    std::uint32_t starting_pos;
    std::uint16_t personality;
  };
  // The table counts starting positions from 1 and the entry from 0, so "+5" gives 4 and "0" wraps
  // to 0xFFFFFFFF, the same value an absent or unreadable text gives. Leading spaces are not
  // trimmed here, so " 5" is unreadable. The personality keeps 16 bits: 70000 - 65536 = 4464; "-1"
  // is rejected and falls back to 3.
  const Case cases[] = {
      {{{"car[3].startingpos", "1"}}, 0, 3},
      {{{"car[3].startingpos", "0"}}, 0xFFFFFFFFu, 3},
      {{}, 0xFFFFFFFFu, 3},
      {{{"car[3].startingpos", "+5"}, {"car[3].personality", "70000"}}, 4, 4464},
      {{{"car[3].startingpos", " 5"}, {"car[3].personality", "-1"}}, 0xFFFFFFFFu, 3},
      {{{"car[3].personality", "12"}}, 0xFFFFFFFFu, 12},
  };
  for (const Case& c : cases) {
    FeTextTable table = c.extra;
    table.emplace("car[3].filename", "ab1");
    const auto e = pa::parse_opponent_spec(table, cat, 3);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->starting_pos, c.starting_pos);
    EXPECT_EQ(e->personality, c.personality);
  }
}

// Value and range fall back separately: an absent or non-integer value such as "1.5" gives
// 0x3F800000, and an absent or negative range gives 0. The "fast" value set for slot 1 must not
// show up in slot 2.
TEST(OpponentSpec, SkillPairsKeepTheParsedIntegers) {
  const FeTextTable table{{"car[2].skillslow", "100"},     {"car[2].skillrangeslow", "7"},
                          {"car[2].skillmedium", "1.5"},   {"car[2].skillrangefast", "9"},
                          {"car[2].skilldefault", "+42"},  {"car[2].skillrangedefault", "-3"},
                          {"car[1].skillfast", "5"}};
  EXPECT_EQ(pa::read_skill_pair(table, 2, "slow"), (pa::SkillPair{100, 7}));
  EXPECT_EQ(pa::read_skill_pair(table, 2, "medium"), (pa::SkillPair{0x3F800000u, 0}));
  EXPECT_EQ(pa::read_skill_pair(table, 2, "fast"), (pa::SkillPair{0x3F800000u, 9}));
  EXPECT_EQ(pa::read_skill_pair(table, 2, "default"), (pa::SkillPair{42, 0}));
  FeTextTable with_car = table;
  with_car.emplace("car[2].filename", "ab1");
  const auto cat = catalogue();
  const auto e = pa::parse_opponent_spec(with_car, cat, 2);
  ASSERT_TRUE(e);
  // The array order is slow, medium, fast, default.
  EXPECT_EQ(e->skills, (std::array<pa::SkillPair, 4>{{{100, 7}, {0x3F800000u, 0}, {0x3F800000u, 9}, {42, 0}}}));
}

TEST(OpponentSpec, ClassEightAndTheReadTexts) {
  struct Case {
    std::optional<const char*> value;
    bool is_8;
  };
  // The value is parsed as a number without trimming, so "08" passes and "8 " does not. 4294967304
  // is 2^32 + 8 and would pass if it were cut to 32 bits.
  const Case cases[] = {{"8", true},    {"+8", true},  {"08", true},      {" 8", false}, {"8 ", false},
                        {"-8", false},  {"9", false},  {"4294967304", false}, {"", false},  {std::nullopt, false}};
  for (const Case& c : cases) {
    FeTextTable table;
    if (c.value) table.emplace("car[4].class", *c.value);
    EXPECT_EQ(pa::car_class_is_8(table, 4), c.is_8) << c.value.value_or("(absent)");
  }
  const FeTextTable table{{"car[1].class", "8"},       {"car[1].filename", " ab1\t"}, {"car[3].class", "08"},
                          {"car[8].class", "8"},       {"car[8].filename", "x y"},    {"car[9].class", "8"},
                          {"car[2].class", "7"}};
  // A class 8 slot without a filename is still listed, with an empty text. Slot 9 is left out
  // despite its class, and slot 2 because its class is 7. Trimming removes outer whitespace only,
  // so "x y" keeps its space.
  EXPECT_EQ(pa::class_8_filenames(table), (std::vector<std::pair<std::uint64_t, std::string>>{
                                              {1, "ab1"}, {3, ""}, {8, "x y"}}));
  EXPECT_EQ(pa::read_car_text(table, 5, "filename", "fallback"), "fallback");
  EXPECT_EQ(pa::read_car_text(table, 8, "FileName", "fallback"), "x y") << "keys fold to lower case";
}

}  // namespace opponent_spec_test
