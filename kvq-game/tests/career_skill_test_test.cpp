#include "kvq_game/career/skill_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_testkit/career_model.hpp"

namespace career_skill_test_test {

namespace st = kvq_game::career::skill_test;
namespace cm = kvq_testkit::career_model;

std::vector<float> row0(float kind, float number, std::size_t size = 8) {
  // A row shorter than 8 is the full row cut short.
  std::vector<float> r(std::max<std::size_t>(size, 8), 0.0f);
  r[0] = kind;
  r[1] = 1.0f;
  r[2] = 4.0f;
  r[5] = -2.0f;
  r[6] = 2.0f;
  r[7] = number;
  r.resize(size);
  return r;
}
const std::vector<float> kLine{1, 2, 3, 4, 5, 6};

st::SkillTestCourse course(const std::string& scene, std::string_view track = "alps") {
  const auto elements = kvq_formats::scn::parse_scn(scene);
  EXPECT_TRUE(elements.has_value()) << elements.error().message();
  return st::collect_skill_test_objects(*elements, track);
}

TEST(SkillTest, WhichTriggersAreGates) {
  struct Case {
    const char* what;
    std::vector<std::vector<float>> rows;
    bool gate;
  };
  const Case cases[] = {
      {"row 0 of 7 values", {row0(0, 1, 7), kLine}, false},
      {"row 0 of 8 and row 1 of 6", {row0(0, 1), kLine}, true},
      {"kind 3", {row0(3, 1), kLine}, false},
      {"kind -4 counts as 0", {row0(-4, 1), kLine}, true},
      {"one row", {row0(0, 1)}, false},
      {"row 1 of 5", {row0(0, 1), {1, 2, 3, 4, 5}}, false},
  };
  for (const Case& c : cases) {
    const auto k = course(cm::trigger_element({1, 2, 3}, c.rows));
    EXPECT_EQ(k.gates.size(), c.gate ? 1u : 0u) << c.what;
  }
  const auto plain = course(cm::trigger_element({1, 2, 3}, {row0(-4, 1), kLine}));
  ASSERT_EQ(plain.gates.size(), 1u);
  const auto& g = plain.gates[0];
  EXPECT_EQ(g.gate_kind, 0);
  EXPECT_EQ(g.shape, 1);
  EXPECT_EQ(g.radius, 4.0f);
  EXPECT_EQ(g.limit, std::nullopt);
  EXPECT_FALSE(g.marked);
  EXPECT_EQ(g.position, (st::Vec3{1, 2, 3}));
  EXPECT_EQ(g.line_end, (st::Vec3{4, 5, 6}));
  EXPECT_EQ(g.direction_a, (st::Vec3{}));
  EXPECT_EQ(g.range_min, -2.0f);
  EXPECT_EQ(plain.next_gate, 1u);
  EXPECT_FALSE(plain.started || plain.finished || plain.run_time || plain.gate_limit);
}

TEST(SkillTest, GateFieldsFromLongRows) {
  auto r = row0(2, 1, 15);
  r[12] = 2.9f;
  r[14] = 1.0f;
  auto negative = row0(1, 2, 13);
  negative[12] = -1.0f;
  const auto k = course(cm::trigger_element({0, 0, 0}, {r, kLine, {0, 1, 2, 3, 0, 5, 6, 7}}) +
                        cm::trigger_element({0, 0, 0}, {negative, kLine, {0, 1, 2, 3}}));
  ASSERT_EQ(k.gates.size(), 2u);
  EXPECT_EQ(k.gates[0].limit, std::optional<std::uint64_t>(2));
  EXPECT_TRUE(k.gates[0].marked);
  EXPECT_EQ(k.gates[0].direction_a, (st::Vec3{1, 2, 3}));
  EXPECT_EQ(k.gates[0].direction_b, (st::Vec3{5, 6, 7}));
  EXPECT_EQ(k.gates[1].limit, std::nullopt);
  EXPECT_EQ(k.gates[1].direction_a, (st::Vec3{1, 2, 3}));
  EXPECT_EQ(k.gates[1].direction_b, (st::Vec3{}));
  EXPECT_EQ(k.gates[1].element, 1u);
}

TEST(SkillTest, GatesInNumberOrderConesAndArrows) {
  const std::string scene = cm::trigger_element({0, 0, 0}, {row0(0, 3), kLine}) +
                            cm::geom_element({7, 8, 9}, "1162760003") +
                            cm::trigger_element({0, 0, 0}, {row0(0, 1), kLine}) +
                            cm::geom_element({0, 0, 0}, "5722689") +
                            cm::trigger_element({0, 0, 0}, {row0(0, 2), kLine}) +
                            cm::geom_element({0, 0, 0}, std::to_string(5722689u + (7u << 24))) +
                            cm::trigger_element({0, 0, 0}, {row0(1, 1), kLine}) + cm::geom_element({0, 0, 0}, "77");
  const auto k = course(scene);
  std::vector<std::int32_t> numbers;
  std::vector<std::uint64_t> elements;
  for (const auto& g : k.gates) {
    numbers.push_back(g.number);
    elements.push_back(g.element);
  }
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 1, 2, 3}));
  EXPECT_EQ(elements, (std::vector<std::uint64_t>{2, 6, 4, 0})) << "equal numbers keep file order";
  ASSERT_EQ(k.cones.size(), 1u);
  EXPECT_EQ(k.cones[0], (st::Cone{1, {7, 8, 9}}));
  EXPECT_EQ(k.arrows, (std::vector<std::uint64_t>{3, 5}));
}

TEST(SkillTest, TheSkidPadInAnyCase) {
  for (const char* name : {"skidpad", "SKIDPAD", "SkidPad"}) EXPECT_TRUE(course("", name).is_skid_pad) << name;
  for (const char* name : {"skidpad2", "skid", ""}) EXPECT_FALSE(course("", name).is_skid_pad) << name;
}

}  // namespace career_skill_test_test
