/*
 * Turns testkit cars into .sim records and back through a field map, and checks that the values
 * survive. The map says which word holds a field and how that word is read, and the same map must
 * serve for writing and reading. Errors in the map are reported with the car and the field, while
 * the values themselves are judged later, when the specs are built.
 */
#include <gtest/gtest.h>

#include "kvq_formats/career/sim_db.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/sim_entry.hpp"

namespace {

namespace sp = kvq_physics::specs;
namespace tk_sim = kvq_testkit::sim_entry;

kvq_formats::career::SimRecord record_of(const sp::CarPhysicsEntry& e, const sp::SimFieldMap& map) {
  return kvq_formats::career::parse_sim_record(tk_sim::sim_record_bytes(e, map)).value();
}

TEST(SimEntry, TestkitRecordGivesBackTheTestkitCar) {
  const sp::SimFieldMap map = tk_sim::sim_field_map();
  for (int car = 0; car < 8; ++car) {
    sp::CarPhysicsEntry want = kvq_testkit::physics::driving_car(car);
    want.name = "car" + std::to_string(car);
    auto got = sp::physics_entry_from_sim(record_of(want, map), map);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->name, want.name);
    EXPECT_EQ(got->mass, want.mass);
    EXPECT_EQ(got->induction, want.induction);
    EXPECT_EQ(got->forward_gears, want.forward_gears);
    EXPECT_EQ(got->shift_ticks, want.shift_ticks);
    EXPECT_EQ(got->forward_ratios, want.forward_ratios);
    EXPECT_EQ(got->engine, want.engine);
    EXPECT_EQ(got->max_steer, want.max_steer);
    EXPECT_EQ(got->rim_diameter_in, want.rim_diameter_in);
    // Building specs from both entries also covers inputs that are not compared one by one above,
    // as far as they reach drag and the gear ratios.
    auto a = sp::build_car_specs(*got, false);
    auto b = sp::build_car_specs(want, false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->drag, b->drag);
    EXPECT_EQ(a->ratio_rpm_per_mps, b->ratio_rpm_per_mps);
  }
}

TEST(SimEntry, UnmappedOrOutOfRangeFieldsNameTheCarAndTheField) {
  kvq_formats::career::SimRecord rec;
  rec.name = "vx220";
  auto empty = sp::physics_entry_from_sim(rec, sp::SimFieldMap{});
  ASSERT_FALSE(empty);
  // With nothing mapped, the error names mass, the field at index 0.
  EXPECT_EQ(empty.error().message(), "car vx220: mass is not mapped to a .sim word");

  sp::SimFieldMap map = tk_sim::sim_field_map();
  // Removing a single entry must name that very field, down to its index in the array.
  map.fields[9].reset();
  auto gap = sp::physics_entry_from_sim(rec, map);
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().field, "forward_ratios[0]");

  map = tk_sim::sim_field_map();
  // The record has 66 words, numbered 0 to 65, so index 66 is the first one past the end.
  map.fields[60] = sp::SimWord{66, sp::SimWordKind::F32};
  auto past = sp::physics_entry_from_sim(rec, map);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "car vx220: rim_diameter_in maps to word 66, past the record's 66");
}

TEST(SimEntry, WordKindsConvertByValueAndTheSpecsStillCheckTheValues) {
  sp::SimFieldMap map = tk_sim::sim_field_map();
  kvq_formats::career::SimRecord rec = record_of(kvq_testkit::physics::driving_car(0), map);
  // mass read as a whole number; a gear count read from a float word.
  rec.values[map.fields[0]->index] = 1500;
  map.fields[0]->kind = sp::SimWordKind::U32;
  // The reverse case: the word holds the bits of 5.0f and must become the whole number 5.
  rec.values[map.fields[3]->index] = std::bit_cast<std::uint32_t>(5.0f);
  map.fields[3]->kind = sp::SimWordKind::F32;
  auto e = sp::physics_entry_from_sim(rec, map);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mass, 1500.0f);
  EXPECT_EQ(e->forward_gears, 5u);
  // A word that makes no valid car passes the mapping and fails the build.
  rec.values[map.fields[0]->index] = 0;
  auto bad = sp::physics_entry_from_sim(rec, map);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(sp::build_car_specs(*bad, false));
}

}  // namespace
