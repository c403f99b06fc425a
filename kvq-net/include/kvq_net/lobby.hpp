#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_net/socket.hpp"

// The two lists a lobby server keeps for a linked machine through game
// messages (the games open and the players present), and the small texts
// around them.
namespace kvq_net::lobby {

// The server is outside the system: neither list grows past this.
inline constexpr std::size_t kMaxRows = 256;
inline constexpr std::size_t kMaxTextBytes = 63;
inline constexpr std::size_t kGameRecordSize = 80;
inline constexpr std::uint16_t kDefaultPort = 9442;

struct LobbyPlayer {
  std::string name;  // Latin-1 read as characters, at most 63 bytes
  std::uint32_t reserved = 0;
  std::uint32_t id = 0;  // 24 bits
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  friend bool operator==(const LobbyPlayer&, const LobbyPlayer&) = default;
};

struct LobbyGame {
  std::string name;  // starts with the host's address in dotted form
  std::string suffix;
  std::uint8_t value_byte1 = 0;
  std::uint8_t value_byte2 = 0;
  std::uint16_t word_a = 0;
  std::uint16_t word_b = 0;
  std::uint32_t max_players = 0;
  std::uint32_t players = 0;
  std::uint32_t id = 0;  // 24 bits
  friend bool operator==(const LobbyGame&, const LobbyGame&) = default;
};

struct LobbyLists {
  std::vector<LobbyPlayer> players;  // in arrival order
  std::vector<LobbyGame> games;      // in arrival order
  std::uint64_t dropped_players = 0;
  std::uint64_t dropped_games = 0;
};

enum class LobbyChange : std::uint8_t { None = 0, Players = 1, Games = 2 };

// 0xB2, 0xB4, 0xB5, 0xB8 and 0xB9; None for every other message.
LobbyChange apply_lobby_message(LobbyLists& lists, std::span<const std::uint8_t> message);

// The host address at the front of a listed game's name:
// "a.b.c.d[.port]...", the port 9442 when absent.
std::optional<socket::SocketAddress> game_address(std::string_view name);
// The name after the address: after the fifth '.', else the whole text.
std::string_view name_after_address(std::string_view name);

// 'c', the first 32 characters of `first`, '~' and 7 of `second` when it is
// not empty, in Latin-1, at most 51 bytes.
std::vector<std::uint8_t> lobby_join_name(std::string_view first, std::string_view second);
// The two-text message 0xFF.
std::vector<std::uint8_t> encode_player_message(std::span<const std::uint8_t> first,
                                                std::span<const std::uint8_t> second);

}  // namespace kvq_net::lobby
