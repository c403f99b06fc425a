#pragma once

#include <cstdint>

#include "open_driftmoor/netplay/session.hpp"

// Ping requests behind the own seat's lag: at most one in flight a player,
// a new one no sooner than a second after the last.
namespace open_driftmoor::netplay::ping {

inline constexpr std::uint32_t kPingIntervalMs = 1000;

// The player's last answered ping in milliseconds, or -1; sends a request when one is due.
std::int32_t send_ping_request(session::NetSession& s, std::int32_t player);
// send_ping_request for every player of the room, in table order.
void ping_all_players(session::NetSession& s);

}  // namespace open_driftmoor::netplay::ping
