/*
 * Checks the information parts of the race HUD: damage bars, the opponent list and the splash for
 * a finishing place. Each test draws into the sprite list of an InfoArt and turns the results back
 * into frame units to compare them with exact places. The draw functions append, so a test that
 * draws more than once clears the list when it wants to see one drawing alone. The flat
 * rectangles, which use the white texture, stand for bars and colour swatches, and their order in
 * the list shows which row they belong to.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/hud/race/info.hpp"

namespace hud_info_test {
namespace {

namespace hr = open_driftmoor::hud::race;
namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
using open_driftmoor::hud::art::HudArt;

// Adds a view of the plain rectangles to the headless art. Sprites of other kinds are skipped even
// when they use the white texture, because their shape comes from corners and not from a
// rectangle.
struct InfoArt : th::HeadlessArt {
  // Frame rectangles of the flat sprites (white texture), in order.
  std::vector<std::array<float, 4>> flats() const {
    std::vector<std::array<float, 4>> out;
    for (const auto& s : sprites)
      if (s.texture == art.white_texture && s.kind == 0) out.push_back(rect(s));
    return out;
  }
};

// A level is the damage divided by 10 and cut, so 9.99 is still 0. NaN has to be caught before the
// conversion, since turning it into an integer is undefined in C++. Levels 0 and 1 share one
// colour and differ in alpha, and damage above 100 gets the colour of level 10.
TEST(HudInfo, DamageLevels) {
  EXPECT_EQ(hr::damage_level(9.99f), 0);
  EXPECT_EQ(hr::damage_level(10.0f), 1);
  EXPECT_EQ(hr::damage_level(100.0f), 10);
  EXPECT_EQ(hr::damage_level(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(hr::damage_level_colour(0), geo::rgba_bytes(5, 130, 40, 85));
  EXPECT_EQ(hr::damage_level_colour(1), geo::rgba_bytes(5, 130, 40, 170));
  EXPECT_EQ(hr::damage_level_colour(10), geo::rgba_bytes(220, 25, 5, 170));
  EXPECT_EQ(hr::damage_level_colour(hr::damage_level(250.0f)), geo::rgba_bytes(220, 25, 5, 170));
}

TEST(HudInfo, DamageTableBars) {
  struct Case {
    std::int32_t value;
    float bar;
    std::optional<std::array<float, 2>> rest;  // from, to
  };
  // A value of 100 is a bar of 114 units from x = 5 to 119. At 50 the bar is 57 long and the rest
  // fills 62 to 119. At 120 it is 136.8, cut to 136, and ends at 141; the second rectangle then
  // covers the excess from 119 to 141.
  for (const auto& c : {Case{100, 114, std::nullopt}, Case{50, 57, std::array<float, 2>{62, 119}},
                        Case{120, 136, std::array<float, 2>{119, 141}}}) {
    SCOPED_TRACE(c.value);
    InfoArt a;
    // With the backdrop off, the first flat rectangle is the bar of row 0, which the index below
    // relies on.
    a.art.replay_bar_backdrop = false;
    hr::draw_damage_table(a.art, a.sprites, 1.0f, {c.value, 0, 0, 0}, {"", "", "", ""}, "", false, false);
    const auto f = a.flats();
    ASSERT_GE(f.size(), 1u);
    EXPECT_FLOAT_EQ(f[0][0], 5.0f);
    EXPECT_FLOAT_EQ(f[0][1], 14.0f);
    EXPECT_FLOAT_EQ(f[0][2], c.bar);
    if (c.rest) {
      ASSERT_GE(f.size(), 2u);
      EXPECT_FLOAT_EQ(f[1][0], (*c.rest)[0]);
      EXPECT_FLOAT_EQ(f[1][0] + f[1][2], (*c.rest)[1]);
    } else {
      // Rows are 20 units apart, so 14 + 20 = 34.
      EXPECT_FLOAT_EQ(f[1][1], 34.0f);  // the next row's bar: no rest on row 0
    }
  }
}

TEST(HudInfo, OpponentNamesShortenByWholeCharacters) {
  InfoArt a;
  const auto w = [&](std::string_view s) { return geo::measure_text_run(a.art, s, 14.0f); };
  std::string name = "A";
  while (w(name + "A") <= 55.0f) name += "A";
  EXPECT_EQ(hr::shortened_name(a.art, name), name);  // at most 55: kept
  // Two-byte characters are mixed in near both ends, so a cut that counted bytes could split one.
  const std::string longer = "W\xC3\xA9" + name + "\xC3\xA9W\xC3\xA9W";
  const auto cut = hr::shortened_name(a.art, longer);
  EXPECT_LE(w(cut), 55.0f);
  EXPECT_LT(cut.size(), longer.size());
  EXPECT_TRUE(kvq_formats::text::is_valid_utf8(cut));  // never half a character
  // The last byte announces a second one that is not there; a decoder that believed it would read
  // beyond the string.
  const std::string bad = name + "\xC3";  // not valid UTF-8: cut by bytes, never past its end
  EXPECT_LE(hr::shortened_name(a.art, bad).size(), bad.size());
}

TEST(HudInfo, OpponentBoxOwnRow) {
  InfoArt a;
  const std::vector<hr::OpponentRow> rows{{"ANN", "12", {1, 0, 0, 1}}, {"BOB", "-----", {0, 1, 0, 1}}};
  hr::OpponentBox box;
  box.rows = rows;
  box.title = "POS";
  box.position = {10.0f, 20.0f};
  hr::draw_opponent_box(a.art, a.sprites, 1.0f, box);
  const std::size_t with_position = a.sprites.size();
  a.sprites.clear();
  box.position_hidden = true;
  hr::draw_opponent_box(a.art, a.sprites, 1.0f, box);
  EXPECT_GT(with_position, a.sprites.size());  // "0/" and "2" are left out
  const auto f = a.flats();
  ASSERT_GE(f.size(), 2u);
  // The last flat rectangle is the swatch of the second row: 20 + 6 = 26 for the first row, plus a
  // row height of 15, gives 41.
  EXPECT_FLOAT_EQ(f.back()[1], std::trunc(20.0f + 6.0f) + 15.0f);  // the second swatch
}

TEST(HudInfo, PlaceSplash) {
  InfoArt a;
  hr::draw_place_splash(a.art, a.sprites, 1.0f, 4, 100, false);
  hr::draw_place_splash(a.art, a.sprites, 1.0f, 4, 300, true);
  // Fourth place has no splash in either form, whatever the tick.
  EXPECT_TRUE(a.sprites.empty());
  const auto trophy_alpha = [&](std::uint64_t ticks) {
    a.sprites.clear();
    hr::draw_place_splash(a.art, a.sprites, 1.0f, 1, ticks, false);
    // The trophy is drawn last, so it is the final sprite of the list.
    return a.sprites.back().colour[3];
  };
  // The checks below take the last sprite to be the trophy. Without the picture they would read
  // another sprite, or call back() on an empty list, which is undefined.
  ASSERT_TRUE(a.art.place_trophies[0].present);
  // The fade takes 128 ticks. Half way, 255 * 64 / 128 is 127.5, cut to 127; after tick 128 the
  // alpha stays at 1.
  EXPECT_FLOAT_EQ(trophy_alpha(64), 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(trophy_alpha(128), 1.0f);
  EXPECT_FLOAT_EQ(trophy_alpha(500), 1.0f);
  // The tournament form rests at (96, 96) at half size from 224 ticks; at 192 it is still centred.
  const auto centre = [&](std::uint64_t ticks) {
    a.sprites.clear();
    hr::draw_place_splash(a.art, a.sprites, 1.0f, 1, ticks, true);
    const auto& s = a.sprites.back();
    // Half the size is added to the corner to get the centre. Sizes are fractions of the height on
    // both axes, so 240 is used for x as well.
    return std::array<float, 3>{s.pos[0] * 640.0f + s.size[0] * 240.0f, s.pos[1] * 480.0f + s.size[1] * 240.0f,
                                s.size[0] * 480.0f};
  };
  const auto at192 = centre(192), at224 = centre(224), at400 = centre(400);
  EXPECT_FLOAT_EQ(at192[0], 320.0f);
  EXPECT_FLOAT_EQ(at192[1], 240.0f);
  EXPECT_FLOAT_EQ(at224[0], 96.0f);
  EXPECT_FLOAT_EQ(at224[1], 96.0f);
  EXPECT_FLOAT_EQ(at224[2], at192[2] * 0.5f);
  // Compared exactly: from tick 224 on nothing moves any more.
  EXPECT_EQ(at400, at224);
}

}  // namespace
}  // namespace hud_info_test
