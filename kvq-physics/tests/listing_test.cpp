/*
 * Builds vehicle and car-spec records, prints them through the listing functions and checks the
 * text by prefix, by suffix and by the relative position of lines. The second half holds the debug
 * form to the listing: a type name, then the same lines one level deeper, with nested records
 * deeper still. Expected text is compared exactly, so a renamed field, a new order or another
 * number format fails here.
 */
#include <string>

#include <gtest/gtest.h>

#include "kvq_physics/listing.hpp"

namespace listing_test {
namespace {

namespace pl = kvq_physics::listing;

// The position of `needle` in `text`, failing when it is missing.
std::size_t at(const std::string& text, const std::string& needle) {
  // The first match counts. The failed check is non-fatal, so a missing needle still returns npos,
  // the largest position, to the caller's comparison.
  const auto p = text.find(needle);
  EXPECT_NE(p, std::string::npos) << needle;
  return p;
}

TEST(Listing, VehicleFieldsInOrderWithNestedWheels) {
  kvq_physics::vehicle::Vehicle car;
  car.position = {1.0f, -2.5f, 0.1f};
  car.gear = 3;
  car.shift_roll = 7u;
  car.wheels[2].rotation = 0.75f;
  // Emptied so that the last line of the listing has a known form.
  car.net_points.reset();
  const std::string text = pl::vehicle_listing(car);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // text begins with this string.
  EXPECT_EQ(text.rfind("position: (1, -2.5, 0.1)\nvelocity: (0, 0, 0)\norientation: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\n", 0), 0u);
  // The leading newline ties a needle to the start of a line, so a longer field name that ends the
  // same way cannot match.
  EXPECT_LT(at(text, "\nrpm: 0\n"), at(text, "\ngear: 3\n"));
  EXPECT_LT(at(text, "\ngear: 3\n"), at(text, "\nwheels:\n"));
  EXPECT_LT(at(text, "\n  wheels[2]:\n    tracker:\n      patch: none\n"), at(text, "\n    rotation: 0.75\n"));
  EXPECT_NE(text.find("shift_roll: 7\n"), std::string::npos);
  // The expected last line is 17 characters long, newline included.
  EXPECT_EQ(text.substr(text.size() - 17), "net_points: none\n");
  EXPECT_LT(at(text, "\nbody_lift: 0\n"), at(text, "\nnet_points: none\n"));
  // Equal records list alike; one bit apart, they differ.
  auto other = car;
  EXPECT_EQ(pl::vehicle_listing(other), text);
  // A value this small must still show, so the listing cannot round to a fixed number of decimals.
  other.velocity.y = 1e-30f;
  EXPECT_NE(pl::vehicle_listing(other), text);
}

TEST(Listing, CarSpecsFieldsInOrder) {
  kvq_physics::specs::CarSpecs specs;
  specs.name = "test car";
  specs.mass = 1250.5f;
  specs.parts.push_back({});
  specs.applied_part_ids = {3, 9};
  const std::string text = pl::car_specs_listing(specs);
  EXPECT_EQ(text.rfind("name: \"test car\"\nmass: 1250.5\nparts:\n  parts[0]:\n    scale: 1.5\n", 0), 0u);
  EXPECT_LT(at(text, "\nwheelbase: 0\n"), at(text, "\ngear_ratio: [0, 0, 0, 0, 0, 0, 0, 0]\n"));
  EXPECT_LT(at(text, "\ndriver_cheat: false\n"), at(text, "\napplied_part_ids: [3, 9]\napplied_setup: none\n"));
}

}  // namespace
}  // namespace listing_test

namespace listing_debug_test {
namespace {

namespace pl = kvq_physics::listing;

// Each line of `listing` one level in, under the type name.
std::string indented(std::string_view type, const std::string& listing) {
  // The listing has to end in a newline: start reaches its size only by stepping past the last
  // one.
  std::string out = std::string(type) + "\n";
  std::size_t start = 0;
  while (start < listing.size()) {
    const auto end = listing.find('\n', start);
    out += "  " + listing.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

TEST(ListingDebug, TypeNameThenEveryFieldOneLevelInForDefaultAndChangedRecords) {
  kvq_physics::specs::CarSpecs specs;
  kvq_physics::vehicle::Vehicle car;
  // Round 0 checks default records; the assignments at the end of the body prepare the changed
  // ones for round 1.
  for (int round = 0; round < 2; ++round) {
    const std::string s = pl::car_specs_debug(specs);
    const std::string v = pl::vehicle_debug(car);
    EXPECT_EQ(s, indented("CarSpecs", pl::car_specs_listing(specs)));
    EXPECT_EQ(v, indented("Vehicle", pl::vehicle_listing(car)));
    EXPECT_EQ(s.rfind(round == 0 ? "CarSpecs\n  name: \"\"\n  mass: 0\n  parts:\n  part_index:\n"
                                 : "CarSpecs\n  name: \"seat car\"\n  mass: 980\n  parts:\n    parts[0]:\n",
                      0),
              0u);
    EXPECT_EQ(v.rfind(round == 0 ? "Vehicle\n  position: (0, 0, 0)\n" : "Vehicle\n  position: (4, 0, -1)\n", 0), 0u);
    EXPECT_NE(s.find("\n  applied_setup: none\n"), std::string::npos);
    // The default gear is not pinned, only that its line exists.
    EXPECT_NE(v.find(round == 0 ? "\n  gear: " : "\n  gear: 2\n"), std::string::npos);
    // Nested records sit one level deeper than in the listing.
    EXPECT_NE(v.find("\n  wheels:\n    wheels[0]:\n"), std::string::npos);
    specs.name = "seat car";
    specs.mass = 980.0f;
    specs.parts.push_back({});
    car.position = {4.0f, 0.0f, -1.0f};
    car.gear = 2;
  }
}

}  // namespace
}  // namespace listing_debug_test
