/*
 * Pins down the small text parsers behind the car setup keys and debug switches, along with a few
 * list routines used around a race. Most tests feed in literal text and compare the whole parsed
 * value, with malformed input beside valid input, since the fallback differs from one parser to
 * the next. Only the folder test touches the disk.
 */
#include <gtest/gtest.h>

#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"

namespace {

namespace pa = open_driftmoor::app::glue::pa_trace;
namespace sc = open_driftmoor::app::glue::scripted;
using kvq_formats::fetxt::FeTextTable;

// Numbers are fixed point with 16 fraction bits, so the text is divided by 65536: 3276800 gives 50
// and 98304 gives 1.5.
TEST(CarSetupKeys, ValuesAreSixteenSixteen) {
  struct Case {
    const char* key;
    const char* text;
    float CarSetup_value;
  };
  // Text that is not a whole unsigned 32-bit number leaves the default of 50: a minus sign, a
  // fraction, a lone plus, or 4294967296, which is one too large. 4294901760 does fit, and its
  // bits read as signed are -65536, hence -1.
  const Case cases[] = {
      {"brakebias", "3276800", 50.0f},   {"brakebias", "-10", 50.0f},
      {"brakebias", "50.5", 50.0f},      {"brakebias", "", 50.0f},
      {"brakebias", "+", 50.0f},         {"brakebias", "+98304", 1.5f},
      {"brakebias", "4294967296", 50.0f}, {"brakebias", "4294901760", -1.0f},
      {"finalratio", "229376", 3.5f},    {"shockrate", "0", 0.0f},
  };
  for (const Case& c : cases) {
    const FeTextTable table{{std::string("car[0].") + c.key, c.text}};
    const auto setup = pa::parse_car_setup(table, 0);
    // Any key other than the first two is read from shockrate, so a case with a new key needs its
    // own branch here.
    const float got = std::string_view(c.key) == "brakebias"   ? setup.brakebias
                      : std::string_view(c.key) == "finalratio" ? setup.finalratio
                                                                : setup.shockrate;
    EXPECT_EQ(got, c.CarSetup_value) << c.key << "=" << c.text;
  }
  // No keys: the defaults, unchanged by the round trip through 16.16.
  EXPECT_EQ(pa::parse_car_setup(FeTextTable{}, 3), kvq_physics::specs::CarSetup{});
  // Another car's keys do not leak.
  EXPECT_EQ(pa::parse_car_setup(FeTextTable{{"car[1].firstratio", "65536"}}, 0).firstratio, 0.0f);
  EXPECT_EQ(pa::parse_car_setup(FeTextTable{{"car[1].firstratio", "65536"}}, 1).firstratio, 1.0f);
}

TEST(CarSetupKeys, TransmissionStartingPosAndPersonalities) {
  // "01" counts as one because the value is compared as a number, not as text. Unreadable and
  // missing positions both give 0. Personalities fill nine slots, so car 8 is the last, and "-1"
  // leaves its slot at 0.
  const FeTextTable table{{"car[2].transmission", "01"}, {"car[3].transmission", "2"},
                          {"car[0].startingpos", "4"},   {"car[1].startingpos", "x"},
                          {"car[8].personality", "7"},   {"car[4].personality", "-1"}};
  EXPECT_TRUE(pa::car_transmission_is_one(table, 2));
  EXPECT_FALSE(pa::car_transmission_is_one(table, 3));
  EXPECT_FALSE(pa::car_transmission_is_one(table, 0));
  EXPECT_EQ(pa::car_starting_pos(table, 0), 4u);
  EXPECT_EQ(pa::car_starting_pos(table, 1), 0u);
  EXPECT_EQ(pa::car_starting_pos(table, 5), 0u);
  EXPECT_EQ(pa::car_personalities(table), (std::array<std::uint32_t, 9>{0, 0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(pa::car_personalities(FeTextTable{}), (std::array<std::uint32_t, 9>{}));
}

TEST(CarSetupKeys, ReadFromTheFolder) {
  kvq_testkit::TempDir dir;
  // The upper-case key must still be found, so key lookup ignores case.
  dir.write("FE.TXT", "car[0].BRAKEBIAS=98304\ncar[0].startingpos=3\n");
  EXPECT_EQ(pa::parse_car_setup(dir.path(), 0).brakebias, 1.5f);
  EXPECT_EQ(pa::car_starting_pos(dir.path(), 0), 3u);
  kvq_testkit::TempDir empty;
  EXPECT_EQ(pa::parse_car_setup(empty.path(), 0), kvq_physics::specs::CarSetup{});
}

TEST(DebugSwitches, ShotSize) {
  using T = sc::Text;
  struct Case {
    T size, scale;
    sc::ShotSize expected;
  };
  // A bad size is dropped as a whole: "1920x" does not keep its width but gives 1280 by 800. The
  // separator must be a lower-case x, and a zero side is refused. Size and scale fall back
  // separately, so " 1.25 " still applies to the default size.
  const Case cases[] = {
      {"1920x1080", std::nullopt, {1920, 1080, 1.0f}},
      {" 1920 x 1080 ", "2", {1920, 1080, 2.0f}},
      {"1920X1080", std::nullopt, {1280, 800, 1.0f}},
      {"0x600", std::nullopt, {1280, 800, 1.0f}},
      {"1920x", std::nullopt, {1280, 800, 1.0f}},
      {std::nullopt, "0.5", {1280, 800, 1.0f}},
      {std::nullopt, "big", {1280, 800, 1.0f}},
      {std::nullopt, " 1.25 ", {1280, 800, 1.25f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sc::parse_shot_size(c.size, c.scale), c.expected) << c.size.value_or("-");
  }
}

TEST(DebugSwitches, NumbersAndLists) {
  EXPECT_EQ(sc::parse_whole_u32("12"), 12u);
  EXPECT_EQ(sc::parse_whole_u32(" 12"), std::nullopt);  // not trimmed
  EXPECT_EQ(sc::parse_whole_u32(std::nullopt), std::nullopt);
  // The list needs its "shots@" prefix. Entries are trimmed, and one that is no number is skipped
  // without losing the rest.
  EXPECT_EQ(sc::parse_shot_tick_list("shots@100, 200,x,300"),
            (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_TRUE(sc::parse_shot_tick_list("100,200").empty());
  // Empty text means on. Only a missing value gives no answer.
  EXPECT_EQ(sc::parse_cops(""), true);
  EXPECT_EQ(sc::parse_cops("0"), false);
  EXPECT_EQ(sc::parse_cops(std::nullopt), std::nullopt);
  EXPECT_EQ(sc::parse_speedhack("1.5"), (sc::Speedhack{1.5f, 2500}));
  EXPECT_EQ(sc::parse_speedhack("2 @ 100"), (sc::Speedhack{2.0f, 100}));
  // A bad tick rejects the whole speedhack, unlike the finish switch below, where "4000:x" keeps
  // 4000 and falls back to 1.
  EXPECT_EQ(sc::parse_speedhack("1.5@abc"), std::nullopt);
  EXPECT_EQ(sc::parse_pa_finish("4000"), (sc::PaFinish{4000, 1}));
  EXPECT_EQ(sc::parse_pa_finish("4000:3"), (sc::PaFinish{4000, 3}));
  EXPECT_EQ(sc::parse_pa_finish("4000:x"), (sc::PaFinish{4000, 1}));
  // An explicit 0 is kept instead of becoming the default 1, and a third part is ignored.
  EXPECT_EQ(sc::parse_pa_finish("4000:0:9"), (sc::PaFinish{4000, 0}));
  EXPECT_EQ(sc::parse_pa_finish("x:3"), std::nullopt);
  EXPECT_EQ(sc::parse_refl_live(" 77 "), 77u);
  EXPECT_EQ(sc::parse_refl_live("-1"), std::nullopt);
  EXPECT_EQ(sc::parse_race_place("2"), (sc::RacePlace{2, std::nullopt}));
  EXPECT_EQ(sc::parse_race_place(" 2 : 640 "), (sc::RacePlace{2, 640}));
  // An unreadable tick drops only the tick, but without a place the whole value is refused.
  EXPECT_EQ(sc::parse_race_place("2:soon"), (sc::RacePlace{2, std::nullopt}));
  EXPECT_EQ(sc::parse_race_place(":640"), std::nullopt);
}

TEST(DebugSwitches, ScriptedInputs) {
  // The result is sorted by tick, not by line order. 200 is limited to 126, -4 to 0 and -100 to
  // -63, and a missing fifth field reads as false. The line with only three numbers is skipped,
  // and Windows line ends are accepted.
  const auto inputs = sc::parse_scripted_inputs(
      "128 10 20 5 1\r\n64 200 0 -100 # comment\n1 2 3\n# only a comment\n90 -4 130 63 0\n");
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0], (sc::ScriptedInput{64, 126, 0, -63, false}));
  EXPECT_EQ(inputs[1], (sc::ScriptedInput{90, 0, 126, 63, false}));
  EXPECT_EQ(inputs[2], (sc::ScriptedInput{128, 10, 20, 5, true}));
}

TEST(SmallRoutines, WordsAndLists) {
  EXPECT_TRUE(sc::is_network_mode_word("UdpIp"));
  EXPECT_TRUE(sc::is_network_mode_word("peertopeerip"));
  EXPECT_FALSE(sc::is_network_mode_word("udpip "));
  const std::vector<std::string> names{"Alps", "Harbour"};
  // The count applies only to a listed name, compared without regard to case. An empty list, an
  // unknown name or a count of 0 all give 1.
  EXPECT_EQ(sc::count_if_listed({}, "alps", 5), 1u);
  EXPECT_EQ(sc::count_if_listed(names, "ALPS", 5), 5u);
  EXPECT_EQ(sc::count_if_listed(names, "alps", 0), 1u);
  EXPECT_EQ(sc::count_if_listed(names, "quarry", 5), 1u);
  // Repeated calls must agree, so the value cannot follow a running clock.
  EXPECT_EQ(sc::network_epoch(), sc::network_epoch());
}

// The order lists record indices from first to last, and car 0 is the one moved. Places count from
// 1: place 2 turns {2, 1, 0} into {2, 0, 1}, 0 acts like 1, and 9 is limited to last.
TEST(SmallRoutines, ForcePlayerPlace) {
  struct Case {
    std::uint64_t place;
    std::vector<std::uint64_t> order;
  };
  const Case cases[] = {{1, {0, 2, 1}}, {0, {0, 2, 1}}, {2, {2, 0, 1}}, {9, {2, 1, 0}}};
  for (const Case& c : cases) {
    std::vector<std::uint64_t> order{2, 1, 0};
    std::vector<sc::CarResult> records{{3, 300}, {2, 200}, {1, 100}};
    sc::force_player_place(order, records, records.size(), c.place);
    EXPECT_EQ(order, c.order) << c.place;
    for (std::size_t j = 0; j < order.size(); ++j) {
      // Places and times belong to the positions, not the cars: moved to first, car 0 trades its
      // time of 300 for 100.
      EXPECT_EQ(records[order[j]].place, j + 1);
      EXPECT_EQ(records[order[j]].time, static_cast<std::int32_t>(100 * (j + 1)));
    }
  }
  // When car 0 is not in the order, nothing may move.
  std::vector<std::uint64_t> without{1, 2};
  std::vector<sc::CarResult> records(3);
  sc::force_player_place(without, records, 3, 1);
  EXPECT_EQ(without, (std::vector<std::uint64_t>{1, 2}));
}

TEST(SmallRoutines, SceneKeysAndStageMedians) {
  // For a repeated key the last value wins, so weather ends as 4. "Fog" does not come through at
  // all.
  const std::vector<sc::SceneKey> keys{{"weather", 1}, {"Fog", 2}, {"time", 3}, {"weather", 4}};
  EXPECT_EQ(sc::collect_scene_keys(keys),
            (std::map<std::string, std::uint32_t>{{"time", 3}, {"weather", 4}}));

  const std::vector<std::string> names{"load", "draw", "none"};
  const std::vector<std::vector<sc::StageTime>> frames{
      {{"load", 1.0}, {"load", 0.25}, {"draw", 3.0}}, {{"load", 2.0}}, {{"load", 0.5}, {"draw", 1.0}}};
  // Entries of one stage are added up within a frame before the median is taken: load gives 1.25,
  // 2 and 0.5, so 1.25. A frame without the stage counts as zero, so draw has 3, 0 and 1, giving
  // 1. A stage that never occurs sums to negative zero, and its sign is printed.
  EXPECT_EQ(sc::stage_medians(names, frames),
            (std::vector<std::string>{"load=1.250", "draw=1.000", "none=-0.000"}));
  EXPECT_EQ(sc::stage_medians(names, {}),
            (std::vector<std::string>{"load=0.000", "draw=0.000", "none=0.000"}));
}

}  // namespace
