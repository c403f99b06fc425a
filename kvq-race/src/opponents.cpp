/*
 * Picks a car, paint, interior, package and extra for each opponent, and draws driver ids from
 * personality records. Two random streams feed the choices: the race's GameRandom for car, paint
 * and interior, and a small title generator for the rest, whose state is passed by reference or
 * kept per thread. Both are consumed in a fixed order, so adding, dropping or moving a draw
 * changes the later results for the same seeds. The text helpers read the seed setting and the
 * package count, and fall back to the clock or to zero when the text gives no number.
 */
#include "kvq_race/opponents.hpp"

#include <bit>

#include "kvq_formats/files.hpp"

namespace kvq_game::opponents {
namespace {

// Each thread has its own state, starting at 1, so set_title_seed affects draws on the calling
// thread only.
thread_local std::uint32_t t_title_seed = 1;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

template <std::size_t N>
std::uint32_t le32(const std::array<std::uint8_t, N>& b, std::size_t at) {
  // Little-endian. Each byte is widened before its shift, so a top byte of 0x80 or more never
  // lands in a signed int's sign bit. The caller must keep at + 3 below N.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool matches(OpponentCarRule rule, const DrawCar& c, const DrawCar& player) {
  switch (rule) {
    case OpponentCarRule::same_era: return c.era == player.era;
    case OpponentCarRule::same_class: return c.car_class == player.car_class;
    case OpponentCarRule::same_era_class: return c.era == player.era && c.car_class == player.car_class;
    default: return true;
  }
}

// Candidates hold indices into cars, and the result is such an index too. The player's own car is
// the fallback whenever nothing suits the rule.
std::uint64_t draw_car(OpponentCarRule rule, std::span<const DrawCar> cars, std::span<const std::uint64_t> candidates,
                       std::uint64_t player, race::GameRandom& random) {
  const std::uint64_t n = candidates.size();
  switch (rule) {
    case OpponentCarRule::same_car: return player;
    case OpponentCarRule::random_car:
      if (n == 0) return player;
      return candidates[race::game_random(random) % static_cast<std::uint32_t>(n)];
    default: break;
  }
  const std::uint64_t d = n > 0 ? n : 1;
  // Drawn before the empty check, so the filtering rules use one draw even without candidates.
  // random_car, by contrast, draws nothing then.
  const std::uint64_t k = race::game_random(random) % d;
  if (n == 0) return player;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> last;
  // Walks the candidates about twice, wrapping, and returns match number k counted from 0. If the
  // matches run out first, the last one seen wins: with n = 3, k = 2 and only candidates[1]
  // matching, it is met at s = 1 and 4, count stops at 2, and it is returned through last.
  for (std::uint64_t s = 0; s < 2 * n + 1; ++s) {
    const std::uint64_t at = candidates[s % d];
    if (!matches(rule, cars[at], cars[player])) continue;
    last = at;
    if (++count > k) return at;
  }
  return last.value_or(player);
}

}  // namespace

std::uint32_t title_rand(std::uint32_t& seed) noexcept {
  // Unsigned wrap-around is part of the generator. From seed 1 the new state is 2745024, and its
  // bits 16 to 30 give 41; results lie in 0 to 32767.
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7FFFu;
}

std::uint32_t title_seed() noexcept { return t_title_seed; }
void set_title_seed(std::uint32_t seed) noexcept { t_title_seed = seed; }
std::uint32_t title_rand() noexcept { return title_rand(t_title_seed); }

// Accepts one leading plus sign and then digits only. Spaces are refused, so callers trim first.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits, so the next multiplication by ten cannot
    // overflow 64 bits.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

race::GameRandom seed_from_setting_or_clock(const enhanced::EnvSwitches& switches,
                                            std::chrono::system_clock::time_point now) {
  std::optional<std::uint32_t> seed;
  // Text that does not parse leaves seed empty, and the clock is used as if the setting were
  // absent.
  if (const auto text = switches.text(enhanced::Switch::kvq_fe_time)) seed = parse_u32_decimal(trim(*text));
  if (!seed) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    seed = secs > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs)) : 0u;
  }
  return race::seed_game_random(*seed);
}

// The first line with a readable count wins; a count= line with a bad value is passed over and the
// search goes on. "  count= 12 " gives 12, but "count = 12" does not match because the key
// includes the equals sign.
std::uint32_t package_count(std::string_view text) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    constexpr std::string_view key = "count=";
    if (!line.starts_with(key)) continue;
    if (const auto v = parse_u32_decimal(trim(line.substr(key.size())))) return *v;
  }
  return 0;
}

std::uint32_t read_package_count(const std::filesystem::path& car_model_folder) {
  const auto bytes = kvq_formats::files::read_file(car_model_folder / "packages.ini");
  if (!bytes) return 0;
  return package_count(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

OpponentCarRule opponent_car_rule(std::uint32_t value) noexcept {
  // Values 0 to 3 are cast directly, so the enum's numbering must stay in step with the stored
  // numbers.
  return value > 3 ? OpponentCarRule::random_car : static_cast<OpponentCarRule>(value);
}

std::string_view rule_name(OpponentCarRule rule) noexcept {
  switch (rule) {
    case OpponentCarRule::same_car: return "SAME CAR";
    case OpponentCarRule::same_era: return "SAME ERA";
    case OpponentCarRule::same_class: return "SAME CLASS";
    case OpponentCarRule::same_era_class: return "SAME ERA/CLASS";
    default: return "RANDOM CAR";
  }
}

OpponentChoice draw_opponent_choice(OpponentCarRule rule, std::span<const DrawCar> cars,
                                    std::span<const std::uint64_t> candidates, std::uint64_t player,
                                    std::uint32_t packages, race::GameRandom& random, std::uint32_t& seed) {
  OpponentChoice c;
  c.car = draw_car(rule, cars, candidates, player, random);
  const auto paints = static_cast<std::uint32_t>(cars[c.car].paints);
  // A car with no paints takes no draw, so the number of draws depends on the car chosen.
  c.paint = paints != 0 ? race::game_random(random) % paints : 0;
  const auto interiors = static_cast<std::uint32_t>(cars[c.car].interiors);
  c.interior = interiors != 0 ? race::game_random(random) % interiors : 0;
  // Remainders 51 to 99 pass, roughly 49 in 100.
  if (title_rand(seed) % 100 >= 51) {
    // Drawn before packages is tested, so the seed advances equally with or without packages.
    const std::uint32_t v = title_rand(seed);
    c.package = packages != 0 ? v % packages : 0;
  }
  // About 19 in 100 pass; the second draw then gives -1 to 98.
  if (title_rand(seed) % 100 >= 81) c.extra = static_cast<std::int32_t>(title_rand(seed) % 100) - 1;
  return c;
}

std::array<OpponentChoice, kOpponentSlots> draw_opponent_choices(OpponentCarRule rule, std::span<const DrawCar> cars,
                                                                 std::span<const std::uint64_t> candidates,
                                                                 std::uint64_t player, std::uint32_t packages,
                                                                 race::GameRandom& random, std::uint32_t& seed) {
  std::array<OpponentChoice, kOpponentSlots> out{};
  // Slots are drawn independently, so two opponents can get the same car.
  for (auto& c : out) c = draw_opponent_choice(rule, cars, candidates, player, packages, random, seed);
  return out;
}

std::uint32_t personality_name_text_id(const PersonalityRecord& p) noexcept { return le32(p.raw_4, 0); }
std::uint32_t personality_skill_group(const PersonalityRecord& p) noexcept { return le32(p.raw_4, 4); }

std::array<float, 8> personality_driving_values(const PersonalityRecord& p) noexcept {
  std::array<float, 8> v{};
  for (std::size_t i = 0; i < 8; ++i) v[i] = std::bit_cast<float>(le32(p.raw_12, 4 * i));
  return v;
}

std::vector<std::uint16_t> draw_driver_ids(std::span<const PersonalityRecord> personalities, std::uint32_t skill,
                                           std::int64_t n, std::uint32_t& seed) {
  std::vector<std::uint16_t> left;
  for (const auto& p : personalities)
    if (personality_skill_group(p) == skill) left.push_back(p.word_0);
  return draw_ids(std::move(left), n, seed);
}

// Draws without replacement; the result is shorter than n when the list runs out, and empty for n
// of zero or less.
std::vector<std::uint16_t> draw_ids(std::vector<std::uint16_t> left, std::int64_t n, std::uint32_t& seed) {
  std::vector<std::uint16_t> ids;
  for (std::int64_t k = 0; k < n && !left.empty(); ++k) {
    title_rand(seed);
    const std::size_t i = ((seed >> 16) & 0x7FFFu) % left.size();
    ids.push_back(left[i]);
    // Erasing keeps the order of the remaining ids, on which the later indices depend.
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return ids;
}

}  // namespace kvq_game::opponents
