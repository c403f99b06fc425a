#pragma once

// Small front-end rows: the camera choice kept in the profile as settings
// rows, and the lobby screen's player rows. Pure functions over plain
// records; the profile's keys and the peers' names and pings they read are
// untrusted.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "open_driftmoor/app/fe_lists/track_records.hpp"

namespace open_driftmoor::app::fe_colour {

// The four camera slots of the CAMERASELECT elements and the current one.
struct CameraChoice {
  std::array<std::uint32_t, 4> slots{};
  std::uint32_t current = 0;  // 0..3
  friend bool operator==(const CameraChoice&, const CameraChoice&) = default;
};

// A profile settings row: key text and value, as the profile keeps them.
using SettingsRow = std::pair<std::string, std::int32_t>;

// "Camera.1" to "Camera.4" with the slot values (their bits as signed),
// then "Camera.Current".
std::array<SettingsRow, 5> camera_rows(const CameraChoice& choice);

// Takes a profile row that names a camera slot or the current slot; false
// (nothing changed) for any other row. Keys match with case; a slot number
// is 1 to 4 after "Camera." and at most one "+", digits only.
bool read_camera_row(std::string_view key, std::int32_t value, CameraChoice& choice);

// The slots a start gives the menus before a profile's camera rows: the
// start-up's camera cycle (fe.txt's car camera keys), repeated from its
// first view to fill the four; all zero for an empty cycle.
CameraChoice camera_choice_from_cycle(std::span<const std::uint16_t> cycle);

// A player of the network session as the lobby lists it.
struct LobbyPlayer {
  std::vector<std::uint8_t> name;  // Windows-1252, as the peer sent it
  std::uint32_t id = 0;
};
// Player id to its last ping in milliseconds (negative: not measured).
using PingTable = std::map<std::uint32_t, std::int32_t>;

using ListCell = fe_lists::track_records::ListCell;
using ListRow = fe_lists::track_records::ListRow;

// The rows of "Comms.LobbyPlayerList": per player its number (counting on
// from `rows_before`) and name, and its ping (at most 9999) when known.
// Appended to `out`; returns the new length.
std::size_t lobby_player_rows(std::span<const LobbyPlayer> players, std::size_t rows_before, const PingTable& pings,
                              std::vector<ListRow>& out);

}  // namespace open_driftmoor::app::fe_colour
