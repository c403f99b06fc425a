/*
 * Builds CarDbEntry records by hand and checks the catalogue accessors that turn their raw fields
 * into typed values, and the finders that return a pointer into the entry list, or null when
 * nothing matches.
 */
#include "open_driftmoor/app/catalogue.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

namespace cat = open_driftmoor::app::catalogue;
using kvq_formats::career::CarDbEntry;

// Writes v low byte first, so 7 at offset 8 becomes 07 00 00 00. The offset must be at most 12 to
// stay inside the 16 bytes.
void catalogue_put32(std::array<std::uint8_t, 16>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(Catalogue, WordsReadFromTheirFields) {
  CarDbEntry e;
  e.name = "Name";
  e.designation = "Label";
  e.model_code = "abc";
  e.variant_key = "abcsim";
  e.text_277 = "abcai";
  e.text_377 = "abcsnd";
  // The word is read as signed 16-bit: 0xFFFE comes back as -2.
  e.word_448 = 0xFFFE;
  e.has_roof_option = true;
  // A value other than 1 shows that the flag does not depend on exactly 1.
  e.unlisted = 3;
  e.car_class = 4;
  // The block holds two floats, then two signed integers, so 0xFFFFFFFF at offset 12 reads as -1.
  catalogue_put32(e.raw_752, 0, std::bit_cast<std::uint32_t>(1.5f));
  catalogue_put32(e.raw_752, 4, std::bit_cast<std::uint32_t>(-2.0f));
  catalogue_put32(e.raw_752, 8, 7);
  catalogue_put32(e.raw_752, 12, 0xFFFFFFFFu);
  kvq_formats::career::PaintSet p;
  p.colours = {0x112233, 0, 0};
  p.rgb = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  e.paint_sets.push_back(p);

  EXPECT_EQ(cat::car_name(e), "Name");
  EXPECT_EQ(cat::label(e), "Label");
  EXPECT_EQ(cat::model_name(e), "abc");
  EXPECT_EQ(cat::sim_name(e), "abcsim");
  EXPECT_EQ(cat::ai_name(e), "abcai");
  EXPECT_EQ(cat::short_name(e), "abcsnd");
  EXPECT_EQ(cat::driver_camera(e), -2);
  EXPECT_TRUE(cat::convertible(e));
  EXPECT_TRUE(cat::excluded(e));
  EXPECT_EQ(cat::car_class(e), 4u);
  EXPECT_EQ(cat::model_values(e), (cat::ModelValues{{1.5f, -2.0f}, {7, -1}}));
  ASSERT_EQ(cat::colour_set_count(e), 1u);
  const auto set = cat::colour_set(e, 0);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->exterior, (kvq_formats::career::Rgb{1, 2, 3}));
  EXPECT_EQ(set->stripe2, (kvq_formats::career::Rgb{7, 8, 9}));
  EXPECT_EQ(set->key, 0x112233u);
  EXPECT_FALSE(cat::colour_set(e, 1));
}

TEST(Catalogue, FindersIgnoreAsciiCaseAndTakeTheFirst) {
  std::vector<CarDbEntry> db(3);
  db[0].car_id = 5;
  db[0].model_code = "AbC";
  db[0].variant_key = "";
  db[1].car_id = 12;
  // Entries 1 and 2 share the id, and their variant keys differ only in case, so just the list
  // order decides which is found.
  db[1].model_code = "abc";
  db[1].variant_key = "SimX";
  db[2].car_id = 12;
  db[2].variant_key = "simx";
  EXPECT_EQ(cat::find_by_id(db, 12), &db[1]);
  EXPECT_EQ(cat::find_by_id(db, 13), nullptr);
  EXPECT_EQ(cat::find_by_model_name(db, "ABC"), &db[0]);
  EXPECT_EQ(cat::find_by_sim_name(db, "SIMX"), &db[1]);
  // A prefix of a key is not a match.
  EXPECT_EQ(cat::find_by_sim_name(db, "sim"), nullptr);
}

}  // namespace
