#include <gtest/gtest.h>

#include "kvq_race/race/random.hpp"

namespace kvq_game::race {
namespace {

TEST(GameRandom, SumsWithCarriesThenCounts) {
  GameRandom g{{0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(game_random(g), 1u);
  EXPECT_EQ(g, (GameRandom{{1, 1, 1, 1, 1, 2}}));
  EXPECT_EQ(game_random(g), 7u);
  EXPECT_EQ(g, (GameRandom{{7, 6, 5, 4, 3, 3}}));
}

TEST(GameRandom, CounterWrapAndCarries) {
  struct Case {
    GameRandom before;
    std::uint32_t result;
    GameRandom after;
  };
  const Case cases[] = {
      // s5 wraps to 0 and adds 1 to s4 after the sums (s4 + s5 carried into s3).
      {{{0, 0, 0, 0, 5, 0xFFFFFFFFu}}, 5, {{5, 5, 5, 5, 5, 0}}},
      // A carry out of the first sum; the last line drops its carry.
      {{{9, 0, 0, 0, 0xFFFFFFFFu, 2}}, 11, {{11, 2, 2, 2, 1, 3}}},
      // The count carries through every word into s0, which wraps: the result is 0.
      {{{0, 0, 0, 0, 0, 0xFFFFFFFFu}}, 0, {{0, 0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    GameRandom g = c.before;
    EXPECT_EQ(game_random(g), c.result);
    EXPECT_EQ(g, c.after);
  }
}

TEST(GameRandom, SeedingIsTheOneSourceOfTheSequence) {
  GameRandom a = seed_game_random(12345);
  GameRandom b = seed_game_random(12345);
  EXPECT_EQ(a.s[0], 12345u + 4063039062u);
  EXPECT_EQ(a.s[5], 12345u + 1876900708u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(game_random(a), game_random(b));
  GameRandom other = seed_game_random(1);
  EXPECT_NE(game_random(a), game_random(other));
}

}  // namespace
}  // namespace kvq_game::race
