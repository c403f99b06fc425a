// What widgets show: set-up slider positions, bar levels, quick-fix ticks,
// chronicle icons, and the factory pictures, movies and track maps.
#include "open_driftmoor/app/setup_values.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/lc.hpp"
#include "kvq_testkit/career_model.hpp"
#include "open_driftmoor/app/fe_sources.hpp"

namespace setup_values_test {
namespace {

namespace sv = open_driftmoor::app::setup_values;
namespace fs = open_driftmoor::app::fe_sources;
namespace rec = kvq_game::career::record;
using Screen = kvq_game::layout::screen::Screen;

TEST(SetupValues, SliderPositionsByName) {
  rec::Career career;
  // The setting's range gives the slider its number of steps, and the position is held between 0
  // and steps - 1. 100 in 0..100 gives 100 steps and position 99, not 100. 12 in 30..70 lies below
  // the range and gives position 0 of 40.
  auto& car = career.garage.emplace_back();
  car.setup[0] = 100.0f;  // FDownForce 0..100
  car.setup[2] = 12.0f;   // BrakeBias 30..70
  const std::vector<sv::ElementText> elements{
      {1, " FDownForce "}, {2, "BrakeBias"}, {3, "Gear3 (remark)"}, {4, "gear3"}, {5, "Other"}};
  // The remark after the name is cut off before the lookup, and case matters, so "gear3" finds
  // nothing. Spaces around a name are ignored too, as " FDownForce " shows.
  EXPECT_EQ(sv::setup_index_of("Gear3 (remark)"), 12u);
  EXPECT_FALSE(sv::setup_index_of("gear3"));
  // Car index 9 is beyond the one-car garage, yet the values of the car that is there are used.
  // With a null career or an empty garage there is no car to fall back on, and the elements come
  // back as not found.
  const auto p = sv::car_setting_positions(elements, &career, 9);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], (sv::SliderPosition{1, true, 99, 100}));
  EXPECT_EQ(p[1], (sv::SliderPosition{2, true, 0, 40}));
  EXPECT_TRUE(p[2].found);
  EXPECT_FALSE(p[3].found);
  EXPECT_FALSE(p[4].found);
  EXPECT_FALSE(sv::car_setting_positions(elements, nullptr, 0)[0].found);
  career.garage.clear();
  EXPECT_FALSE(sv::car_setting_positions(elements, &career, 0)[0].found);
}

TEST(SetupValues, BarLevelsInTheirOrderOfRules) {
  sv::BarSources sources;
  sources.other_source = [](std::string_view t) -> std::optional<std::int32_t> {
    return t == "0CarCompareCar1" ? std::optional(7) : std::nullopt;
  };
  sources.damage = [](std::string_view t) -> std::optional<std::int32_t> {
    return t == "DAMAGE" ? std::optional(42) : std::nullopt;
  };
  sources.level_setting = [](std::string_view t) -> std::optional<sv::LevelRange> {
    // The fields are value, lowest and highest. Half gives (15 - 10) * 100 / (20 - 10) = 50. Wide
    // needs more than 32 bits for the multiplication by 100 and is cut down to 99, not rounded to
    // 100. Flat has no width to divide by, so its level comes from the accessor text, 33.
    if (t == "Wide") return sv::LevelRange{2147483000, 0, 2147483647};
    if (t == "Flat") return sv::LevelRange{5, 5, 5};
    if (t == "Half") return sv::LevelRange{15, 10, 20};
    return std::nullopt;
  };
  sources.accessor_text = [](std::string_view t) -> std::optional<std::string> {
    // Spaces and percent signs around the number are ignored, and a fraction is rounded, so "84.5"
    // becomes 85. A word without a number gives no level.
    if (t == "Pct") return "85 %";
    if (t == "Pct2") return " 85%% ";
    if (t == "Half up") return "84.5";
    if (t == "Flat") return "33";
    if (t == "Word") return "high";
    return std::nullopt;
  };
  // The flag decides which source is asked. "DAMAGE" gives 42 without the flag but nothing with
  // it, because a flagged element goes to other_source and does not fall through to the others.
  // "Half (x)" loses its remark before the lookup.
  const std::vector<sv::BarElement> elements{{1, "0CarCompareCar1", true}, {2, "DAMAGE", false},
                                             {3, "Half (x)", false},       {4, "Wide", false},
                                             {5, "Flat", false},           {6, "Pct", false},
                                             {7, "Pct2", false},           {8, "Half up", false},
                                             {9, "Word", false},           {10, "None", false},
                                             {11, "DAMAGE", true}};
  const auto levels = sv::indicator_bar_levels(elements, sources);
  const std::vector<std::pair<bool, std::int32_t>> expected{{true, 7},  {true, 42}, {true, 50}, {true, 99},
                                                            {true, 33}, {true, 85}, {true, 85}, {true, 85},
                                                            {false, 0}, {false, 0}, {false, 0}};
  ASSERT_EQ(levels.size(), expected.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(levels[i].has_level, expected[i].first) << i;
    // The level has no agreed value when has_level is false, so it is compared only for bars that
    // have one.
    if (expected[i].first) {
      EXPECT_EQ(levels[i].level, expected[i].second) << i;
    }
  }
}

TEST(SetupValues, QuickFixTicksAndChronicleIcons) {
  const std::set<std::string, std::less<>> picks{"", "ENGINE"};
  // 1 is ticked, 0 is unticked and 2 marks an element that is not a quick-fix box. The dot belongs
  // to the prefix, so plain "QUICKFIX" gives 2, the same as "Other".
  const std::vector<sv::ElementText> boxes{{1, "QUICKFIX.ENGINE"}, {2, "QUICKFIX.BRAKES"}, {3, "QUICKFIX."},
                                           {4, "QUICKFIX"},        {5, "Other"}};
  const auto v = sv::quick_fix_checkbox_values(boxes, picks);
  EXPECT_EQ(v, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{1, 1}, {2, 0}, {3, 1}, {4, 2}, {5, 2}}));
  const std::vector<std::string> names{"a", "b"};
  // A negative index is raised to the first name, so -3 gives "a". An index past the end is not
  // lowered to the last name but gives an empty one.
  const std::vector<std::pair<std::uint64_t, std::int64_t>> icons{{1, -3}, {2, 1}, {3, 2}};
  EXPECT_EQ(sv::chronicle_icon_names(icons, names),
            (std::vector<std::pair<std::uint64_t, std::string>>{{1, "a"}, {2, "b"}, {3, ""}}));
}

Screen screen_of(std::vector<std::vector<std::pair<std::string, std::string>>> elements) {
  Screen s;
  // Elements are added in the order given, so the element numbers used in the tests below are
  // positions in this argument.
  for (auto& props : elements) {
    kvq_formats::lc::LcElement e{"KVQ5.Picture", "x", {}};
    for (auto& [k, v] : props) e.props.emplace(k, v);
    s.elements.push_back(std::move(e));
  }
  return s;
}

TEST(FeSources, FactoryPictures) {
  const auto s = screen_of({{{"source", "PROFILE"}}, {}});
  const std::vector<std::uint64_t> both{0, 1};
  // The PROFILE element takes its number from the third argument: 3 gives 1 and 9 gives 5. The
  // element without a source depends on the career instead and gives 0 when there are no records.
  EXPECT_EQ(fs::factory_picture_numbers(s, both, 3, nullptr),
            (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(fs::factory_picture_numbers(s, both, 9, nullptr)[0].second, 5);

  auto c = kvq_testkit::career_model::catalogues({}, {});
  c.factories.resize(3);
  c.factories[1].word_112 = 7;
  c.factories[2].word_112 = static_cast<std::uint16_t>(-1);
  rec::Career career;
  career.missions = {1, 0};
  // The records refer to the career and do not copy it, since changing missions afterwards changes
  // the answers. Both objects must outlive them. missions may also be shorter than the factory
  // list, two entries against three here.
  const fs::CareerRecords records{career, c};
  EXPECT_EQ(fs::factory_picture_numbers(s, both, 0, &records)[1].second, 5);
  career.missions = {1, 1};
  EXPECT_EQ(fs::factory_picture_numbers(s, both, 0, &records)[1].second, 0);
  career.missions = {1, 1, 1};
  EXPECT_EQ(fs::factory_picture_numbers(s, both, 0, &records)[1].second, 0);
}

TEST(FeSources, MoviesAndTheirSound) {
  const auto s = screen_of({{{"othersource", "ChronicleMain"}},
                            {{"othersource", "careerfirst"}, {"audio", "0"}},
                            {{"othersource", "demoloop"}, {"audio", "00"}},
                            {}});
  // Sound is on unless the audio property is exactly "0"; a missing property or "00" leaves it on.
  // Each function answers for its own elements: fe_movie_source gives nothing for ChronicleMain,
  // and an element without othersource gives nothing from either.
  EXPECT_EQ(fs::chronicle_movie_source(s, 0, 2), (fs::MovieSource{"Ch1.mad", 0, true}));
  EXPECT_EQ(fs::chronicle_movie_source(s, 0, 7)->file, "Ch4.mad");
  EXPECT_EQ(fs::chronicle_movie_source(s, 0, 0)->file, "ch5.mad");
  EXPECT_FALSE(fs::chronicle_movie_source(s, 3, 0));
  EXPECT_EQ(fs::fe_movie_source(s, 1), (fs::MovieSource{"er1pc-av.mad", 1, false}));
  EXPECT_EQ(fs::fe_movie_source(s, 2), (fs::MovieSource{"ch6.mad", 2, true}));
  EXPECT_FALSE(fs::fe_movie_source(s, 0));
  EXPECT_FALSE(fs::fe_movie_source(s, 3));
}

TEST(FeSources, TrackMapEntry) {
  auto c = kvq_testkit::career_model::catalogues({}, {});
  kvq_formats::career::TrackRecord t;
  t.head[0] = 5;
  t.name = "alps";
  c.tracks.push_back(t);
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts[20] = "Alps map";
  // The first number is matched against the track's head[0], and the last, 9, comes back
  // unchanged. An id that no track has, such as 6, gives no entry.
  const auto e = fs::track_map_entry(c, texts, {5, 3, 9});
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (fs::TrackMapEntry{"alps", "Alps map", true, 9}));
  EXPECT_FALSE(fs::track_map_entry(c, texts, {6, 0, 0}));
}

}  // namespace
}  // namespace setup_values_test
