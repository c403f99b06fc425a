#pragma once

// The per-slot opponent draw: which catalogue car, paint, interior, package
// and extra number each of the seven opponent slots gets, the title's own
// random step on a per-thread seed, the game generator's fresh seed for a
// draw, the package count of packages.ini and the drawing of driver ids.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_formats/career/parts_db.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/race/random.hpp"

namespace kvq_game::opponents {

// ---- the title's random step ----

// seed = seed * 214013 + 2531011 (wrapping); the value is bits 16..30.
std::uint32_t title_rand(std::uint32_t& seed) noexcept;
// The calling thread's seed: 1 when the thread starts.
std::uint32_t title_seed() noexcept;
void set_title_seed(std::uint32_t seed) noexcept;
// One step on the calling thread's seed.
std::uint32_t title_rand() noexcept;

// ---- numbers and seeds ----

// Digits with one optional leading "+", fitting 32 bits; nothing else.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// A fresh game generator: KVQ_FE_TIME trimmed of white space when it reads
// as a number, else the clock's whole seconds since 1970 (0 before), mod 2^32.
race::GameRandom seed_from_setting_or_clock(
    const enhanced::EnvSwitches& switches = enhanced::ensure_env_switches(),
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The count of packages.ini's text: the first trimmed line that starts with
// "count=" and whose trimmed rest reads as a number; 0 without one.
std::uint32_t package_count(std::string_view text);
// The same of the file packages.ini in `car_model_folder`; 0 when unreadable.
std::uint32_t read_package_count(const std::filesystem::path& car_model_folder);

// ---- the draw ----

// The THEY DRIVE value; anything above 3 is a random car.
enum class OpponentCarRule : std::uint8_t { same_car = 0, same_era = 1, same_class = 2, same_era_class = 3, random_car = 4 };
OpponentCarRule opponent_car_rule(std::uint32_t value) noexcept;
std::string_view rule_name(OpponentCarRule rule) noexcept;

// What the draw needs of one catalogue car.
struct DrawCar {
  std::uint32_t era = 0;
  std::uint32_t car_class = 0;
  std::uint64_t paints = 0;     // paint rows
  std::uint64_t interiors = 0;  // interior colours
};

struct OpponentChoice {
  std::uint64_t car = 0;       // catalogue index
  std::uint64_t paint = 0;     // into the car's paint rows
  std::uint64_t interior = 0;  // into the car's interior colours
  std::uint32_t package = 0;
  std::int32_t extra = -1;     // -1 none, else 0..98
  friend bool operator==(const OpponentChoice&, const OpponentChoice&) = default;
};

inline constexpr std::size_t kOpponentSlots = 7;

// One slot's draws in their fixed order: car, paint, interior (game
// generator), package, extra (title seed). `player` must index `cars`;
// `candidates` are ascending catalogue indices, each inside `cars`.
OpponentChoice draw_opponent_choice(OpponentCarRule rule, std::span<const DrawCar> cars,
                                    std::span<const std::uint64_t> candidates, std::uint64_t player,
                                    std::uint32_t packages, race::GameRandom& random, std::uint32_t& seed);

// The seven slots in slot order.
std::array<OpponentChoice, kOpponentSlots> draw_opponent_choices(OpponentCarRule rule, std::span<const DrawCar> cars,
                                                                 std::span<const std::uint64_t> candidates,
                                                                 std::uint64_t player, std::uint32_t packages,
                                                                 race::GameRandom& random, std::uint32_t& seed);

// ---- personalities and drivers ----

using kvq_formats::career::PersonalityRecord;

std::uint32_t personality_name_text_id(const PersonalityRecord& p) noexcept;
std::uint32_t personality_skill_group(const PersonalityRecord& p) noexcept;
std::array<float, 8> personality_driving_values(const PersonalityRecord& p) noexcept;

// Up to n ids without repetition from the personalities of the skill group,
// one title step each; a negative n draws none.
std::vector<std::uint16_t> draw_driver_ids(std::span<const PersonalityRecord> personalities, std::uint32_t skill,
                                           std::int64_t n, std::uint32_t& seed);
// Up to n of the candidates in drawn order, one title step each: the draw
// modulo the count left picks one, the later ones move up.
std::vector<std::uint16_t> draw_ids(std::vector<std::uint16_t> candidates, std::int64_t n, std::uint32_t& seed);

}  // namespace kvq_game::opponents
