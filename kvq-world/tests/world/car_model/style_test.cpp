/*
 * Checks how build_car_style turns a car's ini text, switch overrides and context into geometry
 * switches, texture switches and a few flags, and how header keys are read as numbers. The ini
 * switches come first, then the showroom's clearing, and the overrides last, so an override beats
 * both. Each test sets just the inputs it needs and leaves the other fields at their defaults.
 */
#include "kvq_world/world/car_model/style.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"

namespace world_car_model_style_test {

namespace {

namespace cm = kvq_game::world::car_model;
namespace car = kvq_assets::car;
using kvq_formats::ini::parse_ini;

car::CarFiles styled_files(std::string_view ini) {
  car::CarFiles f;
  f.tpg = parse_ini(ini);
  return f;
}

cm::CarContext race() { return cm::CarContext{}; }
cm::CarContext showroom() {
  cm::CarContext c;
  // The default context counts as a race; zero here is what makes it a showroom.
  c.in_race = 0;
  return c;
}

TEST(CarStyle, OverridesBelowSwitch60WithValuesFromZeroApplyAndTheLaterWins) {
  car::CarFiles f = styled_files("[style1]\nname=Race\n");
  // Each entry is group, switch, value. Group 0 goes to the geometry switches, group 1 to the
  // texture switches and group 2 to neither. Switch 60 is too high and the value -1 too low, and
  // of the two values for switch 31 the later 7 stays.
  f.switch_overrides = {{0, 59, 0}, {0, 60, 5}, {0, 30, -1}, {0, 31, 4}, {0, 31, 7}, {1, 12, 3}, {2, 13, 3}};
  const auto s = cm::style::build_car_style(f, race());
  EXPECT_EQ(car::switch_value(s.geometry_switches, 59), 0);
  // An override of 0 has to be stored as an entry, so its presence is checked besides its value.
  EXPECT_TRUE(s.geometry_switches.contains(59));
  EXPECT_FALSE(s.geometry_switches.contains(60));
  EXPECT_FALSE(s.geometry_switches.contains(30));
  EXPECT_EQ(car::switch_value(s.geometry_switches, 31), 7);
  EXPECT_EQ(car::switch_value(s.texture_switches, 12), 3);
  EXPECT_FALSE(s.geometry_switches.contains(13));
  EXPECT_FALSE(s.texture_switches.contains(13));
}

TEST(CarStyle, ShowroomClearsSwitches41And6BeforeTheOverrides) {
  // The type key holds the value and the geometry key the switch: this sets 41 to 5 and 6 to 3
  // before the showroom clears them.
  car::CarFiles f = styled_files("[style1]\ncount=2\ntype1=5\ngeometry1=41\ntype2=3\ngeometry2=6\n");
  auto s = cm::style::build_car_style(f, showroom());
  EXPECT_EQ(s.geometry_switches.at(41), 0);
  EXPECT_EQ(s.geometry_switches.at(6), 0);
  EXPECT_TRUE(s.frontend);
  f.switch_overrides = {{0, 6, 2}};
  s = cm::style::build_car_style(f, showroom());
  EXPECT_EQ(s.geometry_switches.at(6), 2);
  // A race car keeps the ini's switch 6 and remaps 37 into 41.
  s = cm::style::build_car_style(styled_files("[style1]\ncount=2\ntype1=3\ngeometry1=6\ntype2=2\ngeometry2=37\n"),
                                 race());
  // From the ini, 6 keeps its 3. Switch 37, given as 2, ends at 0 while 41 ends at 3.
  EXPECT_EQ(s.geometry_switches.at(6), 3);
  EXPECT_EQ(s.geometry_switches.at(41), 3);
  EXPECT_EQ(s.geometry_switches.at(37), 0);
  EXPECT_EQ(s.geometry_switches.at(42), 0);
  EXPECT_FALSE(s.frontend);
}

TEST(CarStyle, DecalSwitchSwitch58AndTheContextFlags) {
  car::CarFiles f = styled_files("[style2]\nname=Second\n");
  // The index counts from zero and the section names from one, so 1 selects [style2].
  f.style = 1;
  f.switch_58 = 4;
  f.plate = car::CarPlate{{'A'}, 0};
  cm::CarContext c = race();
  c.night = true;
  c.testdrive = 1;
  // Has to exist before the call whose log line it is to catch.
  kvq_testkit::LogCapture log;
  auto s = cm::style::build_car_style(f, c);
  EXPECT_EQ(s.name, "Second");
  EXPECT_EQ(s.geometry_switches.at(10), 1);
  EXPECT_EQ(s.geometry_switches.at(58), 4);
  EXPECT_TRUE(s.night);
  EXPECT_EQ(s.testdrive, 1);
  EXPECT_EQ(log.count({"kvq_game::world::car_model", "car style", "style=\"Second\""}), 1u);
  // The plate is still there, but a race number of -1 turns switch 10 off; the number 0 did count.
  f.plate->race_number = -1;
  EXPECT_EQ(cm::style::build_car_style(f, c).geometry_switches.at(10), 0);
}

TEST(CarStyle, HeaderKeyTexts) {
  struct Case {
    const char* ini;
    float value;  // car_ini_header_value
    float with_default;  // car_ini_header_float with 9
  };
  // The two readers differ only where no number is found: one gives 0, the other the default
  // passed in. "0.5, 2" yields its first number, yet "1,x" is refused as a whole. Section and key
  // match in either letter case.
  for (const Case& c : {Case{"[header]\nk=0.5, 2\n", 0.5f, 0.5f}, Case{"[HEADER]\nK= 3 \n", 3, 3},
                        Case{"[header]\nk=wide\n", 0, 9}, Case{"[header]\nk=1,x\n", 0, 9},
                        Case{"[header]\nk=\n", 0, 9}, Case{"[header]\n", 0, 9}, Case{"[other]\nk=1\n", 0, 9}}) {
    const auto ini = parse_ini(c.ini);
    EXPECT_FLOAT_EQ(cm::style::car_ini_header_value(ini, "k"), c.value) << c.ini;
    EXPECT_FLOAT_EQ(cm::style::car_ini_header_float(ini, "k", 9), c.with_default) << c.ini;
  }
}

}  // namespace

}  // namespace world_car_model_style_test
