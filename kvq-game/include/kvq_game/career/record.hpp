#pragma once

// The player's career in one record: era and year, money, the garage, the
// progress in each tournament, the factory missions, the used-car market and
// the loose parts. The garage car (OwnedCar) and the 17-row set-up table
// live here too. Plain records: the rules that change them are in shop,
// economy and the career rules.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kvq_game::career::record {

enum class CareerEra : std::uint8_t { Classic = 0, Golden = 1, Modern = 2 };

// One tournament event's result; slot 0 is the player.
struct EventResult {
  std::uint8_t position = 0;  // 1..8 (8 also for lower or no place)
  std::uint32_t prize = 0;    // money
  std::uint32_t bonus = 0;    // money
  std::array<std::uint8_t, 8> points{};
  std::array<std::uint32_t, 8> earned{};  // money per slot
  std::array<std::int32_t, 8> times{};    // ticks of 1/64 s
  std::optional<std::uint8_t> event;      // index within the tournament
  friend bool operator==(const EventResult&, const EventResult&) = default;
};

struct TournamentState {
  bool entered = false;
  std::vector<EventResult> events;  // the current run's, in filing order
  bool completed = false;
  std::uint32_t completions = 0;
  friend bool operator==(const TournamentState&, const TournamentState&) = default;
};

struct Trim {
  std::uint8_t interior = 0;
  std::uint8_t stripe1 = 0;
  std::uint8_t stripe2 = 0;
  std::uint8_t package = 0;
  std::int8_t decal = -1;  // -1: none
  friend bool operator==(const Trim&, const Trim&) = default;
};

// A part id with its state (its damage: 0 perfect, held within 0..100).
using PartStatePair = std::pair<std::int16_t, float>;

struct SparePart {
  std::int16_t id = 0;
  float state = 0.0f;
  friend bool operator==(const SparePart&, const SparePart&) = default;
};

inline constexpr std::size_t kSetupValues = 17;
using Setup = std::array<float, kSetupValues>;

// One set-up value's slider: positions 0 .. n-1 with
// n = trunc((maximum - minimum) / step + 0.5) in single precision.
struct SetupSlider {
  std::string_view name;
  float minimum;
  float maximum;
  float step;
  int digits;  // after the point when shown
};

// The one table of the set-up values, in the order a set-up stores them.
inline constexpr std::array<SetupSlider, kSetupValues> car_setup_sliders{{
    {"FDownForce", 0.0f, 100.0f, 1.0f, 0},     {"RDownForce", 0.0f, 100.0f, 1.0f, 0},
    {"BrakeBias", 30.0f, 70.0f, 1.0f, 2},      {"RideHeight", -20.0f, 20.0f, 1.0f, 2},
    {"Suspension", -30.0f, 30.0f, 1.0f, 2},    {"SteeringToe", -5.0f, 5.0f, 0.1f, 2},
    {"ShockRate", 0.7f, 1.5f, 0.01f, 2},       {"FTirePressure", 25.0f, 45.0f, 1.0f, 0},
    {"RTirePressure", 25.0f, 45.0f, 1.0f, 0},  {"Gear0", -0.5f, 0.5f, 0.05f, 2},
    {"Gear1", -0.5f, 0.5f, 0.05f, 2},          {"Gear2", -0.45f, 0.45f, 0.05f, 2},
    {"Gear3", -0.4f, 0.405f, 0.05f, 2},        {"Gear4", -0.35f, 0.35f, 0.05f, 2},
    {"Gear5", -0.3f, 0.3f, 0.05f, 2},          {"Gear6", -0.25f, 0.25f, 0.05f, 2},
    {"Gear7", -0.5f, 0.5f, 0.05f, 2},
}};

inline constexpr Setup kDefaultSetup{50, 50, 50, 0, 0, 0, 1, 30, 30, 0, 0, 0, 0, 0, 0, 0, 0};

// The slider's position count n (above).
std::int64_t setup_positions(const SetupSlider& row) noexcept;
// The value of a position already clamped to 0 .. max(n - 1, 0): minimum +
// step x position in double precision, to single; near-zero results are 0.
float setup_value_at(const SetupSlider& row, std::int64_t position) noexcept;

// One garage car.
struct OwnedCar {
  std::uint16_t car_id = 0;  // the catalogue car
  std::uint8_t paint_set = 0;
  Trim trim;
  std::array<std::optional<std::uint32_t>, 4> custom{};  // body, interior, stripe 1, stripe 2
  std::vector<std::int16_t> parts;                        // fitted, in fitting order
  std::vector<PartStatePair> stock;                       // stock parts with their new states
  std::uint32_t mileage = 0;
  std::uint32_t wins = 0;
  double damage_pct = 0.0;              // overall damage, percent
  std::array<float, 10> damage{};       // the ten damage zones as the last race left them
  std::vector<PartStatePair> part_state;  // at most one entry per id
  Setup setup = kDefaultSetup;
  Setup setup_backup = kDefaultSetup;
  std::uint32_t purchase_price = 0;  // money
  std::optional<std::uint32_t> asking_price;
  std::optional<std::uint32_t> offer;
  friend bool operator==(const OwnedCar&, const OwnedCar&) = default;
};

// Snaps the 17 set-up values to their slider positions, then copies them
// into setup_backup.
void store_car_setup(OwnedCar& car);

struct Career {
  std::uint32_t version = 2;
  CareerEra era = CareerEra::Classic;
  std::uint16_t year = 1950;
  std::int64_t money = 11000;
  std::vector<OwnedCar> garage;
  std::map<std::int16_t, TournamentState> tournaments;  // by tournament id
  bool evolution_complete = false;
  std::vector<std::int16_t> missions;  // last result byte per mission, 0 not passed
  std::vector<bool> prize_taken;
  std::vector<std::array<std::int16_t, 3>> mission_stats;
  std::vector<OwnedCar> market;  // the used-car market
  std::vector<SparePart> spares;
  bool seen_evolution_intro = false;
  bool seen_factory_welcome = false;
  bool seen_first_mission = false;
  std::array<std::uint32_t, 8> custom_colours{};
  std::optional<std::uint64_t> current_mission;  // never stored
  friend bool operator==(const Career&, const Career&) = default;
};

// The mission groups whose promotion the player accepted (career.json only).
struct Promotions {
  std::vector<std::int16_t> promotions_accepted;
  friend bool operator==(const Promotions&, const Promotions&) = default;
};

}  // namespace kvq_game::career::record
