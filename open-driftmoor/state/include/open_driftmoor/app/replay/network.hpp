#pragma once

// The network replay: the launch records of a replayed network race turned
// into the tables the race launch and the race tick read (the human seats
// driven from the stream, the host's traffic), and the car the bar views.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kvq_replay/replay/record.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::network {

// A seat slot that names no player.
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// A traffic colour entry, lowest byte first: bit 0 of byte 0 the custom
// flag, then the colour word's bits 16-23, 8-15 and 0-7.
inline constexpr std::uint32_t kCustomColourFlag = 1u;

// Everything but the seats' slots, names and the viewed car, which the
// replay state keeps beside these for the bar. Replaced by every run.
struct NetworkReplayTables {
  std::vector<std::vector<kvq_game::replay::OptionValues>> seat_options;  // in seat order
  std::vector<std::optional<std::uint32_t>> seat_starting_positions;      // in seat order
  std::vector<kvq_game::replay::OptionValues> local_options;
  // "weather", "time" and "fog" only; the values as 32-bit patterns.
  std::map<std::string, std::uint32_t> scene_values;
  std::vector<kvq_game::replay::LaunchExtraCar> traffic_cars;
  std::optional<std::uint32_t> local_starting_pos;
  // One entry per traffic car found in the catalogue (see kCustomColourFlag).
  std::vector<std::uint32_t> traffic_colours;
  friend bool operator==(const NetworkReplayTables&, const NetworkReplayTables&) = default;
};

// The colour entry of a traffic car: custom when its colour word differs
// from the catalogue's default colour (red, green, blue) read in reverse
// byte order.
std::uint32_t traffic_colour_entry(std::uint32_t colour, const kvq_game::replay::Rgb& default_colour);

// Clears the tables, then fills them, the race settings' opponent count,
// traffic and camera list, the seats and the viewed car from the current
// replay set-up's launch records. A replay without them leaves the tables
// clear and logs nothing.
void play_network_replay(app::state::AppState& app);

}  // namespace open_driftmoor::app::replay::network
