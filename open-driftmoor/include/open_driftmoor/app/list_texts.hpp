#pragma once

// Small texts and rows of the front end's lists: grouped numbers, race
// times, the cells of the network lists' rows, wrapped lines, and the pose,
// lamp tint and car lookup helpers beside them. Pure functions; every name
// a peer sent is untrusted and is never used as a format.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::list_texts {

using fe_lists::track_records::ListCell;
using fe_lists::track_records::ListRow;
using kvq_formats::fe_strings::FeStringTables;

// Digits in groups of three with ",", a leading "-" when negative.
std::string format_grouped_number(std::int64_t n);
// mm:ss.hh of 1/64 s ticks, with no cap on the minutes.
std::string race_time_text(std::uint32_t ticks);
std::vector<ListCell> game_list_row_texts(std::uint64_t row, std::string name, std::uint16_t has_game_value,
                                          std::uint16_t game_value, std::uint32_t players, std::uint32_t has_ping,
                                          std::uint32_t ping);
// Lines of at most 50 characters, broken after runs of spaces.
std::vector<std::string> wrap_text_lines(std::string_view text);

// A peer's Windows-1252 bytes as text, control characters as '?'.
std::string peer_text(std::span<const std::uint8_t> bytes);
void append_peer_text(std::span<const std::uint8_t> bytes, std::string& out);

// ---- the network lists ----

struct LobbyGameRecord {
  std::string name;  // printable already
  std::uint32_t track = 0;
  std::uint8_t mode = 0;
  std::string version;
};
struct LanSessionRecord {
  std::string name;  // printable already
  std::uint32_t players = 0;
  std::uint32_t ping_known = 0;  // 1: `ping` holds a value
  std::uint32_t ping = 0;
};
struct LobbyServerRecord {
  std::string name;  // printable already
  std::uint64_t status = 0;  // bits 0-31 ping, 32-47 game value, 48-63 players
};
struct PlayerRecord {
  std::vector<std::uint8_t> name;  // Windows-1252, as the peer sent it
  std::int32_t id = 0;
  std::uint32_t seat = 0xFFFFFFFFu;  // 0 to 7 when seated
};
struct SeatRecord {
  std::vector<std::uint8_t> car_name;  // Windows-1252
  std::uint32_t colour = 0;
  bool ready = false;
};
struct PlayerListSession {
  bool lists_players = true;  // no lobby link, or its room lists players
  std::array<SeatRecord, 8> seats{};
  std::uint8_t seat_mask = 0;
  std::map<std::int32_t, std::int32_t> pings;  // negative: unknown
};

void lobby_game_rows(std::span<const LobbyGameRecord> games, const FeStringTables& texts, std::uint64_t& counter,
                     std::vector<fe_lists::ListItem>& out);
void lan_session_rows(std::span<const LanSessionRecord> sessions, std::uint64_t& counter,
                      std::vector<fe_lists::ListItem>& out);
void lobby_server_rows(std::span<const LobbyServerRecord> servers, std::uint64_t& counter,
                       std::vector<fe_lists::ListItem>& out);
// Replaces `out` with one entry per player, reusing its entries' storage.
void player_rows(std::span<const PlayerRecord> players, const PlayerListSession& session, const FeStringTables& texts,
                 std::uint64_t& counter, std::vector<fe_lists::ListItem>& out);

// ---- poses, lamps and cars ----

using Pose = std::array<float, 17>;
using FixedPose = std::array<std::int32_t, 17>;
Pose round_pose_to_hundredths(const Pose& pose);
FixedPose pose_to_fixed(const Pose& pose);
std::array<float, 3> lamp_tint(const std::array<float, 3>& colour);
// The first entry whose name equals the text, ASCII letters in any case.
const kvq_formats::career::CarDbEntry* find_car_by_id(std::span<const kvq_formats::career::CarDbEntry> cars,
                                                      std::string_view text);

}  // namespace open_driftmoor::app::list_texts
