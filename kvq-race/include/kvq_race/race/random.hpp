#pragma once

// The game's own random generator (weather, sky, particles, opponents'
// set-up, HUD, race tick, playlist, front end): six words, five summed into
// each other with carries on every draw and the sixth a counter. Every
// owner keeps its own record; the race's is seeded at each launch.

#include <array>
#include <cstdint>

namespace kvq_game::race {

struct GameRandom {
  std::array<std::uint32_t, 6> s{};  // s0 .. s5; s0 holds the last result, s5 counts

  friend bool operator==(const GameRandom&, const GameRandom&) = default;
};

// The state that a 32-bit seed gives.
GameRandom seed_game_random(std::uint32_t seed) noexcept;

// One draw.
std::uint32_t game_random(GameRandom& g) noexcept;

}  // namespace kvq_game::race
