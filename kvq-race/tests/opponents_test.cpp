/*
 * Checks how opponents are drawn: seeds, package count, car rule, car choice and driver ids. Two
 * random streams are in play, the game generator and the 15-bit title generator, and the tests
 * replay both beside the code under test. Comparing the end states as well as the results catches
 * a draw too many, one too few or one from the wrong stream. A change in the order of draws
 * therefore fails here even if the choices still look plausible.
 */
#include "kvq_race/opponents.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace opponents_draw_test {

namespace op = kvq_game::opponents;
using op::DrawCar;
using op::OpponentCarRule;

// An independent copy of the title generator's step. The state wraps modulo 2^32 and the draw is
// bits 16 to 30, so 0 to 32767: from state 1 the new state is 2745024 and the draw 41.
std::uint32_t reference_step(std::uint32_t& s) {
  s = s * 214013u + 2531011u;
  return (s >> 16) & 0x7FFFu;
}

TEST(TitleRand, StartsAtOnePerThreadAndSteps) {
  std::uint32_t other = 0;
  // A new thread is needed to see the starting seed, because earlier tests may already have drawn
  // on this one. join() comes before other is read.
  std::thread([&] {
    op::title_rand();
    op::title_rand();
    other = op::title_seed();
  }).join();
  std::uint32_t s = 1;
  reference_step(s);
  reference_step(s);
  EXPECT_EQ(other, s);
  EXPECT_NE(op::title_seed(), 0u);  // this thread's own seed, untouched by the other
  std::uint32_t seed = 0xFFFFFFFFu;
  // The product wraps: 0xFFFFFFFF acts as -1, so the state becomes 2531011 - 214013 = 2316998 and
  // the draw is 35.
  EXPECT_EQ(op::title_rand(seed), ((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFFu);
}

TEST(SeedFromSettingOrClock, TrimmedNumberElseClock) {
  const auto clock = std::chrono::system_clock::time_point(std::chrono::seconds(5'000'000'123LL));
  // The clock's seconds are cut to 32 bits: 5000000123 - 4294967296 = 705032827.
  const std::uint32_t clock_seed = static_cast<std::uint32_t>(5'000'000'123ULL);
  struct Case {
    // Spaces, tabs and one leading plus are accepted. An empty value, a lone sign, a minus,
    // trailing letters or a number above 4294967295 falls back to the clock just as an unset value
    // does.
    std::optional<std::string> value;
    std::uint32_t seed;
  } cases[] = {{std::nullopt, clock_seed}, {" 42\t", 42},         {"+7", 7},        {"", clock_seed},
               {"+", clock_seed},          {"-3", clock_seed},   {"4x", clock_seed}, {"4294967295", 4294967295u},
               {"4294967296", clock_seed}};
  for (const auto& c : cases) {
    kvq_platform::env::Environment::Map map;
    if (c.value) map["KVQ_FE_TIME"] = *c.value;
    const auto sw = kvq_game::enhanced::EnvSwitches::from_map(map);
    EXPECT_EQ(op::seed_from_setting_or_clock(sw, clock), kvq_game::race::seed_game_random(c.seed))
        << c.value.value_or("(unset)");
  }
  const auto before = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  // A clock before 1970 gives seed 0; -5 is not wrapped to a large unsigned number.
  EXPECT_EQ(op::seed_from_setting_or_clock({}, before), kvq_game::race::seed_game_random(0));
  // The six words of seed 0 as the game generator's fresh state has them.
  EXPECT_EQ(kvq_game::race::seed_game_random(10).s[4], 10u - 1640677507u);
}

TEST(PackageCount, FirstParsableCountLine) {
  // A count line that does not parse is passed over and the search goes on, so the first line
  // yields 4 rather than 0 or 9. The same happens to a number too large for 32 bits, while no
  // usable line at all gives 0.
  EXPECT_EQ(op::package_count("count=abc\r\n  count=  4  \ncount=9\n"), 4u);
  EXPECT_EQ(op::package_count("packages=3\n"), 0u);
  EXPECT_EQ(op::package_count(""), 0u);
  EXPECT_EQ(op::package_count("  count=+12"), 12u);
  EXPECT_EQ(op::package_count("count=99999999999\ncount=2"), 2u);
  EXPECT_EQ(op::read_package_count("/nonexistent/folder"), 0u);
}

TEST(OpponentRule, ValuesAboveThreeAreRandomCar) {
  EXPECT_EQ(op::rule_name(op::opponent_car_rule(7)), "RANDOM CAR");
  EXPECT_EQ(op::rule_name(op::opponent_car_rule(0)), "SAME CAR");
  EXPECT_EQ(op::rule_name(op::opponent_car_rule(3)), "SAME ERA/CLASS");
}

// The draw's order replayed by hand from the same generator and seed.
TEST(DrawChoice, SameCarDrawsPaintInteriorPackageExtraInOrder) {
  // The last two values of a car are its paint and interior counts. The player drives car 1, with
  // 4 paints and no interiors, so the game generator is used once per opponent, for the paint.
  const std::vector<DrawCar> cars = {{0, 1, 5, 3}, {0, 2, 4, 0}};
  const std::vector<std::uint64_t> candidates = {0, 1};
  auto g = kvq_game::race::seed_game_random(99);
  std::uint32_t seed = 1234;
  const auto all = op::draw_opponent_choices(OpponentCarRule::same_car, cars, candidates, 1, 6, g, seed);
  auto rg = kvq_game::race::seed_game_random(99);
  std::uint32_t rs = 1234;
  for (const auto& c : all) {
    EXPECT_EQ(c.car, 1u);
    EXPECT_EQ(c.paint, kvq_game::race::game_random(rg) % 4);
    EXPECT_EQ(c.interior, 0u);  // no interior colours: no draw
    std::uint32_t package = 0;
    // The second draw happens only when the first leaves a remainder of 51 to 99, so the number of
    // draws varies from opponent to opponent. The extra below works the same way from 81, and its
    // result runs from -1 to 98.
    if (reference_step(rs) % 100 >= 51) package = reference_step(rs) % 6;
    EXPECT_EQ(c.package, package);
    std::int32_t extra = -1;
    if (reference_step(rs) % 100 >= 81) extra = static_cast<std::int32_t>(reference_step(rs) % 100) - 1;
    EXPECT_EQ(c.extra, extra);
  }
  EXPECT_EQ(seed, rs);
  EXPECT_EQ(g, rg);
}

// A generator whose next draw is exactly k.
kvq_game::race::GameRandom generator_drawing(std::uint32_t k, std::uint32_t) { return {{k, 0, 0, 0, 0, 0}}; }

TEST(DrawChoice, MatchingWalkAndItsFallbacks) {
  // Candidates A (class 1), B (class 2), C (class 1); the player is a class-1 car.
  const std::vector<DrawCar> cars = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  const std::vector<std::uint64_t> abc = {0, 1, 2};
  std::uint32_t seed = 1;
  struct Case {
    std::uint32_t k;
    // k counts the matches to pass over before one is taken.
    std::uint64_t car;
  } cases[] = {{0, 0}, {1, 2}, {2, 0}};  // k = 2: A, C, then A on its second visit
  for (const auto& c : cases) {
    auto g = generator_drawing(c.k, 3);
    EXPECT_EQ(op::draw_opponent_choice(OpponentCarRule::same_class, cars, abc, 3, 0, g, seed).car, c.car) << c.k;
  }
  // Only B shares class 2 with a class-2 player: k = 2 outlasts the walk of
  // 2n + 1 steps and the last match seen is taken.
  const std::vector<DrawCar> two = {{0, 2, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  const std::vector<std::uint64_t> cand = {0, 1, 2};
  auto g = generator_drawing(2, 3);
  EXPECT_EQ(op::draw_opponent_choice(OpponentCarRule::same_class, two, cand, 0, 0, g, seed).car, 0u);
  // No candidate matches: the player's car; no candidates at all: the player's car.
  const std::vector<std::uint64_t> only_b = {1};
  g = kvq_game::race::seed_game_random(3);
  EXPECT_EQ(op::draw_opponent_choice(OpponentCarRule::same_class, two, only_b, 0, 0, g, seed).car, 0u);
  g = kvq_game::race::seed_game_random(3);
  // With no candidates there is nothing to take a remainder by, so even the random rule must
  // settle on the player's car.
  EXPECT_EQ(op::draw_opponent_choice(OpponentCarRule::random_car, two, {}, 2, 0, g, seed).car, 2u);
  g = kvq_game::race::seed_game_random(3);
  EXPECT_EQ(op::draw_opponent_choice(OpponentCarRule::same_era, two, {}, 1, 0, g, seed).car, 1u);
}

kvq_formats::career::PersonalityRecord personality(std::uint16_t id, std::uint32_t group) {
  kvq_formats::career::PersonalityRecord p;
  p.word_0 = id;
  // The group sits in bytes 4 to 7 of raw_4; memcpy writes it without needing the bytes to be
  // aligned.
  std::memcpy(p.raw_4.data() + 4, &group, 4);
  return p;
}

TEST(DriverIds, WithoutRepetitionFromTheSkillGroup) {
  const std::vector<kvq_formats::career::PersonalityRecord> per = {personality(10, 1), personality(11, 2),
                                                                   personality(12, 1), personality(13, 1)};
  std::uint32_t seed = 77;
  const auto ids = op::draw_driver_ids(per, 1, 5, seed);
  // Five are asked for, but group 1 holds only 10, 12 and 13, so the list ends early.
  ASSERT_EQ(ids.size(), 3u);
  std::vector<std::uint16_t> left = {10, 12, 13};
  std::uint32_t rs = 77;
  for (const auto id : ids) {
    // Each draw is reduced by the number of ids still left. Seed 77 first draws 290, and 290 % 3 =
    // 2 picks 13; erasing it keeps 10 and 12 in order for the next draw.
    const auto i = reference_step(rs) % left.size();
    EXPECT_EQ(id, left[i]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
  }
  EXPECT_EQ(seed, rs);
  std::uint32_t one = 5;
  EXPECT_EQ(op::draw_driver_ids(per, 2, 3, one), std::vector<std::uint16_t>{11});
  std::uint32_t none = 5;
  EXPECT_TRUE(op::draw_driver_ids(per, 1, -1, none).empty());
  // A negative count must not touch the seed, or later draws would shift.
  EXPECT_EQ(none, 5u);
}

}  // namespace opponents_draw_test
