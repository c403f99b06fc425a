/*
 * Checks small race helpers on fixed inputs, with no race or AppState: building car markers,
 * recognising movie and layout file names, reading number lists and decoding the window icon. The
 * tests share no state and can run in any order. Most are tables of inputs and results that
 * concentrate on the edges, such as mixed case, empty text, numeric limits and cut-off data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_driftmoor/app/race_utils/attract_movie.hpp"
#include "open_driftmoor/app/race_utils/car_markers.hpp"
#include "open_driftmoor/app/race_utils/layout_stem.hpp"
#include "open_driftmoor/app/race_utils/trimmed_numbers.hpp"
#include "open_driftmoor/app/race_utils/window_icon.hpp"

namespace race_utils_test {

namespace ru = open_driftmoor::app::race_utils;
using kvq_physics::vehicle::Vehicle;

// Only x differs between bodies, so a marker's x tells which car it came from. The other numbers
// are all distinct, so a swapped extent or coordinate shows up.
Vehicle body_at(float x) {
  Vehicle v;
  v.position = {x, 2.0f, 3.0f};
  v.half_extents = {0.9f, 0.7f, 2.2f};
  v.orientation = {{{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}};
  return v;
}

TEST(CarMarkers, LastCarFirstWithItsColourOrTheDefault) {
  const std::vector<Vehicle> cars = {body_at(10), body_at(20), body_at(30)};
  // Colours go to cars by index, and the list is one short on purpose: the car at index 2 has to
  // take the default.
  const std::vector<ru::Rgb> colours = {{0, 0, 10}, {0, 0, 20}};
  std::vector<ru::CarMarker> markers(1);  // one already there: appended after it
  ru::push_car_markers(std::span<const Vehicle>(cars), colours, markers);
  ASSERT_EQ(markers.size(), 4u);
  // Cars are written from last to first behind the existing marker: index 1 is the car at x 30,
  // index 2 the one at 20 and index 3 the one at 10.
  const ru::CarMarker& third = markers[1];
  // Floats 0 and 1 are the half extents along x and z; the height 0.7 isn't stored. Floats 2 to 4
  // are the position.
  EXPECT_EQ(third[0], 0.9f);
  EXPECT_EQ(third[1], 2.2f);
  EXPECT_EQ(third[2], 30.0f);
  EXPECT_EQ(third[3], 2.0f);
  EXPECT_EQ(third[4], 3.0f);
  // The forward axis is the third column.
  EXPECT_EQ(third[5], 1.0f);
  EXPECT_EQ(third[6], 0.0f);
  EXPECT_EQ(third[7], 0.0f);
  struct Expect {
    std::size_t marker;
    float r, g, b;
  };
  // Channels are bytes divided by 255. The default belongs to a missing colour, while a colour
  // that is present but very dark, such as 0, 0, 10, becomes grey instead.
  const Expect expects[] = {
      {1, 32 / 255.0f, 64 / 255.0f, 192 / 255.0f},  // third car: past the colour list
      {2, 0.0f, 0.0f, 20 / 255.0f},                 // 0, 0, 20 kept
      {3, 32 / 255.0f, 32 / 255.0f, 32 / 255.0f},   // 0, 0, 10 drawn grey
  };
  for (const Expect& e : expects) {
    const ru::CarMarker& m = markers[e.marker];
    // Each corner repeats the colour as four floats starting at index 8, so corner 3 fills 20 to
    // 23. The fourth float is the alpha.
    for (int corner = 0; corner < 4; ++corner) {
      EXPECT_FLOAT_EQ(m[8 + corner * 4], e.r) << e.marker;
      EXPECT_FLOAT_EQ(m[9 + corner * 4], e.g) << e.marker;
      EXPECT_FLOAT_EQ(m[10 + corner * 4], e.b) << e.marker;
      EXPECT_EQ(m[11 + corner * 4], 1.0f) << e.marker;
    }
  }
  EXPECT_EQ(markers[3][2], 10.0f);
}

TEST(CarMarkers, CarsHoldingTheirBodyAndNoCars) {
  struct RaceCar {
    int id;
    Vehicle body;
  };
  const std::vector<RaceCar> cars = {{1, body_at(5)}, {2, body_at(6)}};
  const std::vector<ru::Rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  std::vector<ru::CarMarker> markers;
  // The member pointer tells the function where each element keeps its body, so cars needn't be
  // bare Vehicles.
  ru::push_car_markers(std::span<const RaceCar>(cars), colours, markers, &RaceCar::body);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0][2], 6.0f);
  // The marker order is reversed but the colours still follow the car index: the second car,
  // written first, is green, and the first car is red. The third colour has no car and is ignored.
  EXPECT_EQ(markers[0][9], 1.0f);
  EXPECT_EQ(markers[1][8], 1.0f);
  // An empty span adds nothing and leaves the earlier markers in place.
  ru::push_car_markers(std::span<const RaceCar>(), colours, markers, &RaceCar::body);
  EXPECT_EQ(markers.size(), 2u);
}

TEST(RaceUtilNames, AttractMovieAndLayoutStems) {
  struct Movie {
    const char* path;
    bool attract;
  };
  // The last path component must match as a whole, in any letter case. Both slash kinds separate
  // components and a slash at the end is ignored, but a last component of ".." doesn't match.
  const Movie movies[] = {
      {"ZEZI-AV.MAD", true},           {"zezi-av.mad", true},        {"FEData/movies/zeZI-av.mad", true},
      {"FEData\\movies\\Zezi-Av.Mad", true}, {"movies/zezi-av.mad/", true}, {"zezi-av.mad.bak", false},
      {"xzezi-av.mad", false},         {"zezi-av.ma", false},        {"", false},
      {"/", false},                    {"zezi-av.mad/..", false},    {"zezi\xC3\xA0v.mad", false},
  };
  for (const Movie& m : movies) EXPECT_EQ(ru::is_attract_movie(m.path), m.attract) << m.path;

  struct Layout {
    const char* entry;
    std::optional<std::string> stem;
  };
  // The extension must be all lower or all upper case; mixed forms are refused. Folders are
  // dropped and the stem keeps its case. ".lay" gives an empty stem, which is a different result
  // from none.
  const Layout layouts[] = {
      {"Main.lay", "Main"},        {"MAIN.LAY", "MAIN"},   {"Main.Lay", std::nullopt},
      {".lay", ""},                {"Layouts/Race.lay", "Race"}, {"Main.lay.bak", std::nullopt},
      {"lay", std::nullopt},       {"Main.LAy", std::nullopt},
  };
  for (const Layout& l : layouts) EXPECT_EQ(ru::layout_file_stem(l.entry), l.stem) << l.entry;
}

TEST(TrimmedNumbers, PiecesThatReadKeepTheirOrder) {
  EXPECT_EQ(ru::parse_trimmed_i64_list("16711680, 255 ,x,-1"), (std::vector<std::int64_t>{16711680, 255, -1}));
  // A bad piece is left out and reading continues: 40000 and -32769 don't fit 16 bits and the
  // blank piece holds no number, while both limits, -32768 and 32767, are kept.
  EXPECT_EQ(ru::parse_trimmed_i16_list("1,40000,-32768,+7, ,,32767,-32769"),
            (std::vector<std::int16_t>{1, -32768, 7, 32767}));
  EXPECT_EQ(ru::parse_trimmed_i64_list(""), (std::vector<std::int64_t>{}));
  struct Case {
    const char* piece;
    std::optional<std::int64_t> value;
  };
  // Blanks around a number are trimmed but one inside it is refused. One sign is accepted, and a
  // value one past INT64_MAX gives none instead of wrapping.
  const Case cases[] = {
      {"  42\t", 42},   {"+5", 5},       {"-0", 0},       {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {"1 2", std::nullopt},
      {"0x10", std::nullopt}, {"1.5", std::nullopt}, {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ru::parse_trimmed_i64(c.piece), c.value) << c.piece;
  EXPECT_EQ(ru::parse_trimmed_i16(" -32768 "), std::int16_t{-32768});
  EXPECT_FALSE(ru::parse_trimmed_i16("32768"));
}

TEST(WindowIcon, BuiltInIconDecodesAndABrokenOneGivesNone) {
  const auto icon = ru::load_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_EQ(icon->pixels.size(), 256u * 256u * 4u);
  // The corners are transparent, the middle opaque.
  EXPECT_EQ(icon->pixels[3], 0);
  // Pixels are stored row by row with four bytes each, so this is the alpha byte of row 128,
  // column 128.
  EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 3], 255);

  std::vector<std::uint8_t> broken(ru::window_icon_png().begin(), ru::window_icon_png().end());
  // Half of the data is cut off; the result must be none, not a partly filled picture.
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(ru::load_window_icon(broken));
  EXPECT_FALSE(ru::load_window_icon(std::span<const std::uint8_t>()));
}

}  // namespace race_utils_test
