/*
 * Checks that a lighting colour is read from a [header] key of exactly four numbers, with the
 * first dropped and the other three kept, and that a value that does not fit leaves the default.
 */
#include "kvq_world/world/car_model/lighting_params.hpp"

#include <gtest/gtest.h>

namespace world_lighting_params_test {

namespace {

using namespace kvq_game::world::car_model::lighting_params;
using kvq_formats::ini::parse_ini;

TEST(CarLightingParams, ReadsFourNumbersOrKeepsTheDefault) {
  const CarLightingParams defaults;
  struct Case {
    const char* ini;
    CarLightingParams expected;
  };
  CarLightingParams ambient = defaults;
  ambient.ambient = {0.5f, 0.4f, 0.3f};
  CarLightingParams decal = defaults;
  decal.light_decal = {0.25f, 0.5f, 0.75f};
  // The numbers all differ, so two keys mixed up would show: tint=1,2,3,4 must land as 2, 3, 4.
  CarLightingParams all{{2, 3, 4}, {5, 6, 7}, {8, 9, 10}, {11, 12, 13}, {14, 15, 16}};
  // A wrong count or a word among the numbers rejects the whole value, not just the bad part.
  // Section and key names match in either case.
  const Case cases[] = {
      {"[header]\nambient=0, 0.5, 0.4, 0.3\n", ambient},
      {"[header]\nambient=0.5, 0.4, 0.3\n", defaults},
      {"[header]\nambient=0, 0.5, 0.4, 0.3, 0.2\n", defaults},
      {"[header]\ntint=1, red, 0.4, 0.3\n", defaults},
      {"[HEADER]\nLightDecal=9, 0.25, 0.5, 0.75\n", decal},
      {"[other]\nambient=0, 0.5, 0.4, 0.3\n", defaults},
      {"", defaults},
      {"[header]\ntint=1,2,3,4\nambient=1,5,6,7\ninterior=1,8,9,10\n"
       "interiordiffuse=1,11,12,13\nlightdecal=1,14,15,16\n",
       all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    EXPECT_EQ(read_car_lighting_params(parse_ini(c.ini)), c.expected);
  }
}

}  // namespace

}  // namespace world_lighting_params_test
