#pragma once

#include <cstdint>
#include <optional>

#include "open_driftmoor/netplay/session.hpp"

// Race seats as the race, its HUD and the front end see them: this
// machine's seat and the others', how late each seat's data is, whether its
// player is gone, the finish messages and each seat's final time and place.
namespace open_driftmoor::netplay::cars {

using session::NetSession;

enum class LagClass : std::uint8_t { fine = 0, late = 1, very_late = 2, out = 3, not_racing = 4 };

std::optional<std::uint32_t> own_race_seat(NetSession& s);
// The seat of the n-th (from 0) pair whose player is not this machine.
std::optional<std::uint32_t> nth_remote_seat(NetSession& s, std::uint64_t n);

// A client joined with its host link alive, at comm state 14 or none yet.
bool not_out_of_race(const NetSession& s);

LagClass seat_lag_class(NetSession& s, std::uint32_t seat, std::uint64_t tick);
bool seat_link_lost(NetSession& s, std::uint32_t seat, std::uint64_t tick);

// 0xB7 (x, y) once the local player finishes.
void send_own_finish(NetSession& s, std::int32_t first, std::int32_t second);
// 0xB7 (-2, -1), once: this machine is back in the front end.
void send_back_to_front_end(NetSession& s);
// The race's end as the front end takes over.
void leave_race_room(NetSession& s);

// The seat's time once no unfinished player can beat it, else -1.
std::int32_t seat_final_time(NetSession& s, std::uint32_t seat);
// 1 + the players with a smaller final time; -1 without a time.
std::int32_t seat_place(NetSession& s, std::uint32_t seat);

}  // namespace open_driftmoor::netplay::cars
