#include "kvq_race/race/random.hpp"

namespace kvq_game::race {

GameRandom seed_game_random(std::uint32_t v) noexcept {
  return {{v + 4063039062u, v + 2284922601u, v + 3324304687u, v + 117621916u, v + 2654289789u,
           v + 1876900708u}};
}

namespace {
// a + b + carry_in, with the carry out of either addition.
std::uint32_t add_carry(std::uint32_t a, std::uint32_t b, std::uint32_t& carry) {
  const std::uint32_t t = a + b;
  std::uint32_t c = t < a ? 1u : 0u;
  const std::uint32_t r = t + carry;
  if (r < t) c = 1;
  carry = c;
  return r;
}
}  // namespace

std::uint32_t game_random(GameRandom& g) noexcept {
  auto& s = g.s;
  std::uint32_t c = 0;
  s[4] = add_carry(s[4], s[5], c);
  s[3] = add_carry(s[3], s[4], c);
  s[2] = add_carry(s[2], s[3], c);
  s[1] = add_carry(s[1], s[2], c);
  s[0] = s[0] + s[1] + c;
  std::uint32_t r = s[0];
  // The counter carries upward through the words after the sums.
  for (int k = 5; k >= 0; --k) {
    if (++s[k] != 0) break;
    if (k == 1) {
      // The carry out of s1 moves s0, and with it the result when s0 wraps.
      if (++s[0] == 0) r = 0;
      break;
    }
  }
  return r;
}

}  // namespace kvq_game::race
