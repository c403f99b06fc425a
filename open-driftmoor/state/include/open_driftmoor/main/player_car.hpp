#pragma once

// The player car at start-up: its files, its catalogue entry, its physics
// data and the specifications with parts and set-up folded in.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_base/error.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/sim_db.hpp"
#include "kvq_replay/replay/record.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace open_driftmoor::main::player_car {

// The title's racing models begin their physics names with this (any case).
inline constexpr std::string_view kRacingModelPrefix = "gt";
// The older racing model's prefix is title data not given: nothing matches.
inline constexpr std::string_view kOlderRacingModelPrefix = "";

inline constexpr kvq_formats::career::Rgb kDefaultColour{212, 16, 16};
inline constexpr std::string_view kDefaultModelLabel = "sd7a";

struct PlayerCarInputs {
  kvq_assets::GameDataRoot root;
  std::string car_name;
  std::string track_name;
  const kvq_game::replay::ReplayRecord* replay = nullptr;
  std::span<const std::string> positional;
  const career_ui::CareerEventLaunch* event = nullptr;
  // The owned car of the garage slot the career names, when there is one.
  const career_ui::RacedGarageCar* owned_car = nullptr;
  // KVQ_CHOICE as the switch record holds it.
  std::optional<std::string_view> choice;
  std::chrono::steady_clock::time_point start_time{};
};

struct PlayerCar {
  kvq_assets::car::CarFiles files;
  // The car model's two options from the catalogue or the event car, and the
  // installed part ids; the car files have no place for them.
  std::uint16_t model_option = 0;
  std::uint8_t model_byte = 0;
  std::vector<std::uint16_t> installed_part_ids;
  std::vector<kvq_formats::career::CarDbEntry> car_db;
  std::string physics_name;
  kvq_formats::career::SimRecord physics;
  std::string model_label;
  kvq_formats::career::Rgb colour{};
  bool racing_model = false;
  kvq_physics::specs::CarSpecs specs;
  bool transmission = false;
};

// KVQ_CHOICE's Car.Transmission value: first item beginning exactly with
// "Car.Transmission=", value trimmed, an unsigned 64-bit decimal.
std::optional<std::uint64_t> choice_transmission(std::string_view choice);

bool is_racing_model(std::string_view physics_name);

// The whole step; the fatal failures come back as the error.
std::expected<PlayerCar, kvq_base::Error> load_player_car(const PlayerCarInputs& in,
                                                          const field_maps::FieldMaps& maps,
                                                          const kvq_platform::env::Environment& env);

}  // namespace open_driftmoor::main::player_car
