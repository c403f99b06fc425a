#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kvq_net/message.hpp"
#include "open_driftmoor/netplay/session.hpp"

// The game side of the room protocol: one received record applied to the
// session, the room messages delivered to one player or to everyone, a
// player's request run through the host's room logic, and the fixed-size
// messages this side builds.
namespace open_driftmoor::netplay::records {

using kvq_net::message::GameMessage;
using kvq_net::message::RoomOutgoing;
using session::NetSession;

// Applies one received game record. `sender` is the player id the network
// layer knows for its source, when it knows one (the host, for its peers).
void handle_net_record(NetSession& s, std::span<const std::uint8_t> record,
                       std::optional<std::int32_t> sender = std::nullopt);

// Sends each message to its target in order; what goes to everyone is also
// applied here (except a client's own barrier toggles, which come back).
void send_room_messages(NetSession& s, std::span<const RoomOutgoing> messages);
// Player p's request through the host's room logic.
void process_room_messages(NetSession& s, std::int32_t player, std::span<const std::uint8_t> record);
// To the host from a client; run at once on the host.
void send_room_request(NetSession& s, std::span<const std::uint8_t> record);
// The host's [0xC6 0 0 12] to every peer, then the leave datagrams.
std::expected<void, kvq_net::session::NetError> send_leave_notice(NetSession& s);
// The host re-announces its game (0xB4) to everyone; nothing on a client.
void send_game_description(NetSession& s);

// Fixed layouts.
GameMessage encode_left_message(std::int32_t player);                         // 0xB1, 4 bytes
GameMessage encode_start_message(std::uint32_t value);                        // 0xB3, 8 bytes
GameMessage encode_description_message(std::int32_t player, const std::array<std::uint8_t, 32>& room_name,
                                       std::uint32_t a, std::uint32_t b, std::uint32_t players);  // 0xB4, 80
GameMessage encode_finish_message(std::int32_t player, std::int32_t time);   // 0xB7, 8 bytes
GameMessage encode_ping_message(std::int32_t player, std::int32_t value);    // 0xC3, 8 bytes
GameMessage encode_frame_counter_message(std::uint32_t counter);             // 0xC4, 8 bytes
GameMessage encode_go_message(std::uint32_t value);                          // 0xC5, 8 bytes
GameMessage encode_state_message(std::uint8_t state);                        // 0xC6, 4 bytes
// 0xC0 minus the kind; a byte, a 16-bit and a 32-bit value (little-endian), the payload.
GameMessage encode_room_record(std::uint8_t kind, std::uint8_t byte, std::uint16_t half, std::uint32_t word,
                               std::span<const std::uint8_t> payload);

inline constexpr std::uint8_t kLeaveState = 12;
inline constexpr std::uint8_t kDroppedState = 4;

}  // namespace open_driftmoor::netplay::records
