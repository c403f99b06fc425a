/*
 * Checks how installed part ids become physics parts: looking ids up in a catalogue, choosing the
 * condition a part starts with, and applying the result to a car's specs. The part helper builds
 * the catalogue entries, and repeated ids with differing values show which entry wins. In these
 * tests the first match is the one used, both for catalogue entries and for garage conditions.
 */
#include "kvq_game/career/parts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kvq_testkit/physics.hpp"

namespace {

namespace parts = kvq_game::career::parts;
namespace specs = kvq_physics::specs;

// The rating goes into condition and the default condition into damage_constant, so the two are
// easily mixed up. Zones 0, 2 and 9 are non-zero, which the mask checks rely on.
specs::PhysicsPartEntry part(std::uint16_t id, std::uint16_t kind, float rating, float default_condition) {
  specs::PhysicsPartEntry p;
  p.part_id = id;
  p.kind = kind;
  p.name = "Part";
  p.condition = rating;
  p.damage_constant = default_condition;
  p.zones = {1, 0, 2, 0, 0, 0, 0, 0, 0, 9};
  return p;
}

TEST(CareerParts, EffectsTakeTheGarageConditionElseTheDefault) {
  const std::vector<specs::PhysicsPartEntry> installed = {part(7, 2, 40.0f, 100.0f), part(9, 9, 0.0f, 55.0f),
                                                          part(7, 2, 40.0f, 100.0f)};
  // Two pairs share id 7 and the first, 80, must win for both installed copies. Id 9 has no pair
  // and falls back to its default of 55.
  const std::vector<parts::PartState> garage = {{7, 80.0f}, {7, 10.0f}};
  struct Case {
    const char* what;
    // The span only views the garage vector, which has to outlive the cases. No value means that
    // there are no garage conditions at all.
    std::optional<std::span<const parts::PartState>> conditions;
    std::array<float, 3> expected;
  };
  const Case cases[] = {
      {"no garage values", std::nullopt, {100.0f, 55.0f, 100.0f}},
      {"first pair per id wins; others default", std::span<const parts::PartState>(garage), {80.0f, 55.0f, 80.0f}},
  };
  for (const auto& c : cases) {
    const auto effects = parts::parts_to_physics_entries(installed, c.conditions);
    ASSERT_EQ(effects.size(), 3u) << c.what;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(effects[i].state, c.expected[i]) << c.what << " " << i;
      EXPECT_EQ(effects[i].carried, c.expected[i]) << c.what << " " << i;
    }
    // The scale follows the rating and not the current state: 1.5 - 0.005 * 40 = 1.3 in both
    // cases, although the state is 100 in one and 80 in the other.
    EXPECT_EQ(effects[0].scale, 1.5f - 0.005f * 40.0f);
    EXPECT_EQ(effects[0].condition, 40.0f);
    EXPECT_EQ(effects[1].kind, 9);
    EXPECT_TRUE(effects[0].mask[0] && effects[0].mask[2] && effects[0].mask[9]);
    EXPECT_FALSE(effects[0].mask[1]);
  }
}

TEST(CareerParts, ApplyResolvesKnownIdsAndFoldsTheSetUp) {
  auto built = specs::build_car_specs(kvq_testkit::physics::driving_car(0), false);
  ASSERT_TRUE(built) << built.error().message();
  specs::CarSpecs car = *built;
  std::vector<specs::PhysicsPartEntry> catalogue = {part(3, 6, 20.0f, 90.0f), part(4, 7, 30.0f, 70.0f),
                                                    part(3, 6, 99.0f, 1.0f)};
  // Id 77 is not in the catalogue and is dropped without an error. The others keep the order of
  // this list, so 4 comes before 3 although the catalogue has them the other way round.
  const std::vector<std::uint16_t> ids = {4, 77, 3};
  specs::CarSetup setup;
  setup.finalratio = 0.25f;
  const float final_before = car.final_drive;
  parts::apply_parts_to_specs(car, ids, catalogue, {"abc", {}}, setup, false);
  EXPECT_EQ(car.applied_part_ids, (std::vector<std::uint16_t>{4, 3}));
  ASSERT_EQ(car.parts.size(), 2u);
  EXPECT_EQ(car.parts[0].kind, 7);
  EXPECT_EQ(car.parts[1].condition, 20.0f);  // the first record of id 3
  EXPECT_EQ(car.part_index.parts.size(), 2u);
  // Shows only that the set-up reaches the final drive, not by how much.
  EXPECT_NE(car.final_drive, final_before);
}

TEST(CareerParts, ResolvedIdsKeepTheirOrderAndTheFirstEntryPerId) {
  auto second_seven = part(7, 3, 10.0f, 20.0f);
  second_seven.name = "Later";
  const std::vector<specs::PhysicsPartEntry> catalogue = {part(9, 9, 0.0f, 55.0f), part(7, 2, 40.0f, 100.0f),
                                                          second_seven};
  // Id 7 is listed twice and must come out twice: unknown ids are dropped, repeated ones are not
  // merged.
  const std::vector<std::uint16_t> ids = {7, 4, 9, 7};
  const auto resolved = parts::resolve_part_ids(ids, catalogue);
  ASSERT_EQ(resolved.size(), 3u);  // id 4 is unknown
  EXPECT_EQ(resolved[0].part_id, 7);
  EXPECT_EQ(resolved[0].name, "Part");
  EXPECT_EQ(resolved[1].part_id, 9);
  EXPECT_EQ(resolved[2].part_id, 7);
  EXPECT_TRUE(parts::resolve_part_ids({}, catalogue).empty());
}

}  // namespace
