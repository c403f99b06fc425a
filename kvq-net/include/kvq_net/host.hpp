#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_net/exchange.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/room.hpp"

// The hosting machine's answers to its players' room messages and its
// greeting of a newly admitted player. Every sender id here is the one the
// session knows for the message's source (its peer slot), never a field of
// the message; ids outside the eight exchange slots are ignored.
namespace kvq_net::host {

using message::GameMessage;
using message::RoomOutgoing;

// What the host tells the room about its game.
struct RoomRecord {
  std::uint32_t room_number = 0;
  std::array<std::uint8_t, 32> game_name{};
  std::uint32_t session_value1 = 0;
  std::uint32_t session_value2 = 0;
};

inline constexpr std::size_t kGameRecordSize = 80;
inline constexpr std::uint32_t kGameRecordMaxPlayers = 8;

// The 80-byte game record 0xB4.
GameMessage encode_game_record(std::uint32_t room_number, const std::array<std::uint8_t, 32>& game_name,
                               std::uint32_t session_value1, std::uint32_t session_value2,
                               std::uint32_t player_count);

// A race time of 1/64 s ticks as "mm:ss.hh" (minutes past 99 in full).
std::string race_time_text(std::int64_t ticks);

// 0xB3, 0xB7 and 0xC5; none for an empty message, any other id, or a sender
// outside 0..7.
std::optional<std::vector<RoomOutgoing>> handle_room_message(exchange::ExchangeState& exchange,
                                                             room::RoomState& room, std::int32_t sender,
                                                             std::span<const std::uint8_t> message,
                                                             std::uint32_t now);

// A player's ping query (0xC3) about `asked`, carrying the asker's value.
std::vector<RoomOutgoing> answer_ping(exchange::ExchangeState& exchange, const room::RoomState& room,
                                      std::int32_t asking, std::int32_t asked, std::int32_t value);

// The greeting of a player the session has just admitted.
std::vector<RoomOutgoing> build_room_messages(exchange::ExchangeState& exchange, room::RoomState& room,
                                              const RoomRecord& record, std::int32_t new_id,
                                              std::span<const std::uint8_t> name);

// An option message 0xBC: kept for the sender's slot, then passed on to the
// players where the sender is (front end or race), the sender's copy last.
std::vector<RoomOutgoing> relay_option_message(room::RoomState& room, std::int32_t sender,
                                               std::span<const std::uint8_t> message);

}  // namespace kvq_net::host
