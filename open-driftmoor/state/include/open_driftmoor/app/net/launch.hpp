#pragma once

// The network race's settings at the front-end start: the host's launch
// record replaces what the front end chose (track, laps, options, traffic
// cars, seats); a local race clears the network fields instead.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::launch {

// One traffic car of the host. The colour's bytes are blue, green, red: the
// reverse of the catalogue's order.
struct NetTrafficRecord {
  std::string model;   // the catalogue car's name
  std::string second;  // not read by the start
  std::array<std::uint8_t, 3> colour{};
  friend bool operator==(const NetTrafficRecord&, const NetTrafficRecord&) = default;
};

struct NetOptionValue {
  std::string name;
  std::uint32_t value = 0;
  friend bool operator==(const NetOptionValue&, const NetOptionValue&) = default;
};

struct NetLaunchEntry {
  std::string text;
  friend bool operator==(const NetLaunchEntry&, const NetLaunchEntry&) = default;
};

// The network race's launch record as the front end's race preparation
// stores it.
struct NetLaunchRecord {
  std::vector<std::array<std::uint8_t, 8>> seat_grids;  // see seat_grid_slot
  std::vector<NetOptionValue> option_values;
  std::vector<NetTrafficRecord> traffic_records;
  std::vector<services::SeatMap> seat_maps;  // one per seat, in seat order
  std::vector<NetLaunchEntry> launch_entries;
  std::optional<std::string> track;
  std::optional<std::vector<std::uint32_t>> music;
  std::optional<std::vector<std::uint32_t>> cameras;
  std::optional<std::uint32_t> grid;
  std::uint32_t laps = 0;
  std::uint32_t traffic = 0;
  std::uint32_t players = 0;
  std::uint32_t opponent_slots = 0;  // NUMOPPONENTRACECARS of the stream
  std::uint8_t backwards = 0;
  std::uint8_t mirror = 0;
  std::uint8_t damage = 0;
  std::uint8_t positional = 0;
  std::uint8_t no_collision = 0;
  std::uint8_t host_cheat_bit7 = 0;
  std::uint8_t host_cheat_bit0 = 0;
  std::uint8_t host_cheat_bit8 = 0;
  std::uint8_t skill = 0;
};

// The host's values for cheat bits 0, 8 and 7, which the race tick takes
// over the local ones.
struct NetCheatOverride {
  std::uint8_t bit0 = 0;
  std::uint8_t bit8 = 0;
  std::uint8_t bit7 = 0;
  friend bool operator==(const NetCheatOverride&, const NetCheatOverride&) = default;
};

// The application state's network race fields besides the race settings.
struct NetLaunchFields {
  std::vector<services::SeatMap> seat_maps;
  std::vector<NetLaunchEntry> launch_entries;
  std::map<std::string, std::uint32_t> option_values;
  std::optional<NetCheatOverride> cheat_override;
  // The HUD's lap display: with the mode set the counter shows 1 and the count.
  std::uint8_t hud_lap_mode = 0;
  std::uint32_t hud_lap_count = 0;
  // The race's music playlist when the host's replaced the own one.
  std::optional<std::vector<std::uint64_t>> music_playlist;
};

// A seat grid entry: a present word and the 0-based slot, both little-endian.
std::optional<std::uint32_t> seat_grid_slot(const std::array<std::uint8_t, 8>& entry);
std::array<std::uint8_t, 8> seat_grid_entry(std::optional<std::uint32_t> slot);

// The 56-byte form kept in the race settings: the model name and the second
// text in 24-byte zero-padded fields (23 bytes at most), then the colour as
// received, then five zero bytes.
std::array<std::uint8_t, 56> net_traffic_bytes(const NetTrafficRecord& r);

// The slot plus one as decimal text, or "-".
std::string number_or_dash(std::optional<std::uint32_t> slot);

// The catalogues the start reads: the car catalogue and kvq5.trk.
struct LaunchCatalogues {
  std::span<const kvq_formats::career::CarDbEntry> cars;
  std::span<const kvq_formats::career::TrackRecord> tracks;
};

// The network settings step of the front-end start. With a launch record in
// the state it is taken out and applied; `track` (the front end's track
// name) becomes the record's when that is not empty. Without one, the
// network fields are cleared.
void apply_network_settings(state::AppState& app, std::string& track, const LaunchCatalogues& catalogues);
// The same with the catalogues read from the game data.
void apply_network_settings(state::AppState& app, std::string& track);

}  // namespace open_driftmoor::app::net::launch
