#pragma once

// The phases of the race tick, numbered in the order they run.

#include <cstdint>
#include <string_view>

namespace open_driftmoor::app::simulate {

enum class Phase : std::uint8_t {
  vehicle_step_values = 1,
  sfx_fade = 2,
  scripted_actions = 3,
  net_teleport = 4,
  speedhack = 5,
  race_place = 6,
  race_over_check = 7,
  result_page_step = 8,
  hud_progress_list = 9,
  track_effects = 10,
  weather_setup = 11,
  drawing_copies = 12,
  network_exchange = 13,
  tick_context = 14,
  player_input = 15,
  opponents = 16,
  police = 17,
  traffic = 18,
  seat_cars = 19,
  checkpoints = 20,
  collision_pass = 21,
  cop_traffic_contacts = 22,
  smackable_contacts = 23,
  contact_effects = 24,
  car_resets = 25,
  race_order = 26,
  laps = 27,
  join_point = 28,
  police_traffic_movement = 29,
  skid_marks = 30,
  camera_and_audio = 31,
};

inline constexpr std::uint8_t kPhaseCount = 31;

// The phase's name in snake case, for reports.
std::string_view phase_name(Phase phase) noexcept;

}  // namespace open_driftmoor::app::simulate
